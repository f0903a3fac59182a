/*
 * Turns a typed line into words that can be compared with fixed keywords, and reads numbers,
 * months and hours out of single words. cut_words finds the word bounds with next_run, lowercases
 * each word into a buffer the caller owns and trims trailing marks; restore_accents comes after
 * it, since it swaps the resulting `lower` views for accented literals. The readers take one text
 * at a time and return an empty optional for what they do not accept. fold is a separate path with
 * a table of Vietnamese letters built at compile time. Nothing is kept between calls.
 */
#include "core/domain/quick_add/tokens.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

#include "core/common/utf8.h"
#include "core/domain/lowercase.h"

namespace gornbrim::quick_add {
namespace {

using namespace std::string_view_literals;

// The empty text is not a number. The accent rules rely on this, because a missing neighbour
// reaches them as an empty text.
bool all_digits(std::string_view s) { return !s.empty() && std::ranges::all_of(s, is_digit); }

// Marks that trail a word without belonging to it.
bool is_trailing_mark(char c) { return c == ',' || c == '.' || c == ':' || c == ';' || c == '?' || c == '!'; }

// The first scalar decides. No character between 'Z' and U+00C0 is uppercase, so the ICU lookup is
// skipped there.
bool begins_uppercase(std::string_view raw) {
  if (raw.empty()) return false;
  char32_t c = utf8::decode(raw, 0).scalar;
  if (c >= 'A' && c <= 'Z') return true;
  return c >= 0xC0 && c != utf8::replacement && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

// "9", "9:30", "09:30", "9h", "9g30", "rưỡi", "giờ".
bool is_time_token(std::string_view s) {
  // Only the shape counts here and below: "99" and "25:70" pass as well.
  if (all_digits(s)) return true;
  auto colon = s.find(':');
  // One or two hour digits and exactly two minute digits: in "9:30" the colon is at 1 and the size
  // is 1 + 3, while "9:3" fails.
  if ((colon == 1 || colon == 2) && all_digits(s.substr(0, colon)) && s.size() == colon + 3 &&
      all_digits(s.substr(colon + 1)))
    return true;
  if (hg(s)) return true;
  // In "9 gio ruoi" the middle word is already "giờ" when "ruoi" is judged; it counts as a time
  // here and so lets "ruoi" become "rưỡi".
  return s == "rưỡi" || s == "giờ";
}

// The accented form of an unaccented keyword `w`, judged by its neighbours: `p` and `p2` the
// restored words before it, `n` the word after it as typed. Returns `w` when nothing applies.
std::string_view restored(std::string_view w, std::string_view p, std::string_view p2, std::string_view n, bool cap) {
  // The result is a view, so the joined forms are literals picked by digit; a string built here
  // would be gone after the return.
  static constexpr std::array<std::string_view, 10> thu_digit = {"thứ0", "thứ1", "thứ2", "thứ3", "thứ4",
                                                                 "thứ5", "thứ6", "thứ7", "thứ8", "thứ9"};
  auto p_time = [p] { return is_time_token(p); };
  // Sizes are in bytes, which equal letters for these ASCII keywords.
  switch (w.size()) {
    case 2:
      // No neighbour leaves "tu" as typed: it is "tư" after "thứ" (Wednesday) and "từ" anywhere
      // else.
      if (w == "tu") return p == "thứ" ? "tư" : "từ";
      if (w == "va") return "và";
      break;
    case 3:
      if (w == "thu") {
        // Vietnamese numbers its weekdays from 2 (Monday) to 7 (Saturday), so "thu 8" stays as
        // typed. The digit form accepts a capital; the spelled form does not, which leaves the
        // name in "Thu ba" alone.
        bool digit_after = n.size() == 1 && n[0] >= '2' && n[0] <= '7';
        if (digit_after || (!cap && one_of(n, {"ba", "tu", "hai", "nam", "sau", "bay"}))) return "thứ";
      } else if (w == "nam") {
        if (one_of(p, {"thứ", "mỗi", "hàng", "hằng"}) || (n.size() == 4 && all_digits(n))) return "năm";
      } else if (w == "sau") {
        if (p == "thứ") return "sáu";
      } else if (w == "bay") {
        if (p == "thứ") return "bảy";
      } else if (w == "chu") {
        if (n == "nhat") return "chủ";
      } else if (w == "hom") {
        if (n == "nay") return "hôm";
      } else if (w == "mot") {
        if (p == "ngày") return "mốt";
      } else if (w == "toi") {
        // This test has to come first: in "tuan toi nay" both rules fit, and the word before wins,
        // giving "tới".
        if (p == "tuần") return "tới";
        if (p_time() || n == "mai" || n == "nay" || p == "mỗi") return "tối";
      } else if (w == "nua") {
        if (p == "ngày" || p == "tuần") return "nữa";
      } else if (w == "moi") {
        if (one_of(n, {"nam", "toi", "thu", "ngay", "tuan", "sang", "thang"}) || all_digits(n)) return "mỗi";
      } else if (w == "luc") {
        if (is_time_token(n)) return "lúc";
      } else if (w == "vao") {
        if (is_time_token(n) || one_of(n, {"ngay", "luc", "thu"})) return "vào";
      } else if (w == "gio") {
        if (all_digits(p)) return "giờ";
      } else if (w == "dem") {
        if (p_time() || n == "mai" || n == "nay") return "đêm";
      } else if (w == "nay") {
        // Looks two words back: "thu 6 nay" gives "này", while the "nay" of "hom nay" stays.
        if (p2 == "thứ") return "này";
      } else if (w == "den") {
        return "đến";
      } else if (w == "han") {
        if (!cap) return "hạn";
      } else if (w == "bat") {
        if (n == "dau") return "bắt";
      } else if (w == "dau") {
        if (p == "bắt") return "đầu";
      }
      break;
    case 4:
      if (w.starts_with("thu") && is_digit(w[3])) return thu_digit[static_cast<std::size_t>(w[3] - '0')];
      if (w == "nhat") {
        if (p == "chủ") return "nhật";
      } else if (w == "ngay") {
        // The slash keeps "15/3" from counting as all digits, so such a date gets its own test.
        bool n_slash_date = !n.empty() && is_digit(n[0]) && n.find('/') != n.npos;
        // "3 ngay nua" matches the last pair, a number before and "nua" after. The "ngày" it
        // yields then lets "nua" become "nữa".
        if (one_of(n, {"mai", "kia", "mot"}) || all_digits(n) || n_slash_date ||
            one_of(p, {"mỗi", "hàng", "các", "cách", "hằng"}) || (all_digits(p) && n == "nua"))
          return "ngày";
      } else if (w == "tuan") {
        if (!cap) return "tuần";
      } else if (w == "cuoi") {
        if (n == "tuan" || n == "thang") return "cuối";
      } else if (w == "hang") {
        if (one_of(n, {"nam", "ngay", "tuan", "thang"})) return "hàng";
      } else if (w == "cach") {
        if (n == "ngay" || n == "tuan") return "cách";
      } else if (w == "ruoi") {
        if (p_time()) return "rưỡi";
      } else if (w == "phut") {
        if (all_digits(p)) return "phút";
      } else if (w == "sang") {
        if (p_time() || n == "mai" || p == "mỗi") return "sáng";
      } else if (w == "trua") {
        if (p_time() || n == "mai") return "trưa";
      } else if (w == "chot") {
        // Depends on "han" having been restored first: in "Han chot" the capital prevents that, so
        // "chot" stays too.
        if (p == "hạn") return "chót";
      }
      break;
    case 5:
      if (w == "thang") {
        if (one_of(p, {"cuối", "hằng", "mỗi", "hàng"}) || all_digits(p)) return "tháng";
      } else if (w == "chieu") {
        if (p_time() || n == "mai") return "chiều";
      } else if (w == "truoc") {
        return "trước";
      }
      break;
    default:
      break;
  }
  return w;
}

// Precomposed Vietnamese letters and the bare letter each folds to, sorted by scalar.
struct Accent {
  char32_t scalar;
  char letter;
};

// Decodes one scalar of well-formed UTF-8 (the table below), advancing i.
constexpr char32_t decode_valid(std::string_view s, std::size_t &i) {
  // Going through unsigned char keeps bytes from 0x80 up from turning into huge values where char
  // is signed.
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t c = b(i);
  if (c < 0x80) {
    i += 1;
    return c;
  }
  if (c < 0xE0) {
    i += 2;
    return ((c & 0x1F) << 6) | (b(i - 1) & 0x3F);
  }
  // "ấ" is E1 BA A5, which gives 0x1000 | 0xE80 | 0x25 = U+1EA5. Four-byte scalars are not
  // handled; the table has none.
  i += 3;
  return ((c & 0x0F) << 12) | ((b(i - 2) & 0x3F) << 6) | (b(i - 1) & 0x3F);
}

// Lists lowercase letters only, so text has to be lowercased before a lookup.
constexpr auto make_accents() {
  constexpr std::pair<char, std::string_view> groups[] = {
      {'a', "àáảãạăằắẳẵặâầấẩẫậ"}, {'e', "èéẻẽẹêềếểễệ"}, {'i', "ìíỉĩị"}, {'o', "òóỏõọôồốổỗộơờớởỡợ"},
      {'u', "ùúủũụưừứửữự"},       {'y', "ỳýỷỹỵ"},       {'d', "đ"},
  };
  // 67 = 17 + 11 + 5 + 17 + 11 + 5 + 1, the sizes of the groups in order. Adding a letter means
  // changing this number.
  std::array<Accent, 67> table{};
  std::size_t n = 0;
  for (auto [letter, chars] : groups)
    for (std::size_t i = 0; i < chars.size();) table[n++] = {decode_valid(chars, i), letter};
  // A throw reached during constant evaluation stops the build, so a short list cannot leave empty
  // entries. A list that is too long already fails at the write past the array.
  if (n != table.size()) throw "accent table size";
  std::ranges::sort(table, {}, &Accent::scalar);
  return table;
}

constexpr auto accents = make_accents();

// Binary search, which needs the order that make_accents sorts into. A letter outside the table,
// such as "ü", gives no result.
std::optional<char> bare_letter(char32_t c) {
  auto it = std::ranges::lower_bound(accents, c, {}, &Accent::scalar);
  if (it == accents.end() || it->scalar != c) return std::nullopt;
  return it->letter;
}

}  // namespace

// Tests presence, not value, so list index 0 and a time of midnight still count. `evening` adds no
// part of its own.
PartSet Hit::parts() const {
  PartSet set;
  if (date) set.insert(Part::date);
  if (time) set.insert(Part::time);
  if (repeat) set.insert(Part::repeat);
  if (priority) set.insert(Part::priority);
  if (list) set.insert(Part::list);
  return set;
}

// `pos` is left on the white space after the run or at the end of the text, so repeated calls walk
// the text until the result is empty. Both loops advance by the decoded length, which must be at
// least 1 even for a broken byte, or they would not end.
std::optional<Span> next_run(std::string_view text, std::size_t &pos) {
  // Most lines are mostly ASCII: decode only what is not.
  auto at = [&](std::size_t i) -> std::pair<std::size_t, bool> {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return {1, b == ' ' || (b >= 0x09 && b <= 0x0D)};
    auto d = utf8::decode(text, i);
    return {d.length, utf8::is_white_space(d.scalar)};
  };
  while (pos < text.size()) {
    auto [length, white] = at(pos);
    if (!white) break;
    pos += length;
  }
  if (pos >= text.size()) return std::nullopt;
  Span run{pos, pos};
  while (pos < text.size()) {
    auto [length, white] = at(pos);
    if (white) break;
    pos += length;
  }
  run.end = pos;
  return run;
}

std::vector<Word> cut_words(std::string_view line, std::string &storage) {
  std::vector<Word> words;
  // `storage` may reallocate while it grows, so offsets are noted first and the views are made
  // after the last append.
  std::vector<std::size_t> lower_at;  // offset of each word's lowercase text in storage
  words.reserve(line.size() / 4 + 1);
  lower_at.reserve(line.size() / 4 + 2);
  storage.clear();
  storage.reserve(line.size() + line.size() / 2 + 8);

  std::size_t pos = 0;
  while (auto run = next_run(line, pos)) {
    std::size_t start = run->start;
    std::string_view raw = line.substr(start, run->end - start);

    std::size_t from = storage.size();
    text::append_lower(raw, storage);
    // A final '!' stays in `lower` when the word starts with '!' or '#': "!!." gives "!!" and
    // "#Work!" gives "#work!", but "Tomorrow!" gives "tomorrow".
    auto keeps_bang = [&] { return storage.size() > from && (storage[from] == '!' || storage[from] == '#'); };
    while (storage.size() > from && is_trailing_mark(storage.back()) && !(storage.back() == '!' && keeps_bang()))
      storage.pop_back();
    // The span is trimmed separately on the raw bytes, since lowercasing can change their number.
    // Here only a leading '!' protects the final ones, so "#Work!" has the span "#Work".
    bool lower_bang = storage.size() > from && storage[from] == '!';

    std::size_t kept = raw.size();
    while (kept > 0 && is_trailing_mark(raw[kept - 1]) && !(raw[kept - 1] == '!' && lower_bang)) --kept;
    // A word of marks alone, such as "...", trims to nothing; the minimum of 1 keeps `end` above
    // `start`. Its `lower` is empty, but it still takes a place among the words.
    words.push_back({{}, raw, start, start + std::max<std::size_t>(kept, 1)});
    lower_at.push_back(from);
  }
  // One entry past the last word, so that the loop below can read lower_at[k + 1] for it too.
  lower_at.push_back(storage.size());
  for (std::size_t k = 0; k < words.size(); ++k)
    words[k].lower = std::string_view(storage).substr(lower_at[k], lower_at[k + 1] - lower_at[k]);
  return words;
}

// Must run left to right: `p` and `p2` are read after their own rewrite, `n` before it. In "thu
// tu" the first word becomes "thứ" because of "tu", and then "tu" becomes "tư" because of "thứ".
void restore_accents(std::span<Word> words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view p = i >= 1 ? words[i - 1].lower : ""sv;
    std::string_view p2 = i >= 2 ? words[i - 2].lower : ""sv;
    std::string_view n = i + 1 < words.size() ? words[i + 1].lower : ""sv;
    // Only short ASCII words have a restored form; skip the capital test for everything else.
    std::string_view w = words[i].lower;
    if (w.size() < 2 || w.size() > 5) continue;
    words[i].lower = restored(w, p, p2, n, begins_uppercase(words[i].raw));
  }
}

void append_fold(std::string_view text, std::string &out) {
  std::size_t from = out.size();
  text::append_lower(text, out);
  // Every rewrite shortens or keeps the text, so it can run in place.
  std::size_t write = from;
  for (std::size_t read = from; read < out.size();) {
    auto d = utf8::decode(out, read);
    char32_t c = d.scalar;
    if (c == '-' || c == '_' || utf8::is_white_space(c)) {
      // dropped
    } else if (auto letter = c >= 0xC0 ? bare_letter(c) : std::nullopt) {
      out[write++] = *letter;
    } else {
      // `write` never passes `read`, so the bytes copied here have not been overwritten yet.
      // Letters outside the table, such as "ß", come through whole.
      for (std::size_t k = 0; k < d.length; ++k) out[write++] = out[read + k];
    }
    read += d.length;
  }
  out.resize(write);
}

std::string fold(std::string_view text) {
  std::string out;
  append_fold(text, out);
  return out;
}

// With two digits at most the value stays within 0 to 99 and cannot overflow; "07" gives 7.
std::optional<std::uint32_t> digits(std::string_view text) {
  if (text.empty() || text.size() > 2 || !all_digits(text)) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) v = v * 10 + static_cast<std::uint32_t>(c - '0');
  return v;
}

std::optional<unsigned> ordinal(std::string_view text) {
  // The suffix is not matched with the number, so "2st" gives 2. A bare "th" leaves an empty text,
  // which digits refuses.
  if (text.size() >= 2 &&
      (text.ends_with("st") || text.ends_with("nd") || text.ends_with("rd") || text.ends_with("th")))
    text.remove_suffix(2);
  auto v = digits(text);
  if (!v || *v < 1 || *v > 31) return std::nullopt;
  return *v;
}

std::optional<unsigned> month(std::string_view text) {
  struct Name {
    std::string_view text;
    unsigned month;
  };
  static constexpr Name names[] = {
      {"jan", 1},  {"january", 1},  {"feb", 2},    {"february", 2},  {"mar", 3},  {"march", 3},
      {"apr", 4},  {"april", 4},    {"may", 5},    {"jun", 6},       {"june", 6}, {"jul", 7},
      {"july", 7}, {"aug", 8},      {"august", 8}, {"sep", 9},       {"sept", 9}, {"september", 9},
      {"oct", 10}, {"october", 10}, {"nov", 11},   {"november", 11}, {"dec", 12}, {"december", 12},
  };
  // Whole lowercase names only: "ma" matches neither "mar" nor "may".
  for (const Name &n : names)
    if (same(n.text, text)) return n.month;
  return std::nullopt;
}

std::optional<PartOfDay> part_of_day(std::string_view text) {
  if (text == "sáng") return PartOfDay::morning;
  if (text == "trưa") return PartOfDay::noon;
  if (text == "chiều") return PartOfDay::afternoon;
  if (text == "tối") return PartOfDay::evening;
  if (text == "đêm") return PartOfDay::night;
  return std::nullopt;
}

// An hour that does not fit the part gives no result, such as 8 at noon. Afternoon, evening and
// night also take 24-hour readings, so 15 in the afternoon stays 15.
std::optional<unsigned> vi_part(unsigned hour, PartOfDay part) {
  auto in = [hour](unsigned lo, unsigned hi) { return hour >= lo && hour <= hi; };
  switch (part) {
    case PartOfDay::morning:
      if (in(1, 11)) return hour;
      break;
    case PartOfDay::noon:
      if (in(11, 12)) return hour;
      if (in(1, 2)) return hour + 12;
      break;
    case PartOfDay::afternoon:
      if (in(1, 6)) return hour + 12;
      if (in(13, 18)) return hour;
      break;
    case PartOfDay::evening:
      if (in(6, 11)) return hour + 12;
      if (in(18, 23)) return hour;
      break;
    case PartOfDay::night:
      if (in(9, 11)) return hour + 12;
      // Only the hour comes back, so which day this midnight belongs to is left open.
      if (hour == 12) return 0u;
      if (in(1, 4) || in(21, 23)) return hour;
      break;
  }
  return std::nullopt;
}

// "9h30phút" splits at the first "h" into hour 9 and "30phút"; the suffix goes and 30 is left as
// the minutes. "9h" and "9hp" leave nothing, so the minutes are empty, while "9h3" is refused.
std::optional<HourMinutes> hg(std::string_view text) {
  auto letter = text.find_first_of("gh");
  if (letter == text.npos) return std::nullopt;
  auto hour = digits(text.substr(0, letter));
  if (!hour) return std::nullopt;
  std::string_view rest = text.substr(letter + 1);
  // "phút" takes five bytes, because "ú" is two bytes in UTF-8.
  if (rest.size() >= 5 && rest.ends_with("phút"))
    rest.remove_suffix(5);
  else if (rest.ends_with('p'))
    rest.remove_suffix(1);
  if (rest.empty()) return HourMinutes{*hour, std::nullopt};
  if (rest.size() == 2 && all_digits(rest))
    return HourMinutes{*hour, static_cast<unsigned>((rest[0] - '0') * 10 + (rest[1] - '0'))};
  return std::nullopt;
}

}  // namespace gornbrim::quick_add
