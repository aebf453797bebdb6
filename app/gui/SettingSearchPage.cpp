#include "app/gui/SettingSearchPage.h"

#include "app/gui/GuiIdle.h"
#include "app/gui/Obj_CommForm.h"
#include "engine/Obj_SearchEngine.h"
#include "settings/obj_MyTransLang.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace qv {

namespace {

// Store-root names of this and earlier versions, in the order they are looked for.
const char* const kStoreRootNames[] = {"Thumbs.dn", "Thumbs(2).dn", "Thumbs.ms"};

bool IsStoreRootName(const QString& name) {
    for (const char* marker : kStoreRootNames)
        if (name == QLatin1String(marker))
            return true;
    return false;
}

QString WithoutTrailingSlash(const QString& path) {
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

// Bytes that are not UTF-8 travel in names as lone surrogates (DecodeFileName); on screen they
// become the replacement character, while the item keeps the real path.
QString Displayed(const QString& name) {
    QString out = name;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i; // a character beyond the first plane, shown as it is
        else if (out[i].isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

void DefaultOpenFolder(const QString& path) {
    // Built from the name's bytes, so that a folder whose name is not UTF-8 is still reached.
    const QByteArray encoded = EncodeFileName(path).toPercentEncoding("/");
    QDesktopServices::openUrl(QUrl::fromEncoded("file://" + encoded, QUrl::StrictMode));
}

enum Column { ColName = 0, ColPath = 1 };

} // namespace

// Lives as long as the page or the running search, whichever is longer: a page destroyed while
// the search lets events run leaves the search its engine and the news that the page is gone.
struct TSettingSearchPage::TRun {
    explicit TRun(IFiles& files) : engine(files) {}

    TFileSearchEngine engine;
    // Every folder: the search is the only thing that runs, and a click on Stop or on the
    // window's close box must be heard at once.
    TGuiIdle idle{0};
    TSettingSearchPage* page = nullptr;
    bool searching = false;
    bool searchedOnce = false;
};

TSettingSearchPage::TSettingSearchPage(IFiles& files, IVolumes& volumes, QWidget* parent)
    : QWidget(parent), OpenFolder(DefaultOpenFolder), m_files(files), m_volumes(volumes),
      m_run(std::make_shared<TRun>(files)) {
    m_run->page = this;
    m_run->engine.SetIdleHook(&m_run->idle);

    const auto add = [this](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    lblFindDesc = add(new QLabel(this), "lblFindDesc");
    lblFindDesc->setWordWrap(true);
    lblDrive = add(new QLabel(this), "lblDrive");
    cbbDriveList = add(new QComboBox(this), "cbbDriveList");
    cbbDriveList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    btnSearch = add(new QPushButton(this), "btnSearch");
    lblSearching = add(new QLabel(this), "lblSearching");
    lblSearchedDir = add(new QLabel(this), "lblSearchedDir");
    lblSearchedDir->setTextFormat(Qt::PlainText);
    lblSearching->hide();
    lblSearchedDir->hide();
    lvProtectedList = add(new QTreeWidget(this), "lvProtectedList");
    lvProtectedList->setColumnCount(2);
    lvProtectedList->setHeaderLabels({QString(), QString()});
    lvProtectedList->setRootIsDecorated(false);
    lvProtectedList->setUniformRowHeights(true);
    lvProtectedList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvProtectedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvProtectedList->header()->setStretchLastSection(true);
    lvProtectedList->header()->resizeSection(ColName, 160);

    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(lblDrive);
    driveRow->addWidget(cbbDriveList, 1);
    driveRow->addWidget(btnSearch);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(lblSearching);
    statusRow->addWidget(lblSearchedDir, 1);
    auto* page = new QVBoxLayout(this);
    page->addWidget(lblFindDesc);
    page->addLayout(driveRow);
    page->addLayout(statusRow);
    page->addWidget(lvProtectedList, 1);

    connect(btnSearch, &QPushButton::clicked, this, &TSettingSearchPage::btnSearchClick);
    connect(lvProtectedList, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { lvProtectedListOpen(item); });
    lvProtectedList->installEventFilter(this);

    FillDriveList();
    AfterTranslate();
}

TSettingSearchPage::~TSettingSearchPage() {
    m_run->page = nullptr;
    m_run->engine.Stop();
}

bool TSettingSearchPage::Searching() const {
    return m_run->searching;
}

void TSettingSearchPage::StopSearch() {
    if (m_run->searching)
        m_run->engine.Stop();
}

void TSettingSearchPage::AfterTranslate() {
    btnSearch->setText(m_run->searching ? Txt_btnSearch_Stop : Txt_btnSearch);
    if (m_run->searching)
        lblSearching->setText(Msg_Search_Searching);
    else if (m_run->searchedOnce)
        lblSearching->setText(Msg_Search_Completely);
}

void TSettingSearchPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_run->searching)
        FillDriveList();
}

bool TSettingSearchPage::eventFilter(QObject* watched, QEvent* e) {
    // Enter on a row opens it and goes no further: the window around would take it for OK.
    if (watched == lvProtectedList &&
        (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        const auto* key = static_cast<QKeyEvent*>(e);
        QTreeWidgetItem* row = lvProtectedList->currentItem();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && row &&
            row->isSelected()) {
            e->accept();
            if (e->type() == QEvent::KeyPress)
                lvProtectedListOpen(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TSettingSearchPage::FillDriveList() {
    const QString previous = cbbDriveList->currentData().toString();
    QList<MountInfo> mounts = m_volumes.mounts();
    const QString homeVolume = m_volumes.mountPointOf(QDir::homePath());
    // The system's volume and the one holding the user's files first, where protected folders
    // are most likely; the rest by path.
    const auto rank = [&](const MountInfo& m) {
        if (m.mountPoint == QLatin1String("/"))
            return 0;
        return m.mountPoint == homeVolume ? 1 : 2;
    };
    std::stable_sort(mounts.begin(), mounts.end(), [&](const MountInfo& a, const MountInfo& b) {
        const int ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : a.mountPoint < b.mountPoint;
    });
    cbbDriveList->clear();
    int home = 0, kept = -1;
    for (const MountInfo& m : mounts) {
        const QString name = m.label.isEmpty() ? m.device : m.label;
        const QString text =
            name.isEmpty() || name == m.mountPoint
                ? Displayed(m.mountPoint)
                : QStringLiteral("%1 [%2]").arg(Displayed(m.mountPoint), Displayed(name));
        if (m.mountPoint == homeVolume)
            home = cbbDriveList->count();
        if (m.mountPoint == previous)
            kept = cbbDriveList->count();
        cbbDriveList->addItem(text, m.mountPoint);
    }
    cbbDriveList->setCurrentIndex(cbbDriveList->count() ? (kept >= 0 ? kept : home) : -1);
}

void TSettingSearchPage::btnSearchClick() {
    if (m_run->searching) {
        StopSearch();
        return;
    }
    if (cbbDriveList->currentIndex() < 0)
        return;
    Search(cbbDriveList->currentData(Qt::UserRole).toString());
}

void TSettingSearchPage::Search(const QString& root) {
    // Held here so that the engine and the idle hook outlive the page if it goes meanwhile.
    const std::shared_ptr<TRun> run = m_run;
    run->searching = true;
    run->searchedOnce = true;
    lblSearchedDir->clear();
    lblSearchedDir->show();
    lblSearching->show();
    btnSearch->setText(Txt_btnSearch_Stop);
    lblSearching->setText(Msg_Search_Searching);
    cbbDriveList->setEnabled(false);
    lvProtectedList->clear();

    IFiles& files = m_files;
    IVolumes& volumes = m_volumes;
    // Another volume mounted below the root is a search of its own, and pseudo file systems
    // (/proc and the like) hold nothing of the user's; so the walk keeps to the root's mount.
    const QString rootPath = WithoutTrailingSlash(root);
    QString otherMount;
    run->engine.SkipFolder = [&](const QString& folder) {
        const QString path = WithoutTrailingSlash(folder);
        // A store root has nothing more to tell and is locked anyway.
        if (IsStoreRootName(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1)))
            return true;
        // The walk never enters a mount, so a folder below the root is on another volume
        // exactly when it is a mount point itself.
        if (path != rootPath && volumes.isMountPoint(path)) {
            otherMount = path;
            return true;
        }
        return false;
    };
    run->engine.OnFound = [&](TFileSearchEngine&, const QString& folder, const DirEntry& entry) {
        TSettingSearchPage* page = run->page;
        if (!page || entry.kind != EntryKind::Folder)
            return;
        const QString path = folder + entry.name;
        if (path == otherMount)
            return;
        SetPlainText(page->lblSearchedDir, Displayed(entry.name));
        for (const char* marker : kStoreRootNames) {
            // isFolder sees a locked store root too, and never takes a link for a folder.
            if (!files.isFolder(path + QLatin1Char('/') + QLatin1String(marker)))
                continue;
            auto* item = new QTreeWidgetItem(page->lvProtectedList);
            item->setText(ColName, Displayed(entry.name));
            item->setText(ColPath, Displayed(path));
            item->setData(ColName, Qt::UserRole, path);
            item->setData(ColPath, Qt::UserRole, path);
            break;
        }
    };

    run->engine.Search(root, true, false);

    run->engine.OnFound = nullptr;
    run->engine.SkipFolder = nullptr;
    run->searching = false;
    TSettingSearchPage* page = run->page;
    if (!page)
        return;
    page->lblSearching->setText(Msg_Search_Completely);
    page->lblSearchedDir->clear();
    page->btnSearch->setText(Txt_btnSearch);
    page->cbbDriveList->setEnabled(true);
    // From the event loop, so that whoever waits for the end (a window that wants to close) acts
    // only once this call and the click that started it have unwound; and not from an event of
    // the page's own, so that the page may be deleted right there.
    QTimer::singleShot(0, QCoreApplication::instance(), [guard = QPointer(page)] {
        if (guard)
            emit guard->SearchFinished();
    });
}

void TSettingSearchPage::lvProtectedListOpen(QTreeWidgetItem* item) {
    if (!item || !item->isSelected() || !OpenFolder)
        return;
    OpenFolder(item->data(ColPath, Qt::UserRole).toString());
}

} // namespace qv
