// The interface runtimes attached to the core: their port-function table and the count of those
// that asked for a shutdown callback. When the last of them has shut down, the post function is
// replaced by one that drops every reply (freeing it) and reports success, so calls that finish
// later end quietly. Thread-safe: the count is atomic and the table behind a mutex.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/abi.h"

namespace gornbrim::bridge {

// Keeps the table's functions by name; -1 (keeping the previous table) when api is null or its
// major version is not 2.
std::int64_t init_port_api(const GbPortApi *api);
// A function of the last accepted table, or nullptr.
void *port_api_function(std::string_view name);

// Counts one more attached runtime and gives the callback that counts it off again.
GbShutdownCallback create_shutdown_callback();
std::int64_t attached_runtimes();

// The post function left in place after the last runtime has gone.
bool discard_post(std::int64_t port, const GbMessage *message);

}  // namespace gornbrim::bridge
