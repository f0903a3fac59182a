// The fixture of the world tests of today's figures, the previews, the stories, gates, day life
// and the world story: the testing library with its clock fixed on a morning, a store file of
// the test's own, and the world writes the bridge cannot make, done in this process while the
// library has the file closed. Its names stand beside world_test.cpp's in one unity file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "core/bridge/api/dated_fixture.h"
#include "core/storage/tasks.h"
#include "core/storage/world_store.h"

namespace gornbrim::testing {

template <typename T>
void written_ok(const store::WorldWrite<T> &written) {
  ASSERT_TRUE(written.has_value()) << (std::holds_alternative<StoreError>(written.error())
                                           ? message(std::get<StoreError>(written.error()))
                                           : std::string("refused"));
}

class WorldCalls : public Dated {
 protected:
  static constexpr const char *today = "2026-03-10";

  void SetUp() override {
    Dated::SetUp();
    core().fix_clock(ms("2026-03-10T10:00:00"));
    open();
  }

  // Sets the clock to noon UTC of `day`.
  void at_noon(const std::string &day) { core().fix_clock(ms(day + "T12:00:00")); }

  void prepare(const std::function<void(Store &)> &fill) {
    close();
    in_process(fill);
    open();
  }
  // Done at noon of `day`, the clock then back on this morning.
  void complete_on(const std::string &id, const std::string &day) {
    at_noon(day);
    complete(id);
    core().fix_clock(ms("2026-03-10T10:00:00"));
  }
  // Stores the task with the change, unchecked, as a synced record could come.
  void rewrite(const std::string &id, const std::function<void(Task &)> &change) {
    prepare([&](Store &s) {
      auto stored = store::task(s, RecordId::from_str(id).value());
      ASSERT_TRUE(stored);
      change(*stored);
      put_unchecked(s, *stored);
    });
  }
};

}  // namespace gornbrim::testing
