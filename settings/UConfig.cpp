/*
 * Reads the user's settings from a TAbstractInfo store into TConfig's members once, when the
 * object is built, and repairs values that a hand-edited file could spoil. Each setter then writes
 * its value straight back under its key. Two things do not follow that pattern. The language has
 * no member and is read from the store on every call. Only a digest of the login password is held.
 * Free helpers build the settings file's path, count days for the once-a-day check and map a
 * locale to a language.
 */
#include "settings/UConfig.h"

#include "crypto/TextDigests.h"
#include "platform/PathNames.h"

#include <QMap>

namespace qv {

namespace {

// Key names as they appear in the file. Several keep their odd spelling (CopyItseltToTarget,
// Autototray, BallonShowTimes), and renaming any key leaves the value in an existing file unread,
// so its default is used instead.
const QString kIconAdd = QStringLiteral("LockIconAdd");
const QString kIconIndex = QStringLiteral("LockIconIndex");
const QString kSafeMail = QStringLiteral("SafeMail");
const QString kPasswordHint = QStringLiteral("PasswordHint");
const QString kRightMenuText = QStringLiteral("EdtRBtnMenuLock");
const QString kLoginPsw = QStringLiteral("LoginPsw");
const QString kMode = QStringLiteral("EnMode");
const QString kStrength = QStringLiteral("ComboStrength");
const QString kShowLockSign = QStringLiteral("ShowLockSign");
const QString kCopyItself = QStringLiteral("CopyItseltToTarget");
const QString kFirstTimeUsed = QStringLiteral("FirstTimeUsed");
const QString kAutoToTray = QStringLiteral("Autototray");
const QString kFolderIconName = QStringLiteral("FolderIconName");
const QString kAutoCloseIdle = QStringLiteral("AutoCloseIdleMinutes");
const QString kStayOnTop = QStringLiteral("StayOnTop");
const QString kRightMenuLock = QStringLiteral("RightMenuLock");
const QString kFirstRunToday = QStringLiteral("FirstRunToday");
const QString kTempX = QStringLiteral("TempUnprotect_X");
const QString kTempY = QStringLiteral("TempUnprotect_Y");
const QString kTempBalloon = QStringLiteral("TempUnprotect_BallonShowTimes");
const QString kLanguage = QStringLiteral("Language");

// Used both when the key is absent and when ReadEnum refuses the stored number.
constexpr quint8 kDefaultMode = 1;     // temporary
constexpr quint8 kDefaultStrength = 0; // normal

// A byte-sized enumeration read from the file; a number it cannot hold gives the default, so a
// hand-edited value never reaches the engine as an unknown level or mode.
quint8 ReadEnum(TAbstractInfo& store, const QString& key, quint8 defaultValue, int last) {
    // Example with last 2: a stored 7 or -1 gives the default, while 0, 1 and 2 pass through
    // unchanged.
    const qint32 v = store.ReadInteger(key, defaultValue);
    return v >= 0 && v <= last ? quint8(v) : defaultValue;
}

// A hand-edited time out of range would close folders at once or never; it reads as off.
qint32 ValidIdleMinutes(qint32 minutes) {
    // 1440 (one day) is kept; 1441, 0 and -5 all give 0.
    return minutes > 0 && minutes <= MaxAutoCloseIdleMinutes ? minutes : 0;
}

} // namespace

// Falls back from the configuration folder to the home folder, then to the temporary folder,
// whenever the one before is empty. Trailing slashes are cut so the join adds exactly one:
// "/home/u/.config//" gives "/home/u/.config/Tarnbox6". A bare "/" is cleared, giving "/Tarnbox6"
// rather than "//Tarnbox6". If all three folders are empty the result is also "/Tarnbox6".
QString SettingsFileName(ISystem& system) {
    QString folder = system.configPath();
    if (folder.isEmpty())
        folder = system.homePath();
    if (folder.isEmpty())
        folder = system.tempPath();
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (folder == QLatin1String("/"))
        folder.clear();
    return folder + QLatin1Char('/') + QLatin1String(SettingsFileBaseName);
}

qint32 DayNumber(const QDate& date) {
    // 1 January 1900 gives 2; dates before the base date give negative numbers.
    return qint32(QDate(1899, 12, 30).daysTo(date));
}

bool IsFolderIconName(const QString& name) {
    // "folder-locked" passes. ".hidden", "a/b", a name with a space and one with any non-ASCII
    // letter all fail.
    if (name.isEmpty() || name.size() > 100 || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                           c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!plain)
            return false;
    }
    return true;
}

// Both constructors read everything in load. The store is only pointed to, so it must outlive this
// object: setters and Language use it later.
TConfig::TConfig(TAbstractInfo* store, const QString& programFileName, qint32 today)
    : m_store(store) {
    load(programFileName, today);
}

TConfig::TConfig(TAbstractInfo* store, ISystem& system) : m_store(store) {
    // The last path element is compared by load with the stored icon file, so it must be a bare
    // file name with no folder.
    load(LastPathElement(system.programPath()), DayNumber(QDate::currentDate()));
}

void TConfig::load(const QString& programFileName, qint32 today) {
    TAbstractInfo& s = *m_store;
    // An empty or absent value also ends up as programFileName, because it matches neither of the
    // two allowed files.
    m_IconAdd = s.ReadString(kIconAdd, QString());
    // Only two icon files are meaningful; anything else means the program's own icon.
    if (m_IconAdd != QLatin1String(Shell32IconFile) && m_IconAdd != programFileName)
        m_IconAdd = programFileName;
    m_IconIndex = s.ReadInteger(kIconIndex, 0);
    m_SafeMail = s.ReadString(kSafeMail, QString());
    m_PasswordHint = s.ReadString(kPasswordHint, QString());
    m_RightMenuText = s.ReadString(kRightMenuText, QStringLiteral("Kestrine"));
    m_LoginPsw = s.ReadString(kLoginPsw, QString());
    // Both levels take 0 to 2; ReadEnum turns anything else into the default.
    m_Mode = ReadEnum(s, kMode, kDefaultMode, 2);
    m_Strength = ReadEnum(s, kStrength, kDefaultStrength, 2);
    m_ShowLockSign = s.ReadBool(kShowLockSign, true);
    m_CopyItseltToTarget = s.ReadBool(kCopyItself, true);
    m_FirstTimeUsed = s.ReadBool(kFirstTimeUsed, true);
    m_AutoToTray = s.ReadBool(kAutoToTray, false);
    m_StayOnTop = s.ReadBool(kStayOnTop, true);
    m_RightMenuLock = s.ReadBool(kRightMenuLock, false);
    // This only repairs the value in memory. A bad stored name stays in the file until
    // SetFolderIconName writes over it.
    m_FolderIconName = s.ReadString(kFolderIconName, QLatin1String(DefaultFolderIconName));
    if (!IsFolderIconName(m_FolderIconName))
        m_FolderIconName = QLatin1String(DefaultFolderIconName);
    m_AutoCloseIdleMinutes = ValidIdleMinutes(s.ReadInteger(kAutoCloseIdle, 0));
    // Must be compared before the write below, or it would always read false. A stored 45000 with
    // today at 45001 gives true; a stored 45001 gives false.
    m_FirstRunToday = s.ReadInteger(kFirstRunToday, 0) != today;
    try {
        // Writing at load means a second TConfig built on the same day sees FirstRunToday as
        // false.
        s.WriteFloat(kFirstRunToday, today);
    } catch (const EIniFileException&) {
        // A settings file that cannot be written must not stop the program from starting;
        // the next start simply counts as the first of the day again.
    }
    m_TempUnprotect_X = s.ReadInteger(kTempX, -1);
    m_TempUnprotect_Y = s.ReadInteger(kTempY, -1);
    m_TempUnprotect_BallonShowTimes = s.ReadInteger(kTempBalloon, 0);
}

void TConfig::SetIconAdd(const QString& value) {
    m_IconAdd = value;
    m_store->WriteString(kIconAdd, value);
}

void TConfig::SetIconIndex(qint32 value) {
    m_IconIndex = value;
    m_store->WriteInteger(kIconIndex, value);
}

void TConfig::SetSafeMail(const QString& value) {
    m_SafeMail = value;
    m_store->WriteString(kSafeMail, value);
}

void TConfig::SetPasswordHint(const QString& value) {
    m_PasswordHint = value;
    m_store->WriteString(kPasswordHint, value);
}

void TConfig::SetRightMenuText(const QString& value) {
    m_RightMenuText = value;
    m_store->WriteString(kRightMenuText, value);
}

void TConfig::SetMode(quint8 value) {
    m_Mode = value;
    m_store->WriteInteger(kMode, value);
}

void TConfig::SetStrength(quint8 value) {
    m_Strength = value;
    m_store->WriteInteger(kStrength, value);
}

void TConfig::SetShowLockSign(bool value) {
    m_ShowLockSign = value;
    m_store->WriteBool(kShowLockSign, value);
}

void TConfig::SetCopyItseltToTarget(bool value) {
    m_CopyItseltToTarget = value;
    m_store->WriteBool(kCopyItself, value);
}

void TConfig::SetFirstTimeUsed(bool value) {
    m_FirstTimeUsed = value;
    m_store->WriteBool(kFirstTimeUsed, value);
}

void TConfig::SetFolderIconName(const QString& value) {
    // The cleaned name is both kept and written, so an invalid value replaces the stored one with
    // the default.
    m_FolderIconName = IsFolderIconName(value) ? value : QLatin1String(DefaultFolderIconName);
    m_store->WriteString(kFolderIconName, m_FolderIconName);
}

void TConfig::SetAutoCloseIdleMinutes(qint32 value) {
    // An out-of-range value is stored as 0, not as given, so the file never holds what was
    // refused.
    m_AutoCloseIdleMinutes = ValidIdleMinutes(value);
    m_store->WriteInteger(kAutoCloseIdle, m_AutoCloseIdleMinutes);
}

void TConfig::SetAutoToTray(bool value) {
    m_AutoToTray = value;
    m_store->WriteBool(kAutoToTray, value);
}

void TConfig::SetStayOnTop(bool value) {
    m_StayOnTop = value;
    m_store->WriteBool(kStayOnTop, value);
}

void TConfig::SetRightMenuLock(bool value) {
    m_RightMenuLock = value;
    m_store->WriteBool(kRightMenuLock, value);
}

void TConfig::SetTempUnprotect_X(qint32 value) {
    m_TempUnprotect_X = value;
    m_store->WriteInteger(kTempX, value);
}

void TConfig::SetTempUnprotect_Y(qint32 value) {
    m_TempUnprotect_Y = value;
    m_store->WriteInteger(kTempY, value);
}

void TConfig::SetTempUnprotect_BallonShowTimes(qint32 value) {
    m_TempUnprotect_BallonShowTimes = value;
    m_store->WriteInteger(kTempBalloon, value);
}

// Example: a stored " 5 " trims to 5 and gives TLanguage(5) if IsLanguage accepts it. "abc" or a
// number IsLanguage refuses gives Lang_EN, and no key at all gives Lang_CH.
TLanguage TConfig::Language() const {
    if (!HasLanguage())
        return Lang_CH;
    bool number = false;
    const qint64 v = m_store->ReadString(kLanguage, QString()).trimmed().toLongLong(&number);
    return number && IsLanguage(v) ? TLanguage(v) : Lang_EN;
}

bool TConfig::HasLanguage() const {
    // A sentinel no settings file holds tells a missing key from an empty one.
    const QString missing = QStringLiteral("\x01");
    return m_store->ReadString(kLanguage, missing) != missing;
}

// Traces: "zh_TW.UTF-8" is cut to "zh_TW", splits into zh and TW, and gives Lang_HK. "zh-Hans-CN"
// becomes zh_Hans_CN and gives Lang_CH at "hans". "sr_RS@latin" drops the modifier and gives
// Lang_EN.
TLanguage LanguageFromLocale(const QString& locale) {
    // "ll_RR.codeset@modifier", or "ll-Script-RR" in some desktops' settings.
    QString name = locale.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    const QStringList parts = name.split(QLatin1Char('_'));
    const QString language = parts.value(0).toLower();
    static const QMap<QString, TLanguage> languages = {
        {QStringLiteral("en"), Lang_EN}, {QStringLiteral("fr"), Lang_FR},
        {QStringLiteral("de"), Lang_GE}, {QStringLiteral("ja"), Lang_JA},
        {QStringLiteral("ko"), Lang_KO}, {QStringLiteral("ru"), Lang_RU},
        {QStringLiteral("es"), Lang_SP}, {QStringLiteral("tr"), Lang_TU}};
    if (languages.contains(language))
        return languages.value(language);
    if (language != QLatin1String("zh"))
        return Lang_EN;
    // The first part after zh that names a region or script decides, so "zh_Hant_CN" gives
    // Lang_HK. A bare "zh", or one with only an unknown region, falls through to English.
    for (const QString& part : parts.mid(1)) {
        const QString p = part.toLower();
        if (p == QLatin1String("cn") || p == QLatin1String("sg") || p == QLatin1String("hans"))
            return Lang_CH;
        if (p == QLatin1String("tw") || p == QLatin1String("hk") || p == QLatin1String("hant"))
            return Lang_HK;
    }
    return Lang_EN;
}

void TConfig::SetLanguage(TLanguage value) {
    // Only the store is written and no member holds the language, which is why Language reads the
    // store every time.
    m_store->WriteInteger(kLanguage, value);
}

bool TConfig::CheckLoginPassword(const QString& typed) const {
    // Compares against the digest held since load or the last SetLoginPassword; the file is not
    // read again here.
    return PasswordDigest(typed) == m_LoginPsw;
}

// The digest is both kept and written, so the typed text itself is never stored.
void TConfig::SetLoginPassword(const QString& password) {
    m_LoginPsw = PasswordDigest(password);
    m_store->WriteString(kLoginPsw, m_LoginPsw);
}

} // namespace qv
