/*
 * Carries encoded calls to the core library and turns what goes wrong into C++ exceptions. An
 * asynchronous call is sent with a port for its answer, while a synchronous one gets its reply
 * back directly, together with the function that frees it. Both look up the library's functions
 * before handing over the argument buffer. The free functions decode an error reply and deal with
 * failures that no caller is waiting for.
 */
#include "app/src/bridge/calls.h"

#include <stdexcept>
#include <string>

#include "app/src/state/unhandled.h"

namespace brimgorn::bridge {

// Never returns normally. The first byte picks the exception and the rest is its body, so the
// reply must not be empty: 1 is a declared error, decoded only if the call is fallible, 3 is a
// panic with its text, and anything else is unsupported.
void raiseReply(std::span<const std::uint8_t> reply, bool fallible) {
  Reader r(reply.subspan(1));
  switch (reply[0]) {
    case 1:
      if (!fallible) throw NoErrorDecoder(reply);
      throw Codec<FfiError>::decode(r);
    case 3:
      throw CorePanic(r.text());
    default:
      throw UnsupportedMessage(reply[0]);
  }
}

// An exception_ptr can't be inspected directly, so it is rethrown and sorted by the catch clauses.
// It must not be null.
bool isBrokenPromise(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const state::BrokenPromise &) {
    return true;
  } catch (...) {
    return false;
  }
}

void reportUncaught(std::int32_t id, std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const state::BrokenPromise &) {
    // The application is going away with the call still running: nothing to report.
  } catch (...) {
    state::reportUnhandled(
        {std::current_exception(), "bridge: the call " + std::to_string(id) + " failed and nobody waits for it", {}});
  }
}

void CallHandler::dispatchAsync(std::int32_t id, std::int64_t port, Writer &w) {
  GbDispatchAsyncFn dispatch;
  try {
    dispatch = _library.dispatchAsync();
  } catch (...) {
    // The port is already open at this point, and with no dispatch no answer would ever reach it,
    // so it is closed before the error goes on.
    PortRuntime::instance().close(port);
    throw;
  }
  Writer::Buffer buffer = w.handOver();
  dispatch(id, port, buffer.data, buffer.capacity, buffer.used);
}

CallHandler::SyncReply CallHandler::runSync(std::int32_t id, const Write &write) {
  GbSyncReply reply;
  GbFreeSyncReplyFn free;
  try {
    // Looked up before the dispatch, so that no reply can exist without the means to free it.
    free = _library.freeSyncReply();
    GbDispatchSyncFn dispatch = _library.dispatchSync();
    Writer w(buffers());
    write(w);
    Writer::Buffer buffer = w.handOver();
    reply = dispatch(id, buffer.data, buffer.capacity, buffer.used);
  } catch (const FfiError &) {
    throw;
  } catch (const CorePanic &) {
    throw;
  } catch (const BridgeStateError &) {
    throw;
  } catch (const WireError &) {
    throw;
  } catch (const LibraryError &) {
    throw;
  } catch (const std::exception &e) {
    // The bridge's own error types pass unchanged above; any other standard exception becomes a
    // CorePanic that carries its message.
    throw CorePanic(QStringLiteral("EXECUTE_SYNC_ABORT %1").arg(QString::fromUtf8(e.what())));
  }
  // Checked outside the try block, so this invalid_argument reaches the caller as it is and isn't
  // turned into a CorePanic.
  if (reply.length < 0) {
    throw std::invalid_argument("the core gave a synchronous reply of negative length " + std::to_string(reply.length));
  }
  return SyncReply(reply, free);
}

}  // namespace brimgorn::bridge
