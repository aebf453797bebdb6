/*
 * Calls OnFile for every file under a list of roots, walking them twice with one search engine.
 * The first pass only counts files and bytes; the second does the work while feeding an optional
 * progress view. Run swaps the engine's OnFound callback between the passes and clears the
 * callbacks and the view on every exit. Stop sets a flag that both passes check and halts the
 * engine. OnFile must be set before Run, and an optional idle hook runs before each file.
 */
#include "engine/Obj_FileProgress.h"

#include "engine/MyCommonFuns.h"

namespace qv {

namespace {

// Files may appear between the two passes, so done can pass total (or total be 0).
quint8 Percent(quint64 done, quint64 total) {
    if (total == 0)
        return 100;
    // Capped: 3 done of 2 gives 150, reported as 100; 1 of 3 gives 33.
    return quint8(qMin<quint64>(100, done * 100 / total));
}

} // namespace

TFileProgress::TFileProgress(IFiles& files) : m_files(files), m_search(files) {}

void TFileProgress::SetIdleHook(IIdleHook* hook) {
    m_idle = hook;
    m_search.SetIdleHook(hook);
}

void TFileProgress::SetSkipFolder(std::function<bool(const QString& folder)> skip) {
    m_search.SkipFolder = std::move(skip);
}

void TFileProgress::RunOne(IProgressView* view, const QString& root, bool canStop) {
    Run(view, QStringList{root}, canStop);
}

void TFileProgress::Run(IProgressView* view, const QStringList& roots, bool canStop) {
    // Without OnFile there is nothing to do: the message sink gets an error and no view is
    // started.
    if (!OnFile) {
        InfoBox(QStringLiteral("Error"));
        return;
    }
    m_roots = roots;
    m_view = view;
    m_stopped = false;
    if (m_view) {
        m_view->SetStopEnabled(canStop);
        m_view->Start(this);
    }
    // The view is finished however the walk ends, and forgotten: it lives for one call only.
    struct Finally {
        TFileProgress& self;
        // Runs on every return from Run, a stop in either pass included.
        ~Finally() {
            if (self.m_view)
                self.m_view->Finish(&self);
            self.m_view = nullptr;
            self.m_search.OnFound = nullptr;
            self.m_search.OnUnlisted = nullptr;
        }
    } finally{*this};

    m_total = 0;
    m_totalBytes = 0;
    m_done = 0;
    m_step = 0;
    m_unlisted.clear();

    m_search.OnFound = [this](TFileSearchEngine&, const QString& folder, const DirEntry& entry) {
        Count(folder, entry);
    };
    for (const QString& root : m_roots) {
        if (m_stopped)
            return;
        m_search.Search(root, true, true);
    }

    // At least 1, so the modulo in Work never divides by zero: 250 files give a step of 2, and 50
    // files a step of 1.
    m_step = qMax<quint32>(1, m_total / 100);
    if (m_view)
        m_view->SetTotalSize(m_total, m_totalBytes);
    // A stop during counting ends here, after the view has its totals but before OnCounted.
    if (m_stopped)
        return;
    if (OnCounted)
        OnCounted(m_total, m_totalBytes);

    m_search.OnFound = [this](TFileSearchEngine&, const QString& folder, const DirEntry& entry) {
        Work(folder, entry);
    };
    // Unlisted folders are gathered only in the second pass.
    m_search.OnUnlisted = [this](TFileSearchEngine&, const QString& folder) {
        m_unlisted.append(folder);
    };
    // A new search clears the engine's stop flag, so a stop must also end the list of roots.
    for (const QString& root : m_roots) {
        if (m_stopped)
            break;
        m_search.Search(root, true, true);
    }
    // Called after the second pass even when that pass was stopped part way.
    if (OnWorked)
        OnWorked();
}

void TFileProgress::Count(const QString&, const DirEntry& entry) {
    if (entry.kind != EntryKind::File)
        return;
    ++m_total;
    // A negative size counts as 0 bytes.
    m_totalBytes += qMax<qint64>(0, entry.size);
}

void TFileProgress::Work(const QString& folder, const DirEntry& entry) {
    if (entry.kind != EntryKind::File)
        return;
    if (m_idle)
        m_idle->Idle();
    // Checked after the idle hook, so a Stop made while the hook ran skips this file, and the file
    // is not counted as done.
    if (m_stopped)
        return;
    ++m_done;
    if (m_done % m_step == 0 && m_view)
        m_view->SetTotalPercent(Percent(m_done, m_total));
    // With m_handOff set, the view gets the file name only after OnFile returns, and not at all if
    // a stop came meanwhile; no 100 percent is sent.
    if (m_handOff) {
        OnFile(folder + entry.name);
        if (m_view && !m_stopped)
            m_view->SetFileName(entry.name, entry.size);
        return;
    }
    if (m_view)
        m_view->SetFileName(entry.name, entry.size);
    OnFile(folder + entry.name);
    if (m_view)
        m_view->SetFilePercent(100);
}

void TFileProgress::Stop() {
    m_stopped = true;
    m_search.Stop();
    // The view is told at once, not only when Run returns.
    if (m_view)
        m_view->Finish(this);
    if (OnStop)
        OnStop(*this);
}

void TFileProgress::RefreshOneProgress(quint8 percent) {
    if (m_view)
        m_view->SetFilePercent(percent);
}

void TFileProgress::SetStopEnabled(bool enabled) {
    if (m_view)
        m_view->SetStopEnabled(enabled);
}

} // namespace qv
