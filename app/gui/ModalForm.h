#pragma once
// Windows shown modally: the caller waits in a local event loop until the window is hidden and
// then reads how it ended.

#include <QObject>
#include <QPointer>

class QEventLoop;
class QWidget;

namespace qv {

// Modal results, numbered as the program's callers have always compared them.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// The modal state of one window: its result, and the loop a caller waits in.
class TModalState : public QObject {
public:
    explicit TModalState(QWidget* window);
    ~TModalState() override;

    int Result() const { return m_result; }
    // Any result but mrNone closes the window.
    void SetResult(int result);
    // Shows the window modal to the whole application and returns its result once it is
    // hidden. A window closed without a result (close box, Esc) ends with mrCancel.
    int Exec();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* m_window;
    int m_result = mrNone;
    QPointer<QEventLoop> m_loop;
};

} // namespace qv
