#pragma once
// Recursive directory walker. Every entry is reported, symbolic links included, but a link is
// never followed: a link to a folder outside the walked folder cannot lead the walk there.

#include "crypto/IdleHook.h"
#include "platform/Platform.h"

#include <QString>
#include <functional>

namespace qv {

class TFileSearchEngine {
public:
    explicit TFileSearchEngine(IFiles& files);
    ~TFileSearchEngine();
    TFileSearchEngine(const TFileSearchEngine&) = delete;
    TFileSearchEngine& operator=(const TFileSearchEngine&) = delete;

    // Called for every entry reported; folder ends with "/".
    std::function<void(TFileSearchEngine& sender, const QString& folder, const DirEntry& entry)>
        OnFound;

    // True for a folder the walk must not enter (a protected folder's own store); such a
    // folder is reported like any other folder but its contents are not.
    std::function<bool(const QString& folder)> SkipFolder;
    // Called for every folder that could not be listed (folder ends with "/"): its contents
    // were not reported.
    std::function<void(TFileSearchEngine& sender, const QString& folder)> OnUnlisted;

    // Called once for every folder the walk enters; not owned, may be null.
    void SetIdleHook(IIdleHook* hook) { m_idle = hook; }

    // Clears an earlier stop request. A folder is walked (subfolders depth first, at the moment
    // they are met, when recurse; folders themselves reported after their contents unless
    // filesOnly); a regular file is reported on its own; anything else reports nothing.
    void Search(const QString& path, bool recurse, bool filesOnly);
    // The running walk ends at its next entry.
    void Stop() { m_stop = true; }
    bool Stopped() const { return m_stop; }

private:
    void Walk(const QString& folder, bool recurse, bool filesOnly);

    IFiles& m_files;
    IIdleHook* m_idle = nullptr;
    bool m_stop = false;
};

} // namespace qv
