#pragma once
// The user's settings: read once when created, each property written back the moment it is set.

#include "platform/Platform.h"
#include "settings/Obj_AbstractInfo.h"
#include "settings/Obj_TransLang.h"

#include <QDate>
#include <QString>

namespace qv {

// Name of the settings file, and the one section in it.
inline constexpr const char* SettingsFileBaseName = "Tarnbox6";
inline constexpr const char* SettingsSection = "SOFTWARE\\Tarnbox6";
// The icon file that means "a Windows icon" rather than the program's own.
inline constexpr const char* Shell32IconFile = "%SystemRoot%\\system32\\shell32.dll";
// The icon Linux file managers show for a protected folder, an icon-theme name.
inline constexpr const char* DefaultFolderIconName = "folder-locked";

// Whether name can be an icon-theme name in a ".directory" file: letters, digits, ".", "_" and
// "-", at most 100 characters, not starting with "." (nothing that could end the line or point
// at a file).
bool IsFolderIconName(const QString& name);

// The idle times the settings window offers, in minutes; 0 (off) is the default.
inline constexpr int AutoCloseIdleChoices[] = {5, 10, 15, 30, 60};
// The longest idle time a hand-edited file may give; anything outside 0 to this reads as off.
inline constexpr int MaxAutoCloseIdleMinutes = 24 * 60;

// The user's configuration folder followed by "/Tarnbox6"; the home folder stands in when there
// is no configuration folder to be had.
QString SettingsFileName(ISystem& system);

// Whole days since 30 December 1899.
qint32 DayNumber(const QDate& date);

// The language a first start takes from the user's locale ("fr_FR.UTF-8" gives French):
// en 0, fr 1, de 2, ja 3, ko 4, ru 5, es 6, tr 7, Simplified Chinese (zh_CN, zh_SG, zh_Hans) 8,
// Traditional Chinese (zh_TW, zh_HK, zh_Hant) 9, anything else English.
TLanguage LanguageFromLocale(const QString& locale);

class TConfig {
public:
    // Reads every key. programFileName is the running program's file name without folder;
    // today is DayNumber() of the local date. The store is not owned.
    TConfig(TAbstractInfo* store, const QString& programFileName, qint32 today);
    // The same with the running program and today's local date.
    TConfig(TAbstractInfo* store, ISystem& system);

    // Every setter keeps the value and writes its key at once, even when nothing changed. A
    // refused write raises EIniFileException; the value in memory has changed by then.
    QString IconAdd() const { return m_IconAdd; }
    void SetIconAdd(const QString& value);
    qint32 IconIndex() const { return m_IconIndex; }
    void SetIconIndex(qint32 value);
    QString SafeMail() const { return m_SafeMail; }
    void SetSafeMail(const QString& value);
    QString PasswordHint() const { return m_PasswordHint; }
    void SetPasswordHint(const QString& value);
    QString RightMenuText() const { return m_RightMenuText; }
    void SetRightMenuText(const QString& value);
    // A TUnprotectMode: 0 virtual drive, 1 temporary, 2 complete.
    quint8 Mode() const { return m_Mode; }
    void SetMode(quint8 value);
    // A TEncryptMethod: 0 normal, 1 high, 2 highest.
    quint8 Strength() const { return m_Strength; }
    void SetStrength(quint8 value);
    bool ShowLockSign() const { return m_ShowLockSign; }
    void SetShowLockSign(bool value);
    bool CopyItseltToTarget() const { return m_CopyItseltToTarget; }
    void SetCopyItseltToTarget(bool value);
    bool FirstTimeUsed() const { return m_FirstTimeUsed; }
    void SetFirstTimeUsed(bool value);
    bool AutoToTray() const { return m_AutoToTray; }
    void SetAutoToTray(bool value);
    bool StayOnTop() const { return m_StayOnTop; }
    void SetStayOnTop(bool value);
    bool RightMenuLock() const { return m_RightMenuLock; }
    void SetRightMenuLock(bool value);
    // The icon-theme name of protected folders on Linux; a name IsFolderIconName refuses reads
    // and is stored as the default.
    QString FolderIconName() const { return m_FolderIconName; }
    void SetFolderIconName(const QString& value);
    // Minutes without input after which an open folder is protected again; 0 never.
    qint32 AutoCloseIdleMinutes() const { return m_AutoCloseIdleMinutes; }
    void SetAutoCloseIdleMinutes(qint32 value);
    // True when the previous start was on another day.
    bool FirstRunToday() const { return m_FirstRunToday; }
    qint32 TempUnprotect_X() const { return m_TempUnprotect_X; }
    void SetTempUnprotect_X(qint32 value);
    qint32 TempUnprotect_Y() const { return m_TempUnprotect_Y; }
    void SetTempUnprotect_Y(qint32 value);
    qint32 TempUnprotect_BallonShowTimes() const { return m_TempUnprotect_BallonShowTimes; }
    void SetTempUnprotect_BallonShowTimes(qint32 value);

    // Read from the file on every call; a stored number that names no language gives Lang_CH.
    // The stored language; a value outside 0 to 9 reads as English, a missing one as Simplified
    // Chinese (an installer always writes one; see LanguageFromLocale for the first start).
    TLanguage Language() const;
    // Whether the settings hold a language at all.
    bool HasLanguage() const;
    void SetLanguage(TLanguage value);

    bool HasLoginPassword() const { return !m_LoginPsw.isEmpty(); }
    bool CheckLoginPassword(const QString& typed) const;
    // Only the digest is kept and stored; an empty password removes the login password.
    void SetLoginPassword(const QString& password);

private:
    void load(const QString& programFileName, qint32 today);

    TAbstractInfo* m_store;
    QString m_IconAdd;
    QString m_SafeMail;
    QString m_PasswordHint;
    QString m_RightMenuText;
    QString m_LoginPsw;
    QString m_FolderIconName;
    quint8 m_Mode = 1;
    qint32 m_IconIndex = 0;
    quint8 m_Strength = 0;
    bool m_ShowLockSign = true;
    bool m_CopyItseltToTarget = true;
    bool m_FirstTimeUsed = true;
    bool m_AutoToTray = false;
    bool m_StayOnTop = true;
    bool m_RightMenuLock = false;
    bool m_FirstRunToday = false;
    qint32 m_AutoCloseIdleMinutes = 0;
    qint32 m_TempUnprotect_X = -1;
    qint32 m_TempUnprotect_Y = -1;
    qint32 m_TempUnprotect_BallonShowTimes = 0;
};

} // namespace qv
