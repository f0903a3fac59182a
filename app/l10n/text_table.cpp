/*
 * Builds a counted text's plural forms from the C strings of a table row.
 */
#include "app/l10n/text_table.h"

namespace brimgorn::l10n {
namespace {

// Keeps a form the language lacks (nullopt) distinct from an empty text.
std::optional<QString> form(const char *text) {
  if (text == nullptr) return std::nullopt;
  return QString::fromUtf8(text);
}

}  // namespace

// The "other" form is not optional, so a row always has to give it.
Counted::Counted(Language language, const char *zero, const char *one, const char *other)
    : _localeName(language == Language::vi ? QStringLiteral("vi") : QStringLiteral("en")),
      _forms{form(zero), form(one), QString::fromUtf8(other)} {}

}  // namespace brimgorn::l10n
