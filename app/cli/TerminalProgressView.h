#pragma once
// Progress of a command-line run on standard error: a bar redrawn in place when the stream is a
// terminal, plain lines (one per change of the total percentage) when it is not.

#include "engine/Obj_FileProgress.h"

#include <QElapsedTimer>
#include <cstdio>

namespace qv {

class TerminalProgressView final : public IProgressView {
public:
    // isTerminal: -1 asks the stream itself.
    explicit TerminalProgressView(FILE* out = stderr, int isTerminal = -1);

    void Start(const void* sender) override;
    void Finish(const void* sender) override;
    void SetFileName(const QString& fileName, qint64 fileSize) override;
    void SetFilePercent(quint8 percent) override;
    void SetTotalPercent(quint8 percent) override;
    void SetStopEnabled(bool enabled) override;

    bool IsTerminal() const { return m_terminal; }
    quint8 TotalPercent() const { return m_total; }
    quint8 FilePercent() const { return m_file; }
    QString FileName() const { return m_fileName; }

private:
    void Draw(bool force);
    int Columns() const;

    FILE* m_out;
    bool m_terminal;
    bool m_visible = false;
    bool m_stopEnabled = false;
    quint8 m_total = 0;
    quint8 m_file = 0;
    int m_lastLinePercent = -1;
    QString m_fileName;
    QElapsedTimer m_lastDraw;
};

} // namespace qv
