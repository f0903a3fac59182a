// CBOR items (RFC 8949) read and written one at a time, without building a tree.
// The writer always uses the shortest head and definite lengths. The reader checks
// well-formedness as it goes, skips tags where asked, bounds nesting, and refuses any length
// or count that the remaining input cannot hold before a caller could reserve for it.
// Plain values; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gornbrim::cbor {

enum class Major : std::uint8_t { Unsigned, Negative, Bytes, Text, Array, Map, Tag, Simple };

inline constexpr std::uint8_t simple_false = 20;
inline constexpr std::uint8_t simple_true = 21;

// Appends items to a byte buffer.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t> &out) : _out(out) {}

  void head(Major major, std::uint64_t value);
  void uint(std::uint64_t value) { head(Major::Unsigned, value); }
  void int64(std::int64_t value);
  void text(std::string_view value);
  void bytes(std::span<const std::uint8_t> value);
  void array(std::uint64_t count) { head(Major::Array, count); }
  void map(std::uint64_t entries) { head(Major::Map, entries); }
  void boolean(bool value) { _out.push_back(static_cast<std::uint8_t>(0xE0 | (value ? simple_true : simple_false))); }

 private:
  std::vector<std::uint8_t> &_out;
};

enum class Fault {
  Truncated,   // the input ends inside an item, or a length or count exceeds what remains
  Malformed,   // a reserved head, a misplaced break, a bad chunk of an indefinite string
  TooDeep,     // more than max_depth arrays and maps open at once
  Unexpected,  // well-formed, but not the type or value range the caller asked for
};
std::string_view message(Fault f);

inline constexpr unsigned max_depth = 256;

struct Head {
  Major major;
  std::uint64_t value;  // integer, length, count, tag number or simple value; 0 when indefinite
  bool indefinite;
};

template <typename T>
using Result = std::expected<T, Fault>;

// Reads items from one contiguous input. The input must outlive the reader and every view it
// hands out.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> input) : _input(input) {}

  std::size_t remaining() const { return _input.size() - _pos; }

  // The head of the next data item, after any tags. A break is Malformed here.
  Result<Head> head();
  // The same without skipping tags: a tag comes back as a head of its own.
  Result<Head> head_with_tags();

  // Typed items (tags skipped): an integer that fits the result, or a simple false/true.
  Result<std::uint64_t> unsigned_integer();
  Result<std::int64_t> integer();
  Result<bool> boolean();

  // The bytes of a definite string whose head was just read.
  std::string_view payload(const Head &string);
  // The whole content of a string whose head was just read, definite or in chunks, appended.
  Result<void> append_string(const Head &string, std::string &out);

  // Opens the array or map whose head was just read (refused beyond max_depth) and calls
  // `read()`, returning Result<void>, once per item or entry, which it must consume; stops at
  // the first fault.
  template <typename Read>
  Result<void> each(const Head &container, Read &&read);

  // Skips one whole data item, or the rest of one whose head was just read.
  Result<void> skip();
  Result<void> skip(const Head &head);

 private:
  // An open array or map: `left` items or entries when definite.
  struct Container {
    bool indefinite;
    std::uint64_t left;
  };

  Result<Head> raw_head();
  Result<Container> open(const Head &container);
  // Whether another item or entry follows; consumes the closing break and closes the container
  // once it returns false.
  Result<bool> next(Container &container);
  Result<void> string_content(const Head &string, std::string *out);  // out null: skip

  std::span<const std::uint8_t> _input;
  std::size_t _pos = 0;
  unsigned _depth = 0;
};

template <typename Read>
Result<void> Reader::each(const Head &container, Read &&read) {
  auto c = open(container);
  if (!c) return std::unexpected(c.error());
  for (;;) {
    auto more = next(*c);
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    if (auto ok = read(); !ok) return ok;
  }
}

}  // namespace gornbrim::cbor
