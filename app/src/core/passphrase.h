// How strong a passphrase being chosen is, judged on the interface side while the user types:
// the two hard requirements (7 characters, combining marks not counted, and one special
// character) and, beyond them, an entropy estimate that tells an acceptable passphrase from a
// strong one. The core enforces the same two requirements when it derives keys; where the
// Unicode data of the two sides could disagree on a character, this side takes the stricter
// answer, so acceptable() is never true for a passphrase the core refuses. Pure functions,
// any thread.
#pragma once

#include <QString>

#include "app/l10n/app_localizations.h"

namespace brimgorn::passphrase {

enum class Strength { tooWeak, noSymbol, good, strong };

inline constexpr int kMinCharacters = 7;
inline constexpr double kStrongBits = 75.0;

// Code points that are not combining marks.
int characterCount(const QString &text);
// Whether a character is neither a letter, a number, a combining mark nor white space.
bool hasSpecial(const QString &text);
// Bits of entropy, never negative: length without repeats and runs times log2 of the character
// pool, less 20 for each common word the text contains.
double estimateBits(const QString &text);
// The grade of those three figures, in this order: tooWeak, noSymbol, strong from kStrongBits,
// else good.
Strength strengthFor(int characters, bool special, double bits);
Strength strengthOf(const QString &text);
bool acceptable(const QString &text);
// The hint under the field.
QString strengthLabel(const l10n::AppLocalizations &l, Strength strength);

}  // namespace brimgorn::passphrase
