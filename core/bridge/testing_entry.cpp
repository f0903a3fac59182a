// The extra entry point of libgornbrim_ffi_testing.so, the library the bridge's own tests load.
#include "core/bridge/dispatch.h"
#include "core/bridge/entry.h"

void core_testing_set_call_hook(GbCallHook hook) { gornbrim::bridge::set_call_hook(hook); }
