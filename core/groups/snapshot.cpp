/*
 * Turns an engine's stored state into JSON text and back, byte strings being arrays of numbers.
 * Writing sorts the entries and puts the text straight into a secret buffer reserved beforehand,
 * so equal state gives equal bytes. Reading builds no JSON tree: the parser's events drive a small
 * state machine that fills a Snapshot and stops at the first event that does not fit. It takes an
 * object with named members or an array of the same three values in fixed order. The result may be
 * taken only when the parse succeeded and done() holds.
 */
#include "core/groups/snapshot.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace gornbrim::groups {
namespace {

using json = nlohmann::json;

// "0" to "255", so writing a byte is one table look-up.
struct ByteTexts {
  std::array<std::array<char, 3>, 256> text{};
  std::array<std::uint8_t, 256> length{};
  ByteTexts() {
    for (int b = 0; b < 256; ++b) {
      int n = b >= 100 ? 3 : b >= 10 ? 2 : 1;
      length[b] = static_cast<std::uint8_t>(n);
      // Digits are filled in from the right: 205 puts '5' at 2, '0' at 1 and '2' at 0. Shorter
      // numbers leave the rest zero, so readers must go by length.
      for (int i = n - 1, v = b; i >= 0; --i, v /= 10) text[b][i] = static_cast<char>('0' + v % 10);
    }
  }
};
const ByteTexts byte_texts;

// The exact length put_array will write: brackets, commas and digits. The bytes 1, 20, 255 give 2
// + 2 + 6 = 10, as in "[1,20,255]". Empty input is handled apart because size() - 1 would wrap.
std::size_t array_size(mls::ByteView bytes) {
  std::size_t n = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
  for (std::uint8_t b : bytes) n += byte_texts.length[b];
  return n;
}

void put_text(crypto::SecretBuffer &out, std::string_view text) {
  out.append(mls::ByteView(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

void put_array(crypto::SecretBuffer &out, mls::ByteView bytes) {
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    const auto &t = byte_texts.text[bytes[i]];
    for (std::uint8_t k = 0; k < byte_texts.length[bytes[i]]; ++k) out.push_back(static_cast<std::uint8_t>(t[k]));
  }
  out.push_back(']');
}

// Orders by key, then by value, so entries that share a key still have a fixed order and the text
// does not depend on the order they arrive in.
bool key_before(const StorageEntry &a, const StorageEntry &b) {
  if (std::ranges::lexicographical_compare(a.key.span(), b.key.span())) return true;
  if (std::ranges::lexicographical_compare(b.key.span(), a.key.span())) return false;
  return std::ranges::lexicographical_compare(a.value.span(), b.value.span());
}

// The reader's position: the top level (depth 0), the members (1), then inside "public" (2: its
// bytes) or "values" (2: the entries, 3: one entry, 4: its key or value bytes).
class SnapshotSax {
 public:
  // The order matters: the first three values index _seen and are also the positions in the array
  // form, where value_starts casts the index to a Member.
  enum class Member { device, public_key, values, other };

  // A well-formed document can still lack a member: "{}" parses but is refused here, as is
  // anything that has not closed its top level.
  bool done() const {
    return _finished && (_array_form ? _index == 3 : _seen[0] && _seen[1] && _seen[2]);
  }
  Snapshot take() { return std::move(_out); }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(json::number_integer_t v) {
    // Returning false ends the parse, so a 256 or a -1 among the bytes refuses the whole snapshot
    // instead of being cut down to eight bits.
    if (in_bytes()) return v >= 0 && v <= 255 && push(static_cast<std::uint8_t>(v));
    return scalar();
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (in_bytes()) return v <= 255 && push(static_cast<std::uint8_t>(v));
    return scalar();
  }
  // Even 1.0 is refused as a byte; a fraction may stand only where a value is skipped.
  bool number_float(json::number_float_t, const std::string &) { return !in_bytes() && scalar(); }
  bool binary(json::binary_t &) { return false; }
  bool string(std::string &s) {
    if (_skip > 0) return true;
    if (_depth != 1) return false;
    // value_starts uses up the key or the array position, so it must be called exactly once for
    // each value at depth 1.
    auto member = value_starts();
    if (!member) return false;
    if (*member == Member::other) return true;
    if (*member != Member::device) return false;
    _out.device = std::move(s);
    return true;
  }
  bool key(std::string &k) {
    if (_skip > 0) return true;
    if (_depth != 1 || _array_form) return false;
    Member m = k == "device" ? Member::device : k == "public" ? Member::public_key : k == "values" ? Member::values
                                                                                                    : Member::other;
    if (m != Member::other) {
      auto &seen = _seen[static_cast<int>(m)];
      // A known member given twice is refused, so a second list cannot add to or replace the
      // first. Unknown members may repeat, as their values are skipped.
      if (seen) return false;
      seen = true;
    }
    _current = m;
    _awaiting = true;
    return true;
  }
  bool start_object(std::size_t) {
    if (_skip > 0) return ++_skip, true;
    if (_depth == 0 && !_finished) return _depth = 1, true;
    if (_depth != 1) return false;
    auto member = value_starts();
    // Objects are let through only as the value of an unknown member. In the array form no
    // position is unknown, so an object there is refused.
    if (!member || *member != Member::other) return false;
    _skip = 1;
    return true;
  }
  bool end_object() {
    if (_skip > 0) return --_skip, true;
    if (_depth != 1 || _array_form) return false;
    _depth = 0;
    _finished = true;
    return true;
  }
  bool start_array(std::size_t) {
    if (_skip > 0) return ++_skip, true;
    switch (_depth) {
      case 0:
        if (_finished) return false;
        _array_form = true;
        _depth = 1;
        return true;
      case 1: {
        auto member = value_starts();
        if (!member || *member == Member::device) return false;
        // From here to the matching close only the nesting is counted: for an unknown member
        // holding [[1]], _skip goes 1, 2, 1, 0, and nothing inside reaches the snapshot.
        if (*member == Member::other) return _skip = 1, true;
        _reading = *member;
        _depth = 2;
        return true;
      }
      case 2:
        if (_reading != Member::values) return false;
        _items = 0;
        _depth = 3;
        return true;
      case 3:
        if (_items >= 2) return false;
        // The previous entry was moved out when it closed, so each new one starts from a fresh
        // StorageEntry before its key bytes arrive.
        if (_items == 0) _entry = StorageEntry{};
        _depth = 4;
        return true;
      default:
        return false;
    }
  }
  bool end_array() {
    if (_skip > 0) return --_skip, true;
    switch (_depth) {
      case 4:
        ++_items;
        _depth = 3;
        return true;
      case 3:
        // An entry is exactly a key and a value. A third array was already turned away at its
        // start; here an entry with none or one is.
        if (_items != 2) return false;
        _out.values.push_back(std::move(_entry));
        _depth = 2;
        return true;
      case 2:
        _depth = 1;
        return true;
      case 1:
        if (!_array_form || _index != 3) return false;
        _depth = 0;
        _finished = true;
        return true;
      default:
        return false;
    }
  }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

 private:
  bool in_bytes() const { return _skip == 0 && ((_depth == 2 && _reading == Member::public_key) || _depth == 4); }

  bool push(std::uint8_t b) {
    if (_depth == 2) {
      _out.public_key.push_back(b);
    } else {
      (_items == 0 ? _entry.key : _entry.value).push_back(b);
    }
    return true;
  }

  // A scalar anywhere but in a byte array: only a skipped member's value may be one.
  bool scalar() {
    if (_skip > 0) return true;
    if (_depth != 1) return false;
    auto member = value_starts();
    return member && *member == Member::other;
  }

  // Which member a value at depth 1 belongs to; none when no value may start here.
  std::optional<Member> value_starts() {
    if (_array_form) {
      if (_index >= 3) return std::nullopt;
      return static_cast<Member>(_index++);
    }
    if (!_awaiting) return std::nullopt;
    _awaiting = false;
    return _current;
  }

  Snapshot _out;
  StorageEntry _entry;
  std::array<bool, 3> _seen{};
  bool _array_form = false;
  bool _finished = false;
  bool _awaiting = false;
  int _depth = 0;
  int _skip = 0;  // nesting inside a skipped value
  int _index = 0;  // array form: elements begun
  int _items = 0;  // arrays of the entry being read
  Member _current = Member::other;
  Member _reading = Member::other;
};

}  // namespace

std::expected<crypto::SecretBuffer, GroupError> write_snapshot(std::string_view device, mls::ByteView public_key,
                                                               std::vector<StorageEntry> entries) {
  std::string device_text;
  try {
    // dump() adds the quotes and escapes, so a device name holding a quote mark still reads back
    // as itself.
    device_text = json(std::string(device)).dump();
  } catch (const std::exception &) {
    return std::unexpected(GroupError::State);  // not UTF-8
  }
  std::ranges::sort(entries, key_before);
  // With at least one entry this is the exact length: 33 characters of fixed text, plus 4 for each
  // entry's brackets and commas, less the comma the first entry does not have. Any change to the
  // text written below has to be counted here too.
  std::size_t size = device_text.size() + array_size(public_key) + 32;
  for (const StorageEntry &e : entries) size += array_size(e.key.span()) + array_size(e.value.span()) + 4;
  crypto::SecretBuffer out;
  out.reserve(size);
  put_text(out, "{\"device\":");
  put_text(out, device_text);
  put_text(out, ",\"public\":");
  put_array(out, public_key);
  put_text(out, ",\"values\":[");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    put_text(out, i > 0 ? ",[" : "[");
    put_array(out, entries[i].key.span());
    out.push_back(',');
    put_array(out, entries[i].value.span());
    out.push_back(']');
  }
  put_text(out, "]}");
  return out;
}

std::expected<Snapshot, GroupError> read_snapshot(mls::ByteView text) {
  // The JSON library skips a leading byte-order mark, which is no white space.
  constexpr std::uint8_t bom[] = {0xef, 0xbb, 0xbf};
  if (text.size() >= 3 && std::equal(bom, bom + 3, text.begin())) return std::unexpected(GroupError::State);
  SnapshotSax sax;
  bool ok = false;
  try {
    // The last argument makes the parser refuse anything but white space after the document.
    ok = json::sax_parse(text.begin(), text.end(), &sax, json::input_format_t::json, true);
  } catch (const std::exception &) {
    ok = false;
  }
  if (!ok || !sax.done()) return std::unexpected(GroupError::State);
  return sax.take();
}

}  // namespace gornbrim::groups
