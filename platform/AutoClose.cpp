#include "platform/AutoClose.h"

#include <QDBusConnection>

namespace qv {

struct TAutoCloseWatch::State {};

TAutoCloseWatch::TAutoCloseWatch(int idleSeconds, QObject* parent)
    : TAutoCloseWatch(QDBusConnection::systemBus(), QDBusConnection::sessionBus(), idleSeconds,
                      parent) {}

TAutoCloseWatch::TAutoCloseWatch(const QDBusConnection&, const QDBusConnection&, int,
                                 QObject* parent)
    : QObject(parent), m_state(std::make_unique<State>()) {}

TAutoCloseWatch::~TAutoCloseWatch() = default;

bool TAutoCloseWatch::HoldsSleepInhibitor() const {
    return false;
}

void TAutoCloseWatch::ReleaseSleepInhibitor() {}

} // namespace qv
