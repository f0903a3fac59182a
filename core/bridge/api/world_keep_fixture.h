// The fixture of the keepsake, companion, camp, wild-board, festival, memories and expedition
// tests: the testing library with its clock fixed, a store file of the test's own, and world
// writes the bridge cannot make (a tile revealed off the rules, a find, a world of a given
// seed), made on the store file in this process while the library has it closed. The test
// program is one unity batch: each test file keeps its names in a namespace of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/bridge/api/dated_fixture.h"
#include "core/domain/world.h"
#include "core/storage/world_store.h"

namespace gornbrim::testing {

template <typename T>
void must_write(const store::WorldWrite<T> &written) {
  ASSERT_TRUE(written.has_value()) << (std::holds_alternative<StoreError>(written.error())
                                           ? message(std::get<StoreError>(written.error()))
                                           : std::string("refused"));
}

class WorldKeep : public Dated {
 protected:
  // The library's clock stands at 10:00 UTC of `day`, the store's zone is UTC.
  void start_on(const std::string &day) {
    if (opened) close();
    core().fix_clock(ms(day + "T10:00:00"));
    open();
    opened = true;
  }
  void TearDown() override {
    opened = false;
    Dated::TearDown();
  }

  // Writes to the store file in this process while the library has it closed.
  void prepare(const std::function<void(Store &)> &fill) {
    close();
    in_process(fill);
    open();
  }
  void reveal_in_store(const std::string &region, std::vector<Tile> at) {
    prepare([&](Store &s) { must_write(store::world_reveal(s, region, at)); });
  }
  void find_in_store(const std::string &region, const std::string &find) {
    prepare([&](Store &s) { must_write(store::world_find(s, region, find)); });
  }
  // The world as stored, read in this process.
  World stored_world() {
    World out;
    close();
    in_process([&](Store &s) { out = store::world_view(s).value(); });
    open();
    return out;
  }

  // A task of its own list, finished now.
  void finish_task(const std::string &title = "Done") {
    const std::string list = new_list();
    complete(task(list, title).id);
  }

 private:
  bool opened = false;
};

}  // namespace gornbrim::testing
