/*
 * Records each progress-view call so tests can compare whole sequences: Start, Finish, stop
 * toggles and each file announcement add a word to events, while names, sizes and percents go into
 * separate lists in arrival order.
 */
#pragma once
#include "engine/Obj_FileProgress.h"

#include <QList>
#include <QStringList>

namespace qv::test {

// Keeps every call a walk makes on its view, in order.
class RecordingView : public IProgressView {
public:
    void Start(const void*) override { events << "Start"; }
    void Finish(const void*) override { events << "Finish"; }
    void SetFileName(const QString& name, qint64 size) override {
        events << "File";
        names << name;
        sizes << size;
    }
    void SetFilePercent(quint8 percent) override { filePercents << percent; }
    void SetTotalPercent(quint8 percent) override { totals << percent; }
    void SetStopEnabled(bool enabled) override {
        events << (enabled ? "StopEnabled" : "StopDisabled");
    }

    QStringList events;
    QStringList names;
    QList<qint64> sizes;
    QList<int> filePercents;
    QList<int> totals;
};

} // namespace qv::test
