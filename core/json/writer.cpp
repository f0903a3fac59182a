#include "core/json/writer.h"

#include "core/common/utf8.h"

namespace gornbrim::json {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Appends `value`, valid UTF-8, with JSON's required escapes only.
void escape(std::string &out, std::string_view value) {
  static constexpr char hex[] = "0123456789abcdef";
  std::size_t plain = 0;  // start of the run not yet copied
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0x0F]);
    }
  }
  out.append(value.substr(plain));
}

}  // namespace

void Writer::key(std::string_view name) {
  out.push_back('"');
  out.append(name);
  out.append("\":");
}

void Writer::member(std::string_view name) {
  if (!out.empty() && out.back() != '{') out.push_back(',');
  key(name);
}

bool Writer::text(std::string_view value) {
  auto fault = utf8::first_fault(value);
  if (fault && !replace_invalid) return false;
  out.push_back('"');
  while (fault) {
    escape(out, value.substr(0, fault->valid_up_to));
    out.append(replacement);
    // A sequence cut short by the end of the text is one bad sequence up to the end.
    const std::size_t bad = fault->length == 0 ? value.size() - fault->valid_up_to : fault->length;
    value.remove_prefix(fault->valid_up_to + bad);
    fault = utf8::first_fault(value);
  }
  escape(out, value);
  out.push_back('"');
  return true;
}

}  // namespace gornbrim::json
