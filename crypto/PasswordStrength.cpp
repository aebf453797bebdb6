/*
 * Scores a password from its length and how many of four character classes it uses, maps the score
 * to one of six levels, and maps the level to a word from a comma-separated catalogue entry.
 * StrengthView calls them in that order and bundles the score, the gauge position and the word for
 * one field.
 */
#include "crypto/PasswordStrength.h"

#include "settings/obj_MyTransLang.h"

#include <algorithm>
#include <bit>

namespace qv {

namespace {

int ClassOf(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return CC_Digit;
    if (c >= u'A' && c <= u'Z')
        return CC_Upper;
    if (c >= u'a' && c <= u'z')
        return CC_Lower;
    return CC_Other;
}

} // namespace

int CharClassMask(const QString& text) {
    int mask = 0;
    for (const QChar c : text)
        mask |= ClassOf(c.unicode());
    return mask;
}

int PasswordStrength(const QString& text) {
    if (text.isEmpty())
        return 0;
    const int classes = std::popcount(static_cast<unsigned>(CharClassMask(text)));
    // Example: "abc1" has lower case and a digit, two classes, so 6 points per unit and 4 × 6 =
    // 24; eleven units covering all four classes give 110, which is cut to 101.
    const int perUnit = 2 + 2 * classes;
    // Any length past the cap scores the cap, so the product cannot overflow for huge texts.
    const qsizetype length = std::min<qsizetype>(text.size(), MaxPasswordStrength);
    return std::min(static_cast<int>(length) * perUnit, MaxPasswordStrength);
}

int StrengthLevel(int score) {
    // Levels run from 0 to 5: a score of 16 gives 0, 17 gives 1 and 101 gives 5.
    return std::clamp(score, 0, MaxPasswordStrength) / 17;
}

QStringList StrengthNames(const QString& entry) {
    QString cleaned = entry;
    // Stars are removed before the emptiness check, so an entry made only of stars has no names.
    cleaned.remove(QLatin1Char('*'));
    if (cleaned.isEmpty())
        return {};
    return cleaned.split(QLatin1Char(','));
}

QString StrengthText(int level, const QString& entry) {
    const QStringList names = StrengthNames(entry);
    if (names.isEmpty())
        return {};
    return names.at(std::clamp<qsizetype>(level, 0, names.size() - 1));
}

QString StrengthText(int level) {
    return StrengthText(level, Txt_PwdStrengthDesc);
}

int StrengthGaugePosition(int score, int maximum) {
    return std::clamp(score, 0, std::max(maximum, 0));
}

TStrengthView StrengthView(const QString& text, int gaugeMaximum) {
    TStrengthView view;
    view.score = PasswordStrength(text);
    view.gaugePosition = StrengthGaugePosition(view.score, gaugeMaximum);
    view.rating = StrengthText(StrengthLevel(view.score));
    return view;
}

bool CanConfirmNewPassword(const QString& password, const QString& retyped) {
    return !password.isEmpty() && password == retyped;
}

} // namespace qv
