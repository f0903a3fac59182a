// start_sync_server for the sanitizer builds: the vault model in process.
#include "tests/support/sync_server.h"

namespace gornbrim::testing {

std::unique_ptr<SyncServer> start_sync_server() { return std::make_unique<MemoryServer>(); }

}  // namespace gornbrim::testing
