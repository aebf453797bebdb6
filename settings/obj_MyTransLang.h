#pragma once
// The language whose texts every message of the program is shown in, and one program-wide text
// per key of its message catalogue. The texts are empty until a language has been loaded.

#include "settings/Obj_TransLang.h"

#include <QList>

namespace qv {

// Texts of ours that the catalogue has no key for, from the "QvMsg" section. English until a
// language is loaded, and where a language lacks one.
extern QString Msg_Qv_FolderBusy;        // another run works on the folder
extern QString Msg_Qv_DamagedInfo;       // after the generic text: the record is damaged
extern QString Msg_Qv_DriveNotRemoved;   // %1 the drive, %2 why
extern QString Msg_Qv_FolderWindowTitle; // %1 the drive letter
extern QString Msg_Qv_FolderWindowHint;
extern QString Msg_Qv_OpenInFileManager;
extern QString Msg_Qv_CopyInFailed; // followed by the items, one per line
extern QString Msg_Qv_LinuxFolderIcon;
extern QString Msg_Qv_ChooseIcon;
extern QString Msg_Qv_IconPickerTitle;
extern QString Msg_Qv_MenuEntryFailed;
extern QString Msg_Qv_FolderUp;
extern QString Msg_Qv_NotInCodePage; // %1 the character set's name
// Names of the places the share window links to.
extern QString Msg_Qv_LikeFacebook;
extern QString Msg_Qv_LikeTwitter;
extern QString Msg_Qv_LikeQQ;
extern QString Msg_Qv_LikeQQWeibo;
extern QString Msg_Qv_LikeQzone;
extern QString Msg_Qv_LikeSinaWeibo;
// The idle time of the settings window: its label and its choices.
extern QString Msg_Qv_AutoCloseIdle;
extern QString Msg_Qv_AutoCloseNever;
extern QString Msg_Qv_AutoCloseMinutes; // %1 the minutes

extern QString Encrypt_Sign;
extern QString SoftTitle;
extern QString Txt_ForgetPassword;
extern QString Txt_PasswordHint;
extern QString Txt_PwdStrengthDesc;
extern QString Txt_btnSearch_Stop;
extern QString Txt_btnSearch;
extern QString Txt_NewVersionFound;
extern QString Txt_PwdHint_None;
extern QString Msg_MBoxTitle_Hint;
extern QString Msg_MBoxTitle_Warming;
extern QString Msg_Hint;
extern QString Msg_LockSucceed;
extern QString Msg_CompleteUnlock;
extern QString Msg_PasswordHint;
extern QString Msg_FailToLock;
extern QString Msg_NotSupportNetLock;
extern QString Msg_SupportLocalMoveNetLock;
extern QString Btn_Thread_Cancel;
extern QString Btn_Thread_Finish;
extern QString Btn_Thread_Pause;
extern QString Btn_Thread_Continue;
extern QString Combo_Item_ModeNormal;
extern QString Combo_Item_ModeHigh;
extern QString Combo_Item_ModeHighest;
// Its key is "Msg_Decrypt_UseOldVerToDecrypt " with a trailing space.
extern QString Msg_Decrypt_UseOldVerToDecrypt;
extern QString Msg_ShouldNotUnprtectWithOldVersion;
extern QString Msg_Setting_ModeNormal;
extern QString Msg_Setting_ModeHigh;
extern QString Msg_Setting_ModeHighest;
extern QString Msg_Encrypt_DragFolderFailToAdd;
extern QString Msg_CorrectNtfsSetting;
extern QString Msg_MFun_PleaseEnterPsw;
extern QString Msg_MFun_TooLongPsw;
extern QString Msg_MFun_TwoDifferentPsw;
extern QString Msg_MFun_NotAllowEncryptUpperFolder;
extern QString Msg_MFun_FolderNotExist;
extern QString Msg_MFun_FolderHaveEncrypted;
extern QString Msg_MFun_NoEnoughDiskSpace;
extern QString Msg_MFun_BelowFilesFail;
extern QString Msg_MFun_Error_WriteSetFile;
extern QString Msg_MFun_FailCreatEncryptArea;
extern QString Msg_MFun_FileWriteFileInfo;
extern QString Msg_MFun_WrongPassowrd;
extern QString Msg_MFun_ErrorWhenDecrypt;
extern QString Msg_MFun_FailCreateImageFile;
extern QString Msg_MFun_FailClearEncryptInfo;
extern QString Msg_MFun_FirstTimeUseToHelp;
extern QString Msg_MFun_VersionNotSame;
extern QString Msg_MFun_WrongPswUseRestor;
extern QString Msg_MFun_CannotFindInfoFile;
extern QString Msg_MFun_IncorectEmail;
extern QString Msg_NoSetSafeMail;
extern QString Msg_PwdSentToYouMailBox;
extern QString Msg_ServerRejectYourRequest;
extern QString Msg_PwdRecoveryIntervalRemind;
extern QString Msg_IfCancelLoginPwd;
extern QString Msg_CannotOpenInVirtualDisk;
extern QString Msg_MailLikeItSubject;
extern QString Msg_MailLikeItSubject2;
extern QString WebSite_ProductHome;
extern QString Msg_SuccessSubscribe;
extern QString Msg_CannotSubscribe;
extern QString Msg_FolderRecoverFromError;
extern QString Msg_Search_Searching;
extern QString Msg_Search_Completely;
extern QString Msg_NewVersionFound;
extern QString Msg_LastestVersionNoNeedToUpdata;
extern QString Msg_IfProtectDesktopFolder;
extern QString Msg_CopyToProtectedFolder;

// A catalogue key and the variable that holds its text.
struct TMessageVar {
    const char* key;
    QString* variable;
};
// Every key, in catalogue order.
const QList<TMessageVar>& MessageVariables();

class TMyTransLang : public TTransLang {
public:
    // With loadMessages the catalogue is loaded and copied into the message variables.
    TMyTransLang(const QString& version, bool loadMessages, TLanguage language);
    TMyTransLang(const QString& version, bool loadMessages, TLanguage language,
                 const QStringList& lines);

    // Every variable gets its key's text; a key the language lacks leaves its variable empty.
    void AssignMessages() override;
};

} // namespace qv
