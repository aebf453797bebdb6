/*
 * Forwards every query to the real drive letters and adds test hooks only to map and unmap. Each
 * of those calls is logged, and a failMap or failUnmap hook can refuse a letter before the real
 * layer is reached. An injected refusal's text stands as lastErrorText until the next map or unmap
 * gets past the hooks.
 */
#include "platform/fake/FakeDrives.h"

namespace qv {

FakeDrives::FakeDrives(ISystem& system) : m_real(system) {}

QString FakeDrives::drivesPath() {
    return m_real.drivesPath();
}

QString FakeDrives::letterPath(QChar letter) {
    return m_real.letterPath(letter);
}

bool FakeDrives::letterExists(QChar letter) {
    return m_real.letterExists(letter);
}

bool FakeDrives::isMappedTo(QChar letter, const QString& path) {
    return m_real.isMappedTo(letter, path);
}

bool FakeDrives::map(QChar letter, const QString& target, bool& usedFuse) {
    calls << QStringLiteral("map %1 %2").arg(letter.toUpper()).arg(target);
    // This is cleared before the hook runs, so a refused map reports no FUSE use instead of
    // whatever the caller's variable held.
    usedFuse = false;
    if (failMap && failMap(letter)) {
        m_injectedError = QStringLiteral("injected: the letter cannot be mapped");
        return false;
    }
    m_injectedError.clear();
    // Set on every map rather than once, so a test may flip fuseUnavailable between calls.
    m_real.setFuseAllowed(!fuseUnavailable);
    return m_real.map(letter, target, usedFuse);
}

bool FakeDrives::unmap(QChar letter) {
    calls << QStringLiteral("unmap %1").arg(letter.toUpper());
    if (failUnmap && failUnmap(letter)) {
        m_injectedError = QStringLiteral("injected: the letter cannot be removed");
        return false;
    }
    m_injectedError.clear();
    return m_real.unmap(letter);
}

bool FakeDrives::isMounted(const QString& path) {
    return m_real.isMounted(path);
}

bool FakeDrives::letterNoAccess(QChar letter) {
    return m_real.letterNoAccess(letter);
}

QString FakeDrives::lastErrorText() const {
    return m_injectedError.isEmpty() ? m_real.lastErrorText() : m_injectedError;
}

} // namespace qv
