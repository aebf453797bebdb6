#pragma once
// The Search tab of the settings window: walks one mounted volume on the window thread, lets
// events run at every folder, and lists the folders that hold a store root.

#include "platform/Platform.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {

class TFileSearchEngine;

// The Search tab: finds protected folders on a mounted volume.
class TSettingSearchPage : public QWidget {
    Q_OBJECT
public:
    // files and volumes are not owned and outlive the page.
    TSettingSearchPage(IFiles& files, IVolumes& volumes, QWidget* parent = nullptr);
    ~TSettingSearchPage() override;
    bool Searching() const;
    // Asks a running search to stop; returns at once, the search ends at its next entry and
    // then emits SearchFinished.
    void StopSearch();
    // The texts that depend on state (search button, status line) again, after the window
    // was translated.
    void AfterTranslate();
    // Opens a found folder; the desktop's file manager by default (tests replace it).
    std::function<void(const QString& path)> OpenFolder;

    QLabel* lblFindDesc;
    QLabel* lblDrive;
    QComboBox* cbbDriveList;
    QPushButton* btnSearch;
    QLabel* lblSearching;
    QLabel* lblSearchedDir;
    QTreeWidget* lvProtectedList;

signals:
    void SearchFinished();

protected:
    // The volumes again each time the tab comes up: a stick may have been plugged in meanwhile.
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct TRun;

    void FillDriveList();
    void btnSearchClick();
    void Search(const QString& root);
    void lvProtectedListOpen(QTreeWidgetItem* item);

    IFiles& m_files;
    IVolumes& m_volumes;
    // Shared with the running search so that a page destroyed from inside the search's idle
    // hook leaves the search a live engine and a flag to look at.
    std::shared_ptr<TRun> m_run;
};

} // namespace qv
