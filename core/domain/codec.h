// The record document: the one byte form in which a record is stored, synced and backed up.
// A CBOR map {"schema_v": 1, "record": {"id", "kind", "fields"}} written with exact, repeatable
// bytes (shortest heads, definite lengths, field names in byte order). The readers accept
// anything well-formed that means the same and refuse everything else whole.
// Pure functions: no state, no I/O, safe on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim::codec {

inline constexpr std::uint16_t schema_version = 1;

struct CodecError {
  enum class Code { Encode, Decode, UnsupportedSchema };

  Code code;
  std::uint16_t version = 0;  // UnsupportedSchema: the version found

  static CodecError unsupported_schema(std::uint16_t version) { return {Code::UnsupportedSchema, version}; }

  bool operator==(const CodecError &) const = default;
};

// "record could not be encoded" / "record is not valid CBOR for its schema" /
// "record uses schema version 2, newer than supported".
std::string message(const CodecError &e);

// A record of a kind this build knows.
struct Known {
  Record record;
  bool operator==(const Known &) const = default;
};

// A record of a kind this build does not know: its id and kind name as found; its fields are
// never read.
struct Unknown {
  RecordId id;
  std::string kind;
  bool operator==(const Unknown &) const = default;
};

using AnyRecord = std::variant<Known, Unknown>;

// The record's document. Fails (Encode) when memory runs out, or for a value outside the
// record model that no reader would take back: a kind number above 7, an invalid date or
// time of day, or text that is not UTF-8.
std::expected<std::vector<std::uint8_t>, CodecError> encode_record(const Record &record);

// A schema-1 document of a known kind; Decode for any fault, UnsupportedSchema for a newer
// version whatever its record holds. The result owns everything; `bytes` is not kept.
std::expected<Record, CodecError> decode_record(std::span<const std::uint8_t> bytes);

// As decode_record, but a schema-1 document whose kind is a name this build does not know
// gives Unknown instead of an error.
std::expected<AnyRecord, CodecError> decode_any(std::span<const std::uint8_t> bytes);

// Takes the fields of a document read by `read_written`, in the document's order.
class FieldSink {
 public:
  virtual ~FieldSink() = default;
  virtual void field(std::string_view name, FieldValue &&value) = 0;
};

// A record document in exactly the form encode_record writes (definite lengths, no tags, keys in
// its order, field names strictly ascending), read without building the record: the id, then
// every field's name and value to `sink` (stamps are checked, not kept). False, with `sink`
// possibly fed, for any other form, another kind, or anything decode_record refuses; where it
// answers true, decode_record gives a record of this id and kind holding exactly these fields.
// The fast path of the store's bulk reads; decode_record stays the one reader of any document.
bool read_written(std::span<const std::uint8_t> bytes, RecordKind kind, RecordId &id, FieldSink &sink);

}  // namespace gornbrim::codec
