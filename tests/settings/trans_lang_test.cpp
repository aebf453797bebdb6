/*
 * Checks the translation layer against its expected behaviour. It covers the language table, how
 * resource text splits into lines and sections, and how one window line becomes a component,
 * property and value. It then covers how the message catalogue is loaded and copied into the
 * process-wide message variables, and how a window is translated through the ITransForm and
 * ITransComponent interfaces. Translators write those global variables and they outlive the
 * translator, so tests that read them first set them to a known value. RecordingForm stands in for
 * a real window and logs every call in order, so a whole translation is compared as one list.
 */
#include "settings/Obj_TransLang.h"
#include "settings/obj_MyTransLang.h"
#include "tests/support/QtPrinters.h"

#include <QMap>
#include <QSet>
#include <gtest/gtest.h>

namespace qv {
namespace {

// Text that replaces the [Version] marker in window lines. The marker and everything after it
// become a space plus this text, e.g. "Version:[Version] (beta)" gives "Version: 6.21".
const QString kVersion = QStringLiteral("6.21");

// Each row is checked in both directions: name from language and language from name. So the
// display names must be unique across the table.
TEST(TransLangTable, NamesCodesAndFonts) {
    const struct {
        TLanguage language;
        QString name, code, font;
        int size;
    } table[] = {
        {Lang_EN, "English", "EN", "Tahoma", 9},  {Lang_FR, "Français", "FR", "Tahoma", 9},
        {Lang_GE, "Deutsch", "GE", "Tahoma", 9},  {Lang_JA, "日本語", "JA", "MS Mincho", 9},
        {Lang_KO, "韓国語", "KO", "Tahoma", 8},   {Lang_RU, "русский", "RU", "Arial Narrow", 9},
        {Lang_SP, "español", "SP", "Tahoma", 9},  {Lang_TU, "Türkçe", "TU", "Tahoma", 9},
        {Lang_CH, "简体中文", "CH", "Tahoma", 9}, {Lang_HK, "繁體中文", "HK", "新細明體", 9},
    };
    for (const auto& row : table) {
        // The reference stays valid across the loop, which requires LanguageInfo to return a table
        // entry that outlives the call.
        const TLanguageInfo& info = LanguageInfo(row.language);
        EXPECT_EQ(info.displayName, row.name);
        EXPECT_EQ(info.code, row.code);
        EXPECT_EQ(info.fontName, row.font);
        EXPECT_EQ(info.fontSize, row.size);
        // fontFamily is only required to be non-empty here. Its contents are pinned below only for
        // the four languages that need their own glyphs.
        EXPECT_FALSE(info.fontFamily.isEmpty());
        EXPECT_EQ(LanguageNameOf(row.language), row.name);
        EXPECT_EQ(LanguageIndexOf(row.name), row.language);
    }
    // The interfaces in Chinese, Japanese and Korean need a face with their own glyphs.
    EXPECT_TRUE(LanguageInfo(Lang_JA).fontFamily.contains("CJK JP"));
    EXPECT_TRUE(LanguageInfo(Lang_KO).fontFamily.contains("CJK KR"));
    EXPECT_TRUE(LanguageInfo(Lang_CH).fontFamily.contains("CJK SC"));
    EXPECT_TRUE(LanguageInfo(Lang_HK).fontFamily.contains("CJK TC"));
}

// Name lookup is exact, with no case folding or trimming, and any unmatched name falls back to
// English. Numbers outside the table get an empty name.
TEST(TransLangTable, UnknownNamesAndNumbers) {
    for (const QString name : {"", "english", " English", "English ", "Klingon"})
        EXPECT_EQ(LanguageIndexOf(name), Lang_EN) << name.toStdString();
    for (int n : {-1, 10, 255})
        EXPECT_EQ(LanguageNameOf(n), "") << n;
    // Unlike LanguageNameOf, LanguageInfo answers for 10, with the CH row.
    EXPECT_EQ(LanguageInfo(10).code, "CH");
    // Expects the process-wide current language still to be English when this runs.
    EXPECT_EQ(g_CurLanguage, Lang_EN);
}

// CR, LF and CRLF each end a line. A final break adds no empty line, but a blank line between two
// breaks does: "a\nb\rc\r\n\r\nd" gives five lines, one of them empty.
TEST(TransLangText, SplitsLinesAndDropsTheByteOrderMark) {
    const struct {
        QByteArray text;
        QStringList lines;
    } cases[] = {
        {"\xEF\xBB\xBF[A]\r\nk=v\r\n[End]\r\n", {"[A]", "k=v", "[End]"}},
        {"[A]\r\nk=v", {"[A]", "k=v"}},
        {"a\nb\rc\r\n\r\nd", {"a", "b", "c", "", "d"}},
        {"\xEF\xBB\xBF", {}},
        {"x=\xE6\x97\xA5\xE6\x9C\xAC\r\n", {QStringLiteral("x=日本")}},
        // Only a leading mark is one; elsewhere it is text.
        {"a\r\n\xEF\xBB\xBF"
         "b",
         {"a", QStringLiteral("\uFEFFb")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TTransLang::SplitResourceText(c.text), c.lines) << c.text.toStdString();
}

// A section opens at a line exactly "[Name]" and closes at the next line exactly "[End]", or at
// the end of the list, as for Open. Only the first matching opener counts: FrmA's later block
// (late=1) is never returned, and inside FrmB's section "[FrmA]" is plain content.
TEST(TransLangText, Sections) {
    const QStringList lines = {"k=outside", "[FrmA]", "a1=x",  " [End]",  "a2=y",   "[End]",
                               "[frmb]",    "b=z",    "[End]", "[FrmB] ", "[FrmB]", "c=1",
                               "[FrmA]",    "late=1", "[End]", "[Open]",  "o1=1",   "o2=2"};
    const struct {
        QString name;
        bool found;
        QStringList section;
    } cases[] = {
        // "[End]" must match the whole line; a line with a space does not end the section.
        {"FrmA", true, {"a1=x", " [End]", "a2=y"}},
        {"frmb", true, {"b=z"}},
        // Names are compared exactly: no case folding, no trimming.
        {"FrmB", true, {"c=1", "[FrmA]", "late=1"}},
        {"FRMA", false, {}},
        {"Open", true, {"o1=1", "o2=2"}},
        {"Missing", false, {}},
    };
    for (const auto& c : cases) {
        // Declared fresh for each case, so a case that is not found expects the list still empty.
        QStringList section;
        EXPECT_EQ(TTransLang::GetSection(lines, c.name, section), c.found) << c.name.toStdString();
        EXPECT_EQ(section, c.section) << c.name.toStdString();
    }
}

// The key is split at the first '=' and its last four characters become the suffix, e.g.
// "btnOkWidt" gives "btnOk" and "Widt". A key shorter than four characters is all suffix. "Text"
// is reported as "Caption" except for components starting with lowercase "edt". "Widt" becomes
// "Width". "#$" in the value becomes CRLF.
TEST(TransLangText, WindowLines) {
    const struct {
        QString line;
        QString component, suffix, value;
    } cases[] = {
        {"lblTitleText=Login Password", "lblTitle", "Caption", "Login Password"},
        {"edtEmailAddrText=Email Address", "edtEmailAddr", "Text", "Email Address"},
        {"EdtEmailText=x", "EdtEmail", "Caption", "x"}, // "edt" is case-sensitive
        {"btnOkHint=Press", "btnOk", "Hint", "Press"},
        {"lvListColu=Name|Path|", "lvList", "Colu", "Name|Path|"},
        {"btnOkWidt=-12", "btnOk", "Width", "-12"},
        {"btnOkLeft=7", "btnOk", "Left", "7"},
        {"memoInfoText=one#$two#$", "memoInfo", "Caption", "one\r\ntwo\r\n"},
        {"lblAText=a=b", "lblA", "Caption", "a=b"},
        {"lblVerText=Version:[Version] (beta)", "lblVer", "Caption", "Version: 6.21"},
        {"lblVerText=[Version]", "lblVer", "Caption", " 6.21"},
        {"FrmLoginPwdText=Login", "FrmLoginPwd", "Caption", "Login"},
        {"abc=x", "", "abc", "x"},
        {"=x", "", "", "x"},
    };
    for (const auto& c : cases) {
        TTransEntry e;
        // ASSERT stops the case at once, so the field checks never run against an entry the parse
        // did not fill.
        ASSERT_TRUE(TTransLang::ParseFormLine(c.line, kVersion, e)) << c.line.toStdString();
        EXPECT_EQ(e.component, c.component) << c.line.toStdString();
        EXPECT_EQ(e.suffix, c.suffix) << c.line.toStdString();
        EXPECT_EQ(e.value, c.value) << c.line.toStdString();
    }
    TTransEntry e;
    // A line with no '=' is refused.
    EXPECT_FALSE(TTransLang::ParseFormLine("no equals sign", kVersion, e));
}

// Only lines inside [TranMsg] enter the catalogue, and lines without '=' are skipped. A key is
// everything before the first '=', trailing space included, and an empty value still counts. That
// gives four entries here. Lookups are case-sensitive, and a missing key returns an empty string.
TEST(TransLangMessages, Catalogue) {
    const QStringList lines = {
        "[FrmA]",
        "Msg_Hint=window, not catalogue",
        "[End]",
        "[TranMsg]",
        "Msg_Hint=Hint:",
        "a line without an equals sign",
        "Msg_Decrypt_UseOldVerToDecrypt =v%s#$#$v%s",
        "Msg_Two=a=b",
        "Msg_Empty=",
        "[End]",
        "Msg_After=outside",
    };
    // The boolean asks the constructor to load the catalogue at once. The lazy case below shows
    // the alternative.
    TTransLang lang(kVersion, true, Lang_EN, lines);
    EXPECT_EQ(lang.MessageCount(), 4);
    EXPECT_EQ(lang.GetMessage("Msg_Hint"), "Hint:");
    EXPECT_EQ(lang.GetMessage("Msg_Decrypt_UseOldVerToDecrypt "), "v%s\r\n\r\nv%s");
    EXPECT_EQ(lang.GetMessage("Msg_Decrypt_UseOldVerToDecrypt"), "");
    EXPECT_EQ(lang.GetMessage("Msg_Two"), "a=b");
    EXPECT_EQ(lang.GetMessage("Msg_Empty"), "");
    EXPECT_EQ(lang.GetMessage("Msg_After"), "");
    EXPECT_EQ(lang.GetMessage("msg_hint"), "");
    EXPECT_TRUE(lang.ErrorText().isEmpty());

    // Without the flag nothing is loaded until asked.
    TTransLang lazy(kVersion, false, Lang_EN, lines);
    EXPECT_EQ(lazy.GetMessage("Msg_Hint"), "");
    // A later load from the same lines succeeds and fills the catalogue.
    EXPECT_TRUE(lazy.LoadMessages());
    EXPECT_EQ(lazy.GetMessage("Msg_Hint"), "Hint:");
}

// A key that appears twice fails the whole load: the count stays 0, lookups are empty, and the
// error names the key in double quotes. No variable is written, not even Msg_LockSucceed, which
// comes before the repeat, so the duplicate check has to finish before any assignment.
TEST(TransLangMessages, RepeatedKeyIsRefusedWithoutTouchingTheVariables) {
    Msg_Hint = "before";
    Msg_LockSucceed = "before";
    const QStringList lines = {"[TranMsg]", "Msg_Hint=one", "Msg_LockSucceed=x", "Msg_Hint=two",
                               "[End]"};
    TMyTransLang lang(kVersion, true, Lang_EN, lines);
    EXPECT_EQ(lang.MessageCount(), 0);
    EXPECT_EQ(lang.GetMessage("Msg_Hint"), "");
    EXPECT_TRUE(lang.ErrorText().contains("\"Msg_Hint\"")) << lang.ErrorText().toStdString();
    EXPECT_EQ(Msg_Hint, "before");
    EXPECT_EQ(Msg_LockSucceed, "before");
    // Retrying reads the same lines with the same repeat, so it fails again.
    EXPECT_FALSE(lang.LoadMessages());
}

// i % 7 == 3 leaves out ten of the seventy keys (3, 10, …, 66). Those variables end up as a null
// QString, not as "stale" and not as English, unlike the texts tested next.
TEST(TransLangMessages, AssignFillsEveryVariableAndEmptiesMissingOnes) {
    const QList<TMessageVar>& vars = MessageVariables();
    ASSERT_EQ(vars.size(), 70);
    QStringList lines = {"[TranMsg]"};
    for (int i = 0; i < vars.size(); ++i)
        if (i % 7 != 3) // some keys missing from this language
            lines << QString::fromUtf8(vars[i].key) + "=text " + QString::number(i);
    lines << "[End]";
    for (const TMessageVar& v : vars)
        *v.variable = "stale";
    TMyTransLang lang(kVersion, true, Lang_FR, lines);
    for (int i = 0; i < vars.size(); ++i)
        EXPECT_EQ(*vars[i].variable, i % 7 == 3 ? QString() : "text " + QString::number(i))
            << vars[i].key;
    // Each key has a variable of its own.
    QSet<const QString*> distinct;
    for (const TMessageVar& v : vars)
        distinct.insert(v.variable);
    EXPECT_EQ(distinct.size(), 70);
    // The registry key keeps the trailing space that the resource line carries, so the two match
    // exactly.
    EXPECT_STREQ(vars[25].key, "Msg_Decrypt_UseOldVerToDecrypt ");
    EXPECT_EQ(vars[25].variable, &Msg_Decrypt_UseOldVerToDecrypt);
}

// Our own texts come from their section, line breaks in place; where a language lacks one, the
// English text stays, never an empty one or the previous language's.
TEST(TransLangMessages, OwnTextsComeFromTheirSectionOrStayEnglish) {
    // Read before any translator in this test is built, and expected to hold the English text.
    const QString englishBusy = Msg_Qv_FolderBusy;
    ASSERT_FALSE(englishBusy.isEmpty());
    const QStringList lines = {
        "[TranMsg]",          "Msg_Hint=x", "[End]", "[QvMsg]", "Msg_Qv_DamagedInfo=one#$two",
        "Msg_Qv_FolderBusy=", "[End]"};
    // Preset so the test can show that a missing key restores English rather than keeping whatever
    // was there.
    Msg_Qv_DriveNotRemoved = "stale";
    // An empty value such as "Msg_Qv_FolderBusy=" counts as missing, so the English text stays.
    // "#$" still becomes CRLF.
    TMyTransLang partial(kVersion, true, Lang_FR, lines);
    EXPECT_EQ(Msg_Qv_DamagedInfo, "one\r\ntwo");
    EXPECT_EQ(Msg_Qv_FolderBusy, englishBusy);
    EXPECT_EQ(Msg_Qv_DriveNotRemoved, "The virtual drive %1 could not be removed: %2");

    // Without lines, the built-in French resource is used. Its text differs from English but keeps
    // both placeholders.
    TMyTransLang french(kVersion, true, Lang_FR);
    EXPECT_NE(Msg_Qv_FolderBusy, englishBusy);
    EXPECT_TRUE(Msg_Qv_DriveNotRemoved.contains("%1") && Msg_Qv_DriveNotRemoved.contains("%2"));
    // Switching back to English restores the English text over the French one.
    TMyTransLang english(kVersion, true, Lang_EN);
    EXPECT_EQ(Msg_Qv_FolderBusy, englishBusy);
}

// A window that records what the translator does to it.
class RecordingForm : public ITransForm {
public:
    QString name = "FrmTest";
    QStringList components; // names the window has
    QStringList log;
    // Running totals per component: each geometry line adds its amount to the entry.
    QMap<QString, int> width, left;

    class Component : public ITransComponent {
    public:
        Component(RecordingForm& form, const QString& name) : f(form), n(name) {}
        bool setColumnCaptions(const QStringList& items) override {
            f.log << n + ".columns=" + items.join(',');
            return true;
        }
        bool setPanelTexts(const QStringList& items) override {
            f.log << n + ".panels=" + items.join(',');
            return true;
        }
        bool setComboItems(const QStringList& items) override {
            f.log << n + ".items=" + items.join(',');
            return true;
        }
        bool addToGeometry(const QString& property, int amount) override {
            (property == "Width" ? f.width : f.left)[n] += amount;
            return true;
        }
        bool setTextProperty(const QString& property, const QString& value) override {
            f.log << n + "." + property + "=" + value;
            return true;
        }
        bool setFontFamily(const QString& family) override {
            f.log << n + ".font=" + family;
            return true;
        }
        RecordingForm& f;
        QString n;
    };

    QString formName() const override { return name; }
    void setFormFont(const QString& family, int pointSize) override {
        log << QStringLiteral("font=%1,%2").arg(family).arg(pointSize);
    }
    void setFormCaption(const QString& text) override { log << "caption=" + text; }
    // A name the window lacks gives null, and the translator then skips that line.
    std::unique_ptr<ITransComponent> findComponent(const QString& n) override {
        if (!components.contains(n))
            return nullptr;
        return std::make_unique<Component>(*this, n);
    }
};

// Expected order: the form font, using the language's fontFamily and size (8 for KO), then each
// line in turn. Every applied line on a found component is followed by a font call, including
// geometry lines, so btnOk gets two. List values split on '|' and drop the last piece:
// "Name|Path|" gives Name,Path, while "Name|Path" gives only Name. Lines for components the window
// lacks and lines without '=' leave no trace, and an unknown suffix such as "Data" is passed
// through as the property name.
TEST(TransLangForm, AppliesTheWindowSectionInOrder) {
    const QStringList lines = {
        "[FrmOther]",
        "lblTitleText=wrong window",
        "[End]",
        "[FrmTest]",
        "FrmTestText=Window title",
        "lblTitleText=Login Password",
        "lblTitleHint=Tip#$two",
        "edtMailText=Email Address",
        "lvListColu=Name|Path|",
        "lvShortColu=Name|Path",
        "sbMainSBar=Ready|Items|",
        "cmbModeComb=Normal|High|Highest|",
        "btnOkWidt=15",
        "btnOkLeft=-4",
        "lblVersionText=Version[Version] ignored",
        "lblNowhereText=not in this window",
        "no equals sign here",
        "tmrTickData=5",
        "MyFrmPartHint=also the window title",
        "[End]",
    };
    RecordingForm form;
    form.components = {"lblTitle", "edtMail", "lvList",     "lvShort", "sbMain",
                       "cmbMode",  "btnOk",   "lblVersion", "tmrTick"};
    // Messages are not loaded, because translating a window does not need them.
    TTransLang lang(kVersion, false, Lang_KO, lines);
    EXPECT_TRUE(lang.TranslateForm(form));
    const QString f = LanguageInfo(Lang_KO).fontFamily;
    EXPECT_EQ(form.log, (QStringList{
                            "font=" + f + ",8",
                            "caption=Window title",
                            "lblTitle.Caption=Login Password",
                            "lblTitle.font=" + f,
                            "lblTitle.Hint=Tip\r\ntwo",
                            "lblTitle.font=" + f,
                            "edtMail.Text=Email Address",
                            "edtMail.font=" + f,
                            "lvList.columns=Name,Path",
                            "lvList.font=" + f,
                            "lvShort.columns=Name",
                            "lvShort.font=" + f,
                            "sbMain.panels=Ready,Items",
                            "sbMain.font=" + f,
                            "cmbMode.items=Normal,High,Highest",
                            "cmbMode.font=" + f,
                            "btnOk.font=" + f,
                            "btnOk.font=" + f,
                            "lblVersion.Caption=Version 6.21",
                            "lblVersion.font=" + f,
                            "tmrTick.Data=5",
                            "tmrTick.font=" + f,
                            "caption=also the window title",
                        }));
    // The amounts are added to the current geometry rather than set, which is why a second
    // translation doubles them below.
    EXPECT_EQ(form.width.value("btnOk"), 15);
    EXPECT_EQ(form.left.value("btnOk"), -4);
    // Each translation adds the amounts again.
    EXPECT_TRUE(lang.TranslateForm(form));
    EXPECT_EQ(form.width.value("btnOk"), 30);
    EXPECT_EQ(form.left.value("btnOk"), -8);
}

// When no section has the window's name, only the form font is set and the call still succeeds.
TEST(TransLangForm, WindowWithoutSectionGetsOnlyTheFont) {
    RecordingForm form;
    form.name = "FrmNone";
    form.components = {"lblTitle"};
    TTransLang lang(kVersion, false, Lang_EN, {"[FrmTest]", "lblTitleText=x", "[End]"});
    EXPECT_TRUE(lang.TranslateForm(form));
    EXPECT_EQ(form.log, QStringList{"font=" + LanguageInfo(Lang_EN).fontFamily + ",9"});
}

// Only a plain integer is accepted as an amount. An empty value, a fraction, trailing letters and
// a value too large are all refused. The call returns false, and the error quotes the bad text in
// single quotes. Lines before it stay applied (lblA, and width 5), but the bad line and every
// later line are not applied.
TEST(TransLangForm, AmountThatIsNoNumberStopsAtThatLine) {
    for (const QString bad : {"ten", "", "1.5", "3px", "99999999999"}) {
        RecordingForm form;
        form.components = {"btnOk", "lblA", "lblB"};
        TTransLang lang(kVersion, false, Lang_EN,
                        {"[FrmTest]", "lblAText=before", "btnOkWidt=5", "btnOkLeft=" + bad,
                         "lblBText=after", "[End]"});
        EXPECT_FALSE(lang.TranslateForm(form)) << bad.toStdString();
        EXPECT_TRUE(lang.ErrorText().contains("'" + bad + "'")) << lang.ErrorText().toStdString();
        EXPECT_TRUE(form.log.contains("lblA.Caption=before"));
        EXPECT_FALSE(form.log.contains("lblB.Caption=after")) << bad.toStdString();
        EXPECT_EQ(form.width.value("btnOk"), 5);
        EXPECT_FALSE(form.left.contains("btnOk"));
    }
}

// Each built-in resource must load, lose its leading byte order mark, parse without error and fill
// all seventy messages. The variables are cleared first, so a non-empty value can only have come
// from this language.
TEST(BuiltInLanguages, EveryLanguageLoadsAndFillsEveryMessage) {
    for (int n = 0; n < LanguageCount; ++n) {
        const TLanguage language = TLanguage(n);
        const QString code = LanguageInfo(language).code;
        QStringList lines;
        ASSERT_TRUE(TTransLang::LoadResourceLines(code, lines)) << code.toStdString();
        EXPECT_FALSE(lines.first().startsWith(QChar(0xFEFF))) << code.toStdString();
        for (const TMessageVar& v : MessageVariables())
            v.variable->clear();
        TMyTransLang lang(kVersion, true, language);
        EXPECT_EQ(lang.Code(), code);
        EXPECT_TRUE(lang.ErrorText().isEmpty()) << lang.ErrorText().toStdString();
        EXPECT_EQ(lang.MessageCount(), 70) << code.toStdString();
        for (const TMessageVar& v : MessageVariables()) {
            EXPECT_FALSE(v.variable->isEmpty()) << code.toStdString() << " " << v.key;
            EXPECT_EQ(*v.variable, lang.GetMessage(QString::fromUtf8(v.key)));
        }
    }
    QStringList none;
    // An unknown code fails and leaves the list empty.
    EXPECT_FALSE(TTransLang::LoadResourceLines("XX", none));
    EXPECT_TRUE(none.isEmpty());
}

TEST(BuiltInLanguages, EnglishTexts) {
    // Loads the built-in English resource and pins exact texts, including CRLF where the resource
    // has "#$".
    TMyTransLang lang(kVersion, true, Lang_EN);
    const struct {
        const QString* variable;
        QString text;
    } cases[] = {
        {&SoftTitle, "Quillvault"},
        {&Encrypt_Sign, "Protected Folder"},
        {&Txt_PwdStrengthDesc, "Terrible,Weak,Fair,Good,Excellent,Fantastic"},
        {&Msg_MBoxTitle_Hint, "Information"},
        {&Msg_MBoxTitle_Warming, "Warning"},
        {&Msg_MFun_TooLongPsw, "Password must be less than %d characters."},
        {&Msg_Decrypt_UseOldVerToDecrypt,
         "Different versions! We recommend you use the same version to unprotect the "
         "folder\r\n\r\nCurrent version is v%s, the version which you  used is v%s, files may "
         "fail to be unprotected if you continue this operation, continue or not?"},
        {&Msg_Setting_ModeNormal, "Encryption Strength: Normal\r\nEncryption Speed: "
                                  "Fastest\r\nEncryption Method: Hide and lock files"},
        {&Msg_NoSetSafeMail,
         "Cannot retrieve your password, you didn't set the password recovery  email."},
        {&Msg_PwdSentToYouMailBox, "The password has been sent to your mailbox, please check."},
        {&Msg_ServerRejectYourRequest, "The server denied your request."},
        {&Msg_PwdRecoveryIntervalRemind,
         "This operation interval must be not less than 60 minutes, please try again later."},
        {&Msg_MFun_IncorectEmail, "Incorrect e-mail address!"},
        {&Msg_NewVersionFound, "Find a New Version: %s!"},
        {&Msg_LastestVersionNoNeedToUpdata,
         "You are running the latest version.\r\n\r\nThank you for staying up-to-date!"},
        {&Txt_NewVersionFound, "New version Found!"},
        {&Msg_SuccessSubscribe, "Subscribe successfully. Thank you for your interest!"},
        {&Msg_CannotSubscribe, "Cannot subscribe!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(*c.variable, c.text);
}

TEST(BuiltInLanguages, SwitchingTwiceLeavesTheLastLanguage) {
    QStringList english, french;
    {
        // The translator is destroyed at the end of this scope, but the variables it filled keep
        // their values.
        TMyTransLang lang(kVersion, true, Lang_EN);
        for (const TMessageVar& v : MessageVariables())
            english << *v.variable;
    }
    // A temporary that is destroyed at once still leaves its language in the variables.
    TMyTransLang(kVersion, true, Lang_FR);
    for (const TMessageVar& v : MessageVariables())
        french << *v.variable;
    TMyTransLang(kVersion, true, Lang_EN);
    QStringList now;
    for (const TMessageVar& v : MessageVariables())
        now << *v.variable;
    // After English, French, then English again, the variables match the first English pass, so
    // nothing from French lingers.
    EXPECT_EQ(now, english);
    EXPECT_NE(english, french);
}

} // namespace
} // namespace qv
