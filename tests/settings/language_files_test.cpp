// Checks the shipped language texts themselves: a broken line ending, a lost key or a
// translated placeholder would only show up as a blank or garbled message at run time.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

// Every language file must list exactly these sections, in this order.
const QStringList kSections = {"FrmEncrypt",  "FrmTempReprotect", "FrmQVMain",         "FrmSetting",
                               "FrmLoginPwd", "FrmMsgDialog",     "FrmChangePassword", "FrmLike",
                               "FrmProgress", "TranMsg",          "CommandLine",       "QvMsg"};

// The catalogue the program keeps one message variable for, in file order.
const QStringList kCatalogueKeys = {
    "Encrypt_Sign",
    "SoftTitle",
    "Txt_ForgetPassword",
    "Txt_PasswordHint",
    "Txt_PwdStrengthDesc",
    "Txt_btnSearch_Stop",
    "Txt_btnSearch",
    "Txt_NewVersionFound",
    "Txt_PwdHint_None",
    "Msg_MBoxTitle_Hint",
    "Msg_MBoxTitle_Warming",
    "Msg_Hint",
    "Msg_LockSucceed",
    "Msg_CompleteUnlock",
    "Msg_PasswordHint",
    "Msg_FailToLock",
    "Msg_NotSupportNetLock",
    "Msg_SupportLocalMoveNetLock",
    "Btn_Thread_Cancel",
    "Btn_Thread_Finish",
    "Btn_Thread_Pause",
    "Btn_Thread_Continue",
    "Combo_Item_ModeNormal",
    "Combo_Item_ModeHigh",
    "Combo_Item_ModeHighest",
    "Msg_Decrypt_UseOldVerToDecrypt ",
    "Msg_ShouldNotUnprtectWithOldVersion",
    "Msg_Setting_ModeNormal",
    "Msg_Setting_ModeHigh",
    "Msg_Setting_ModeHighest",
    "Msg_Encrypt_DragFolderFailToAdd",
    "Msg_CorrectNtfsSetting",
    "Msg_MFun_PleaseEnterPsw",
    "Msg_MFun_TooLongPsw",
    "Msg_MFun_TwoDifferentPsw",
    "Msg_MFun_NotAllowEncryptUpperFolder",
    "Msg_MFun_FolderNotExist",
    "Msg_MFun_FolderHaveEncrypted",
    "Msg_MFun_NoEnoughDiskSpace",
    "Msg_MFun_BelowFilesFail",
    "Msg_MFun_Error_WriteSetFile",
    "Msg_MFun_FailCreatEncryptArea",
    "Msg_MFun_FileWriteFileInfo",
    "Msg_MFun_WrongPassowrd",
    "Msg_MFun_ErrorWhenDecrypt",
    "Msg_MFun_FailCreateImageFile",
    "Msg_MFun_FailClearEncryptInfo",
    "Msg_MFun_FirstTimeUseToHelp",
    "Msg_MFun_VersionNotSame",
    "Msg_MFun_WrongPswUseRestor",
    "Msg_MFun_CannotFindInfoFile",
    "Msg_MFun_IncorectEmail",
    "Msg_NoSetSafeMail",
    "Msg_PwdSentToYouMailBox",
    "Msg_ServerRejectYourRequest",
    "Msg_PwdRecoveryIntervalRemind",
    "Msg_IfCancelLoginPwd",
    "Msg_CannotOpenInVirtualDisk",
    "Msg_MailLikeItSubject",
    "Msg_MailLikeItSubject2",
    "WebSite_ProductHome",
    "Msg_SuccessSubscribe",
    "Msg_CannotSubscribe",
    "Msg_FolderRecoverFromError",
    "Msg_Search_Searching",
    "Msg_Search_Completely",
    "Msg_NewVersionFound",
    "Msg_LastestVersionNoNeedToUpdata",
    "Msg_IfProtectDesktopFolder",
    "Msg_CopyToProtectedFolder",
};

// One key=value line, split at its first '='. The key is not trimmed, so a trailing space survives
// for the catalogue check.
struct Entry {
    QString key;
    QString value;
};

// closed is set only when an [End] line ends the section.
struct Section {
    QString name;
    std::vector<Entry> entries;
    bool closed = false;
};

struct LangFile {
    QString code;
    QByteArray bytes;
    QString text; // without the byte-order mark
    bool utf8Valid = false;
    std::vector<Section> sections;
    QStringList strayLines; // lines outside any section that are not headers

    // Exact, case-sensitive search that returns the first match or null. The pointer refers into
    // sections and stays valid as long as the LangFile does.
    const Section* section(const QString& name) const {
        for (const Section& s : sections) {
            if (s.name == name) {
                return &s;
            }
        }
        return nullptr;
    }
    // Returns the value of the first matching entry, or an empty string when the section or key is
    // missing. Missing and empty therefore look the same to callers.
    QString value(const QString& sectionName, const QString& key) const {
        if (const Section* s = section(sectionName)) {
            for (const Entry& e : s->entries) {
                if (e.key == key) {
                    return e.value;
                }
            }
        }
        return {};
    }
};

QString langDir() {
    // The folder is found from this source file's build-time path, not from the working directory.
    return QFileInfo(QStringLiteral(__FILE__)).dir().absoluteFilePath("../../resources/lang");
}

// A file that cannot be opened comes back with only its code set and empty bytes, which then fails
// the encoding test.
LangFile loadLangFile(const QString& path) {
    LangFile f;
    // The code is the name before the extension, e.g. "EN" for "EN.txt".
    f.code = QFileInfo(path).completeBaseName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return f;
    }
    f.bytes = file.readAll();
    QByteArray body = f.bytes;
    // Only the first byte-order mark is removed before decoding. Any later one survives into text,
    // where another test catches it.
    if (body.startsWith("\xEF\xBB\xBF")) {
        body.remove(0, 3);
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    f.text = decoder.decode(body);
    f.utf8Valid = !decoder.hasError();

    Section* open = nullptr;
    // Lines are split only at CR LF. A bare LF stays inside a line and ends up in that line's key
    // or value.
    const QStringList lines = f.text.split("\r\n");
    for (const QString& line : lines) {
        // Inside an open section a line is [End], an entry, blank or stray. A header-like line
        // with no '=' is recorded as stray and does not open a new section.
        if (open) {
            if (line == "[End]") {
                open->closed = true;
                open = nullptr;
            } else {
                const qsizetype eq = line.indexOf('=');
                if (eq >= 0) {
                    open->entries.push_back({line.left(eq), line.mid(eq + 1)});
                } else if (!line.isEmpty()) {
                    f.strayLines << line;
                }
            }
            continue;
        }
        // An [End] with no open section is not a header, so it falls through to the stray lines.
        if (line.startsWith('[') && line.endsWith(']') && line != "[End]") {
            f.sections.push_back({line.mid(1, line.size() - 2), {}, false});
            // open is taken again after each push_back, because the push may move the earlier
            // sections.
            open = &f.sections.back();
        } else if (!line.isEmpty()) {
            f.strayLines << line;
        }
    }
    return f;
}

const std::vector<LangFile>& langFiles() {
    // The files are loaded once on first use, sorted by file name, and shared by every test.
    static const std::vector<LangFile> files = [] {
        std::vector<LangFile> result;
        const QDir dir(langDir());
        for (const QString& name : dir.entryList({"*.txt"}, QDir::Files, QDir::Name)) {
            result.push_back(loadLangFile(dir.filePath(name)));
        }
        return result;
    }();
    return files;
}

const LangFile* english() {
    // Returns the first file whose code is "EN", or null when none was loaded.
    for (const LangFile& f : langFiles()) {
        if (f.code == "EN") {
            return &f;
        }
    }
    return nullptr;
}

// The format directives of a value, in order ("%s", "%d", and any stray "%x" as well,
// since a stray one makes formatting fail just as a missing one does).
QStringList directives(const QString& value) {
    QStringList out;
    // Each '%' takes the next character with it, so "%%" counts as one directive and a '%' at the
    // end counts alone. For example, "%d of %s%" gives "%d", "%s", "%".
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '%') {
            out << value.mid(i, 2);
            ++i;
        }
    }
    return out;
}

std::string str(const QString& s) {
    return s.toStdString();
}

// Lists are compared as one readable text, so a failure shows the words, not code units.
std::string str(const QStringList& list) {
    return list.join(" | ").toStdString();
}

TEST(LanguageFiles, EnglishAndTheOtherLanguagesArePresent) {
    ASSERT_NE(english(), nullptr) << "no EN.txt in " << str(langDir());
    // Any file whose name is outside this set fails the test.
    const std::set<QString> known = {"EN", "FR", "GE", "JA", "KO", "RU", "SP", "TU", "CH", "HK"};
    for (const LangFile& f : langFiles()) {
        EXPECT_TRUE(known.count(f.code)) << "unexpected language file " << str(f.code);
    }
}

TEST(LanguageFiles, Utf8WithByteOrderMarkAndCrLfOnEveryLine) {
    for (const LangFile& f : langFiles()) {
        SCOPED_TRACE(str(f.code));
        ASSERT_FALSE(f.bytes.isEmpty());
        EXPECT_TRUE(f.bytes.startsWith("\xEF\xBB\xBF"));
        EXPECT_TRUE(f.utf8Valid);
        EXPECT_TRUE(f.bytes.endsWith("\r\n")) << "last line lacks CR LF";
        int lineNo = 1;
        // The raw bytes are scanned because the CR LF split would hide a bare LF or CR. lineNo
        // counts only LFs.
        for (qsizetype i = 0; i < f.bytes.size(); ++i) {
            const char c = f.bytes[i];
            if (c == '\n') {
                EXPECT_TRUE(i > 0 && f.bytes[i - 1] == '\r') << "bare LF ending line " << lineNo;
                ++lineNo;
            } else if (c == '\r') {
                EXPECT_TRUE(i + 1 < f.bytes.size() && f.bytes[i + 1] == '\n')
                    << "bare CR in line " << lineNo;
            }
        }
        EXPECT_FALSE(f.text.contains(QChar(0xFEFF))) << "second byte-order mark";
    }
}

TEST(LanguageFiles, EverySectionPresentInOrderAndClosed) {
    for (const LangFile& f : langFiles()) {
        SCOPED_TRACE(str(f.code));
        QStringList names;
        for (const Section& s : f.sections) {
            names << s.name;
            EXPECT_TRUE(s.closed) << "section " << str(s.name) << " has no [End]";
        }
        // Comparing the joined names also catches extra, repeated or reordered sections.
        EXPECT_EQ(str(names), str(kSections));
        // value(0) gives an empty string when there are no stray lines, so this message cannot
        // index out of range.
        EXPECT_TRUE(f.strayLines.isEmpty()) << "stray line: " << str(f.strayLines.value(0));
    }
}

TEST(LanguageFiles, NoKeyTwiceInASection) {
    for (const LangFile& f : langFiles()) {
        for (const Section& s : f.sections) {
            std::set<QString> seen;
            for (const Entry& e : s.entries) {
                EXPECT_TRUE(seen.insert(e.key).second)
                    << str(f.code) << " [" << str(s.name) << "] repeats " << str(e.key);
            }
        }
    }
}

TEST(LanguageFiles, EnglishCatalogueHasExactlyTheProgramsKeys) {
    const LangFile* en = english();
    ASSERT_NE(en, nullptr);
    const Section* msgs = en->section("TranMsg");
    ASSERT_NE(msgs, nullptr);
    QStringList keys;
    for (const Entry& e : msgs->entries) {
        keys << e.key;
    }
    // The keys must match the program's list in order, not just as a set.
    EXPECT_EQ(str(keys), str(kCatalogueKeys));
    // The one key with a trailing space is looked up with it.
    EXPECT_TRUE(keys.contains("Msg_Decrypt_UseOldVerToDecrypt "));
}

TEST(LanguageFiles, SameKeysInSameOrderAsEnglishAndNoneEmpty) {
    const LangFile* en = english();
    ASSERT_NE(en, nullptr);
    for (const LangFile& f : langFiles()) {
        SCOPED_TRACE(str(f.code));
        for (const Section& enSection : en->sections) {
            // Only sections that English has are compared. A section that exists in one language
            // alone fails the section-order test instead.
            const Section* s = f.section(enSection.name);
            ASSERT_NE(s, nullptr) << str(enSection.name);
            QStringList expected, actual;
            for (const Entry& e : enSection.entries) {
                expected << e.key;
            }
            for (const Entry& e : s->entries) {
                actual << e.key;
                EXPECT_FALSE(e.value.trimmed().isEmpty())
                    << "[" << str(s->name) << "] " << str(e.key) << " is empty";
            }
            // Keys must match English in order, and every value must have visible text after
            // trimming.
            EXPECT_EQ(str(actual), str(expected)) << "in [" << str(enSection.name) << "]";
        }
    }
}

TEST(LanguageFiles, TranslationsKeepPlaceholdersAndLineBreaks) {
    const LangFile* en = english();
    ASSERT_NE(en, nullptr);
    for (const LangFile& f : langFiles()) {
        for (const Section& enSection : en->sections) {
            for (const Entry& e : enSection.entries) {
                const QString v = f.value(enSection.name, e.key);
                SCOPED_TRACE(str(f.code + " [" + enSection.name + "] " + e.key + "=" + v));
                // The command line's numbered placeholders may move where the grammar wants.
                QStringList translated = directives(v), original = directives(e.value);
                // In these two sections only, directive order may change, so both lists are
                // sorted. Elsewhere the order must match exactly.
                if (enSection.name == "CommandLine" || enSection.name == "QvMsg") {
                    translated.sort();
                    original.sort();
                }
                EXPECT_EQ(str(translated), str(original));
                // The count of "#$" markers and the presence of "[Version]" must match English, so
                // a translation keeps every substituted spot.
                EXPECT_EQ(v.count("#$"), e.value.count("#$"));
                EXPECT_EQ(v.contains("[Version]"), e.value.contains("[Version]"));
                // The last four characters of the key mark list texts ending in Colu, Comb or
                // SBar, which must keep English's '|' count and end with '|'. Widt and Left values
                // must parse as integers.
                const QString suffix = e.key.right(4);
                if (suffix == "Colu" || suffix == "Comb" || suffix == "SBar") {
                    EXPECT_EQ(v.count('|'), e.value.count('|'));
                    EXPECT_TRUE(v.endsWith('|'));
                }
                if (suffix == "Widt" || suffix == "Left") {
                    bool ok = false;
                    v.toInt(&ok);
                    EXPECT_TRUE(ok) << "not an integer";
                }
            }
        }
    }
}

TEST(LanguageFiles, FixedTextsStayTheSameInEveryLanguage) {
    for (const LangFile& f : langFiles()) {
        SCOPED_TRACE(str(f.code));
        // The title text must be the same in every language.
        EXPECT_EQ(str(f.value("TranMsg", "SoftTitle")), "Quillvault");
        EXPECT_TRUE(f.value("TranMsg", "WebSite_ProductHome").startsWith("http"));
        // The strength meter splits this at commas into exactly six grades.
        const QStringList grades = f.value("TranMsg", "Txt_PwdStrengthDesc").split(',');
        EXPECT_EQ(grades.size(), 6);
        for (const QString& g : grades) {
            EXPECT_FALSE(g.trimmed().isEmpty());
        }
    }
}

TEST(LanguageFiles, HighestLevelDescriptionNamesTheCipherItUses) {
    const LangFile* en = english();
    ASSERT_NE(en, nullptr);
    // English must not name AES at the highest level. Every language must name Blowfish and 128
    // there and mention neither AES nor 256.
    EXPECT_FALSE(en->value("TranMsg", "Msg_Setting_ModeHighest").contains("AES"));
    for (const LangFile& f : langFiles()) {
        SCOPED_TRACE(str(f.code));
        const QString highest = f.value("TranMsg", "Msg_Setting_ModeHighest");
        EXPECT_TRUE(highest.contains("Blowfish"));
        EXPECT_TRUE(highest.contains("128"));
        EXPECT_FALSE(highest.contains("AES"));
        EXPECT_FALSE(highest.contains("256"));
        // High only masks the start of each file with a fixed byte: no cipher may be named.
        const QString high = f.value("TranMsg", "Msg_Setting_ModeHigh");
        EXPECT_FALSE(high.contains("AES"));
        EXPECT_FALSE(high.contains("Blowfish"));
    }
}

} // namespace
} // namespace qv
