/*
 * Holds the record codec to exact bytes when writing and to exact results when reading, through
 * both decode_record and decode_any. The first tests build records in memory and match them by
 * name with hex documents from a data file, where a "~" in a name marks another spelling of the
 * record named before it. The later tests build documents from byte helpers that nest as the
 * format does: value variant, stamped field, record, document. Constants at namespace scope are
 * set up in the order they stand, and some depend on earlier ones.
 */
#include "core/domain/codec.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include "core/domain/cbor.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::codec {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::from_hex;
using testing::to_hex;

Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// The copy does not check its length, so the hex must give no more bytes than an id holds; fewer
// would leave the rest zero.
RecordId id_of(std::string_view hex) {
  RecordId::Bytes bytes{};
  auto raw = from_hex(hex);
  std::copy(raw.begin(), raw.end(), bytes.begin());
  return RecordId(bytes);
}

const RecordId worked_id = id_of("00112233445566778899aabbccddeeff");
// In a document the stamp becomes ten byte values: six for the milliseconds, then two each for the
// counter and the node, high byte first. 1'700'000'000'000 is 0x018BCFE56800, so s1 becomes 01 8B
// CF E5 68 00, then 00 00, then 00 01.
const Hlc s1{1'700'000'000'000, 0, 1};

Record make(RecordId id, RecordKind kind, std::initializer_list<std::pair<std::string, Stamped>> fields) {
  Record r{id, kind, {}};
  for (const auto &[name, s] : fields) r.set(name, s.value, s.hlc);
  return r;
}

// Takes the time of day as a duration since midnight and checks nothing, so a test can also ask
// for 24h or -1ns. 9h + 30min stands for 09:30:00.
Due timed(Date date, std::chrono::nanoseconds time, std::string tz) { return DueDateTime{{date, time}, std::move(tz)}; }

// The records that codec_documents.py writes with an independent encoder, by the same names.
std::map<std::string, Record> oracle_records() {
  const Hlc s_max{Hlc::max_ms, 65535, 65535};
  const Hlc s_zero{0, 0, 0};
  // CBOR packs a number up to 23 into the head byte and needs a second byte from 24 on. The bytes
  // 17 and 18, the counter 23 and the node 24 therefore fall on both sides of that step.
  const Hlc s_edges{0x17'18'FF'00'01'02, 23, 24};
  RecordId::Bytes high{};
  for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<std::uint8_t>(0xF0 + i);

  std::map<std::string, Record> records;
  records["worked"] =
      make(worked_id, RecordKind::Task, {{"title", {s1, std::string("Milk")}}, {"due", {s1, Due{ymd(2024, 5, 1)}}}});
  // The dates include years outside 1 to 9999, and the times need fractions of different lengths:
  // 250ms is .250, 250001us is .250001, and 999999999ns takes nine digits.
  records["every_variant"] =
      make(RecordId(high), RecordKind::Settings,
           {
               {"null", {s_zero, Null{}}},
               {"bool_false", {s_edges, false}},
               {"bool_true", {s_max, true}},
               {"int_max", {s1, std::numeric_limits<std::int64_t>::max()}},
               {"int_min", {s1, std::numeric_limits<std::int64_t>::min()}},
               {"int_neg", {s1, std::int64_t{-5}}},
               {"int_wide", {s1, std::int64_t{70000}}},
               {"text", {s1, std::string("Tr\u00e0 s\u1eefa \U0001f9cb")}},
               {"text_empty", {s1, std::string()}},
               {"id", {s1, worked_id}},
               {"date", {s1, ymd(2024, 5, 1)}},
               {"date_neg", {s1, ymd(-1, 12, 31)}},
               {"date_big", {s1, ymd(10000, 1, 1)}},
               {"date_zero", {s1, ymd(0, 1, 1)}},
               {"ts", {s1, Timestamp{1'700'000'000'000}}},
               {"ts_neg", {s1, Timestamp{-1}}},
               {"due_date", {s1, Due{ymd(2024, 5, 1)}}},
               {"due_berlin", {s1, timed(ymd(2024, 5, 1), 9h + 30min, "Europe/Berlin")}},
               {"due_ms", {s1, timed(ymd(2024, 5, 1), 9h + 30min + 250ms, "Europe/Berlin")}},
               {"due_us", {s1, timed(ymd(2024, 5, 1), 9h + 30min + 250001us, "Asia/Ho_Chi_Minh")}},
               {"due_ns", {s1, timed(ymd(2024, 12, 31), 23h + 59min + 59s + 999999999ns, "UTC")}},
               {"due_signed", {s1, timed(ymd(-1, 12, 31), 1ns, "America/New_York")}},
               {"offsets", {s1, Offsets{0, -60, -1440}}},
               {"offsets_empty", {s1, Offsets{}}},
               {"offsets_ends",
                {s1, Offsets{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}}},
           });
  Record names{worked_id, RecordKind::List, {}};
  // The names go in unsorted, while the writer puts them in byte order. "Z" is 5A and so comes
  // before "a", which is 61; "aa" comes before "b" although it is longer; and the accented letter
  // starts with C3, after all of ASCII.
  for (const char *name : {"b", "aa", "a", "\u00e9", "Z", "", "a\u00e9", "ab"}) names.set(name, Null{}, s1);
  records["names"] = names;
  // Gives a record without fields for each kind number, with an id that repeats the number in
  // every byte. Adding a kind therefore also calls for an "empty_" document of that name in the
  // data file, since the comparison test asserts that one exists.
  for (std::uint8_t k = 0; k < record_kind_count; ++k) {
    RecordId::Bytes same{};
    same.fill(k);
    records["empty_" + std::string(name(static_cast<RecordKind>(k)))] =
        Record{RecordId(same), static_cast<RecordKind>(k), {}};
  }
  return records;
}

// "<name> <hex>" lines written by codec_documents.py.
std::map<std::string, Bytes> oracle_documents() {
  std::ifstream in(testing::source_path("core/domain/testdata/codec_documents.txt"));
  // This does not stop the run: without the file the map comes back empty, and the callers notice
  // through their own check, the presence of "worked" or the count of forms.
  EXPECT_TRUE(in.good());
  std::map<std::string, Bytes> documents;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, hex;
    fields >> name >> hex;
    if (!name.empty()) documents[name] = from_hex(hex);
  }
  return documents;
}

TEST(Codec, WritesTheWorkedDocumentByteForByte) {
  // A2 opens the outer map of schema_v and record, and A3 the record's map of id, kind and fields.
  // In the fields "due" stands before "title", though the record is given its title first, because
  // names are written in byte order. Each stamp is 8A, an array of ten.
  const Bytes worked = from_hex(
      "A2 68 73 63 68 65 6D 61 5F 76 01 66 72 65 63 6F 72 64 A3 62 69 64 50 00 11 22 33 44 55 66 77 88 99 AA BB CC"
      "DD EE FF 64 6B 69 6E 64 64 54 61 73 6B 66 66 69 65 6C 64 73 A2 63 64 75 65 A2 63 68 6C 63 8A 01 18 8B 18 CF"
      "18 E5 18 68 00 00 00 00 01 65 76 61 6C 75 65 A1 63 44 75 65 A1 64 44 61 74 65 6A 32 30 32 34 2D 30 35 2D 30"
      "31 65 74 69 74 6C 65 A2 63 68 6C 63 8A 01 18 8B 18 CF 18 E5 18 68 00 00 00 00 01 65 76 61 6C 75 65 A1 64 54"
      "65 78 74 64 4D 69 6C 6B");
  ASSERT_EQ(worked.size(), 152u);
  const Record record = oracle_records().at("worked");

  auto encoded = encode_record(record);
  ASSERT_TRUE(encoded.has_value());
  EXPECT_EQ(to_hex(*encoded), to_hex(worked));
  EXPECT_EQ(decode_record(worked), record);
  EXPECT_EQ(decode_any(worked), AnyRecord(Known{record}));
}

// Walks the records built here and not the documents, so a record without a document fails, and
// the "~" forms are left to the next test. Each direction is compared with the file, so an error
// shared by encoder and decoder would still show.
TEST(Codec, WritesWhatAnIndependentEncoderWrites) {
  auto records = oracle_records();
  auto documents = oracle_documents();
  ASSERT_EQ(documents.count("worked"), 1u);
  for (const auto &[name, record] : records) {
    SCOPED_TRACE(name);
    ASSERT_EQ(documents.count(name), 1u);
    const Bytes &expected = documents.at(name);
    auto encoded = encode_record(record);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(to_hex(*encoded), to_hex(expected));
    EXPECT_EQ(decode_record(expected), record);
  }
}

TEST(Codec, ReadsIndefiniteLengthsReorderedKeysExtraKeysAndTagsAsTheWritersForm) {
  auto records = oracle_records();
  int forms = 0;
  for (const auto &[name, bytes] : oracle_documents()) {
    auto cut = name.find('~');
    if (cut == std::string::npos) continue;
    SCOPED_TRACE(name);
    ++forms;
    // The part before the tilde picks the record: a document called "worked~x" would have to
    // decode to "worked".
    const Record &record = records.at(name.substr(0, cut));
    EXPECT_EQ(decode_record(bytes), record);
    EXPECT_EQ(decode_any(bytes), AnyRecord(Known{record}));
  }
  // Without this count the test would pass with no data at all, because the loop would have
  // nothing to check. A form added to the file needs the number raised.
  EXPECT_EQ(forms, 4);
}

TEST(Codec, RoundTripsEveryValueVariant) {
  for (const auto &[name, record] : oracle_records()) {
    SCOPED_TRACE(name);
    auto encoded = encode_record(record);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(decode_record(*encoded), record);
    auto again = encode_record(decode_record(*encoded).value());
    EXPECT_EQ(again, encoded);
  }
}

// Each value sits last in its document, so the document ends with the value's bytes.
TEST(Codec, WritesEachValueVariantAsDocumented) {
  struct Case {
    FieldValue value;
    std::string_view hex;
  };
  // A variant is a map of one entry from its name to its payload, except Null, which is the bare
  // text. A negative number v is stored as -1 - v: -5 is 24, -60 is 38 3B because 3B is 59, and
  // -1440 is 39 05 9F because 059F is 1439. A Due nests a second variant inside the first, and the
  // last case shows a fraction written as 2E 32 35 30, which is .250.
  const Case cases[] = {
      {Null{}, "64 4E 75 6C 6C"},
      {true, "A1 64 42 6F 6F 6C F5"},
      {false, "A1 64 42 6F 6F 6C F4"},
      {std::int64_t{-5}, "A1 63 49 6E 74 24"},
      {std::string("Milk"), "A1 64 54 65 78 74 64 4D 69 6C 6B"},
      {worked_id, "A1 62 49 64 50 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"},
      {ymd(2024, 5, 1), "A1 64 44 61 74 65 6A 32 30 32 34 2D 30 35 2D 30 31"},
      {Timestamp{1'700'000'000'000}, "A1 69 54 69 6D 65 73 74 61 6D 70 1B 00 00 01 8B CF E5 68 00"},
      {Offsets{0, -60, -1440}, "A1 67 4F 66 66 73 65 74 73 83 00 38 3B 39 05 9F"},
      {Offsets{}, "A1 67 4F 66 66 73 65 74 73 80"},
      {Due{ymd(2024, 5, 1)}, "A1 63 44 75 65 A1 64 44 61 74 65 6A 32 30 32 34 2D 30 35 2D 30 31"},
      {timed(ymd(2024, 5, 1), 9h + 30min, "Europe/Berlin"),
       "A1 63 44 75 65 A1 68 44 61 74 65 54 69 6D 65 A2 65 6C 6F 63 61 6C 73"
       " 32 30 32 34 2D 30 35 2D 30 31 54 30 39 3A 33 30 3A 30 30"
       " 62 74 7A 6D 45 75 72 6F 70 65 2F 42 65 72 6C 69 6E"},
      {timed(ymd(2024, 5, 1), 9h + 30min + 250ms, "UTC"),
       "A1 63 44 75 65 A1 68 44 61 74 65 54 69 6D 65 A2 65 6C 6F 63 61 6C 77"
       " 32 30 32 34 2D 30 35 2D 30 31 54 30 39 3A 33 30 3A 30 30 2E 32 35 30 62 74 7A 63 55 54 43"},
  };
  for (const Case &c : cases) {
    auto encoded = encode_record(make(worked_id, RecordKind::Task, {{"v", {s1, c.value}}}));
    ASSERT_TRUE(encoded.has_value());
    std::string got = to_hex(*encoded);
    // Compares texts, so the hex in the table must look as to_hex writes it, upper-case pairs with
    // single spaces. That is why the continued literals begin with a space.
    EXPECT_TRUE(got.ends_with(c.hex)) << got << "\n  should end with " << c.hex;
    EXPECT_EQ(decode_record(*encoded).value().fields.at("v").value, c.value);
  }
}

TEST(Codec, WritesStampBytesInTheirShortestHeads) {
  // Stamp bytes 17 00 18 FF 00 00 | 00 17 | 00 18: values 23, 24 and 255 among them.
  Record record = make(worked_id, RecordKind::Task, {{"v", {Hlc{0x17'00'18'FF'00'00, 23, 24}, Null{}}}});
  auto encoded = encode_record(record);
  ASSERT_TRUE(encoded.has_value());
  // 8A opens the array of ten. 23 stays the single byte 17, while 24 and 255 take the prefix 18
  // and become 18 18 and 18 FF. The closing 65 is the head of the next key, "value", so the match
  // also shows that the stamp ends there.
  EXPECT_NE(to_hex(*encoded).find("63 68 6C 63 8A 17 00 18 18 18 FF 00 00 00 17 00 18 18 65"), std::string::npos);
  EXPECT_EQ(decode_record(*encoded), record);
}

TEST(Codec, WritesFieldNamesInByteOrderAndAnEmptyRecordAsAnEmptyMap) {
  // Ordering by length first would put "b" before "aa"; plain byte order does the reverse, as 61
  // is less than 62. The A2 after each name in the search is the head of its stamped map.
  auto encoded = encode_record(make(worked_id, RecordKind::Task, {{"b", {s1, Null{}}}, {"aa", {s1, Null{}}}}));
  ASSERT_TRUE(encoded.has_value());
  std::string hex = to_hex(*encoded);
  EXPECT_LT(hex.find("62 61 61 A2"), hex.find("61 62 A2"));  // "aa" before "b"

  auto empty = encode_record(Record{worked_id, RecordKind::List, {}});
  ASSERT_TRUE(empty.has_value());
  // The hex is the key "fields" and then A0, a map of no entries. The key has to be written even
  // then, because a record without it does not decode.
  EXPECT_TRUE(to_hex(*empty).ends_with("66 66 69 65 6C 64 73 A0"));
  EXPECT_EQ(decode_record(*empty), (Record{worked_id, RecordKind::List, {}}));
}

// ---- Reading malformed and odd documents -------------------------------------------------

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes h(std::string_view hex) { return from_hex(hex); }
Bytes head(std::uint8_t major, std::uint64_t value) {
  Bytes out;
  cbor::Writer(out).head(static_cast<cbor::Major>(major), value);
  return out;
}
// The length counts bytes, as CBOR requires, and the text is not checked, so a case can build a
// text that is not UTF-8 from "\xC3".
Bytes t(std::string_view text) { return cat({head(3, text.size()), Bytes(text.begin(), text.end())}); }
Bytes b(std::string_view bytes) { return cat({head(2, bytes.size()), Bytes(bytes.begin(), bytes.end())}); }
// Writes only the head. The caller must follow it with that many keys and values; with too few,
// the reader would take later bytes for the missing entries.
Bytes m(std::uint64_t entries) { return head(5, entries); }
// A byte string of n bytes 00 01 02 …
Bytes id_bytes(std::size_t n) {
  Bytes out = head(2, n);
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

const Bytes stamp = h("8A 01 18 8B 18 CF 18 E5 18 68 00 00 00 00 01");  // s1
Bytes stamped(const Bytes &value) { return cat({m(2), t("hlc"), stamp, t("value"), value}); }
Bytes variant(std::string_view name, const Bytes &payload) { return cat({m(1), t(name), payload}); }
Bytes title(const Bytes &value) { return cat({m(1), t("title"), stamped(value)}); }
// The default id matches first_16, so an accepted document compares equal to a record from
// task_with_title. Kind and fields come as encoded bytes, which lets a case pass a tagged kind, a
// kind in chunks or a number.
Bytes record(const Bytes &kind, const Bytes &fields, const Bytes &id = id_bytes(16)) {
  return cat({m(3), t("id"), id, t("kind"), kind, t("fields"), fields});
}
Bytes document(const Bytes &version, const Bytes &rec) { return cat({m(2), t("schema_v"), version, t("record"), rec}); }

const Bytes milk = variant("Text", t("Milk"));
// Calls title, which reads stamp, and takes milk as its value, so both constants must stay above
// this one.
const Bytes milk_record = record(t("Task"), title(milk));
Bytes task(const Bytes &value) { return document(h("01"), record(t("Task"), title(value))); }
Bytes of_kind(const Bytes &kind, const Bytes &fields = title(milk)) { return document(h("01"), record(kind, fields)); }
// Spells out the stamped map itself, because stamped() has the valid stamp built in.
Bytes with_stamp(const Bytes &hlc) {
  return of_kind(t("Task"), cat({m(1), t("title"), m(2), t("hlc"), hlc, t("value"), milk}));
}
Bytes short_by_one(Bytes bytes) {
  bytes.pop_back();
  return bytes;
}
// 81 is an array of one element, so two levels give 81 81 00. The parentheses matter:
// Bytes(levels, 0x81) repeats one byte, while braces would list elements.
Bytes nested_arrays(std::size_t levels) { return cat({Bytes(levels, 0x81), h("00")}); }

const RecordId first_16 = id_of("000102030405060708090a0b0c0d0e0f");
Record task_with_title(FieldValue value) {
  return make(first_16, RecordKind::Task, {{"title", {s1, std::move(value)}}});
}

const CodecError decode_error{CodecError::Code::Decode};

// The version cases fix an order of checks. A newer version is reported before the record is
// interpreted, so version 2 with the record 05 gives unsupported_schema(2), but broken CBOR after
// it or a repeated schema_v gives Decode instead. 65535 is still reported as newer, while 70000,
// which does not fit in sixteen bits, gives Decode, as do 0 and -1. Bytes after the document are
// ignored, while a document one byte short fails.
TEST(Codec, ReadsMalformedAndOddDocumentsAsDocumented) {
  // A Record: both readers give it. Unknown: decode_record fails with Decode, decode_any gives
  // it. A CodecError: both readers fail with it.
  using Expect = std::variant<Record, Unknown, CodecError>;
  const Record base = task_with_title(std::string("Milk"));
  // Sits at the limit for a map key: 4096 bytes pass and 4097 fail, even though the key is unknown
  // and its value does not matter.
  const std::string long_key(4096, 'k');
  struct Case {
    std::string_view what;
    // Repeats are treated by level: a second schema_v, record, id, kind or hlc is refused, whereas
    // a second field of the same name is accepted and the last one wins, "B" over "A". Chunks are
    // joined for ids, texts and field names, but refused for the key schema_v, variant names and
    // dates.
    Bytes input;
    // An Unknown holds only the id and the kind's text. Its document may lack fields or hold value
    // variants that are not known, but the id must have 16 bytes and the rest must be well-formed.
    // Kind names are case-sensitive, so "task" is unknown. Tags and chunks work in opposite ways:
    // a tag is accepted before "Task" and refused before "Notebook", while chunks are accepted for
    // "Notebook" and refused for "Task".
    Expect expect;
  };
  // The numeric cases sit on the bounds. 2^63 is one above the largest Int and fails, while 3B 7F
  // FF FF FF FF FF FF FF is -1 - (2^63 - 1), exactly -2^63, and is accepted. Offsets have the
  // bounds of 32 bits, so 1A 80 00 00 00, which is 2^31, fails. Under a key of the document 255
  // nested arrays pass and 256 do not. A fraction may have a single digit: .5 is read as 500ms.
  const Case cases[] = {
      // The document and its version.
      {"the writer's form", task(milk), base},
      {"schema_v 0", document(h("00"), milk_record), decode_error},
      {"schema_v 2", document(h("02"), milk_record), CodecError::unsupported_schema(2)},
      {"schema_v 2 with an unreadable record", document(h("02"), h("05")), CodecError::unsupported_schema(2)},
      {"schema_v 2 with an unknown kind", document(h("02"), record(t("Notebook"), title(milk))),
       CodecError::unsupported_schema(2)},
      {"schema_v 65535 in a wide head", document(h("19 FF FF"), milk_record), CodecError::unsupported_schema(65535)},
      {"schema_v 1 in a wide head", document(h("1B 00 00 00 00 00 00 00 01"), milk_record), base},
      {"schema_v 70000", document(h("1A 00 01 11 70"), milk_record), decode_error},
      {"schema_v -1", document(h("20"), milk_record), decode_error},
      {"schema_v as text", document(t("1"), milk_record), decode_error},
      {"schema_v missing", cat({m(1), t("record"), milk_record}), decode_error},
      {"schema_v twice", cat({m(3), t("schema_v"), h("01"), t("schema_v"), h("01"), t("record"), milk_record}),
       decode_error},
      {"schema_v twice, newer", cat({m(3), t("schema_v"), h("02"), t("schema_v"), h("02"), t("record"), milk_record}),
       decode_error},
      {"schema_v 2 with bad CBOR after it", document(h("02"), h("5A FF")), decode_error},
      {"record missing", cat({m(1), t("schema_v"), h("01")}), decode_error},
      {"record twice", cat({m(3), t("schema_v"), h("01"), t("record"), milk_record, t("record"), milk_record}),
       decode_error},
      {"keys in another order", cat({m(2), t("record"), milk_record, t("schema_v"), h("01")}), base},
      {"an extra key", cat({m(3), t("schema_v"), h("01"), t("note"), h("82 F6 A0"), t("record"), milk_record}), base},
      {"byte-string keys", cat({m(2), b("schema_v"), h("01"), b("record"), milk_record}), base},
      {"an integer key", cat({m(3), h("01"), h("01"), t("schema_v"), h("01"), t("record"), milk_record}), decode_error},
      {"a key in chunks", cat({m(2), h("7F 64 73 63 68 65 64 6D 61 5F 76 FF"), h("01"), t("record"), milk_record}),
       decode_error},
      {"an extra key of 4096 bytes",
       cat({m(3), t(long_key), h("F6"), t("schema_v"), h("01"), t("record"), milk_record}), base},
      {"an extra key of 4097 bytes",
       cat({m(3), t(long_key + "k"), h("F6"), t("schema_v"), h("01"), t("record"), milk_record}), decode_error},
      {"tags before items", cat({h("D9 D9 F7"), m(2), t("schema_v"), h("C1 C2 01"), t("record"), h("C3"), milk_record}),
       base},
      {"an indefinite-length document", cat({h("BF"), t("schema_v"), h("01"), t("record"), milk_record, h("FF")}),
       base},
      {"trailing bytes", cat({task(milk), h("FF 00 5A")}), base},
      {"empty input", {}, decode_error},
      {"an array", h("82 01 02"), decode_error},
      {"one byte short", short_by_one(task(milk)), decode_error},
      {"255 nested arrays under a key",
       cat({m(3), t("deep"), nested_arrays(255), t("schema_v"), h("01"), t("record"), milk_record}), base},
      {"256 nested arrays under a key",
       cat({m(3), t("deep"), nested_arrays(256), t("schema_v"), h("01"), t("record"), milk_record}), decode_error},

      // The record: id, kind and fields.
      {"id of 15 bytes", document(h("01"), record(t("Task"), title(milk), id_bytes(15))), decode_error},
      {"id of 17 bytes", document(h("01"), record(t("Task"), title(milk), id_bytes(17))), decode_error},
      {"id as text", document(h("01"), record(t("Task"), title(milk), t("00010203-0405-0607-0809-0a0b0c0d0e0f"))),
       decode_error},
      {"id in chunks",
       document(h("01"), record(t("Task"), title(milk),
                                h("5F 48 00 01 02 03 04 05 06 07 48 08 09 0A"
                                  " 0B 0C 0D 0E 0F FF"))),
       base},
      {"id missing", document(h("01"), cat({m(2), t("kind"), t("Task"), t("fields"), title(milk)})), decode_error},
      {"id twice",
       document(h("01"), cat({m(4), t("id"), id_bytes(16), t("id"), id_bytes(16), t("kind"), t("Task"), t("fields"),
                              title(milk)})),
       decode_error},
      {"kind missing", document(h("01"), cat({m(2), t("id"), id_bytes(16), t("fields"), title(milk)})), decode_error},
      {"kind twice",
       document(h("01"), cat({m(4), t("id"), id_bytes(16), t("kind"), t("Task"), t("kind"), t("Task"), t("fields"),
                              title(milk)})),
       decode_error},
      {"fields missing", document(h("01"), cat({m(2), t("id"), id_bytes(16), t("kind"), t("Task")})), decode_error},
      {"an extra key in the record",
       document(h("01"),
                cat({m(4), t("fields"), title(milk), t("rev"), h("07"), t("kind"), t("Task"), t("id"), id_bytes(16)})),
       base},
      {"an unknown kind", of_kind(t("Notebook")), Unknown{first_16, "Notebook"}},
      {"an unknown kind with unknown value variants", of_kind(t("Notebook"), title(variant("Float", h("F9 3E 00")))),
       Unknown{first_16, "Notebook"}},
      {"an unknown kind without fields",
       document(h("01"), cat({m(2), t("kind"), t("Notebook"), t("id"), id_bytes(16)})), Unknown{first_16, "Notebook"}},
      {"an unknown kind in chunks", of_kind(h("7F 64 4E 6F 74 65 64 62 6F 6F 6B FF")), Unknown{first_16, "Notebook"}},
      {"a kind in lowercase", of_kind(t("task")), Unknown{first_16, "task"}},
      {"an empty kind", of_kind(t("")), Unknown{first_16, ""}},
      {"an unknown kind with an id of 15 bytes", document(h("01"), record(t("Notebook"), title(milk), id_bytes(15))),
       decode_error},
      {"an unknown kind with broken fields", of_kind(t("Notebook"), h("A1 61 78 5F 41 00")), decode_error},
      {"an unknown kind behind a tag", of_kind(cat({h("C1"), t("Notebook")})), decode_error},
      {"an unknown kind, schema_v 0", document(h("00"), record(t("Notebook"), title(milk))), decode_error},
      {"a known kind behind a tag", of_kind(cat({h("C1"), t("Task")})), base},
      {"a known kind in chunks", of_kind(h("7F 62 54 61 62 73 6B FF")), decode_error},
      {"kind as the integer 1", of_kind(h("01")), decode_error},

      // Fields and stamps.
      {"an indefinite-length field map", of_kind(t("Task"), cat({h("BF"), t("title"), stamped(milk), h("FF")})), base},
      {"a field name in chunks", of_kind(t("Task"), cat({m(1), h("7F 63 74 69 74 62 6C 65 FF"), stamped(milk)})), base},
      {"a field name as bytes", of_kind(t("Task"), cat({m(1), b("title"), stamped(milk)})), decode_error},
      {"a field name that is not UTF-8", of_kind(t("Task"), cat({m(1), t("\xC3"), stamped(milk)})), decode_error},
      {"a field name twice",
       of_kind(t("Task"),
               cat({m(2), t("title"), stamped(variant("Text", t("A"))), t("title"), stamped(variant("Text", t("B")))})),
       task_with_title(std::string("B"))},
      {"field names out of byte order",
       of_kind(t("Task"), cat({m(3), t("title"), stamped(milk), t("b"), stamped(milk), t("a"), stamped(milk)})),
       make(
           first_16, RecordKind::Task,
           {{"a", {s1, std::string("Milk")}}, {"b", {s1, std::string("Milk")}}, {"title", {s1, std::string("Milk")}}})},
      {"hlc missing", of_kind(t("Task"), cat({m(1), t("title"), m(1), t("value"), milk})), decode_error},
      {"value missing", of_kind(t("Task"), cat({m(1), t("title"), m(1), t("hlc"), stamp})), decode_error},
      {"hlc twice",
       of_kind(t("Task"), cat({m(1), t("title"), m(3), t("hlc"), stamp, t("hlc"), stamp, t("value"), milk})),
       decode_error},
      {"stamped keys reversed, with an extra one",
       of_kind(t("Task"), cat({m(1), t("title"), m(3), t("value"), milk, t("x"), h("F6"), t("hlc"), stamp})), base},
      {"a stamp of 9 bytes", with_stamp(h("89 01 18 8B 18 CF 18 E5 18 68 00 00 00 00")), decode_error},
      {"a stamp of 11 bytes", with_stamp(h("8B 01 18 8B 18 CF 18 E5 18 68 00 00 00 00 01 00")), decode_error},
      {"a stamp byte of 256", with_stamp(h("8A 19 01 00 18 8B 18 CF 18 E5 18 68 00 00 00 00 01")), decode_error},
      {"a stamp in chunks of wide heads",
       with_stamp(h("9F 19 00 01 18 8B 18 CF 18 E5 18 68 00 00 00 00 1A 00 00 00 01 FF")), base},
      {"a stamp as a byte string", with_stamp(h("4A 01 8B CF E5 68 00 00 00 00 01")), decode_error},

      // Values.
      {"Null", task(t("Null")), task_with_title(Null{})},
      {"Null as a map", task(variant("Null", h("F6"))), decode_error},
      {"Bool without its payload", task(t("Bool")), decode_error},
      {"an unknown value variant", task(variant("Float", h("F9 3E 00"))), decode_error},
      {"a variant map of indefinite length", task(cat({h("BF"), t("Text"), t("Milk"), h("FF")})), decode_error},
      {"a variant map of two entries", task(cat({m(2), t("Text"), t("Milk"), t("Int"), h("01")})), decode_error},
      {"a variant name in chunks", task(cat({m(1), h("7F 62 54 65 62 78 74 FF"), t("Milk")})), decode_error},
      {"a variant behind a tag", task(cat({h("C1"), milk})), base},
      {"Bool 1", task(variant("Bool", h("01"))), decode_error},
      {"Bool null", task(variant("Bool", h("F6"))), decode_error},
      {"Int 2^63", task(variant("Int", h("1B 80 00 00 00 00 00 00 00"))), decode_error},
      {"Int -2^63", task(variant("Int", h("3B 7F FF FF FF FF FF FF FF"))),
       task_with_title(std::numeric_limits<std::int64_t>::min())},
      {"Int in a wide head", task(variant("Int", h("1B 00 00 00 00 00 00 00 05"))), task_with_title(std::int64_t{5})},
      {"Int as a float", task(variant("Int", h("F9 3C 00"))), decode_error},
      {"Text in chunks", task(variant("Text", h("7F 62 4D 69 62 6C 6B FF"))), base},
      {"Text that is not UTF-8", task(variant("Text", h("62 C3 28"))), decode_error},
      {"Text as bytes", task(variant("Text", b("Milk"))), decode_error},
      {"Id of 15 bytes", task(variant("Id", id_bytes(15))), decode_error},
      {"Date 2024-02-30", task(variant("Date", t("2024-02-30"))), decode_error},
      {"Date 2024-5-1", task(variant("Date", t("2024-5-1"))), decode_error},
      {"Date in chunks", task(variant("Date", h("7F 65 32 30 32 34 2D 65 30 35 2D 30 31 FF"))), decode_error},
      {"Timestamp as text", task(variant("Timestamp", t("1700000000000"))), decode_error},
      {"Due of an unknown variant", task(variant("Due", variant("Week", t("2024-W18")))), decode_error},
      {"DateTime without tz",
       task(variant("Due", variant("DateTime", cat({m(1), t("local"), t("2024-05-01T09:30:00")})))), decode_error},
      {"DateTime with an extra key and a short fraction",
       task(variant("Due", variant("DateTime", cat({m(3), t("tz"), t("UTC"), t("x"), h("00"), t("local"),
                                                    t("2024-05-01T09:30:00.5")})))),
       task_with_title(timed(ymd(2024, 5, 1), 9h + 30min + 500ms, "UTC"))},
      {"DateTime with a space for T",
       task(variant("Due", variant("DateTime", cat({m(2), t("local"), t("2024-05-01 09:30:00"), t("tz"), t("UTC")})))),
       decode_error},
      {"DateTime as an array",
       task(variant("Due", variant("DateTime", cat({h("82"), t("2024-05-01T09:30:00"), t("UTC")})))), decode_error},
      {"Offsets of indefinite length with -2^31", task(variant("Offsets", h("9F 3A 7F FF FF FF 1A 7F FF FF FF FF"))),
       task_with_title(Offsets{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()})},
      {"Offsets with 2^31", task(variant("Offsets", h("81 1A 80 00 00 00"))), decode_error},
      {"Offsets with a text", task(variant("Offsets", cat({h("81"), t("0")}))), decode_error},
      // Declared sizes far beyond the input fail before anything is reserved for them.
      {"Offsets declaring 2^32 elements", task(variant("Offsets", h("9B 00 00 00 01 00 00 00 00 00"))), decode_error},
      {"Text declaring 2^40 bytes", task(variant("Text", h("7B 00 00 01 00 00 00 00 00 4D"))), decode_error},
      {"fields declaring 2^62 entries", of_kind(t("Task"), h("BB 40 00 00 00 00 00 00 00 61 61")), decode_error},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto strict = decode_record(c.input);
    auto any = decode_any(c.input);
    if (const Record *r = std::get_if<Record>(&c.expect)) {
      EXPECT_EQ(strict, *r);
      EXPECT_EQ(any, AnyRecord(Known{*r}));
    } else if (const Unknown *u = std::get_if<Unknown>(&c.expect)) {
      // decode_record gives an unknown kind the same plain error as malformed input, so only
      // decode_any tells the two apart.
      EXPECT_EQ(strict, std::unexpected(decode_error));
      EXPECT_EQ(any, AnyRecord(*u));
    } else {
      const CodecError &e = std::get<CodecError>(c.expect);
      EXPECT_EQ(strict, std::unexpected(e));
      EXPECT_EQ(any, std::unexpected(e));
    }
  }
}

// Each case has one bad part in an otherwise valid record, so a failure points at that part.
// Encoding must give the Encode error and no bytes.
TEST(Codec, RefusesToWriteValuesThatNoReaderWouldTakeBack) {
  const Record base = task_with_title(std::string("Milk"));
  struct Case {
    std::string_view what;
    Record record;
  };
  auto with = [&](std::string name, FieldValue value) {
    Record r = base;
    r.set(name, std::move(value), s1);
    return r;
  };
  Record bad_kind = base;
  // Kinds are numbered from 0, so the count itself is the first number without a kind.
  bad_kind.kind = static_cast<RecordKind>(record_kind_count);
  // 2023 is not a leap year, so its February has 28 days. A time of day must be at least 0 and
  // less than 24 hours; 24h is one nanosecond past the last valid time. C3 opens a two-byte UTF-8
  // sequence that 28 cannot continue, and FF never occurs in UTF-8. The zone and the field name
  // are checked like the text value.
  const Case cases[] = {
      {"a kind number of 8", bad_kind},
      {"Date 2023-02-29", with("d", ymd(2023, 2, 29))},
      {"Due 2023-02-29", with("due", Due{ymd(2023, 2, 29)})},
      {"a time of day of 24 hours", with("due", timed(ymd(2024, 5, 1), 24h, "UTC"))},
      {"a negative time of day", with("due", timed(ymd(2024, 5, 1), -1ns, "UTC"))},
      {"a text that is not UTF-8", with("title", std::string("\xC3\x28"))},
      {"a zone that is not UTF-8", with("due", timed(ymd(2024, 5, 1), 9h, "\xFF"))},
      {"a field name that is not UTF-8", with("\xC3", Null{})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(encode_record(c.record), std::unexpected(CodecError{CodecError::Code::Encode}));
  }
}

// Compares whole messages, so a change of wording has to be made here too.
TEST(Codec, ErrorTextsAreExact) {
  EXPECT_EQ(message(CodecError{CodecError::Code::Encode}), "record could not be encoded");
  EXPECT_EQ(message(CodecError{CodecError::Code::Decode}), "record is not valid CBOR for its schema");
  EXPECT_EQ(message(CodecError::unsupported_schema(2)), "record uses schema version 2, newer than supported");
  EXPECT_EQ(message(CodecError::unsupported_schema(65535)), "record uses schema version 65535, newer than supported");
}

}  // namespace
}  // namespace gornbrim::codec
