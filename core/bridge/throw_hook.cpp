// Every throw in the library passes through here (it is linked with --wrap=__cxa_throw), so the
// panic hook sees the throwing thread's stack before it unwinds.
#include <typeinfo>

#include "core/bridge/panic.h"

extern "C" [[noreturn]] void __real___cxa_throw(void *thrown, std::type_info *type, void (*destroy)(void *));

extern "C" [[noreturn]] void __wrap___cxa_throw(void *thrown, std::type_info *type, void (*destroy)(void *)) {
  gornbrim::bridge::panic_hook(type);
  __real___cxa_throw(thrown, type, destroy);
}
