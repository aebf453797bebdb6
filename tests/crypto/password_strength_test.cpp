/*
 * Checks the password strength rules: which character classes a text uses, the score from its
 * length and class count, the grade from the score, the gauge position, how a comma-separated list
 * of grade names is split and picked from, and when a new password may be confirmed. Table-driven
 * cases carry hand-computed scores. A fixture saves and restores the message variables, so that
 * loading a language catalogue in one test does not leak texts into the next.
 */
#include "crypto/PasswordStrength.h"

#include "settings/obj_MyTransLang.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <ostream>

namespace qv {
namespace {

const QString kVersion = QStringLiteral("6.21");

// Expected values below follow the scoring rules by hand: 4/6/8/10 points per UTF-16 code unit
// for 1/2/3/4 classes, capped at 101; level = score div 17.
struct StrengthCase {
    // UTF-16 literals keep each code unit as written, so surrogate pairs and full-width characters
    // count just as the scoring sees them.
    const char16_t* text;
    int mask;
    int score;
    int level;
    const char* english;
};

// gtest calls this to label a failing parameter, so the output shows the text rather than raw
// struct bytes.
void PrintTo(const StrengthCase& c, std::ostream* os) {
    *os << '"' << QString::fromUtf16(c.text).toStdString() << '"';
}

// Worked rows: "Abc1234" has three classes, 7 × 8 = 56 and 56 / 17 = 3 (Good); "密码abc" has two, 5
// × 6 = 30, level 1; "Ab1!Ab1!Ab1" would be 11 × 10 = 110 and is capped at 101.
const StrengthCase kStrengthCases[] = {
    {u"", 0, 0, 0, "Terrible"},
    // Each class alone.
    {u"5", CC_Digit, 4, 0, "Terrible"},
    {u"K", CC_Upper, 4, 0, "Terrible"},
    {u"k", CC_Lower, 4, 0, "Terrible"},
    {u"#", CC_Other, 4, 0, "Terrible"},
    {u"abcd", CC_Lower, 16, 0, "Terrible"},
    {u"abcde", CC_Lower, 20, 1, "Weak"},
    // Two, three and four classes.
    {u"abc123", CC_Lower | CC_Digit, 36, 2, "Fair"},
    {u"ABCdef", CC_Upper | CC_Lower, 36, 2, "Fair"},
    {u"pass word", CC_Lower | CC_Other, 54, 3, "Good"},
    {u"Abc123", CC_Upper | CC_Lower | CC_Digit, 48, 2, "Fair"},
    {u"Abc1234", CC_Upper | CC_Lower | CC_Digit, 56, 3, "Good"},
    {u"Ab1!", 15, 40, 2, "Fair"},
    {u"Ab1!Ab1!Ab", 15, 100, 5, "Fantastic"},
    {u"Ab1!Ab1!Ab1", 15, 101, 5, "Fantastic"},
    // Eleven characters of one, two and three classes.
    {u"aaaaaaaaaaa", CC_Lower, 44, 2, "Fair"},
    {u"abcdefghij1", CC_Lower | CC_Digit, 66, 3, "Good"},
    {u"Abcdefghij1", CC_Upper | CC_Lower | CC_Digit, 88, 5, "Fantastic"},
    // Non-ASCII text is all "other".
    {u"我的密码非常安全啊", CC_Other, 36, 2, "Fair"},
    {u"Passwört", CC_Upper | CC_Lower | CC_Other, 64, 3, "Good"},
    {u"１２３４", CC_Other, 16, 0, "Terrible"}, // full-width digits
    {u"ＡＢｃｄ", CC_Other, 16, 0, "Terrible"}, // full-width letters
    {u"😀", CC_Other, 8, 0, "Terrible"},         // a surrogate pair is two code units
    {u"密码abc", CC_Lower | CC_Other, 30, 1, "Weak"},
    // Beyond the cap with one class.
    {u"QWERTYUIOPASDFGHJKLZXCVBNMQ", CC_Upper, 101, 5, "Fantastic"},
};

class StrengthTable : public ::testing::TestWithParam<StrengthCase> {};

// The six English names are passed in directly, so this table does not depend on any loaded
// catalogue.
TEST_P(StrengthTable, MaskScoreLevelAndEnglishName) {
    const StrengthCase& c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    EXPECT_EQ(CharClassMask(text), c.mask);
    const int score = PasswordStrength(text);
    EXPECT_EQ(score, c.score);
    EXPECT_EQ(StrengthLevel(score), c.level);
    EXPECT_EQ(StrengthText(StrengthLevel(score), QStringLiteral("Terrible,Weak,Fair,Good,"
                                                                "Excellent,Fantastic")),
              QString::fromLatin1(c.english));
}

INSTANTIATE_TEST_SUITE_P(PasswordStrength, StrengthTable, ::testing::ValuesIn(kStrengthCases));

// The characters next to each ASCII range belong to "other"; control characters do as well.
TEST(PasswordStrengthClasses, RangeEdgesAndControlCharacters) {
    struct Case {
        char16_t c;
        int mask;
    };
    // Each case is one character of a single class and scores 4; only ASCII 0-9, A-Z and a-z have
    // their own classes, so U+0660 counts as other.
    const Case cases[] = {
        {u'/', CC_Other}, {u'0', CC_Digit},   {u'9', CC_Digit},  {u':', CC_Other},
        {u'@', CC_Other}, {u'A', CC_Upper},   {u'Z', CC_Upper},  {u'[', CC_Other},
        {u'`', CC_Other}, {u'a', CC_Lower},   {u'z', CC_Lower},  {u'{', CC_Other},
        {u' ', CC_Other}, {u'\t', CC_Other},  {u'\0', CC_Other}, {0x7F, CC_Other},
        {0xE9, CC_Other}, {0x0660, CC_Other}, // Arabic-Indic zero
    };
    for (const Case& c : cases) {
        const QString text(1, QChar(c.c));
        EXPECT_EQ(CharClassMask(text), c.mask) << "U+" << std::hex << int(c.c);
        EXPECT_EQ(PasswordStrength(text), 4) << "U+" << std::hex << int(c.c);
    }
}

// Lowercase letters only (4 points each): the lengths on both sides of every grade boundary.
TEST(PasswordStrengthLength, OneClassAroundEachBoundary) {
    struct Case {
        int length;
        int score;
        int level;
    };
    // Grades change at multiples of 17: 4 letters give 16 (level 0) and 5 give 20 (level 1); 26
    // letters would give 104 and are capped.
    const Case cases[] = {
        {4, 16, 0},  {5, 20, 1},  {8, 32, 1},  {9, 36, 2},  {12, 48, 2},  {13, 52, 3},
        {16, 64, 3}, {17, 68, 4}, {21, 84, 4}, {22, 88, 5}, {25, 100, 5}, {26, 101, 5},
    };
    for (const Case& c : cases) {
        const int score = PasswordStrength(QString(c.length, QLatin1Char('x')));
        EXPECT_EQ(score, c.score) << c.length;
        EXPECT_EQ(StrengthLevel(score), c.level) << c.length;
    }
    // A very long text stays at the cap rather than growing or wrapping.
    EXPECT_EQ(PasswordStrength(QString(1'000'000, QLatin1Char('x'))), MaxPasswordStrength);
    EXPECT_EQ(PasswordStrength(QStringLiteral("aB3$").repeated(100'000)), MaxPasswordStrength);
}

// Inside 0..101 the level is score / 17, e.g. 85 / 17 = 5; scores below zero give 0 and scores
// above 101 stay at 5.
TEST(PasswordStrengthLevel, EveryGradeBoundaryAndOutOfRangeScores) {
    const int cases[][2] = {{-5, 0}, {0, 0},  {16, 0},  {17, 1},  {33, 1},
                            {34, 2}, {50, 2}, {51, 3},  {67, 3},  {68, 4},
                            {84, 4}, {85, 5}, {101, 5}, {102, 5}, {1000, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(StrengthLevel(c[0]), c[1]) << c[0];
}

// Each row is score, maximum and expected position: the score is clamped into 0..maximum, and a
// maximum of zero or less gives 0; the one-argument form uses StrengthGaugeMaximum, so 101 lands
// on 100.
TEST(PasswordStrengthGauge, ScoreIsClampedToTheBarsRange) {
    const int cases[][3] = {// score, maximum, position
                            {0, 100, 0},     {40, 100, 40}, {100, 100, 100},
                            {101, 100, 100}, {-1, 100, 0},  {60, 50, 50},
                            {101, 101, 101}, {5, 0, 0},     {5, -10, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(StrengthGaugePosition(c[0], c[1]), c[2]) << c[0] << " of " << c[1];
    EXPECT_EQ(StrengthGaugePosition(PasswordStrength(QStringLiteral("Ab1!Ab1!Ab1"))),
              StrengthGaugeMaximum);
    EXPECT_EQ(StrengthGaugeMaximum, 100);
}

// Every "*" is removed before the text is split on commas; spaces and empty pieces stay, but a
// text that is empty after removal gives no names at all.
TEST(PasswordStrengthNames, StarsDroppedSpacesKept) {
    EXPECT_EQ(StrengthNames(QStringLiteral("*Terrible*,We*ak, Fair ,**")),
              (QStringList{"Terrible", "Weak", " Fair ", ""}));
    EXPECT_TRUE(StrengthNames(QString()).isEmpty());
    EXPECT_TRUE(StrengthNames(QStringLiteral("***")).isEmpty());
}

// The level is clamped to the list, so past the end gives the last name and below zero gives the
// first; an empty list gives an empty text.
TEST(PasswordStrengthNames, LevelsPastTheListGiveTheLastNameAndNoListGivesNothing) {
    const QString five = QStringLiteral("a,b,c,d,e");
    EXPECT_EQ(StrengthText(0, five), "a");
    EXPECT_EQ(StrengthText(4, five), "e");
    EXPECT_EQ(StrengthText(5, five), "e");
    EXPECT_EQ(StrengthText(-1, five), "a");
    EXPECT_EQ(StrengthText(3, QString()), "");
}

// Both texts must be non-empty and exactly equal; a change of case or a trailing space counts as a
// difference.
TEST(PasswordStrengthConfirm, OnlyANonEmptyExactRepeat) {
    struct Case {
        const char16_t* password;
        const char16_t* retyped;
        bool ok;
    };
    const Case cases[] = {
        {u"", u"", false},
        {u"", u"x", false},
        {u"secret", u"", false},
        {u"secret", u"secret", true},
        {u"secret", u"Secret", false},
        {u"secret", u"secret ", false},
        {u"密码", u"密码", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            CanConfirmNewPassword(QString::fromUtf16(c.password), QString::fromUtf16(c.retyped)),
            c.ok)
            << QString::fromUtf16(c.password).toStdString() << " / "
            << QString::fromUtf16(c.retyped).toStdString();
}

// Loading a language replaces every message variable; the previous texts come back afterwards.
class StrengthCatalogue : public ::testing::Test {
protected:
    // Saves every message variable in list order, and TearDown writes them back by index, so
    // MessageVariables() must return the same list both times; three further messages are saved by
    // name.
    void SetUp() override {
        for (const TMessageVar& v : MessageVariables())
            m_saved << *v.variable;
        m_own = {Msg_Qv_FolderBusy, Msg_Qv_DamagedInfo, Msg_Qv_DriveNotRemoved};
    }
    void TearDown() override {
        const QList<TMessageVar>& vars = MessageVariables();
        for (qsizetype i = 0; i < vars.size(); ++i)
            *vars[i].variable = m_saved[i];
        Msg_Qv_FolderBusy = m_own[0];
        Msg_Qv_DamagedInfo = m_own[1];
        Msg_Qv_DriveNotRemoved = m_own[2];
    }

private:
    QStringList m_saved;
    QStringList m_own;
};

// A MessageCount above zero shows that the built-in catalogue loaded; the one-argument
// StrengthText then follows that language.
TEST_F(StrengthCatalogue, CompiledLanguagesNameEveryGrade) {
    struct Case {
        TLanguage language;
        QStringList names;
    };
    const Case cases[] = {
        {Lang_EN, {"Terrible", "Weak", "Fair", "Good", "Excellent", "Fantastic"}},
        {Lang_GE, {"Sehr schwach", "Schwach", "Mittel", "Gut", "Sehr gut", "Hervorragend"}},
        {Lang_CH,
         {QStringLiteral("极弱"), QStringLiteral("弱"), QStringLiteral("一般"),
          QStringLiteral("良好"), QStringLiteral("很强"), QStringLiteral("极强")}},
    };
    for (const Case& c : cases) {
        TMyTransLang lang(kVersion, true, c.language);
        ASSERT_GT(lang.MessageCount(), 0) << int(c.language);
        for (int level = 0; level < StrengthLevelCount; ++level)
            EXPECT_EQ(StrengthText(level), c.names[level]) << int(c.language) << " " << level;
    }
}

// Each TMyTransLang replaces the texts, so the English load later in this scope takes over from
// German; "abcde" scores 5 × 4 = 20, level 1.
TEST_F(StrengthCatalogue, ViewForwardsGaugeAndRatingOfTheLoadedLanguage) {
    TMyTransLang german(kVersion, true, Lang_GE);
    TStrengthView view = StrengthView(QStringLiteral("abcde"));
    EXPECT_EQ(view.score, 20);
    EXPECT_EQ(view.gaugePosition, 20);
    EXPECT_EQ(view.rating, "Schwach");

    view = StrengthView(QStringLiteral("Ab1!Ab1!Ab1"));
    EXPECT_EQ(view.score, 101);
    EXPECT_EQ(view.gaugePosition, 100);
    EXPECT_EQ(view.rating, "Hervorragend");

    TMyTransLang english(kVersion, true, Lang_EN);
    view = StrengthView(QString());
    EXPECT_EQ(view.score, 0);
    EXPECT_EQ(view.gaugePosition, 0);
    EXPECT_EQ(view.rating, "Terrible");
}

// The extra lines are read as catalogue text; a star anywhere in a piece is dropped, so the lone
// "*" becomes an empty sixth name.
TEST_F(StrengthCatalogue, StarredShortAndMissingEntries) {
    {
        TMyTransLang starred(kVersion, true, Lang_FR,
                             {"[TranMsg]",
                              "Txt_PwdStrengthDesc=*Tr*ès faible,Faible*,Moyen,Bon,Excellent,*",
                              "[End]"});
        EXPECT_EQ(StrengthText(0), QStringLiteral("Très faible"));
        EXPECT_EQ(StrengthText(1), "Faible");
        EXPECT_EQ(StrengthText(5), ""); // the sixth piece is empty once its star is gone
    }
    {
        TMyTransLang five(kVersion, true, Lang_KO,
                          {"[TranMsg]", "Txt_PwdStrengthDesc=one,two,three,four,five", "[End]"});
        EXPECT_EQ(StrengthText(4), "five");
        EXPECT_EQ(StrengthView(QStringLiteral("Ab1!Ab1!Ab1")).rating, "five");
    }
    {
        // A catalogue without the entry leaves Txt_PwdStrengthDesc empty instead of keeping the
        // previous language's text; the rating is then empty while the gauge is still computed.
        TMyTransLang without(kVersion, true, Lang_EN, {"[TranMsg]", "Msg_Hint=Hint:", "[End]"});
        EXPECT_EQ(Txt_PwdStrengthDesc, "");
        const TStrengthView view = StrengthView(QStringLiteral("abcde"));
        EXPECT_EQ(view.rating, "");
        EXPECT_EQ(view.gaugePosition, 20);
    }
}

} // namespace
} // namespace qv
