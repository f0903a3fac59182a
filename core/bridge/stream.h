// StreamSink: the handle through which a stream function delivers its items. It names the port
// the interface layer opened for the stream; every copy shares one closer, and when the last
// copy is released the closer posts the close reply (2) to the port, so a stream that was ever
// opened ends with exactly one close reply, after its last item. On the wire a sink is a text
// holding the port number in decimal; it is only ever decoded, never sent back.
//
// Copies may live on different threads: the copy count is atomic, and add() may be called from
// any thread (items added from one thread arrive in that order).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/bridge/reply.h"
#include "core/bridge/wire.h"

namespace gornbrim::bridge {

// An optional "+" or "-", then one or more decimal digits, within the i64 range.
std::expected<std::int64_t, WireError> parse_port(std::string_view text);

// The untyped part of a sink: the port and the shared closer.
class StreamPort {
 public:
  StreamPort() = default;
  // Opens the stream: one live copy.
  explicit StreamPort(std::int64_t port);

  bool is_open() const { return _closer != nullptr; }
  std::int64_t port() const;
  // Posts one item reply; false when the stream is closed on this side, no post function is
  // set or the port refused it. Logs nothing.
  bool post_item(ReplyWriter item) const;

 private:
  struct Closer;
  std::shared_ptr<Closer> _closer;
};

template <class Item>
class StreamSink {
 public:
  StreamSink() = default;
  explicit StreamSink(std::int64_t port) : _port(port) {}

  // Posts 0 and the item to the stream's port; answers whether the port took it.
  bool add(const Item &item) const {
    ReplyWriter w;
    w.put_byte(static_cast<std::uint8_t>(Action::value));
    wire_encode(w, item);
    return _port.post_item(std::move(w));
  }

  std::int64_t port() const { return _port.port(); }
  bool is_open() const { return _port.is_open(); }
  // Gives up this copy now; the stream closes when no copy is left.
  void release() { _port = StreamPort(); }

 private:
  StreamPort _port;
};

template <class Item>
struct WireDecode<StreamSink<Item>> {
  static StreamSink<Item> decode(ArgReader &r) {
    std::string text = wire_decode<std::string>(r);
    if (r.failed()) return {};
    auto port = parse_port(text);
    if (!port) {
      r.fail(port.error());
      return {};
    }
    return StreamSink<Item>(*port);
  }
};
template <class Item>
struct WireMin<StreamSink<Item>> {
  static constexpr std::size_t value = 4;
};

}  // namespace gornbrim::bridge
