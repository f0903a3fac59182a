// The home-screen widget's data. This platform has no home-screen widget: clearing its data is
// an empty operation that answers true.
#pragma once

#include "app/src/state/future.h"

namespace brimgorn {

class HomeWidget {
 public:
  static state::Future<bool> clearAll() { return state::Future<bool>::ready(true); }
};

}  // namespace brimgorn
