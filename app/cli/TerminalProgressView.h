#pragma once
// Progress of a command-line run on standard error: a bar redrawn in place on a terminal, or
// plain lines (one per step of the total percentage) for a log that asked for them.

#include "engine/Obj_FileProgress.h"

#include <cstdio>
#include <functional>

namespace qv {

enum class ProgressStyle {
    Bar,   // one line redrawn in place, with rate and time left
    Lines, // a line per percent, for logs
    None,  // nothing at all
};

// A bar on a terminal; elsewhere lines only when asked for, since a log of bare percentages
// buries the errors. Quiet shows nothing.
ProgressStyle ProgressStyleFor(FILE* out, bool linesAsked, bool quiet);

class TerminalProgressView final : public IProgressView {
public:
    // Milliseconds from any fixed point; the rate and the time left are reckoned from it.
    using Clock = std::function<qint64()>;

    // plainNames: the walk hands out coded store names; show the names they stand for.
    TerminalProgressView(FILE* out, ProgressStyle style, bool plainNames = false, Clock clock = {});

    void Start(const void* sender) override;
    void Finish(const void* sender) override;
    void SetFileName(const QString& fileName, qint64 fileSize) override;
    void SetFilePercent(quint8 percent) override;
    void SetTotalPercent(quint8 percent) override;
    void SetTotalSize(quint32 files, qint64 bytes) override;
    void SetStopEnabled(bool enabled) override;

    ProgressStyle Style() const { return m_style; }
    // By bytes when the walk said how many, else by the walk's own percentage.
    int TotalPercent() const;
    QString FileName() const { return m_fileName; }

private:
    void Draw(bool force);
    void DrawBar();
    qint64 DoneBytes() const;
    int Columns() const;

    FILE* m_out;
    ProgressStyle m_style;
    bool m_plainNames;
    bool m_visible = false;
    bool m_stopEnabled = false;
    quint8 m_walkPercent = 0;
    quint8 m_file = 0;
    quint32 m_totalFiles = 0;
    qint64 m_totalBytes = -1; // unknown
    quint32 m_started = 0;
    qint64 m_finishedBytes = 0;
    qint64 m_fileSize = 0;
    int m_lastLinePercent = -1;
    QString m_fileName;
    Clock m_clock;
    qint64 m_startMs = 0;
    qint64 m_lastDrawMs = -1;
};

} // namespace qv
