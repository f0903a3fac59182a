// A test client of the core library that stands in for the interface layer. It loads the built
// library with dlopen, checks its content hash, attaches as an interface runtime (post function,
// port table, shutdown callback), encodes arguments from the generated records, dispatches, and
// waits on ports of its own for the replies:
//
//   CoreLibrary &core = CoreLibrary::shipped();
//   EXPECT_EQ(core.call<fn::ping>().value(), "pong");
//   Reply<TaskDto> task = core.call<fn::get_task>({.task_id = "…"});
//   EXPECT_EQ(task.error().code, ErrorCode::notFound) << task.describe();
//   Stream<ChangeDto> changes = core.open_stream<fn::watch_changes>();
//   Reply<ChangeDto> item = changes.next();
//
// Each library is loaded once per process on first use and never unloaded (its worker threads
// live until the process ends). The harness does not call init_app: the core's log stays on
// standard output and panic replies carry no backtrace unless a test calls it.
//
// A reply that does not come within reply_wait, or does not decode, throws, which fails the test.
// Thread-safe: the core posts from its own threads; ports may be read from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge/entry.h"
#include "bridge/testing_entry.h"
#include "bridge_core/dto.h"
#include "bridge_core/functions.h"
#include "core/bridge/error.h"
#include "core/bridge/reply.h"
#include "core/bridge/stream.h"
#include "core/bridge/wire.h"

namespace gornbrim::testing {

using bridge::Action;
using bridge::Bytes;
using bridge::FfiError;
using bridge::Function;
using bridge::Mode;

// How long a reply may take before the waiting test fails; replies come in microseconds, so
// this only bounds a test that would otherwise hang.
inline constexpr std::chrono::milliseconds reply_wait{10'000};

// A reply that is not what the wire allows, or one that never came.
class HarnessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One reply, decoded: a value (action 0, also a stream item), an FfiError (1), the end of a
// stream (2) or a panic text (3). The accessors of the other cases throw, with describe().
template <class T>
class Reply {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  Action action() const { return _action; }
  bool ok() const { return _action == Action::value; }
  bool closed() const { return _action == Action::closed; }
  const Value &value() const {
    if (!ok()) throw HarnessError("expected a value, got " + describe());
    return *_value;
  }
  const FfiError &error() const {
    if (_action != Action::error) throw HarnessError("expected an error, got " + describe());
    return _error;
  }
  const std::string &panic() const {
    if (_action != Action::panic) throw HarnessError("expected a panic, got " + describe());
    return _panic;
  }
  // The reply as it came, action byte first.
  const Bytes &bytes() const { return _bytes; }
  // "a value", "error internal: …", "the end of the stream", "panic: …".
  std::string describe() const;

 private:
  template <class U>
  friend Reply<U> decode_reply(std::span<const std::uint8_t> bytes, bool fallible);

  Action _action = Action::value;
  std::optional<Value> _value;
  FfiError _error{};
  std::string _panic;
  Bytes _bytes;
};

// Decodes a reply to a function returning T (a stream item of type T); fallible says whether
// the function has an error to give. Throws HarnessError for anything the wire does not allow.
template <class T>
Reply<T> decode_reply(std::span<const std::uint8_t> bytes, bool fallible = true);

// A function's arguments in wire form. A stream function's only argument is its port; use
// CoreLibrary::open_stream or stream_args.
template <std::int32_t Id>
Bytes encode_args(typename Function<Id>::Args args);
// The argument of a stream function: the port's number as decimal text.
Bytes stream_args(std::int64_t port);

// What the harness's post function does with messages for a port.
enum class PostMode {
  accept,
  refuse,  // answers false, as a port that was closed
  fail,    // throws
};

// Holds calls until it is opened and counts the calls that reached it.
class Gate {
 public:
  Gate();
  void open();
  // True once n calls have reached the gate, waiting up to `wait`.
  bool wait_for_arrivals(std::size_t n, std::chrono::milliseconds wait = reply_wait);
  // A call reaches the gate: counted, then waits until it is open.
  void pass();

 private:
  struct State;
  std::shared_ptr<State> _state;
};

// A receive port of the harness runtime. Closing it (destruction) makes later posts refused and
// releases what was never read. Move-only.
class Port {
 public:
  std::int64_t id() const;
  // The next message posted here, waiting up to `wait`; nullopt when none came.
  std::optional<Bytes> next(std::chrono::milliseconds wait = reply_wait);
  // The next message decoded as a reply carrying T; throws when none came.
  template <class T>
  Reply<T> next_reply(bool fallible = true, std::chrono::milliseconds wait = reply_wait) {
    std::optional<Bytes> bytes = next(wait);
    if (!bytes) throw HarnessError("no reply on port " + std::to_string(id()));
    return decode_reply<T>(*bytes, fallible);
  }
  // Messages posted here and not read yet, without waiting.
  std::size_t pending() const;
  void set_mode(PostMode mode);

  // With CoreLibrary::instrumented() only, for the call whose reply goes to this port: just
  // before its API function runs on the worker, the call throws std::runtime_error(text), or
  // waits at the gate.
  void fail_call(std::string text);
  void hold_call(Gate gate);
  // With CoreLibrary::instrumented() only: the call waits at the gate inside a world action,
  // between its rule check and its write.
  void hold_before_write(Gate gate);
  // True once the worker is done with the call (its reply handed to the post function).
  bool wait_finished(std::chrono::milliseconds wait = reply_wait);

  struct State;
  explicit Port(std::shared_ptr<State> state) : _state(std::move(state)) {}
  Port(Port &&) = default;
  Port &operator=(Port &&) = default;
  ~Port();

 private:
  std::shared_ptr<State> _state;
};

template <class Item>
struct Stream {
  Port items;
  // The reply of the call that opened the stream.
  Reply<void> started;
  // The next item, or the end of the stream.
  Reply<Item> next(std::chrono::milliseconds wait = reply_wait) { return items.next_reply<Item>(true, wait); }
};

template <class Sink>
struct SinkItem;
template <class Item>
struct SinkItem<bridge::StreamSink<Item>> {
  using type = Item;
};

// The entry points as looked up in the library.
struct EntryPoints {
  GbDispatchAsyncFn core_dispatch_async;
  GbDispatchSyncFn core_dispatch_sync;
  GbContentHashFn core_content_hash;
  GbBufferNewFn core_buffer_new;
  GbBufferResizeFn core_buffer_resize;
  GbFreeSyncReplyFn core_free_sync_reply;
  GbSetPostObjectFn core_set_post_object;
  GbInitPortApiFn core_init_port_api;
  GbCreateShutdownCallbackFn core_create_shutdown_callback;
};

class CoreLibrary {
 public:
  // libgornbrim_ffi.so as it ships.
  static CoreLibrary &shipped();
  // libgornbrim_ffi_testing.so: the same code with the call hook behind Port::fail_call,
  // hold_call and wait_finished, reading the zone files pinned for tests
  // (core/domain/testdata/zoneinfo) in place of the machine's tzdata: a test whose expectations
  // rest on zone data uses this one. Use one of the two per test program.
  static CoreLibrary &instrumented();

  const std::string &path() const { return _path; }
  const EntryPoints &entry() const { return _entry; }

  Port open_port();

  // The bytes in a buffer from core_buffer_new(capacity), dispatched with `used`; capacity and
  // used default to the number of bytes.
  void dispatch_async(std::int32_t id, std::int64_t port, std::span<const std::uint8_t> bytes);
  void dispatch_async(std::int32_t id, std::int64_t port, std::span<const std::uint8_t> bytes, std::int32_t capacity,
                      std::int32_t used);
  // The synchronous reply, copied out and freed through the core.
  Bytes dispatch_sync(std::int32_t id, std::span<const std::uint8_t> bytes);
  Bytes dispatch_sync(std::int32_t id, std::span<const std::uint8_t> bytes, std::int32_t capacity, std::int32_t used);

  // Calls function Id and waits for its reply: at once for a synchronous function, on a port of
  // its own for an asynchronous one.
  template <std::int32_t Id>
  Reply<typename Function<Id>::Result> call(typename Function<Id>::Args args = {}) {
    using F = Function<Id>;
    static_assert(F::mode != Mode::stream, "a stream is opened with open_stream");
    Bytes bytes = encode_args<Id>(std::move(args));
    if constexpr (F::mode == Mode::sync) {
      return decode_reply<typename F::Result>(dispatch_sync(Id, bytes), F::fallible);
    } else {
      Port port = open_port();
      dispatch_async(Id, port.id(), bytes);
      return port.next_reply<typename F::Result>(F::fallible);
    }
  }

  // Starts function Id with its reply to `port`, without waiting.
  template <std::int32_t Id>
  void send(const Port &port, typename Function<Id>::Args args = {}) {
    static_assert(Function<Id>::mode == Mode::async, "send is for asynchronous functions");
    dispatch_async(Id, port.id(), encode_args<Id>(std::move(args)));
  }

  // Opens stream function Id on a new port and waits for the call's own reply.
  template <std::int32_t Id>
  auto open_stream() {
    using F = Function<Id>;
    static_assert(F::mode == Mode::stream, "open_stream is for stream functions");
    using Sink = std::remove_cvref_t<decltype(std::declval<typename F::Args>().sink)>;
    Stream<typename SinkItem<Sink>::type> stream{open_port(), {}};
    Port call_port = open_port();
    dispatch_async(Id, call_port.id(), stream_args(stream.items.id()));
    stream.started = call_port.next_reply<void>(true);
    return stream;
  }

  // With instrumented() only: holds the core's clock at `ms` since the epoch (the store's write
  // stamps included); none gives the system clock back.
  void fix_clock(std::optional<std::int64_t> ms);
  // With instrumented() only: the core's log lines go to `sink` in place of standard output, and
  // `observer` sees every block the bridge frees, just wiped (nullptr undoes either).
  void set_log_sink(GbLogLineSink sink);
  void set_free_observer(GbFreeObserver observer);
  // With instrumented() only: how long a running sync waits for each answer; none gives back
  // the 120 seconds.
  void set_sync_wait(std::optional<std::chrono::milliseconds> wait);

  // The runtime's life cycle: shut_down runs the shutdown callback this harness attached with;
  // attach hands over the post function and port table again and takes a new callback.
  void shut_down();
  void attach();

 private:
  CoreLibrary(std::string path, bool instrumented);
  std::uint8_t *new_buffer(std::span<const std::uint8_t> bytes, std::int32_t capacity) const;

  std::string _path;
  EntryPoints _entry{};
  GbShutdownCallback _shutdown = nullptr;
  GbFixClockFn _fix_clock = nullptr;
  GbSetLogSinkFn _set_log_sink = nullptr;
  GbSetFreeObserverFn _set_free_observer = nullptr;
  GbSetSyncWaitFn _set_sync_wait = nullptr;
};

// Threads of this process whose name starts with prefix (the core names its workers).
std::size_t threads_named(std::string_view prefix);

// ---------------------------------------------------------------------------------------------

template <class T>
std::string Reply<T>::describe() const {
  switch (_action) {
    case Action::value:
      return "a value";
    case Action::error:
      return "error " + std::string(bridge::name(_error.code)) + ": " + _error.message;
    case Action::closed:
      return "the end of the stream";
    case Action::panic:
      return "panic: " + _panic;
  }
  return "?";
}

[[noreturn]] void malformed_reply(std::span<const std::uint8_t> bytes, std::string_view why);

template <class T>
Reply<T> decode_reply(std::span<const std::uint8_t> bytes, bool fallible) {
  Reply<T> reply;
  reply._bytes.assign(bytes.begin(), bytes.end());
  if (bytes.empty()) malformed_reply(bytes, "no action byte");
  bridge::ArgReader r(bytes.subspan(1), bytes.size() - 1);
  switch (bytes[0]) {
    case 0:
      reply._action = Action::value;
      if constexpr (std::is_void_v<T>) {
        reply._value.emplace();
      } else {
        reply._value = bridge::wire_decode<T>(r);
      }
      break;
    case 1:
      if (!fallible) malformed_reply(bytes, "an error from a function that cannot fail");
      reply._action = Action::error;
      reply._error = bridge::wire_decode<FfiError>(r);
      break;
    case 2:
      reply._action = Action::closed;
      break;
    case 3: {
      reply._action = Action::panic;
      auto text = r.take(r.count());
      reply._panic.assign(text.begin(), text.end());
      break;
    }
    default:
      malformed_reply(bytes, "an unknown action");
  }
  r.finish();
  if (r.failed()) malformed_reply(bytes, message(r.error()));
  return reply;
}

template <std::int32_t Id>
Bytes encode_args(typename Function<Id>::Args args) {
  static_assert(Function<Id>::mode != Mode::stream, "a stream's argument is its port: stream_args");
  bridge::ReplyWriter w;
  Function<Id>::apply([&w](auto &&...values) { (bridge::wire_encode(w, values), ...); }, std::move(args));
  return Bytes(w.bytes().begin(), w.bytes().end());
}

}  // namespace gornbrim::testing
