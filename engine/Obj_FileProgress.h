#pragma once
// The engine's two-pass file walker: it counts the regular files below its roots, then hands each
// one to the per-file action while a progress view shows the file in hand, its percentage and
// the percentage of the whole walk.

#include "crypto/IdleHook.h"
#include "engine/Obj_SearchEngine.h"
#include "platform/Platform.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

namespace qv {

// Where a walk and the engine operations report progress. The implementer's lifetime is its
// creator's business. sender is the object reporting (the walker, or the engine).
class IProgressView {
public:
    virtual ~IProgressView() = default;
    // A walk begins: no file name, both percentages 0, become visible.
    virtual void Start(const void* sender) = 0;
    // The walk has ended: disappear. May come twice (Stop, then the walk unwinding).
    virtual void Finish(const void* sender) = 0;
    // The file in hand (name without folder); its percentage restarts at 0.
    virtual void SetFileName(const QString& fileName, qint64 fileSize) = 0;
    virtual void SetFilePercent(quint8 percent) = 0;
    virtual void SetTotalPercent(quint8 percent) = 0;
    // What the walk will hand out, counted before the first file; views that show only
    // percentages need not care.
    virtual void SetTotalSize(quint32 files, qint64 bytes) {
        Q_UNUSED(files);
        Q_UNUSED(bytes);
    }
    // Whether the user may stop the walk.
    virtual void SetStopEnabled(bool enabled) = 0;
};

class TFileProgress {
public:
    explicit TFileProgress(IFiles& files);
    TFileProgress(const TFileProgress&) = delete;
    TFileProgress& operator=(const TFileProgress&) = delete;

    // Called by Stop; the engine binds it to the running strategy's Cancel.
    std::function<void(TFileProgress& sender)> OnStop;
    // The per-file action, with the file's full path; the engine binds it to EncryptOneFile or
    // DecryptOneFile. Only regular files are handed to it, never links.
    std::function<void(const QString& path)> OnFile;
    // Between the counting pass and the working pass (not reached when stopped before it), with
    // what the working pass will hand out.
    std::function<void(quint32 files, qint64 bytes)> OnCounted;
    // After the working pass however it ended, stopped too, while the view is still up: a walk
    // that hands files out waits here for those still in flight.
    std::function<void()> OnWorked;
    // OnFile only hands the file out to another thread and returns once it has started (or
    // once a stop declined it): the file's name is shown after it and its percentage is the
    // engine's to report, so the walker does not put it at 100.
    void SetHandOff(bool handOff) { m_handOff = handOff; }

    // Folders the walk must not enter (see TFileSearchEngine::SkipFolder).
    void SetSkipFolder(std::function<bool(const QString& folder)> skip);
    // Folders (ending with "/") the working pass could not list; their files were not handed
    // to OnFile.
    QStringList Unlisted() const { return m_unlisted; }

    // Runs once per folder and before every file of the working pass; not owned, may be null.
    void SetIdleHook(IIdleHook* hook);

    // The walk. view may be null. Without OnFile it shows "Error" and returns at once.
    void Run(IProgressView* view, const QStringList& roots, bool canStop);
    void RunOne(IProgressView* view, const QString& root, bool canStop);
    // Ends the running walk at its next entry (no further file reaches OnFile, later roots are
    // not walked), finishes the view and calls OnStop.
    void Stop();
    // Per-file percentage from the strategy, passed on to the view.
    void RefreshOneProgress(quint8 percent);
    void SetStopEnabled(bool enabled);

    quint32 Total() const { return m_total; }
    qint64 TotalBytes() const { return m_totalBytes; }
    quint32 Step() const { return m_step; }
    quint32 Done() const { return m_done; }
    bool Stopped() const { return m_stopped; }
    QStringList Roots() const { return m_roots; }

private:
    void Count(const QString& folder, const DirEntry& entry);
    void Work(const QString& folder, const DirEntry& entry);

    IFiles& m_files;
    QStringList m_roots;
    IProgressView* m_view = nullptr;
    quint32 m_total = 0;
    qint64 m_totalBytes = 0;
    quint32 m_step = 0;
    quint32 m_done = 0;
    bool m_stopped = false;
    bool m_handOff = false;
    IIdleHook* m_idle = nullptr;
    QStringList m_unlisted;
    TFileSearchEngine m_search;
};

} // namespace qv
