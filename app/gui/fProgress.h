#pragma once
// The progress window of a protect or unprotect: the file in hand with its percentage, the
// percentage of the whole walk, and Stop. It is the engine's progress view; it lives on the
// user-interface thread with the walk, so it is heard only at the walk's idle points.

#include "app/gui/obj_QVCommForm.h"
#include "engine/Obj_FileProgress.h"

#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qv {

class TFrmProgress : public TQVCommForm, public IProgressView {
    Q_OBJECT
public:
    explicit TFrmProgress(QWidget* owner = nullptr);
    ~TFrmProgress() override;

    // Called by Stop after the button has been disabled; the caller binds it to the engine's
    // StopWork.
    std::function<void()> OnStop;

    void Start(const void* sender) override;
    void Finish(const void* sender) override;
    void SetFileName(const QString& fileName, qint64 fileSize) override;
    void SetFilePercent(quint8 percent) override;
    void SetTotalPercent(quint8 percent) override;
    void SetStopEnabled(bool enabled) override;

    // Between Start and Finish.
    bool Running() const { return m_running; }
    // The file name as given, before it was shortened to fit.
    QString FileName() const { return m_fileName; }

    QLabel* lblTitle;
    QLabel* lblDescFileName;
    QLabel* lblFileName;
    QProgressBar* ggOneFile;
    QLabel* lblDescProgress;
    QProgressBar* ggTotal;
    QPushButton* btnStop;

protected:
    void AfterTranslate() override;
    // Esc must not hide the window of a walk that goes on.
    void EscapePressed() override {}
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;

private:
    class TModalGuard;
    void btnStopClick();
    void ShowFileName();

    std::unique_ptr<TModalGuard> m_guard;
    QString m_fileName;
    bool m_running = false;
};

} // namespace qv
