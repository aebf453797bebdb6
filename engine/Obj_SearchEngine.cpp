/*
 * Walks a folder tree through IFiles and hands each entry to the OnFound callback. Search accepts
 * a folder or a single file. Walk goes depth first, calling Idle before each listing and
 * OnUnlisted for a folder it cannot list. SkipFolder prunes subfolders, and m_stop, checked
 * throughout, ends the walk early.
 */
#include "engine/Obj_SearchEngine.h"

namespace qv {

TFileSearchEngine::TFileSearchEngine(IFiles& files) : m_files(files) {}

TFileSearchEngine::~TFileSearchEngine() {
    Stop();
}

void TFileSearchEngine::Search(const QString& path, bool recurse, bool filesOnly) {
    // Cleared here so a Stop from an earlier search does not end this one.
    m_stop = false;
    if (m_files.isFolder(path)) {
        Walk(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'), recurse, filesOnly);
        return;
    }
    DirEntry entry;
    if (!m_files.isFile(path) || !m_files.entry(path, entry))
        return;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // For "/a/b.txt", slash is 2, so the folder is "/a/" and the name is "b.txt".
    entry.name = path.mid(slash + 1);
    if (OnFound)
        OnFound(*this, path.left(slash + 1), entry);
}

void TFileSearchEngine::Walk(const QString& folder, bool recurse, bool filesOnly) {
    if (m_idle)
        m_idle->Idle();
    QList<DirEntry> entries;
    if (m_stop)
        return;
    if (!m_files.list(folder, entries)) {
        if (OnUnlisted)
            OnUnlisted(*this, folder);
        return;
    }
    for (const DirEntry& entry : entries) {
        if (m_stop)
            return;
        if (entry.kind == EntryKind::Folder) {
            // A link is never a Folder here, so the walk cannot leave the tree through one.
            const QString sub = folder + entry.name + QLatin1Char('/');
            if (recurse && !(SkipFolder && SkipFolder(sub))) {
                Walk(sub, recurse, filesOnly);
                if (m_stop)
                    return;
            }
            // A folder is reported only after its contents, and never when filesOnly is set.
            if (filesOnly)
                continue;
        }
        if (OnFound)
            OnFound(*this, folder, entry);
    }
}

} // namespace qv
