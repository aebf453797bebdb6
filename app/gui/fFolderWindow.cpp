/*
 * Shows a drive's contents in a window where the user browses folders without leaving the drive,
 * opens items through the desktop and copies dropped files into the folder being shown.
 * TFrmFolderWindow keeps the root and the current folder, and every move passes through
 * InsideRoot, which follows links and refuses anything that ends up outside the root. A drop
 * travels eventFilter, DropData, CopyIn, CopyItemInto and then the recursive CopyInto, gathering
 * one failure line per item for a single error dialog. TGuiFolderWindow owns at most one such
 * window plus a watch whose CloseRequested closes it; Close silences the watch but keeps it until
 * StoreLocked releases its sleep inhibitor.
 */
#include "app/gui/fFolderWindow.h"

#include "app/gui/TrayIcon.h"
#include "app/gui/fMsgDialog.h"
#include "platform/AutoClose.h"
#include "platform/Platform.h"
#include "platform/SymLinks.h"
#include "settings/obj_MyTransLang.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

namespace qv {

namespace {

// Adds a slash only when folder lacks one: "/media/x" and "a" give "/media/x/a", while "/" and "a"
// give "/a".
QString Joined(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// cleanPath drops a trailing slash, so "/media/USB/" gives "USB"; for "/" the result is "".
QString NameOf(const QString& path) {
    QString cleaned = QDir::cleanPath(path);
    return cleaned.mid(cleaned.lastIndexOf(QLatin1Char('/')) + 1);
}

// Gives "item (why)", or the item alone when there is no reason.
QString FailureLine(const QString& item, const QString& why) {
    return why.isEmpty() ? item : QStringLiteral("%1 (%2)").arg(item, why);
}

// Writes into an unnamed new file and gives it the name to only after all data and metadata are
// in. Each failing step puts the files object's last error text into why. Since publish comes
// before close, a false return from a failed close can leave a file named to behind.
bool CopyFileData(IFiles& files, const QString& from, const QString& to, QString& why) {
    std::unique_ptr<IFile> in = files.open(from, OpenMode::Read);
    if (!in) {
        why = files.lastErrorText();
        return false;
    }
    std::unique_ptr<INewFile> out = files.createUnnamed(to);
    if (!out) {
        why = files.lastErrorText();
        return false;
    }
    // 64 KiB per read; left uninitialized because read overwrites what it returns.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        // A negative count is a read error and zero is the end of the file.
        const qint64 n = in->read(buffer.data(), buffer.size());
        if (n < 0) {
            why = files.lastErrorText();
            return false;
        }
        if (n == 0)
            break;
        if (out->write(buffer.constData(), n) != n) {
            why = files.lastErrorText();
            return false;
        }
    }
    FileTimes times;
    // Permissions and owner as far as we may set them; a copy that keeps fewer is still a copy.
    [[maybe_unused]] const bool kept = files.copyMetadata(from, *out);
    if (!out->publish(to)) {
        why = files.lastErrorText();
        return false;
    }
    // Times are set after close, so no later write can change them; a failure to set them is not
    // reported.
    const bool closed = out->close();
    if (files.times(from, times)) [[maybe_unused]]
        const bool timed = files.setTimes(to, times);
    if (!closed) {
        why = files.lastErrorText();
        return false;
    }
    return true;
}

// An existing destination is refused with EEXIST rather than overwritten or merged. Links are made
// again with the same target, not followed. A failed child is recorded and its siblings are still
// copied.
void CopyInto(IFiles& files, const QString& from, const QString& to, QStringList& failures) {
    DirEntry entry;
    if (!files.entry(from, entry)) {
        failures << FailureLine(from, files.lastErrorText());
        return;
    }
    if (files.exists(to)) {
        failures << FailureLine(from, qt_error_string(EEXIST));
        return;
    }
    QString why;
    switch (entry.kind) {
    case EntryKind::Link: {
        QString target;
        if (!ReadLinkTarget(from, target) || !MakeLink(target, to))
            failures << FailureLine(from, qt_error_string(errno));
        return;
    }
    case EntryKind::File:
        if (!CopyFileData(files, from, to, why))
            failures << FailureLine(from, why);
        return;
    case EntryKind::Folder: {
        QList<DirEntry> children;
        // The source is listed before the destination folder is made, so an unreadable folder
        // leaves nothing behind.
        if (!files.list(from, children)) {
            failures << FailureLine(from, files.lastErrorText());
            return;
        }
        if (!files.makeFolder(to)) {
            failures << FailureLine(from, files.lastErrorText());
            return;
        }
        for (const DirEntry& child : children)
            CopyInto(files, Joined(from, child.name), Joined(to, child.name), failures);
        // Last, so that a folder without write permission could still be filled.
        QFile::setPermissions(to, QFile::permissions(from));
        FileTimes times;
        if (files.times(from, times)) [[maybe_unused]]
            const bool timed = files.setTimes(to, times);
        return;
    }
    case EntryKind::Other:
        // Entries that are neither file, folder nor link are refused with EINVAL.
        failures << FailureLine(from, qt_error_string(EINVAL));
        return;
    }
}

} // namespace

// The desktop picks the application for each URL.
TUrlOpener DesktopUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// Dropping /media/u/a into /media/u/a/b is refused, since the resolved folder starts with
// "/media/u/a/"; the slash keeps /media/u/ab from counting as inside. An unresolvable source skips
// this check and CopyInto reports it instead.
QStringList CopyItemInto(IFiles& files, const QString& item, const QString& folder) {
    QStringList failures;
    const QString source = QDir::cleanPath(item);
    const QString resolvedSource = ResolvedPath(source);
    const QString resolvedFolder = ResolvedPath(folder);
    // A folder dropped into itself would copy for ever.
    DirEntry entry;
    if (files.entry(source, entry) && entry.kind == EntryKind::Folder &&
        !resolvedSource.isEmpty() &&
        (resolvedFolder == resolvedSource ||
         resolvedFolder.startsWith(resolvedSource + QLatin1Char('/')))) {
        failures << FailureLine(source, qt_error_string(EINVAL));
        return failures;
    }
    CopyInto(files, source, Joined(folder, NameOf(source)), failures);
    return failures;
}

// ---------------------------------------------------------------------------------------------

TFrmFolderWindow::TFrmFolderWindow(const QString& drivePath, IFiles& files, TUrlOpener opener,
                                   QWidget* owner)
    : TCommLangForm(owner), m_root(QDir::cleanPath(QDir(drivePath).absolutePath())),
      m_resolvedRoot(ResolvedPath(m_root)), m_current(m_root), m_files(files),
      m_opener(opener ? std::move(opener) : DesktopUrlOpener()) {
    setObjectName(QStringLiteral("FrmFolderWindow"));
    setWindowIcon(ProgramIcon());
    const QString name = NameOf(m_root);
    // A one-character drive name becomes a letter, so root "/mnt/E" gives "E:"; any other root is
    // shown as its full path.
    m_letter = name.size() == 1 ? name + QLatin1Char(':') : m_root;

    m_model = new QFileSystemModel(this);
    m_model->setObjectName(QStringLiteral("fsmDrive"));
    // Read-only, and hidden and system entries are listed as well.
    m_model->setReadOnly(true);
    m_model->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    m_model->setRootPath(m_root);

    btnUp = new QToolButton(this);
    btnUp->setObjectName(QStringLiteral("btnUp"));
    btnUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    lblPath = new QLabel(this);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    lblPath->setTextFormat(Qt::PlainText);
    btnOpenInFileManager = new QPushButton(this);
    btnOpenInFileManager->setObjectName(QStringLiteral("btnOpenInFileManager"));
    tvFiles = new QTreeView(this);
    tvFiles->setObjectName(QStringLiteral("tvFiles"));
    tvFiles->setModel(m_model);
    // A flat list: going into a folder swaps the root index instead of expanding a branch.
    tvFiles->setRootIsDecorated(false);
    tvFiles->setItemsExpandable(false);
    tvFiles->setSortingEnabled(true);
    tvFiles->sortByColumn(0, Qt::AscendingOrder);
    tvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFiles->setDragDropMode(QAbstractItemView::DropOnly);
    tvFiles->setAcceptDrops(true);
    tvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Drag and drop events arrive at the viewport, so both the view and its viewport are filtered.
    tvFiles->installEventFilter(this);
    tvFiles->viewport()->installEventFilter(this);
    setAcceptDrops(true);
    lblHint = new QLabel(this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(btnUp);
    top->addWidget(lblPath, 1);
    top->addWidget(btnOpenInFileManager);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tvFiles, 1);
    layout->addWidget(lblHint);
    resize(640, 420);

    connect(btnUp, &QToolButton::clicked, this, [this] { GoUp(); });
    connect(btnOpenInFileManager, &QPushButton::clicked, this,
            [this] { m_opener(QUrl::fromLocalFile(m_root)); });
    connect(tvFiles, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenItem(m_model->filePath(index)); });
    // The title and button texts come later, in AfterTranslate.
    ShowCurrent();
}

TFrmFolderWindow::~TFrmFolderWindow() = default;

void TFrmFolderWindow::AfterTranslate() {
    // The title names the drive by m_letter.
    setWindowTitle(Msg_Qv_FolderWindowTitle.arg(m_letter));
    lblHint->setText(Msg_Qv_FolderWindowHint);
    btnOpenInFileManager->setText(Msg_Qv_OpenInFileManager);
    btnUp->setToolTip(Msg_Qv_FolderUp);
    btnUp->setAccessibleName(Msg_Qv_FolderUp);
}

// Returns the path spelled under m_root even when links lead elsewhere: with root /media/usb
// resolving to /run/media/usb, a path resolving to /run/media/usb/docs gives "/media/usb/docs".
// Anything outside the root or unresolvable gives "".
QString TFrmFolderWindow::InsideRoot(const QString& path) const {
    const QString resolved = ResolvedPath(path);
    if (resolved.isEmpty() || m_resolvedRoot.isEmpty())
        return {};
    if (resolved == m_resolvedRoot)
        return m_root;
    if (!resolved.startsWith(m_resolvedRoot + QLatin1Char('/')))
        return {};
    return m_root + resolved.mid(m_resolvedRoot.size());
}

// The current folder changes only when the path maps inside the root and FolderReached accepts it.
bool TFrmFolderWindow::SetCurrentPath(const QString& folder) {
    const QString inside = InsideRoot(folder);
    if (inside.isEmpty() || !FolderReached(inside))
        return false;
    m_current = inside;
    ShowCurrent();
    return true;
}

// Cuts the last part of the path and then selects the folder just left, so Enter goes back into
// it: from /media/usb/docs/a the view shows /media/usb/docs with "a" selected.
bool TFrmFolderWindow::GoUp() {
    if (m_current == m_root)
        return false;
    const QString left = m_current;
    const bool moved = SetCurrentPath(m_current.left(m_current.lastIndexOf(QLatin1Char('/'))));
    if (moved)
        tvFiles->setCurrentIndex(m_model->index(left));
    return moved;
}

void TFrmFolderWindow::ShowCurrent() {
    tvFiles->setRootIndex(m_model->index(m_current));
    btnUp->setEnabled(m_current != m_root);
    // Root /mnt/E with current /mnt/E/docs shows "E:/docs".
    lblPath->setText(m_letter + m_current.mid(m_root.size()));
}

void TFrmFolderWindow::OpenItem(const QString& path) {
    if (path.isEmpty())
        return;
    // Folders outside the drive fail SetCurrentPath and fall through to the opener.
    if (FolderReached(path) && SetCurrentPath(path))
        return;
    // Files, and folders a link leads to outside the drive, go to the desktop.
    m_opener(QUrl::fromLocalFile(path));
}

// URLs that are not local files are listed as failures by their display text. Everything else is
// copied into the folder currently shown.
QStringList TFrmFolderWindow::CopyIn(const QList<QUrl>& urls) {
    QStringList failures;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            failures << url.toDisplayString();
            continue;
        }
        failures << CopyItemInto(m_files, url.toLocalFile(), m_current);
    }
    return failures;
}

// Returns true whenever the drop carries URLs, even when some copies failed, so the drop still
// counts as accepted; the failures follow the heading one per line.
bool TFrmFolderWindow::DropData(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return false;
    const QStringList failures = CopyIn(data->urls());
    if (!failures.isEmpty())
        ShowMsgDialog(mkError,
                      Msg_Qv_CopyInFailed + QLatin1Char('\n') + failures.join(QLatin1Char('\n')));
    return true;
}

bool TFrmFolderWindow::eventFilter(QObject* watched, QEvent* e) {
    // Events reach here from the whole application, also while the view is being made.
    if (!tvFiles)
        return TCommLangForm::eventFilter(watched, e);
    const bool ours = watched == this || watched == tvFiles || watched == tvFiles->viewport();
    if (ours) {
        switch (e->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(e);
            // Drags without URLs are ignored but still consumed, so the view's own drop handling
            // never sees them.
            if (drag->mimeData()->hasUrls()) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(e);
            drop->setDropAction(Qt::CopyAction);
            drop->setAccepted(DropData(drop->mimeData()));
            return true;
        }
        default:
            break;
        }
    }
    if (watched == tvFiles && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // The keypad flag is masked so that keypad Enter counts as plain Enter.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            mods == Qt::NoModifier) {
            const QModelIndex index = tvFiles->currentIndex();
            if (index.isValid())
                OpenItem(m_model->filePath(index));
            return true;
        }
        if ((key->key() == Qt::Key_Backspace && mods == Qt::NoModifier) ||
            (key->key() == Qt::Key_Up && mods == Qt::AltModifier)) {
            // Consumed even when GoUp does nothing at the root.
            GoUp();
            return true;
        }
    }
    return TCommLangForm::eventFilter(watched, e);
}

void TFrmFolderWindow::closeEvent(QCloseEvent* e) {
    // IsOpen reports false from now on, though the object lives until its owner releases it.
    m_open = false;
    TCommLangForm::closeEvent(e);
}

// ---------------------------------------------------------------------------------------------

TGuiFolderWindow::TGuiFolderWindow(IFiles* files, TUrlOpener opener, int idleMinutes)
    : m_files(files ? *files : *LinuxPlatform().files), m_opener(std::move(opener)),
      m_idleMinutes(idleMinutes) {}

TGuiFolderWindow::~TGuiFolderWindow() {
    // The watch is handed to ReleaseAfterReturn instead of being destroyed here.
    Close();
    ReleaseAfterReturn(std::move(m_watch));
}

// Only one window at a time: the previous one is closed and its watch handed off before the path
// is checked, so a refused Open leaves nothing open.
bool TGuiFolderWindow::Open(const QString& drivePath) {
    Close();
    ReleaseAfterReturn(std::move(m_watch));
    if (!FolderReached(drivePath))
        return false;
    m_window = std::make_unique<TFrmFolderWindow>(drivePath, m_files, m_opener);
    // Negative minutes count as zero; 5 minutes gives 300 seconds.
    const int idleSeconds = std::max(m_idleMinutes, 0) * 60;
    // m_makeWatch may replace the default watch; if it returns none, the window never closes by
    // itself.
    m_watch =
        m_makeWatch ? m_makeWatch(idleSeconds) : std::make_unique<TAutoCloseWatch>(idleSeconds);
    if (m_watch) {
        // The window is the connection's context, so the connection ends when the window is
        // destroyed.
        QObject::connect(m_watch.get(), &TAutoCloseWatch::CloseRequested, m_window.get(),
                         [window = m_window.get()] { window->close(); });
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    return true;
}

bool TGuiFolderWindow::IsOpen() const {
    // True only while a window exists and has not been closed.
    return m_window && m_window->IsOpen();
}

void TGuiFolderWindow::Close() {
    // The watch stays, deaf now, and holds back sleep until the engine says the folder is safe.
    if (m_watch)
        QObject::disconnect(m_watch.get(), &TAutoCloseWatch::CloseRequested, nullptr, nullptr);
    if (!m_window)
        return;
    m_window->close();
    // Destroys the closed window.
    m_window.reset();
}

void TGuiFolderWindow::StoreLocked() {
    // Only the inhibitor is released; the watch object stays until the next Open or destruction.
    if (m_watch)
        m_watch->ReleaseSleepInhibitor();
}

} // namespace qv
