// Test access to an engine's storage.
#pragma once

#include "core/groups/engine.h"

namespace gornbrim::groups {

struct EngineTesting {
  static EngineStorage &storage(Engine &engine) { return *engine._storage; }
};

}  // namespace gornbrim::groups
