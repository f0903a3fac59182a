#include "app/src/core/passphrase.h"

#include <QList>
#include <QRegularExpression>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "app/l10n/texts/core.h"

namespace brimgorn::passphrase {
namespace {

// The patterns with Unicode properties on: white space is PCRE2's \s, which then takes every
// space separator, line and paragraph separator besides the ASCII controls.
const QRegularExpression &specialPattern() {
  static const QRegularExpression pattern(QStringLiteral("[^\\p{L}\\p{N}\\p{M}\\s]"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

const QRegularExpression &markPattern() {
  static const QRegularExpression pattern(QStringLiteral("\\p{M}"), QRegularExpression::UseUnicodePropertiesOption);
  return pattern;
}

// The core's classes (core/sync/passphrase_rule), from ICU's data. PCRE2 carries Unicode tables
// of its own, of another version, and its letters are not ICU's Alphabetic (circled letters such
// as U+24D0 are symbols to one and letters to the other): a character counts as a mark when
// either side says so, and as special only when both do.
bool coreMark(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool coreSpecial(char32_t c) {
  const auto u = static_cast<UChar32>(c);
  const auto type = u_charType(u);
  const bool numeric = type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
  return !coreMark(c) && !numeric && !u_hasBinaryProperty(u, UCHAR_ALPHABETIC) &&
         !u_hasBinaryProperty(u, UCHAR_WHITE_SPACE);
}

// The code point at `i`; a lone surrogate stands for itself. Moves `i` past it.
char32_t next(const QString &text, qsizetype &i) {
  const QChar c = text[i++];
  if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate()) {
    return QChar::surrogateToUcs4(c, text[i++]);
  }
  return c.unicode();
}

// Where a pattern matching single code points matches, by UTF-16 index.
QList<bool> matchedAt(const QRegularExpression &pattern, const QString &text) {
  QList<bool> at(text.size(), false);
  for (auto it = pattern.globalMatch(text); it.hasNext();) at[it.next().capturedStart()] = true;
  return at;
}

bool asciiSpace(char32_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

const char16_t *const kCommonWords[] = {u"password", u"matkhau",  u"mật khẩu", u"123456",   u"qwerty",
                                        u"abc123",   u"iloveyou", u"admin",    u"gornbrim", u"brimgorn"};

}  // namespace

int characterCount(const QString &text) {
  const QList<bool> marks = matchedAt(markPattern(), text);
  int count = 0;
  for (qsizetype i = 0; i < text.size();) {
    const qsizetype at = i;
    const char32_t c = next(text, i);
    if (!marks[at] && !coreMark(c)) ++count;
  }
  return count;
}

bool hasSpecial(const QString &text) {
  for (auto it = specialPattern().globalMatch(text); it.hasNext();) {
    qsizetype at = it.next().capturedStart();
    if (coreSpecial(next(text, at))) return true;
  }
  return false;
}

double estimateBits(const QString &text) {
  if (text.isEmpty()) return 0;
  bool lower = false, upper = false, digit = false, symbol = false, space = false, wide = false;
  int length = 0;
  std::optional<char32_t> previous;
  for (qsizetype i = 0; i < text.size();) {
    const char32_t c = next(text, i);
    // ASCII classes: every character past ASCII is a symbol here as well as wide.
    if (c >= u'a' && c <= u'z') {
      lower = true;
    } else if (c >= u'A' && c <= u'Z') {
      upper = true;
    } else if (c >= u'0' && c <= u'9') {
      digit = true;
    } else if (!asciiSpace(c)) {
      symbol = true;
    }
    if (c == u' ') space = true;
    if (c > 127) wide = true;
    // A repeat or a step of one along a run ("aaaa", "abcd", "4321") adds nothing.
    if (!previous || (c != *previous && std::abs(static_cast<long long>(c) - *previous) != 1)) ++length;
    previous = c;
  }
  const int pool =
      (lower ? 26 : 0) + (upper ? 26 : 0) + (digit ? 10 : 0) + (symbol ? 33 : 0) + (space ? 1 : 0) + (wide ? 40 : 0);
  if (pool == 0) return 0;
  double bits = length * std::log2(static_cast<double>(pool));
  icu::UnicodeString folded(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
  folded.toLower(icu::Locale::getRoot());
  for (const char16_t *word : kCommonWords) {
    if (folded.indexOf(icu::UnicodeString(word)) >= 0) bits -= 20;
  }
  return std::max(0.0, bits);
}

Strength strengthFor(int characters, bool special, double bits) {
  if (characters < kMinCharacters) return Strength::tooWeak;
  if (!special) return Strength::noSymbol;
  if (bits >= kStrongBits) return Strength::strong;
  return Strength::good;
}

Strength strengthOf(const QString &text) {
  const int characters = characterCount(text);
  if (characters < kMinCharacters) return Strength::tooWeak;
  const bool special = hasSpecial(text);
  return strengthFor(characters, special, special ? estimateBits(text) : 0.0);
}

bool acceptable(const QString &text) {
  const Strength strength = strengthOf(text);
  return strength == Strength::good || strength == Strength::strong;
}

QString strengthLabel(const l10n::AppLocalizations &l, Strength strength) {
  const l10n::CoreTexts &t = l10n::CoreTexts::of(l);
  switch (strength) {
    case Strength::tooWeak:
      return t.passphraseTooShort;
    case Strength::noSymbol:
      return t.passphraseNoSymbol;
    case Strength::good:
      return t.passphraseGood;
    case Strength::strong:
      break;
  }
  return t.passphraseStrong;
}

}  // namespace brimgorn::passphrase
