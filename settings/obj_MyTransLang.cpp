/*
 * Holds the program's user-visible texts as global strings and fills them from a loaded language
 * catalogue. MessageVariables pairs each catalogue key with its global. kOwnTexts pairs further
 * keys, found in the catalogue's QvMsg section, with their globals and their English fallbacks.
 * Each TMyTransLang constructor loads the catalogue through LoadMessages and calls AssignMessages
 * only when that load succeeds, so after a failed load the globals keep what they held before. The
 * Msg_Qv_ globals start out in English and the others start empty until a catalogue is assigned.
 */
#include "settings/obj_MyTransLang.h"

namespace qv {

// These stay empty until AssignMessages runs. Each is filled through the address listed in
// MessageVariables, so a new text needs both a definition here and an entry there.
QString Encrypt_Sign;
QString SoftTitle;
QString Txt_ForgetPassword;
QString Txt_PasswordHint;
QString Txt_PwdStrengthDesc;
QString Txt_btnSearch_Stop;
QString Txt_btnSearch;
QString Txt_NewVersionFound;
QString Txt_PwdHint_None;
QString Msg_MBoxTitle_Hint;
QString Msg_MBoxTitle_Warming;
QString Msg_Hint;
QString Msg_LockSucceed;
QString Msg_CompleteUnlock;
QString Msg_PasswordHint;
QString Msg_FailToLock;
QString Msg_NotSupportNetLock;
QString Msg_SupportLocalMoveNetLock;
QString Btn_Thread_Cancel;
QString Btn_Thread_Finish;
QString Btn_Thread_Pause;
QString Btn_Thread_Continue;
QString Combo_Item_ModeNormal;
QString Combo_Item_ModeHigh;
QString Combo_Item_ModeHighest;
QString Msg_Decrypt_UseOldVerToDecrypt;
QString Msg_ShouldNotUnprtectWithOldVersion;
QString Msg_Setting_ModeNormal;
QString Msg_Setting_ModeHigh;
QString Msg_Setting_ModeHighest;
QString Msg_Encrypt_DragFolderFailToAdd;
QString Msg_CorrectNtfsSetting;
QString Msg_MFun_PleaseEnterPsw;
QString Msg_MFun_TooLongPsw;
QString Msg_MFun_TwoDifferentPsw;
QString Msg_MFun_NotAllowEncryptUpperFolder;
QString Msg_MFun_FolderNotExist;
QString Msg_MFun_FolderHaveEncrypted;
QString Msg_MFun_NoEnoughDiskSpace;
QString Msg_MFun_BelowFilesFail;
QString Msg_MFun_Error_WriteSetFile;
QString Msg_MFun_FailCreatEncryptArea;
QString Msg_MFun_FileWriteFileInfo;
QString Msg_MFun_WrongPassowrd;
QString Msg_MFun_ErrorWhenDecrypt;
QString Msg_MFun_FailCreateImageFile;
QString Msg_MFun_FailClearEncryptInfo;
QString Msg_MFun_FirstTimeUseToHelp;
QString Msg_MFun_VersionNotSame;
QString Msg_MFun_WrongPswUseRestor;
QString Msg_MFun_CannotFindInfoFile;
QString Msg_MFun_IncorectEmail;
QString Msg_NoSetSafeMail;
QString Msg_PwdSentToYouMailBox;
QString Msg_ServerRejectYourRequest;
QString Msg_PwdRecoveryIntervalRemind;
QString Msg_IfCancelLoginPwd;
QString Msg_CannotOpenInVirtualDisk;
QString Msg_MailLikeItSubject;
QString Msg_MailLikeItSubject2;
QString WebSite_ProductHome;
QString Msg_SuccessSubscribe;
QString Msg_CannotSubscribe;
QString Msg_FolderRecoverFromError;
QString Msg_Search_Searching;
QString Msg_Search_Completely;
QString Msg_NewVersionFound;
QString Msg_LastestVersionNoNeedToUpdata;
QString Msg_IfProtectDesktopFolder;
QString Msg_CopyToProtectedFolder;

namespace {

// One of the program's own texts: its key in the QvMsg section, the global it fills, and the
// English used when the catalogue gives none.
struct TOwnText {
    const char* key;
    QString* variable;
    // Decoded with fromLatin1, so only Latin-1 characters come through as written.
    const char* english;
};

// The order of entries is fixed, because the initialisers below take their English text by index.
// Inserting or moving an entry here shifts every default after it unless those indices move too.
const TOwnText kOwnTexts[] = {
    {"Msg_Qv_FolderBusy", &Msg_Qv_FolderBusy,
     "This folder is being protected or unprotected by another run of the program."},
    {"Msg_Qv_DamagedInfo", &Msg_Qv_DamagedInfo,
     "The information file of this folder is damaged; nothing was changed."},
    {"Msg_Qv_DriveNotRemoved", &Msg_Qv_DriveNotRemoved,
     "The virtual drive %1 could not be removed: %2"},
    {"Msg_Qv_FolderWindowTitle", &Msg_Qv_FolderWindowTitle, "Virtual drive %1"},
    {"Msg_Qv_FolderWindowHint", &Msg_Qv_FolderWindowHint,
     "Your protected folder's files, while this window is open. Close it to lock them again."},
    {"Msg_Qv_OpenInFileManager", &Msg_Qv_OpenInFileManager, "Open in File Manager"},
    {"Msg_Qv_CopyInFailed", &Msg_Qv_CopyInFailed, "These items could not be copied in:"},
    {"Msg_Qv_LinuxFolderIcon", &Msg_Qv_LinuxFolderIcon, "Folder icon on Linux:"},
    {"Msg_Qv_ChooseIcon", &Msg_Qv_ChooseIcon, "Choose..."},
    {"Msg_Qv_IconPickerTitle", &Msg_Qv_IconPickerTitle, "Choose a folder icon"},
    {"Msg_Qv_MenuEntryFailed", &Msg_Qv_MenuEntryFailed,
     "The file-manager menu entry could not be changed."},
    {"Msg_Qv_FolderUp", &Msg_Qv_FolderUp, "Up one folder"},
    {"Msg_Qv_NotInCodePage", &Msg_Qv_NotInCodePage,
     "This text has characters that this system's character set (%1) cannot store. Please use "
     "other characters."},
    {"Msg_Qv_LikeFacebook", &Msg_Qv_LikeFacebook, "Facebook"},
    {"Msg_Qv_LikeTwitter", &Msg_Qv_LikeTwitter, "Twitter"},
    {"Msg_Qv_LikeQQ", &Msg_Qv_LikeQQ, "QQ"},
    {"Msg_Qv_LikeQQWeibo", &Msg_Qv_LikeQQWeibo, "Tencent Weibo"},
    {"Msg_Qv_LikeQzone", &Msg_Qv_LikeQzone, "Qzone"},
    {"Msg_Qv_LikeSinaWeibo", &Msg_Qv_LikeSinaWeibo, "Sina Weibo"},
    {"Msg_Qv_AutoCloseIdle", &Msg_Qv_AutoCloseIdle, "Protect open folders again when idle for:"},
    {"Msg_Qv_AutoCloseNever", &Msg_Qv_AutoCloseNever, "Never"},
    {"Msg_Qv_AutoCloseMinutes", &Msg_Qv_AutoCloseMinutes, "%1 minutes"},
};

} // namespace

// Run at start-up. kOwnTexts holds only addresses and string literals, so it is
// constant-initialised and already readable here. That gives these globals their English text
// before any catalogue is loaded.
QString Msg_Qv_FolderBusy = QString::fromLatin1(kOwnTexts[0].english);
QString Msg_Qv_DamagedInfo = QString::fromLatin1(kOwnTexts[1].english);
QString Msg_Qv_DriveNotRemoved = QString::fromLatin1(kOwnTexts[2].english);
QString Msg_Qv_FolderWindowTitle = QString::fromLatin1(kOwnTexts[3].english);
QString Msg_Qv_FolderWindowHint = QString::fromLatin1(kOwnTexts[4].english);
QString Msg_Qv_OpenInFileManager = QString::fromLatin1(kOwnTexts[5].english);
QString Msg_Qv_CopyInFailed = QString::fromLatin1(kOwnTexts[6].english);
QString Msg_Qv_LinuxFolderIcon = QString::fromLatin1(kOwnTexts[7].english);
QString Msg_Qv_ChooseIcon = QString::fromLatin1(kOwnTexts[8].english);
QString Msg_Qv_IconPickerTitle = QString::fromLatin1(kOwnTexts[9].english);
QString Msg_Qv_MenuEntryFailed = QString::fromLatin1(kOwnTexts[10].english);
QString Msg_Qv_FolderUp = QString::fromLatin1(kOwnTexts[11].english);
QString Msg_Qv_NotInCodePage = QString::fromLatin1(kOwnTexts[12].english);
QString Msg_Qv_LikeFacebook = QString::fromLatin1(kOwnTexts[13].english);
QString Msg_Qv_LikeTwitter = QString::fromLatin1(kOwnTexts[14].english);
QString Msg_Qv_LikeQQ = QString::fromLatin1(kOwnTexts[15].english);
QString Msg_Qv_LikeQQWeibo = QString::fromLatin1(kOwnTexts[16].english);
QString Msg_Qv_LikeQzone = QString::fromLatin1(kOwnTexts[17].english);
QString Msg_Qv_LikeSinaWeibo = QString::fromLatin1(kOwnTexts[18].english);
QString Msg_Qv_AutoCloseIdle = QString::fromLatin1(kOwnTexts[19].english);
QString Msg_Qv_AutoCloseNever = QString::fromLatin1(kOwnTexts[20].english);
QString Msg_Qv_AutoCloseMinutes = QString::fromLatin1(kOwnTexts[21].english);

// Built once, on the first call, as a function-local static. The keys are plain char strings,
// turned into QString as UTF-8 when a text is looked up. This order is the order of assignment,
// and no entry depends on another.
const QList<TMessageVar>& MessageVariables() {
    static const QList<TMessageVar> vars = {
        {"Encrypt_Sign", &Encrypt_Sign},
        {"SoftTitle", &SoftTitle},
        {"Txt_ForgetPassword", &Txt_ForgetPassword},
        {"Txt_PasswordHint", &Txt_PasswordHint},
        {"Txt_PwdStrengthDesc", &Txt_PwdStrengthDesc},
        {"Txt_btnSearch_Stop", &Txt_btnSearch_Stop},
        {"Txt_btnSearch", &Txt_btnSearch},
        {"Txt_NewVersionFound", &Txt_NewVersionFound},
        {"Txt_PwdHint_None", &Txt_PwdHint_None},
        {"Msg_MBoxTitle_Hint", &Msg_MBoxTitle_Hint},
        {"Msg_MBoxTitle_Warming", &Msg_MBoxTitle_Warming},
        {"Msg_Hint", &Msg_Hint},
        {"Msg_LockSucceed", &Msg_LockSucceed},
        {"Msg_CompleteUnlock", &Msg_CompleteUnlock},
        {"Msg_PasswordHint", &Msg_PasswordHint},
        {"Msg_FailToLock", &Msg_FailToLock},
        {"Msg_NotSupportNetLock", &Msg_NotSupportNetLock},
        {"Msg_SupportLocalMoveNetLock", &Msg_SupportLocalMoveNetLock},
        {"Btn_Thread_Cancel", &Btn_Thread_Cancel},
        {"Btn_Thread_Finish", &Btn_Thread_Finish},
        {"Btn_Thread_Pause", &Btn_Thread_Pause},
        {"Btn_Thread_Continue", &Btn_Thread_Continue},
        {"Combo_Item_ModeNormal", &Combo_Item_ModeNormal},
        {"Combo_Item_ModeHigh", &Combo_Item_ModeHigh},
        {"Combo_Item_ModeHighest", &Combo_Item_ModeHighest},
        // The key really ends in a space.
        {"Msg_Decrypt_UseOldVerToDecrypt ", &Msg_Decrypt_UseOldVerToDecrypt},
        {"Msg_ShouldNotUnprtectWithOldVersion", &Msg_ShouldNotUnprtectWithOldVersion},
        {"Msg_Setting_ModeNormal", &Msg_Setting_ModeNormal},
        {"Msg_Setting_ModeHigh", &Msg_Setting_ModeHigh},
        {"Msg_Setting_ModeHighest", &Msg_Setting_ModeHighest},
        {"Msg_Encrypt_DragFolderFailToAdd", &Msg_Encrypt_DragFolderFailToAdd},
        {"Msg_CorrectNtfsSetting", &Msg_CorrectNtfsSetting},
        {"Msg_MFun_PleaseEnterPsw", &Msg_MFun_PleaseEnterPsw},
        {"Msg_MFun_TooLongPsw", &Msg_MFun_TooLongPsw},
        {"Msg_MFun_TwoDifferentPsw", &Msg_MFun_TwoDifferentPsw},
        {"Msg_MFun_NotAllowEncryptUpperFolder", &Msg_MFun_NotAllowEncryptUpperFolder},
        {"Msg_MFun_FolderNotExist", &Msg_MFun_FolderNotExist},
        {"Msg_MFun_FolderHaveEncrypted", &Msg_MFun_FolderHaveEncrypted},
        {"Msg_MFun_NoEnoughDiskSpace", &Msg_MFun_NoEnoughDiskSpace},
        {"Msg_MFun_BelowFilesFail", &Msg_MFun_BelowFilesFail},
        {"Msg_MFun_Error_WriteSetFile", &Msg_MFun_Error_WriteSetFile},
        {"Msg_MFun_FailCreatEncryptArea", &Msg_MFun_FailCreatEncryptArea},
        {"Msg_MFun_FileWriteFileInfo", &Msg_MFun_FileWriteFileInfo},
        {"Msg_MFun_WrongPassowrd", &Msg_MFun_WrongPassowrd},
        {"Msg_MFun_ErrorWhenDecrypt", &Msg_MFun_ErrorWhenDecrypt},
        {"Msg_MFun_FailCreateImageFile", &Msg_MFun_FailCreateImageFile},
        {"Msg_MFun_FailClearEncryptInfo", &Msg_MFun_FailClearEncryptInfo},
        {"Msg_MFun_FirstTimeUseToHelp", &Msg_MFun_FirstTimeUseToHelp},
        {"Msg_MFun_VersionNotSame", &Msg_MFun_VersionNotSame},
        {"Msg_MFun_WrongPswUseRestor", &Msg_MFun_WrongPswUseRestor},
        {"Msg_MFun_CannotFindInfoFile", &Msg_MFun_CannotFindInfoFile},
        {"Msg_MFun_IncorectEmail", &Msg_MFun_IncorectEmail},
        {"Msg_NoSetSafeMail", &Msg_NoSetSafeMail},
        {"Msg_PwdSentToYouMailBox", &Msg_PwdSentToYouMailBox},
        {"Msg_ServerRejectYourRequest", &Msg_ServerRejectYourRequest},
        {"Msg_PwdRecoveryIntervalRemind", &Msg_PwdRecoveryIntervalRemind},
        {"Msg_IfCancelLoginPwd", &Msg_IfCancelLoginPwd},
        {"Msg_CannotOpenInVirtualDisk", &Msg_CannotOpenInVirtualDisk},
        {"Msg_MailLikeItSubject", &Msg_MailLikeItSubject},
        {"Msg_MailLikeItSubject2", &Msg_MailLikeItSubject2},
        {"WebSite_ProductHome", &WebSite_ProductHome},
        {"Msg_SuccessSubscribe", &Msg_SuccessSubscribe},
        {"Msg_CannotSubscribe", &Msg_CannotSubscribe},
        {"Msg_FolderRecoverFromError", &Msg_FolderRecoverFromError},
        {"Msg_Search_Searching", &Msg_Search_Searching},
        {"Msg_Search_Completely", &Msg_Search_Completely},
        {"Msg_NewVersionFound", &Msg_NewVersionFound},
        {"Msg_LastestVersionNoNeedToUpdata", &Msg_LastestVersionNoNeedToUpdata},
        {"Msg_IfProtectDesktopFolder", &Msg_IfProtectDesktopFolder},
        {"Msg_CopyToProtectedFolder", &Msg_CopyToProtectedFolder},
    };
    return vars;
}

// A base-class constructor cannot reach the override, so the catalogue is handed on here.
TMyTransLang::TMyTransLang(const QString& version, bool loadMessages, TLanguage language)
    : TTransLang(version, false, language) {
    // Passing false to the base moves loading into this body. Here LoadMessages runs, and
    // AssignMessages follows only when it reports success. With loadMessages false, neither is
    // called and every global keeps its current text.
    if (loadMessages && LoadMessages())
        AssignMessages();
}

// The same steps, with the catalogue's lines also handed to the base.
TMyTransLang::TMyTransLang(const QString& version, bool loadMessages, TLanguage language,
                           const QStringList& lines)
    : TTransLang(version, false, language, lines) {
    if (loadMessages && LoadMessages())
        AssignMessages();
}

void TMyTransLang::AssignMessages() {
    // Every listed global is overwritten with whatever GetMessage returns for its key; no earlier
    // text is kept as a fallback here.
    for (const TMessageVar& m : MessageVariables())
        *m.variable = GetMessage(QString::fromUtf8(m.key));
    // The lines GetSection takes from the catalogue's QvMsg section. They are scanned once for
    // each own text, from the start.
    QStringList section;
    GetSection(Lines(), QStringLiteral("QvMsg"), section);
    // Each own text is first reset to English. Without this, switching from a catalogue that has
    // the key to one that lacks it would leave the earlier language's text in place.
    for (const TOwnText& own : kOwnTexts) {
        *own.variable = QString::fromLatin1(own.english);
        // With the prefix "Msg_Qv_FolderUp=", the line "Msg_Qv_FolderUp=Up" matches.
        // "Msg_Qv_FolderUpX=..." and "Msg_Qv_FolderUp = ..." do not, because the key must be
        // followed at once by '='.
        const QString prefix = QLatin1String(own.key) + QLatin1Char('=');
        // In a value, "#$" marks a line break and becomes "\r\n", so "One#$Two" gives two lines.
        for (const QString& line : section) {
            // A line that holds only the key and '=' is skipped, so an empty translation keeps the
            // English text. The first matching line wins, and later duplicates are ignored.
            if (line.startsWith(prefix) && line.size() > prefix.size()) {
                *own.variable =
                    line.mid(prefix.size()).replace(QStringLiteral("#$"), QStringLiteral("\r\n"));
                break;
            }
        }
    }
}

} // namespace qv
