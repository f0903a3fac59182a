/*
 * Turns a Record into one fixed CBOR layout and turns such bytes back into a Record, refusing
 * values and documents outside the model. Writing goes top down through write_record and
 * write_value into a cbor::Writer, which appends to a single vector. General reading nests small
 * functions over one cbor::Reader: each consumes exactly its own item, and a fault travels up as a
 * Result until a public function maps it to a CodecError. decode_record and decode_any may pass
 * over the same bytes several times, with a fresh Reader each time, asking for different keys.
 * WrittenForm is a second, narrower reader that serves read_written, so a change of layout has to
 * be made in the writer, the general readers and WrittenForm together.
 */
#include "core/domain/codec.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "core/common/utf8.h"
#include "core/domain/cbor.h"
#include "core/domain/civil_time.h"

namespace gornbrim::codec {
namespace {

using cbor::Fault;
using cbor::Head;
using cbor::Major;
using cbor::Reader;
template <typename T>
using Result = cbor::Result<T>;

// Keys and variant names longer than this are refused rather than read.
constexpr std::uint64_t max_name_bytes = 4096;

// One constant serves readers of different result types, since an unexpected Fault converts to
// Result<T> whatever T is.
const auto mismatch = std::unexpected(Fault::Unexpected);

// ---- Writing ---------------------------------------------------------------------------

bool valid_date(const Date &d) { return d.ok(); }

// The time counts from midnight and the range is half open: 0 ns passes, while 24 h is refused
// because it belongs to the next date.
bool valid_local(const LocalDateTime &l) {
  using namespace std::chrono_literals;
  return l.date.ok() && l.time >= 0ns && l.time < 24h;
}

// Writes one value; false when it is outside the model (the reader would refuse it).
bool write_value(cbor::Writer &w, const FieldValue &value) {
  // Opens {name: payload} with a map head that promises one entry, so the caller must write
  // exactly one payload item straight after it.
  auto variant = [&](ValueKind kind) {
    w.map(1);
    w.text(name(kind));
  };
  switch (kind_of(value)) {
    case ValueKind::Null:
      // Null is a bare text rather than a one-entry map, and read_value tells the two forms apart
      // by the major type of the first head.
      w.text(name(ValueKind::Null));
      return true;
    case ValueKind::Bool:
      variant(ValueKind::Bool);
      w.boolean(std::get<bool>(value));
      return true;
    case ValueKind::Int:
      variant(ValueKind::Int);
      w.int64(std::get<std::int64_t>(value));
      return true;
    case ValueKind::Text: {
      // Tested here because read_text refuses text that is not UTF-8, so writing it would give a
      // document that cannot be read back.
      const auto &text = std::get<std::string>(value);
      if (!utf8::is_valid(text)) return false;
      variant(ValueKind::Text);
      w.text(text);
      return true;
    }
    case ValueKind::Id:
      variant(ValueKind::Id);
      w.bytes(std::get<RecordId>(value).bytes());
      return true;
    case ValueKind::DateValue: {
      const auto &d = std::get<Date>(value);
      if (!valid_date(d)) return false;
      variant(ValueKind::DateValue);
      w.text(format_date(d));
      return true;
    }
    case ValueKind::Timestamp:
      variant(ValueKind::Timestamp);
      w.int64(std::get<Timestamp>(value).ms);
      return true;
    // A due value nests a second variant inside the first: either {"Date": text} or {"DateTime":
    // {"local": text, "tz": text}}. WrittenForm::due expects "local" before "tz", so this order
    // matters even though the general reader takes them either way round.
    case ValueKind::DueValue: {
      const auto &due = std::get<Due>(value);
      if (const auto *d = std::get_if<Date>(&due)) {
        if (!valid_date(*d)) return false;
        variant(ValueKind::DueValue);
        w.map(1);
        w.text("Date");
        w.text(format_date(*d));
        return true;
      }
      const auto &timed = std::get<DueDateTime>(due);
      // The zone is tested only for being UTF-8; whether it names a real zone is not checked here
      // or when reading.
      if (!valid_local(timed.local) || !utf8::is_valid(timed.tz)) return false;
      variant(ValueKind::DueValue);
      w.map(1);
      w.text("DateTime");
      w.map(2);
      w.text("local");
      w.text(format_local(timed.local));
      w.text("tz");
      w.text(timed.tz);
      return true;
    }
    case ValueKind::OffsetsValue: {
      const auto &offsets = std::get<Offsets>(value);
      variant(ValueKind::OffsetsValue);
      w.array(offsets.size());
      for (std::int32_t o : offsets) w.int64(o);
      return true;
    }
  }
  return false;
}

// Writes the keys in the fixed order that read_written matches step by step. On false, `out` is
// left holding the part written so far, and encode_record throws it away.
bool write_record(std::vector<std::uint8_t> &out, const Record &record) {
  // Tested before the kind's name is looked up further down, as an enum variable can hold a number
  // that has no enumerator.
  if (static_cast<std::uint8_t>(record.kind) >= record_kind_count) return false;
  cbor::Writer w(out);
  w.map(2);
  w.text("schema_v");
  w.uint(schema_version);
  w.text("record");
  w.map(3);
  w.text("id");
  w.bytes(record.id.bytes());
  w.text("kind");
  w.text(name(record.kind));
  w.text("fields");
  // The head announces the number of fields before any is written, so a bad field cannot simply be
  // left out: the whole record is refused.
  w.map(record.fields.size());
  // std::map keeps names in byte order, which is the order the document needs.
  for (const auto &[field, stamped] : record.fields) {
    if (!utf8::is_valid(field)) return false;
    w.text(field);
    w.map(2);
    w.text("hlc");
    // The count must equal the length of to_bytes(), because the loop adds one item for each byte
    // and read_hlc refuses any other number. The bytes go out as separate unsigned integers, not
    // as a byte string; 200, for example, becomes 0x18 0xC8.
    w.array(10);
    for (std::uint8_t b : stamped.hlc.to_bytes()) w.uint(b);
    w.text("value");
    if (!write_value(w, stamped.value)) return false;
  }
  return true;
}

// ---- Reading ---------------------------------------------------------------------------

// Moves a read value into place, or passes its fault on.
template <typename T, typename U>
Result<void> store(T &target, Result<U> &&read) {
  // On a fault the target keeps its old value. On success the assignment may convert: a bool or a
  // Date stored into a FieldValue selects the matching alternative.
  if (!read) return std::unexpected(read.error());
  target = std::move(*read);
  return {};
}

// The head of the next item (tags skipped), which must be of major type `major`.
Result<Head> head_of(Reader &r, Major major) {
  // A fault from the reader itself is passed on unchanged; only a well-read head of another type
  // becomes a mismatch.
  auto h = r.head();
  if (h && h->major != major) return mismatch;
  return h;
}

// A definite text string of at most max_name_bytes, viewed in place: variant and kind names,
// date texts. Keys may also be byte strings.
Result<std::string_view> read_name(Reader &r, bool bytes_too = false) {
  // The length is tested before the payload is touched: 4096 bytes pass and 4097 are refused. The
  // view points into the input, so it must not outlive it.
  auto h = r.head();
  if (!h) return std::unexpected(h.error());
  bool type_ok = h->major == Major::Text || (bytes_too && h->major == Major::Bytes);
  if (!type_ok || h->indefinite || h->value > max_name_bytes) return mismatch;
  return r.payload(*h);
}

// A text kept in the record (field names, Text payloads, zones): any length, in chunks or not.
Result<std::string> read_text(Reader &r) {
  auto h = head_of(r, Major::Text);
  if (!h) return std::unexpected(h.error());
  // Both plain and chunked strings are gathered into one buffer, and the UTF-8 test then looks at
  // the joined text as a whole.
  std::string text;
  if (auto ok = r.append_string(*h, text); !ok) return std::unexpected(ok.error());
  if (!utf8::is_valid(text)) return mismatch;
  return text;
}

// The length has to match exactly before either copy, since the target array has a fixed size. A
// definite string shows its length in the head and is copied straight from the input; a chunked
// one must be joined first and can only be measured afterwards.
Result<RecordId> read_id(Reader &r) {
  auto h = head_of(r, Major::Bytes);
  if (!h) return std::unexpected(h.error());
  RecordId::Bytes bytes;
  if (!h->indefinite) {
    if (h->value != bytes.size()) return mismatch;
    auto view = r.payload(*h);
    std::copy(view.begin(), view.end(), bytes.begin());
    return RecordId(bytes);
  }
  std::string joined;
  if (auto ok = r.append_string(*h, joined); !ok) return std::unexpected(ok.error());
  if (joined.size() != bytes.size()) return mismatch;
  std::copy(joined.begin(), joined.end(), bytes.begin());
  return RecordId(bytes);
}

// `parse` gives an empty optional for text it does not accept, and that becomes a mismatch.
template <typename T, typename Parse>
Result<T> read_parsed(Reader &r, Parse &&parse) {
  auto text = read_name(r);
  if (!text) return std::unexpected(text.error());
  std::optional<T> value = parse(*text);
  if (!value) return mismatch;
  return *value;
}

// Reads at 64 bits and narrows only after the range test, so 2147483648 is refused instead of
// wrapping to a negative number.
Result<std::int32_t> read_int32(Reader &r) {
  auto v = r.integer();
  if (v && (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())) {
    return mismatch;
  }
  if (!v) return std::unexpected(v.error());
  return static_cast<std::int32_t>(*v);
}

// A version must fit 16 bits. 65536 is a fault here, so decode_record reports it as Decode and not
// as UnsupportedSchema, whose version field could not hold it.
Result<std::uint16_t> read_version(Reader &r) {
  auto v = r.unsigned_integer();
  if (v && *v > std::numeric_limits<std::uint16_t>::max()) return mismatch;
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint16_t>(*v);
}

// Reads a map whose `keys` must each occur exactly once, calling `read(index)` to read the
// value of each; the values of other keys are skipped.
template <std::size_t N, typename Read>
Result<void> read_keyed_map(Reader &r, const std::array<std::string_view, N> &keys, Read &&read) {
  static_assert(N <= 32);
  auto h = head_of(r, Major::Map);
  if (!h) return std::unexpected(h.error());
  // Bit i is set once keys[i] has been met, which catches both a repeated key and a missing one.
  std::uint32_t seen = 0;
  auto entries = r.each(*h, [&]() -> Result<void> {
    // Each call must consume one key and its value, or the next entry would start at the wrong
    // item.
    auto key = read_name(r, true);
    if (!key) return std::unexpected(key.error());
    auto at = std::find(keys.begin(), keys.end(), *key);
    // A key that was not asked for is passed over together with its value, and may even repeat.
    // This is what lets read_header ignore the contents of "record".
    if (at == keys.end()) return r.skip();
    auto index = static_cast<std::size_t>(at - keys.begin());
    if (seen & (std::uint32_t{1} << index)) return mismatch;
    seen |= std::uint32_t{1} << index;
    return read(index);
  });
  if (!entries) return entries;
  // All wanted bits must be set. With three keys the full mask is (1 << 3) - 1 = 7; if the second
  // key never came, `seen` is 5 and the map is refused.
  if (seen != (std::uint32_t{1} << N) - 1) return mismatch;
  return {};
}

// Reads a variant written as a one-entry map {name: payload} of definite length 1, calling
// `read(name)` to read the payload.
template <typename Read>
Result<void> read_variant_map(Reader &r, const Head &h, Read &&read) {
  if (h.major != Major::Map || h.indefinite || h.value != 1) return mismatch;
  return r.each(h, [&]() -> Result<void> {
    auto name = read_name(r);
    if (!name) return std::unexpected(name.error());
    return read(*name);
  });
}

Result<Due> read_due(Reader &r) {
  auto h = r.head();
  if (!h) return std::unexpected(h.error());
  Due due;
  auto ok = read_variant_map(r, *h, [&](std::string_view variant) -> Result<void> {
    if (variant == "Date") return store(due, read_parsed<Date>(r, parse_date));
    if (variant != "DateTime") return mismatch;
    DueDateTime timed;
    // The index given to the lambda follows the order of the array, so 0 is "local" and 1 is "tz".
    // Swapping the names means swapping the branches too.
    auto fields = read_keyed_map(r, std::array<std::string_view, 2>{"local", "tz"}, [&](std::size_t key) {
      return key == 0 ? store(timed.local, read_parsed<LocalDateTime>(r, parse_local)) : store(timed.tz, read_text(r));
    });
    if (!fields) return fields;
    due = std::move(timed);
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return due;
}

Result<Offsets> read_offsets(Reader &r) {
  auto h = head_of(r, Major::Array);
  if (!h) return std::unexpected(h.error());
  Offsets offsets;
  if (!h->indefinite) offsets.reserve(static_cast<std::size_t>(h->value));  // bounded by the input
  auto ok = r.each(*h, [&]() -> Result<void> {
    auto v = read_int32(r);
    if (!v) return std::unexpected(v.error());
    offsets.push_back(*v);
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return offsets;
}

// The payload of a value variant, by its name.
Result<void> read_payload(Reader &r, std::string_view variant, FieldValue &value) {
  if (variant == "Bool") return store(value, r.boolean());
  if (variant == "Int") return store(value, r.integer());
  if (variant == "Text") return store(value, read_text(r));
  if (variant == "Id") return store(value, read_id(r));
  if (variant == "Date") return store(value, read_parsed<Date>(r, parse_date));
  // Wrapped by hand, because storing the bare integer into the FieldValue would make it an Int, as
  // the "Int" branch does.
  if (variant == "Timestamp") {
    auto ms = r.integer();
    if (!ms) return std::unexpected(ms.error());
    value = Timestamp{*ms};
    return {};
  }
  if (variant == "Due") return store(value, read_due(r));
  if (variant == "Offsets") return store(value, read_offsets(r));
  return mismatch;  // "Null" carries no payload, and any other name is unknown here
}

Result<FieldValue> read_value(Reader &r) {
  auto h = r.head();
  if (!h) return std::unexpected(h.error());
  if (h->major == Major::Text) {
    // The size tests come first, so payload is called only for a definite text of acceptable
    // length.
    if (h->indefinite || h->value > max_name_bytes || r.payload(*h) != name(ValueKind::Null)) return mismatch;
    return FieldValue(Null{});
  }
  FieldValue value;
  auto ok = read_variant_map(r, *h, [&](std::string_view variant) { return read_payload(r, variant, value); });
  if (!ok) return std::unexpected(ok.error());
  return value;
}

Result<Hlc> read_hlc(Reader &r) {
  auto h = head_of(r, Major::Array);
  if (!h) return std::unexpected(h.error());
  Hlc::Bytes bytes;
  if (!h->indefinite && h->value != bytes.size()) return mismatch;
  // Counts the bytes actually read, since an indefinite array does not give its size in the head.
  // The test against bytes.size() inside the loop stops an overlong array before it writes past
  // the end, and the one after the loop catches a short array.
  std::size_t n = 0;
  auto ok = r.each(*h, [&]() -> Result<void> {
    auto b = r.unsigned_integer();
    if (!b) return std::unexpected(b.error());
    if (*b > 0xFF || n == bytes.size()) return mismatch;
    bytes[n++] = static_cast<std::uint8_t>(*b);
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  if (n != bytes.size()) return mismatch;
  return Hlc::from_bytes(bytes);
}

Result<Stamped> read_stamped(Reader &r) {
  Stamped stamped;
  auto ok = read_keyed_map(r, std::array<std::string_view, 2>{"hlc", "value"}, [&](std::size_t key) {
    return key == 0 ? store(stamped.hlc, read_hlc(r)) : store(stamped.value, read_value(r));
  });
  if (!ok) return std::unexpected(ok.error());
  return stamped;
}

Result<Record::Fields> read_fields(Reader &r) {
  auto h = head_of(r, Major::Map);
  if (!h) return std::unexpected(h.error());
  Record::Fields fields;
  auto ok = r.each(*h, [&]() -> Result<void> {
    auto field = read_text(r);
    if (!field) return std::unexpected(field.error());
    auto stamped = read_stamped(r);
    if (!stamped) return std::unexpected(stamped.error());
    // Every writer puts the names in byte order, so each one lands at the end in constant time;
    // a repeated name: the later wins.
    fields.insert_or_assign(fields.end(), std::move(*field), std::move(*stamped));
    return {};
  });
  if (!ok) return std::unexpected(ok.error());
  return fields;
}

Result<RecordKind> read_kind(Reader &r) {
  auto text = read_name(r);
  if (!text) return std::unexpected(text.error());
  auto kind = record_kind_from_name(*text);
  if (!kind) return mismatch;
  return *kind;
}

Result<Record> read_record(Reader &r) {
  Record record;
  // The three keys may come in any order and other keys are ignored, but each of the three must
  // appear exactly once.
  auto ok = read_keyed_map(r, std::array<std::string_view, 3>{"id", "kind", "fields"}, [&](std::size_t key) {
    if (key == 0) return store(record.id, read_id(r));
    if (key == 1) return store(record.kind, read_kind(r));
    return store(record.fields, read_fields(r));
  });
  if (!ok) return std::unexpected(ok.error());
  return record;
}

// The document shapes: each reads the top-level map for some of "schema_v" and "record".
struct Document {
  // Stays 0 when the shape does not ask for "schema_v", as in read_v1, so it means something only
  // after a shape that does.
  std::uint16_t version = 0;
  Record record;
};

template <std::size_t N>
Result<Document> read_shape(std::span<const std::uint8_t> bytes, const std::array<std::string_view, N> &keys) {
  Reader r(bytes);
  Document doc;
  // Compares by name instead of by index, because index 0 is "schema_v" in one shape and "record"
  // in another.
  auto ok = read_keyed_map(r, keys, [&](std::size_t key) {
    return keys[key] == "schema_v" ? store(doc.version, read_version(r)) : store(doc.record, read_record(r));
  });
  if (!ok) return std::unexpected(ok.error());
  return doc;
}

Result<Document> read_current(std::span<const std::uint8_t> bytes) {
  return read_shape(bytes, std::array<std::string_view, 2>{"schema_v", "record"});
}

// Needs "record" only to be something that can be skipped, so the version can still be read when
// the record's layout is unknown to this code.
Result<std::uint16_t> read_header(std::span<const std::uint8_t> bytes) {
  auto doc = read_shape(bytes, std::array<std::string_view, 1>{"schema_v"});
  if (!doc) return std::unexpected(doc.error());
  return doc->version;
}

Result<Record> read_v1(std::span<const std::uint8_t> bytes) {
  auto doc = read_shape(bytes, std::array<std::string_view, 1>{"record"});
  if (!doc) return std::unexpected(doc.error());
  return std::move(doc->record);
}

// The record's id and its kind item, which may be anything; only an untagged text counts as a
// kind name.
struct Loose {
  RecordId id;
  std::optional<std::string> kind_text;
};

// Asks only for "id" and "kind", so "fields" is skipped and may hold anything or be absent.
Result<Loose> read_loose_v1(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  Loose loose;
  auto read_kind_item = [&]() -> Result<void> {
    // The head is read with tags kept visible, so a tagged text does not show up as Text. It is
    // skipped and leaves kind_text empty, as a number or a map would.
    auto h = r.head_with_tags();
    if (!h) return std::unexpected(h.error());
    if (h->major != Major::Text) return r.skip(*h);
    std::string text;
    if (auto ok = r.append_string(*h, text); !ok) return ok;
    if (!utf8::is_valid(text)) return mismatch;
    loose.kind_text = std::move(text);
    return {};
  };
  auto ok = read_keyed_map(r, std::array<std::string_view, 1>{"record"}, [&](std::size_t) {
    return read_keyed_map(r, std::array<std::string_view, 2>{"id", "kind"},
                          [&](std::size_t key) { return key == 0 ? store(loose.id, read_id(r)) : read_kind_item(); });
  });
  if (!ok) return std::unexpected(ok.error());
  return loose;
}

const CodecError decode_error{CodecError::Code::Decode};

// ---- The written form ------------------------------------------------------------------

// Reads the exact form write_record gives, and refuses (false, or none) whatever else, so that
// every document it takes is one the general reader takes with the same meaning: each check
// below is at least as strict as its counterpart above.
class WrittenForm {
 public:
  // Keeps pointers into the caller's bytes and copies nothing, so the bytes must outlive this
  // object and the views it returns. An empty span is at its end at once.
  explicit WrittenForm(std::span<const std::uint8_t> bytes) : _at(bytes.data()), _end(bytes.data() + bytes.size()) {}

  bool at_end() const { return _at == _end; }

  // A definite head of `major` (no tag, no indefinite length); its value.
  std::optional<std::uint64_t> head(Major major) {
    // The top three bits of the first byte give the major type and the low five the info. Info
    // below 24 is the value itself; 24 to 27 mean that 1, 2, 4 or 8 bytes follow, highest first.
    // So 0x19 0x01 0x2C has info 25 and width 2, and gives 0x012C = 300. Info above 27 is refused,
    // which includes the indefinite form.
    if (_at == _end || static_cast<Major>(*_at >> 5) != major) return std::nullopt;
    const std::uint8_t info = *_at++ & 0x1F;
    if (info < 24) return info;
    if (info > 27) return std::nullopt;
    const std::size_t width = std::size_t{1} << (info - 24);
    if (static_cast<std::size_t>(_end - _at) < width) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | *_at++;
    return value;
  }
  // An empty optional never equals a number, so a failed read answers false just like a different
  // value.
  bool head_is(Major major, std::uint64_t value) { return head(major) == value; }

  // A definite text or byte string of `major`, viewed in place.
  std::optional<std::string_view> string(Major major) {
    auto length = head(major);
    // The length is compared with the bytes left before the pointer moves, so a huge length cannot
    // carry _at past _end.
    if (!length || *length > static_cast<std::uint64_t>(_end - _at)) return std::nullopt;
    std::string_view out(reinterpret_cast<const char *>(_at), static_cast<std::size_t>(*length));
    _at += *length;
    return out;
  }
  // A text no longer than the general reader's names (variant names, dates).
  std::optional<std::string_view> name() {
    auto text = string(Major::Text);
    if (!text || text->size() > max_name_bytes) return std::nullopt;
    return text;
  }
  bool name_is(std::string_view expected) { return name() == expected; }

  std::optional<std::int64_t> integer() {
    if (_at == _end) return std::nullopt;
    // The type is noted before head() moves past the byte that holds it, as it decides the sign
    // below.
    const auto major = static_cast<Major>(*_at >> 5);
    if (major != Major::Unsigned && major != Major::Negative) return std::nullopt;
    auto value = head(major);
    // A negative integer is stored as -1 - n, so head value 4 stands for -5. Holding n to the
    // largest int64 is enough for both signs: at that limit -1 - n is exactly the smallest int64,
    // without overflow.
    if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    auto v = static_cast<std::int64_t>(*value);
    return major == Major::Unsigned ? v : -1 - v;
  }

  std::optional<RecordId> id() {
    auto bytes = string(Major::Bytes);
    RecordId::Bytes out;
    if (!bytes || bytes->size() != out.size()) return std::nullopt;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return RecordId(out);
  }

  // Has no length limit, unlike name(), because read_text, its general counterpart, has none
  // either.
  std::optional<std::string> text() {
    auto text = string(Major::Text);
    if (!text || !utf8::is_valid(*text)) return std::nullopt;
    return std::string(*text);
  }

  template <typename T, typename Parse>
  std::optional<T> parsed(Parse &&parse) {
    auto text = name();
    if (!text) return std::nullopt;
    return parse(*text);
  }

  // Ten bytes, each an unsigned integer below 256.
  bool hlc() {
    if (!head_is(Major::Array, Hlc::Bytes{}.size())) return false;
    for (std::size_t i = 0; i < Hlc::Bytes{}.size(); ++i) {
      auto b = head(Major::Unsigned);
      if (!b || *b > 0xFF) return false;
    }
    return true;
  }

  std::optional<Due> due() {
    if (!head_is(Major::Map, 1)) return std::nullopt;
    // An empty optional compares unequal to both names, so a failed read falls through to the
    // refusal two lines on.
    auto variant = name();
    if (variant == "Date") return parsed<Date>(parse_date);
    if (variant != "DateTime" || !head_is(Major::Map, 2) || !name_is("local")) return std::nullopt;
    auto local = parsed<LocalDateTime>(parse_local);
    if (!local || !name_is("tz")) return std::nullopt;
    auto tz = text();
    if (!tz) return std::nullopt;
    return DueDateTime{.local = *local, .tz = std::move(*tz)};
  }

  std::optional<Offsets> offsets() {
    auto count = head(Major::Array);
    if (!count || *count > static_cast<std::uint64_t>(_end - _at)) return std::nullopt;  // an item is a byte at least
    Offsets out;
    out.reserve(static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
      auto v = integer();
      if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
      }
      out.push_back(static_cast<std::int32_t>(*v));
    }
    return out;
  }

  std::optional<FieldValue> value() {
    // Only looks at the first byte without consuming it, since either branch still has to read the
    // whole head.
    if (_at != _end && static_cast<Major>(*_at >> 5) == Major::Text) {
      // Qualified, because inside this class a plain name() would find the member that reads a
      // text.
      if (!name_is(gornbrim::name(ValueKind::Null))) return std::nullopt;
      return FieldValue(Null{});
    }
    if (!head_is(Major::Map, 1)) return std::nullopt;
    auto variant = name();
    if (!variant) return std::nullopt;
    auto as_value = [](auto &&read) -> std::optional<FieldValue> {
      if (!read) return std::nullopt;
      return FieldValue(std::move(*read));
    };
    if (*variant == "Bool") {
      // In CBOR, false is the single byte 0xF4 and true is 0xF5.
      if (_at == _end || (*_at != 0xF4 && *_at != 0xF5)) return std::nullopt;
      return FieldValue(*_at++ == 0xF5);
    }
    if (*variant == "Int") return as_value(integer());
    if (*variant == "Text") return as_value(text());
    if (*variant == "Id") return as_value(id());
    if (*variant == "Date") return as_value(parsed<Date>(parse_date));
    if (*variant == "Timestamp") {
      auto ms = integer();
      if (!ms) return std::nullopt;
      return FieldValue(Timestamp{*ms});
    }
    if (*variant == "Due") return as_value(due());
    if (*variant == "Offsets") return as_value(offsets());
    return std::nullopt;
  }

 private:
  // Moves only forward and never beyond _end. A failed read may leave it partway through an item,
  // so after a failure the caller has to give up instead of trying another form.
  const std::uint8_t *_at;
  const std::uint8_t *_end;
};

}  // namespace

std::string message(const CodecError &e) {
  switch (e.code) {
    case CodecError::Code::Encode:
      return "record could not be encoded";
    case CodecError::Code::Decode:
      return "record is not valid CBOR for its schema";
    case CodecError::Code::UnsupportedSchema:
      return fmt::format("record uses schema version {}, newer than supported", e.version);
  }
  // Reached only if `code` holds a number outside the enum.
  return "record is not valid CBOR for its schema";
}

std::expected<std::vector<std::uint8_t>, CodecError> encode_record(const Record &record) {
  const CodecError encode_error{CodecError::Code::Encode};
  std::vector<std::uint8_t> out;
  try {
    // A starting guess that saves regrowth, not a limit: ten fields reserve 64 + 480 = 544 bytes,
    // and the vector still grows if the texts are longer. It stands inside the try because reserve
    // itself can throw.
    out.reserve(64 + 48 * record.fields.size());
    if (!write_record(out, record)) return std::unexpected(encode_error);
  } catch (const std::bad_alloc &) {
    return std::unexpected(encode_error);
  } catch (const std::length_error &) {
    return std::unexpected(encode_error);
  }
  return out;
}

// Tries the full shape first, so a valid schema-1 document needs one pass. If that fails, or the
// version differs, the header alone decides the error: a missing, malformed or zero version gives
// Decode, and version 2 gives UnsupportedSchema carrying 2, even when its record could not be
// read. With schema_version at 1, only version 1 gets as far as read_v1.
std::expected<Record, CodecError> decode_record(std::span<const std::uint8_t> bytes) {
  auto current = read_current(bytes);
  if (current && current->version == schema_version) return std::move(current->record);
  auto version = read_header(bytes);
  if (!version || *version == 0) return std::unexpected(decode_error);
  if (*version > schema_version) return std::unexpected(CodecError::unsupported_schema(*version));
  auto record = read_v1(bytes);
  if (!record) return std::unexpected(decode_error);
  return std::move(*record);
}

std::expected<AnyRecord, CodecError> decode_any(std::span<const std::uint8_t> bytes) {
  auto strict = decode_record(bytes);
  if (strict) return Known{std::move(*strict)};
  auto version = read_header(bytes);
  if (!version) return std::unexpected(decode_error);
  // For another version the strict error already fits: Decode for 0, UnsupportedSchema for a newer
  // one.
  if (*version != schema_version) return std::unexpected(strict.error());
  auto loose = read_loose_v1(bytes);
  if (!loose) return std::unexpected(decode_error);
  // A kind that is not text, or one that is known, means the strict read failed for some other
  // reason, so its error stands. Only an unfamiliar name such as "Foo" goes on to Unknown.
  if (!loose->kind_text || record_kind_from_name(*loose->kind_text)) return std::unexpected(strict.error());
  return Unknown{loose->id, std::move(*loose->kind_text)};
}

bool read_written(std::span<const std::uint8_t> bytes, RecordKind kind, RecordId &id, FieldSink &sink) {
  WrittenForm in(bytes);
  // Each test consumes its item, so the left-to-right order of the || chain is the order of the
  // document and must follow write_record.
  if (!in.head_is(Major::Map, 2) || !in.name_is("schema_v") || !in.head_is(Major::Unsigned, schema_version) ||
      !in.name_is("record") || !in.head_is(Major::Map, 3) || !in.name_is("id")) {
    return false;
  }
  auto record_id = in.id();
  if (!record_id || !in.name_is("kind") || !in.name_is(gornbrim::name(kind)) || !in.name_is("fields")) return false;
  auto count = in.head(Major::Map);
  if (!count) return false;
  // Views the last name inside `bytes`, which stays put during the call, so comparing names needs
  // no copies.
  std::string_view previous;
  for (std::uint64_t i = 0; i < *count; ++i) {
    // Strictly ascending: no name twice, so none hides another as the general reader's would.
    auto field = in.string(Major::Text);
    // The i > 0 test lets an empty name come first; without it "" <= "" would refuse a document
    // that write_record can produce. string() is used instead of name() because field names have
    // no length limit.
    if (!field || (i > 0 && *field <= previous) || !utf8::is_valid(*field)) return false;
    previous = *field;
    if (!in.head_is(Major::Map, 2) || !in.name_is("hlc") || !in.hlc() || !in.name_is("value")) return false;
    auto value = in.value();
    if (!value) return false;
    // Handed over before the rest of the document has been checked, so the receiver must be ready
    // to drop what it took if the call ends in false.
    sink.field(*field, std::move(*value));
  }
  if (!in.at_end()) return false;
  // Set only once everything has passed, so on false the caller's id is unchanged.
  id = *record_id;
  return true;
}

}  // namespace gornbrim::codec
