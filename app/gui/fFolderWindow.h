#pragma once
// The window of a virtual drive: the drive's files while the window is open. It never shows
// anything above the drive's root, opens files with the desktop's applications, takes files
// dropped on it as copies, and closing it closes the drive.

#include "app/gui/Obj_CommLangForm.h"
#include "engine/UnprotectPrompts.h"

#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QFileSystemModel;
class QLabel;
class QModelIndex;
class QMimeData;
class QPushButton;
class QToolButton;
class QTreeView;

namespace qv {

class IFiles;
class TAutoCloseWatch;

// Makes the watch that closes an open folder by itself, for an idle time in seconds (0: none).
using TAutoCloseWatchMaker = std::function<std::unique_ptr<TAutoCloseWatch>(int idleSeconds)>;

// Hands a file or folder to the desktop; true when the desktop took it.
using TUrlOpener = std::function<bool(const QUrl&)>;
// The desktop's default application for the URL.
TUrlOpener DesktopUrlOpener();

// Copies item (a file, a folder with everything in it, or a link as a link) into folder under
// its own name. An existing name is never replaced, and no link is followed, neither in item
// nor in what it holds. Returns a line per item that could not be copied ("" when all were).
QStringList CopyItemInto(IFiles& files, const QString& item, const QString& folder);

class TFrmFolderWindow : public TCommLangForm {
    Q_OBJECT
public:
    // drivePath is the folder of the drive; files and opener are not owned / copied.
    TFrmFolderWindow(const QString& drivePath, IFiles& files, TUrlOpener opener = {},
                     QWidget* owner = nullptr);
    ~TFrmFolderWindow() override;

    QString RootPath() const { return m_root; }
    // The folder shown, always the root or below it.
    QString CurrentPath() const { return m_current; }
    // The drive's letter with its colon ("Z:"), as the title shows it.
    QString DriveLetter() const { return m_letter; }
    // Shows folder when it is the root or lies below it, links resolved; false otherwise.
    bool SetCurrentPath(const QString& folder);
    // One folder up, never above the root; false at the root.
    bool GoUp();
    // Enters a folder of the drive, or hands anything else to the desktop.
    void OpenItem(const QString& path);
    // Copies the local files and folders of urls into the folder shown; returns the lines of
    // those that could not be copied in.
    QStringList CopyIn(const QList<QUrl>& urls);
    // Copies what was dropped and lists failures in one message dialog. False when data held
    // nothing to copy.
    bool DropData(const QMimeData* data);
    // True until the window is closed.
    bool IsOpen() const { return m_open; }

    QTreeView* tvFiles = nullptr;
    QFileSystemModel* Model() const { return m_model; }

protected:
    void AfterTranslate() override;
    // Closing locks the drive again; Esc is too easily pressed for that.
    void EscapePressed() override {}
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    QString InsideRoot(const QString& path) const;
    void ShowCurrent();

    QString m_root;
    QString m_resolvedRoot;
    QString m_current;
    QString m_letter;
    IFiles& m_files;
    TUrlOpener m_opener;
    QFileSystemModel* m_model;
    QToolButton* btnUp;
    QLabel* lblPath;
    QLabel* lblHint;
    QPushButton* btnOpenInFileManager;
    bool m_open = true;
};

// The engine's folder window shown as the window.
class TGuiFolderWindow final : public IFolderWindow {
public:
    // files and opener as for the window; files defaults to the platform's. idleMinutes: the
    // idle time of the settings after which the window closes by itself; 0 never.
    explicit TGuiFolderWindow(IFiles* files = nullptr, TUrlOpener opener = {}, int idleMinutes = 0);
    ~TGuiFolderWindow() override;

    bool Open(const QString& drivePath) override;
    bool IsOpen() const override;
    void Close() override;
    void StoreLocked() override;

    TFrmFolderWindow* Window() const { return m_window.get(); }
    // The watch that closes the window (a locked screen, a coming sleep, the idle time), from
    // Open to Close. It holds back sleep until the engine says the drive is gone and the data
    // is behind the locked store again (StoreLocked).
    TAutoCloseWatch* Watch() const { return m_watch.get(); }
    // Empty: the session's watch.
    void SetWatchMaker(TAutoCloseWatchMaker make) { m_makeWatch = std::move(make); }

private:
    IFiles& m_files;
    TUrlOpener m_opener;
    int m_idleMinutes;
    TAutoCloseWatchMaker m_makeWatch;
    std::unique_ptr<TFrmFolderWindow> m_window;
    std::unique_ptr<TAutoCloseWatch> m_watch;
};

} // namespace qv
