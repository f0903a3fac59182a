/*
 * Runs calls against the loaded core library and collects what its threads post back. A dispatch
 * copies the arguments into a buffer from the core. An asynchronous reply comes back through post,
 * which looks the port number up in the hub and queues the message on that port's state until
 * Port::next takes it. The hub, the port states and the gates are shared between test threads and
 * core threads, each under its own mutex. Construction of CoreLibrary checks the content hash,
 * installs the testing hooks and only then attaches, and dispatching relies on all of that having
 * happened.
 */
#include "tests/support/bridge_harness.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace gornbrim::testing {

// --- ports ---

struct Port::State {
  std::int64_t id = 0;
  // Guards the mode, the fail text, both gates and the finished flag too, since tests set them
  // while core threads read them.
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<GbMessage> messages;  // guarded by mutex, released when read
  PostMode mode = PostMode::accept;
  std::optional<std::string> fail_text;
  std::optional<Gate> gate;
  std::optional<Gate> write_gate;
  // Set once and never cleared, so a port reused for a second call reports finished from the
  // first.
  bool finished = false;

  // Runs when the last shared pointer goes, so no lock is needed. A post that found the state just
  // before its port closed may still have queued a message, and that one is released here too.
  ~State() {
    for (const GbMessage &m : messages) m.release(m.peer);
  }
};

namespace {

// Every open port by number; the post function and the call hook find theirs here.
class Hub {
 public:
  std::shared_ptr<Port::State> open() {
    auto state = std::make_shared<Port::State>();
    std::lock_guard lock(_mutex);
    // Numbers count up from 1000 and are not reused, so a late post to closed port 1000 can't land
    // on port 1001.
    state->id = _next_id++;
    _ports[state->id] = state;
    return state;
  }
  void close(std::int64_t id) {
    std::lock_guard lock(_mutex);
    _ports.erase(id);
  }
  // Null for an unknown or closed port. The map holds weak pointers, so it keeps no port alive,
  // while the pointer returned here keeps the state valid for the caller even if the port closes
  // meanwhile.
  std::shared_ptr<Port::State> find(std::int64_t id) {
    std::lock_guard lock(_mutex);
    auto it = _ports.find(id);
    return it == _ports.end() ? nullptr : it->second.lock();
  }

 private:
  std::mutex _mutex;
  std::unordered_map<std::int64_t, std::weak_ptr<Port::State>> _ports;
  std::int64_t _next_id = 1000;
};

Hub &hub() {
  static auto *instance = new Hub;  // the core may post to it while the process exits
  return *instance;
}

// True means the message was taken and will be released by this side. On false or a throw it isn't
// queued, and nothing here releases it.
bool post(std::int64_t port, const GbMessage *message) {
  std::shared_ptr<Port::State> state = hub().find(port);
  if (state == nullptr) return false;
  std::lock_guard lock(state->mutex);
  switch (state->mode) {
    case PostMode::accept:
      break;
    case PostMode::refuse:
      return false;
    case PostMode::fail:
      throw std::runtime_error("the runtime failed to post");
  }
  // Copies only the struct; the data it points to stays alive until release is called, which must
  // happen once per message.
  state->messages.push_back(*message);
  state->changed.notify_all();
  return true;
}

// Stage 0 can hold the call or make it throw, stage 2 can hold it before its write, and any other
// stage marks it finished. A port not in the hub has no settings, so its call runs on untouched.
void call_hook(std::int32_t, std::int64_t port, std::int32_t stage) {
  std::shared_ptr<Port::State> state = hub().find(port);
  if (state == nullptr) return;
  if (stage == 0) {
    // The gate is copied out and passed without the port's mutex. Waiting with the mutex held
    // would block post, next and the setters until the gate opened. The copy shares its state with
    // the test's gate, so opening that one frees the call.
    std::optional<Gate> gate;
    std::optional<std::string> fail_text;
    {
      std::lock_guard lock(state->mutex);
      gate = state->gate;
      fail_text = state->fail_text;
    }
    if (gate) gate->pass();
    // Checked after the gate, so a call given both waits first and throws once released.
    if (fail_text) throw std::runtime_error(*fail_text);
  } else if (stage == 2) {
    std::optional<Gate> gate;
    {
      std::lock_guard lock(state->mutex);
      gate = state->write_gate;
    }
    if (gate) gate->pass();
  } else {
    std::lock_guard lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
  }
}

const GbPortApi *port_table() {
  static const GbPortApi *table = [] {
    // The entries lie behind the struct, hence the extra room for two of them. The table is built
    // once and never freed, so attach can hand over the same one again.
    auto *t = static_cast<GbPortApi *>(std::calloc(1, sizeof(GbPortApi) + 2 * sizeof(GbPortEntry)));
    t->major = 2;
    t->entries[0] = {"post", reinterpret_cast<void *>(&post)};
    t->entries[1] = {"", nullptr};
    return t;
  }();
  return table;
}

}  // namespace

std::int64_t Port::id() const { return _state->id; }

Port::~Port() {
  // A moved-from port has no state and closes nothing.
  if (_state) hub().close(_state->id);
}

std::optional<Bytes> Port::next(std::chrono::milliseconds wait) {
  GbMessage message;
  {
    std::unique_lock lock(_state->mutex);
    if (!_state->changed.wait_for(lock, wait, [&] { return !_state->messages.empty(); })) return std::nullopt;
    message = _state->messages.front();
    _state->messages.pop_front();
  }
  // Copied outside the mutex, as the message has already left the queue and belongs to this call
  // alone. The copy must come before release, which ends the life of the data.
  Bytes bytes(message.data, message.data + message.length);
  message.release(message.peer);
  return bytes;
}

std::size_t Port::pending() const {
  std::lock_guard lock(_state->mutex);
  return _state->messages.size();
}

void Port::set_mode(PostMode mode) {
  std::lock_guard lock(_state->mutex);
  _state->mode = mode;
}

void Port::fail_call(std::string text) {
  std::lock_guard lock(_state->mutex);
  _state->fail_text = std::move(text);
}

void Port::hold_call(Gate gate) {
  std::lock_guard lock(_state->mutex);
  _state->gate = std::move(gate);
}

void Port::hold_before_write(Gate gate) {
  std::lock_guard lock(_state->mutex);
  _state->write_gate = std::move(gate);
}

bool Port::wait_finished(std::chrono::milliseconds wait) {
  std::unique_lock lock(_state->mutex);
  return _state->changed.wait_for(lock, wait, [&] { return _state->finished; });
}

// --- gates ---

struct Gate::State {
  std::mutex mutex;
  std::condition_variable changed;
  // Counts every arrival, including calls that have since passed, and never goes down.
  std::size_t arrived = 0;  // guarded by mutex
  bool open = false;        // guarded by mutex
};

Gate::Gate() : _state(std::make_shared<State>()) {}

void Gate::open() {
  std::lock_guard lock(_state->mutex);
  // There is no way back to closed: later calls are counted and pass straight through.
  _state->open = true;
  _state->changed.notify_all();
}

bool Gate::wait_for_arrivals(std::size_t n, std::chrono::milliseconds wait) {
  std::unique_lock lock(_state->mutex);
  return _state->changed.wait_for(lock, wait, [&] { return _state->arrived >= n; });
}

void Gate::pass() {
  std::unique_lock lock(_state->mutex);
  ++_state->arrived;
  // Wakes wait_for_arrivals, which shares this condition variable with the calls waiting for the
  // gate to open. Both sides therefore use notify_all and recheck their own condition.
  _state->changed.notify_all();
  _state->changed.wait(lock, [&] { return _state->open; });
}

// --- replies and arguments ---

void malformed_reply(std::span<const std::uint8_t> bytes, std::string_view why) {
  std::string hex;
  // Shows at most the first 64 bytes, so that a long reply keeps the message readable; bytes 4 and
  // 10 print as "04 0A ".
  for (std::uint8_t b : bytes.first(std::min<std::size_t>(bytes.size(), 64))) hex += fmt::format("{:02X} ", b);
  throw HarnessError(fmt::format("malformed reply ({}): {}", why, hex));
}

Bytes stream_args(std::int64_t port) {
  bridge::ReplyWriter w;
  // Port 1000 is encoded as the string "1000", not as an integer.
  bridge::wire_encode(w, std::to_string(port));
  return Bytes(w.bytes().begin(), w.bytes().end());
}

// --- the library ---

namespace {

template <class F>
F look_up(void *handle, const std::string &path, const char *name) {
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr) throw HarnessError(fmt::format("{} has no entry point {}", path, name));
  return reinterpret_cast<F>(symbol);
}

}  // namespace

// RTLD_NOW makes unresolved functions fail here and not in the middle of a test, and RTLD_LOCAL
// keeps this library's symbols from serving libraries loaded later.
CoreLibrary::CoreLibrary(std::string path, bool instrumented) : _path(std::move(path)) {
  // Never closed: the core's worker threads run its code until the process ends.
  void *handle = dlopen(_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle == nullptr) throw HarnessError(fmt::format("cannot load {}: {}", _path, dlerror()));
  _entry = {
      look_up<GbDispatchAsyncFn>(handle, _path, "core_dispatch_async"),
      look_up<GbDispatchSyncFn>(handle, _path, "core_dispatch_sync"),
      look_up<GbContentHashFn>(handle, _path, "core_content_hash"),
      look_up<GbBufferNewFn>(handle, _path, "core_buffer_new"),
      look_up<GbBufferResizeFn>(handle, _path, "core_buffer_resize"),
      look_up<GbFreeSyncReplyFn>(handle, _path, "core_free_sync_reply"),
      look_up<GbSetPostObjectFn>(handle, _path, "core_set_post_object"),
      look_up<GbInitPortApiFn>(handle, _path, "core_init_port_api"),
      look_up<GbCreateShutdownCallbackFn>(handle, _path, "core_create_shutdown_callback"),
  };
  // Checked before anything is dispatched, because function ids and argument encoding come from
  // the generated description and would mean something else to a library built from another one.
  std::int32_t hash = _entry.core_content_hash();
  if (hash != bridge::content_hash) {
    throw HarnessError(fmt::format("{} was built from another bridge description (hash {}, expected {})", _path, hash,
                                   bridge::content_hash));
  }
  // Done before attach, so the hook and the pinned zones are in place before the first call. The
  // zone folder is refused once a zone has been read.
  if (instrumented) {
    look_up<GbSetCallHookFn>(handle, _path, "core_testing_set_call_hook")(&call_hook);
    _fix_clock = look_up<GbFixClockFn>(handle, _path, "core_testing_fix_clock");
    _set_log_sink = look_up<GbSetLogSinkFn>(handle, _path, "core_testing_set_log_sink");
    _set_free_observer = look_up<GbSetFreeObserverFn>(handle, _path, "core_testing_set_free_observer");
    _set_sync_wait = look_up<GbSetSyncWaitFn>(handle, _path, "core_testing_set_sync_wait");
    if (!look_up<GbUseZoneFolderFn>(handle, _path, "core_testing_use_zone_folder")(GB_PINNED_ZONE_FOLDER)) {
      throw HarnessError(_path + " met a zone before the pinned zone files were chosen");
    }
  }
  attach();
}

void CoreLibrary::fix_clock(std::optional<std::int64_t> ms) {
  if (_fix_clock == nullptr) throw HarnessError(_path + " has no clock to fix");
  // No value is passed on as -1, which gives the system clock back.
  _fix_clock(ms.value_or(-1));
}

void CoreLibrary::set_log_sink(GbLogLineSink sink) {
  if (_set_log_sink == nullptr) throw HarnessError(_path + " has no log sink to set");
  _set_log_sink(sink);
}

void CoreLibrary::set_free_observer(GbFreeObserver observer) {
  if (_set_free_observer == nullptr) throw HarnessError(_path + " has no free observer to set");
  _set_free_observer(observer);
}

void CoreLibrary::set_sync_wait(std::optional<std::chrono::milliseconds> wait) {
  if (_set_sync_wait == nullptr) throw HarnessError(_path + " has no sync wait to set");
  _set_sync_wait(wait ? wait->count() : -1);
}

CoreLibrary &CoreLibrary::shipped() {
  // If construction throws, the static stays unset and the next use tries the load again.
  static auto *library = new CoreLibrary(GB_FFI_LIBRARY, false);
  return *library;
}

CoreLibrary &CoreLibrary::instrumented() {
  static auto *library = new CoreLibrary(GB_FFI_TESTING_LIBRARY, true);
  return *library;
}

// Copies no more than fits: 10 bytes into capacity 4 copies 4, and a negative capacity copies
// none. Tests can thus pass sizes that disagree with the bytes. The buffer goes to the core with
// the dispatch and isn't freed here.
std::uint8_t *CoreLibrary::new_buffer(std::span<const std::uint8_t> bytes, std::int32_t capacity) const {
  std::uint8_t *buffer = _entry.core_buffer_new(capacity);
  std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(std::max(capacity, 0)));
  if (n > 0) std::memcpy(buffer, bytes.data(), n);
  return buffer;
}

void CoreLibrary::attach() {
  _entry.core_set_post_object(&post);
  if (_entry.core_init_port_api(port_table()) != 0) throw HarnessError("the core refused the port table");
  _shutdown = _entry.core_create_shutdown_callback();
}

void CoreLibrary::shut_down() {
  // The callback is cleared before it runs, so a second shut_down without an attach in between
  // does nothing.
  if (_shutdown != nullptr) std::exchange(_shutdown, nullptr)(nullptr);
}

Port CoreLibrary::open_port() { return Port(hub().open()); }

void CoreLibrary::dispatch_async(std::int32_t id, std::int64_t port, std::span<const std::uint8_t> bytes) {
  auto n = static_cast<std::int32_t>(bytes.size());
  dispatch_async(id, port, bytes, n, n);
}

void CoreLibrary::dispatch_async(std::int32_t id, std::int64_t port, std::span<const std::uint8_t> bytes,
                                 std::int32_t capacity, std::int32_t used) {
  std::uint8_t *buffer = new_buffer(bytes, capacity);
  _entry.core_dispatch_async(id, port, buffer, capacity, used);
}

Bytes CoreLibrary::dispatch_sync(std::int32_t id, std::span<const std::uint8_t> bytes) {
  auto n = static_cast<std::int32_t>(bytes.size());
  return dispatch_sync(id, bytes, n, n);
}

Bytes CoreLibrary::dispatch_sync(std::int32_t id, std::span<const std::uint8_t> bytes, std::int32_t capacity,
                                 std::int32_t used) {
  std::uint8_t *buffer = new_buffer(bytes, capacity);
  GbSyncReply reply = _entry.core_dispatch_sync(id, buffer, capacity, used);
  // The reply's memory belongs to the core, so it is copied before being handed back with the same
  // length.
  Bytes copy(reply.data, reply.data + reply.length);
  _entry.core_free_sync_reply(reply.data, reply.length);
  return copy;
}

std::size_t threads_named(std::string_view prefix) {
  std::size_t n = 0;
  // With the error code, a folder that can't be opened gives a count of 0 and no exception.
  std::error_code ignored;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // A thread that ended after it was listed has no readable name and is skipped. Linux cuts
    // these names to 15 characters, so a longer prefix matches nothing.
    if (std::getline(comm, name) && name.starts_with(prefix)) ++n;
  }
  return n;
}

}  // namespace gornbrim::testing
