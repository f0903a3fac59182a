/*
 * Holds two pieces of process-wide state: the port functions by name and the number of attached
 * runtimes. init_port_api copies a runtime's table into the locked list that port_api_function
 * searches. create_shutdown_callback raises the count and shutdown lowers it, swapping in
 * discard_post when the count reaches zero.
 */
#include "core/bridge/runtime.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/bridge/post.h"

namespace gornbrim::bridge {
namespace {

constexpr std::int32_t port_api_major = 2;

std::atomic<std::int64_t> attached{0};

struct PortTable {
  std::mutex mutex;
  std::vector<std::pair<std::string, void *>> functions;  // guarded by mutex
};

PortTable &port_table() {
  static auto *table = new PortTable;  // never destroyed: worker threads may look it up at exit
  return *table;
}

void shutdown(void *) {
  // fetch_sub gives the count before the subtraction, so 1 means this was the last runtime. Each
  // attachment needs exactly one shutdown call, or the swap comes too early or not at all.
  if (attached.fetch_sub(1, std::memory_order_acq_rel) == 1) set_post_function(&discard_post);
}

}  // namespace

std::int64_t init_port_api(const GbPortApi *api) {
  if (api == nullptr || api->major != port_api_major) return -1;
  std::vector<std::pair<std::string, void *>> functions;
  // The entries carry no count: a null or empty name ends the walk, so a table must have one.
  for (const GbPortEntry *entry = api->entries; entry->name != nullptr && entry->name[0] != '\0'; ++entry) {
    functions.emplace_back(entry->name, entry->fn);
  }
  PortTable &table = port_table();
  std::lock_guard lock(table.mutex);
  // The whole list is replaced, so names that the new table lacks are no longer found.
  table.functions = std::move(functions);
  return 0;
}

void *port_api_function(std::string_view name) {
  PortTable &table = port_table();
  std::lock_guard lock(table.mutex);
  for (const auto &[n, fn] : table.functions) {
    // With duplicate names the first entry wins, and a null result can also come from an entry
    // whose function is null.
    if (n == name) return fn;
  }
  return nullptr;
}

GbShutdownCallback create_shutdown_callback() {
  attached.fetch_add(1, std::memory_order_acq_rel);
  return &shutdown;
}

std::int64_t attached_runtimes() { return attached.load(std::memory_order_acquire); }

bool discard_post(std::int64_t, const GbMessage *message) {
  // Nobody will read it, so it is released here rather than left behind.
  message->release(message->peer);
  return true;
}

}  // namespace gornbrim::bridge
