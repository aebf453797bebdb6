#pragma once
// How strong a typed password looks: a score from its length and the kinds of characters in
// it, a grade of six, the grade's word in the current language, and what a gauge shows.

#include <QString>
#include <QStringList>

namespace qv {

// Classes of one UTF-16 code unit; only ASCII digits and letters count as such, so accented,
// full-width and CJK characters are all "other".
enum TCharClass : int {
    CC_Digit = 1,
    CC_Upper = 2,
    CC_Lower = 4,
    CC_Other = 8,
};

inline constexpr int MaxPasswordStrength = 101; // not 100: eleven mixed characters reach it
inline constexpr int StrengthLevelCount = 6;
inline constexpr int StrengthGaugeMaximum = 100;

// OR of the class bits of every code unit; 0 for an empty text.
int CharClassMask(const QString& text);

// 4, 6, 8 or 10 points per code unit for one to four classes, at most MaxPasswordStrength.
int PasswordStrength(const QString& text);

// score div 17; a score outside 0..MaxPasswordStrength is taken as the nearest end.
int StrengthLevel(int score);

// The pieces of a catalogue entry: every "*" dropped, split at each comma, spaces kept. An
// empty entry has no names.
QStringList StrengthNames(const QString& entry);

// The level-th name (from 0). A level past the last name gives the last one, so a language
// with fewer names still labels strong passwords with its strongest word; no names give "".
QString StrengthText(int level, const QString& entry);
// The same from the loaded language's Txt_PwdStrengthDesc.
QString StrengthText(int level);

// Where a gauge from 0 to maximum stands for a score: clamped, because a bar refuses (or
// ignores) a value outside its range and MaxPasswordStrength lies above a 0..100 bar.
int StrengthGaugePosition(int score, int maximum = StrengthGaugeMaximum);

// Everything the gauge and label under one password field show for its text.
struct TStrengthView {
    int score = 0;
    int gaugePosition = 0;
    QString rating;
};
TStrengthView StrengthView(const QString& text, int gaugeMaximum = StrengthGaugeMaximum);

// Whether a new password may be confirmed: not empty and exactly equal to the re-typed one.
bool CanConfirmNewPassword(const QString& password, const QString& retyped);

} // namespace qv
