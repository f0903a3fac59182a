/*
 * Implements the reading and writing of wire values and the ownership of the memory behind them.
 * Decoders pull bytes through ArgReader, whose take() does the bounds check and whose first
 * failure is later worded by message(). Encoders append to a ReplyWriter, which finally gives its
 * block away as a message or a sync reply. ReplyWriter and SecretBuffer each own one block from
 * block_new, and a move empties the source so that the block has one owner.
 */
#include "core/bridge/wire.h"

#include <fmt/format.h>

#include <new>

#include "core/bridge/memory.h"
#include "core/common/utf8.h"

namespace gornbrim::bridge {

std::string message(const WireError &e) {
  using K = WireError::Kind;
  switch (e.kind) {
    case K::EndOfData:
      return "failed to fill whole buffer";
    case K::InvalidUtf8:
      // A length of 0 marks a sequence cut off by the end of the text: a = 3, b = 0 reads
      // "incomplete utf-8 byte sequence from index 3".
      if (e.b == 0) return fmt::format("incomplete utf-8 byte sequence from index {}", e.a);
      return fmt::format("invalid utf-8 sequence of {} bytes from index {}", e.b, e.a);
    case K::CapacityOverflow:
      return "capacity overflow";
    case K::InvalidVariant:
      return fmt::format("internal error: entered unreachable code: Invalid variant for {}: {}", e.type, e.a);
    case K::UsedLength:
      return fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", e.a, e.b);
    case K::PortEmpty:
      return "cannot parse integer from empty string";
    case K::PortInvalidDigit:
      return "invalid digit found in string";
    case K::PortTooLarge:
      return "number too large to fit in target type";
    case K::PortTooSmall:
      return "number too small to fit in target type";
  }
  // Reached only by a kind outside the enumeration.
  return "malformed arguments";
}

std::size_t ArgReader::count() {
  std::int32_t n = fixed<std::int32_t>();
  if (failed()) return 0;
  // Checked before the cast, which would turn -1 into an enormous size.
  if (n < 0) {
    fail({WireError::Kind::CapacityOverflow});
    return 0;
  }
  return static_cast<std::size_t>(n);
}

std::span<const std::uint8_t> ArgReader::take(std::size_t n) {
  if (failed()) return {};
  // Compared with what is left rather than by adding n to the position, which could overflow for a
  // huge n. Taking 0 bytes at the very end succeeds.
  if (n > remaining()) {
    _pos = _buffer.size();
    fail({WireError::Kind::EndOfData});
    return {};
  }
  auto bytes = _buffer.subspan(_pos, n);
  _pos += n;
  return bytes;
}

void ArgReader::finish() {
  // Reading too little and reading too much both fail. With 6 bytes used, stopping at 5 is an
  // error, and so is reaching 8 in a larger buffer. An earlier failure is kept as the real cause.
  if (!failed() && _pos != _used) {
    fail({WireError::Kind::UsedLength, static_cast<std::int64_t>(_used), static_cast<std::int64_t>(_pos)});
  }
}

// --- ReplyWriter ---

ReplyWriter::ReplyWriter(ReplyWriter &&other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _size(std::exchange(other._size, 0)),
      _capacity(std::exchange(other._capacity, 0)) {}

ReplyWriter &ReplyWriter::operator=(ReplyWriter &&other) noexcept {
  // Without this test, assigning a writer to itself would free the very bytes it is meant to keep.
  if (this != &other) {
    block_free(_data, _capacity);
    _data = std::exchange(other._data, nullptr);
    _size = std::exchange(other._size, 0);
    _capacity = std::exchange(other._capacity, 0);
  }
  return *this;
}

// The block is freed by its capacity, the size it was allocated with, and not by the bytes in use.
ReplyWriter::~ReplyWriter() { block_free(_data, _capacity); }

// Moves the bytes into a block of exactly this capacity, which may be smaller than the present one
// but must not be below _size, or the copy would run past its end.
void ReplyWriter::reserve(std::size_t capacity) {
  std::uint8_t *grown = block_new(capacity);
  if (_size > 0) std::memcpy(grown, _data, _size);
  block_free(_data, _capacity);
  _data = grown;
  _capacity = capacity;
}

void ReplyWriter::put(std::span<const std::uint8_t> bytes) {
  // An empty span may hold a null pointer, and memcpy must not be given one even for 0 bytes.
  if (bytes.empty()) return;
  // Doubling keeps repeated small puts cheap. The first byte allocates 64, the 65th makes it 128,
  // and 300 bytes added to a full 64 give 364. The bytes must not lie in this writer's own block,
  // because growing frees it before they are copied.
  if (_size + bytes.size() > _capacity) reserve(std::max({_capacity * 2, _size + bytes.size(), std::size_t{64}}));
  std::memcpy(_data + _size, bytes.data(), bytes.size());
  _size += bytes.size();
}

namespace {

// What release_message needs to free a message. The message itself holds just the size in use,
// while freeing needs the capacity.
struct MessageBlock {
  std::uint8_t *data;
  std::size_t capacity;
};

void release_message(void *peer) {
  auto *block = static_cast<MessageBlock *>(peer);
  block_free(block->data, block->capacity);
  delete block;
}

}  // namespace

GbMessage ReplyWriter::into_message() && {
  // Allocated while the writer still owns its data, so if new throws, the destructor frees the
  // bytes as usual. An empty reply gets a record too, so it must be released like the others.
  auto *block = new MessageBlock{_data, _capacity};
  GbMessage message{static_cast<std::int64_t>(_size), _data != nullptr ? _data : placeholder(), block,
                    &release_message};
  // From here the message owns the block; clearing the fields keeps the destructor from freeing it
  // a second time.
  _data = nullptr;
  _size = _capacity = 0;
  return message;
}

GbSyncReply ReplyWriter::into_sync_reply() && {
  if (_size == 0) return {placeholder(), 0};
  // The receiver frees by length alone, so the block must be exactly that long: 9 bytes in a block
  // of 64 are first moved to a block of 9. This has to happen before the pointer is read.
  if (_capacity != _size) reserve(_size);
  GbSyncReply reply{_data, static_cast<std::int32_t>(_size)};
  _data = nullptr;
  _size = _capacity = 0;
  return reply;
}

// --- secrets ---

SecretBuffer::SecretBuffer(std::span<const std::uint8_t> bytes) : _size(bytes.size()) {
  // The source is copied, so the caller's bytes may go away afterwards, but they remain the
  // caller's to wipe.
  _data = block_new(_size);
  if (_size > 0) std::memcpy(_data, bytes.data(), _size);
}

SecretBuffer::SecretBuffer(SecretBuffer &&other) noexcept
    : _data(std::exchange(other._data, nullptr)), _size(std::exchange(other._size, 0)) {}

SecretBuffer &SecretBuffer::operator=(SecretBuffer &&other) noexcept {
  if (this != &other) {
    // The old secret is released before the new one is taken over, and no secret bytes are copied.
    block_free(_data, _size);
    _data = std::exchange(other._data, nullptr);
    _size = std::exchange(other._size, 0);
  }
  return *this;
}

SecretBuffer::~SecretBuffer() { block_free(_data, _size); }

bool SecretBuffer::operator==(const SecretBuffer &other) const { return std::ranges::equal(bytes(), other.bytes()); }

// --- texts and byte strings ---

namespace {

// The bytes of a text or byte string, checked as UTF-8 when `text`; empty after a failure.
std::span<const std::uint8_t> counted(ArgReader &r, bool text) {
  std::size_t n = r.count();
  // Needs no check after count(): once the reader has failed, n is 0 and take() returns nothing.
  // The span points into the call buffer, so callers copy it before that buffer goes away.
  auto bytes = r.take(n);
  if (r.failed()) return {};
  if (text) {
    if (auto fault = utf8::first_fault({reinterpret_cast<const char *>(bytes.data()), bytes.size()})) {
      // The index counts from the start of this text, not from the start of the call buffer.
      r.fail({WireError::Kind::InvalidUtf8, static_cast<std::int64_t>(fault->valid_up_to),
              static_cast<std::int64_t>(fault->length)});
      return {};
    }
  }
  return bytes;
}

void put_counted(ReplyWriter &w, std::span<const std::uint8_t> bytes) {
  w.count(bytes.size());
  w.put(bytes);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

}  // namespace

std::string WireDecode<std::string>::decode(ArgReader &r) {
  auto bytes = counted(r, true);
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}
// UTF-8 is checked when decoding; here the text is written as it stands.
void WireEncode<std::string>::encode(ReplyWriter &w, const std::string &v) { put_counted(w, as_bytes(v)); }

Bytes WireDecode<Bytes>::decode(ArgReader &r) {
  auto bytes = counted(r, false);
  return {bytes.begin(), bytes.end()};
}
void WireEncode<Bytes>::encode(ReplyWriter &w, const Bytes &v) { put_counted(w, v); }

SecretText WireDecode<SecretText>::decode(ArgReader &r) {
  auto bytes = counted(r, true);
  // Built straight from the call buffer, so the secret never passes through an ordinary
  // std::string that would not be wiped.
  return SecretText({reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}
void WireEncode<SecretText>::encode(ReplyWriter &w, const SecretText &v) { put_counted(w, v.bytes()); }

// After a failure this is an empty secret, which decode_arguments discards along with the other
// arguments.
SecretBytes WireDecode<SecretBytes>::decode(ArgReader &r) { return SecretBytes(counted(r, false)); }
void WireEncode<SecretBytes>::encode(ReplyWriter &w, const SecretBytes &v) { put_counted(w, v.bytes()); }

}  // namespace gornbrim::bridge
