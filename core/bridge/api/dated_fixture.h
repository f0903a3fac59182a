// The fixture of the dated and reminder tests of module app: the testing library (its clock can
// be fixed), a store file of the test's own, and the task calls those tests build on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/task.h"
#include "core/domain/zones.h"
#include "core/storage/db.h"
#include "core/storage/store.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_text.h"

namespace gornbrim::testing {

namespace fn = bridge::fn;
using bridge::DueDto;
using bridge::ErrorCode;
using bridge::TaskDto;
using bridge::TaskEditDto;

inline CoreLibrary &core() { return CoreLibrary::instrumented(); }

inline FfiError invalid(std::string text) { return FfiError::of(ErrorCode::invalid, std::move(text)); }
inline const FfiError not_open = FfiError::of(ErrorCode::notOpen, "store is not open");
inline const FfiError not_found = FfiError::of(ErrorCode::notFound, "not found");
inline const std::string unknown_id = "00000000-0000-4000-8000-000000000000";

// "2024-05-10T09:00:00" read as UTC, in ms.
inline std::int64_t ms(std::string_view utc) { return to_unix_ms(instant(utc)); }

inline DueDto on(std::string date) { return {.date = std::move(date), .time = {}, .zone = {}}; }
inline DueDto at(std::string date, std::string time, std::string zone) {
  return {.date = std::move(date), .time = std::move(time), .zone = std::move(zone)};
}

class Dated : public ::testing::Test {
 protected:
  void SetUp() override {
    core().fix_clock(std::nullopt);
    ASSERT_TRUE(core().call<fn::close_store>().ok());
  }
  void TearDown() override {
    EXPECT_TRUE(core().call<fn::close_store>().ok());
    core().fix_clock(std::nullopt);
  }

  std::filesystem::path file() const { return dir / "planner.db"; }
  void open(std::string zone = "UTC") {
    auto opened = core().call<fn::open_store>(
        {.path = file().string(), .key = bridge::SecretBytes(key()), .zone = std::move(zone)});
    ASSERT_TRUE(opened.ok()) << opened.describe();
  }
  void close() { ASSERT_TRUE(core().call<fn::close_store>().ok()); }
  // Runs `fill` on the store file in this process, while the bridge has it closed.
  void in_process(const std::function<void(Store &)> &fill) {
    std::vector<std::uint8_t> bytes = key();
    auto database = Database::open(file(), DbKey::from_bytes(std::span<std::uint8_t, 32>(bytes.data(), 32)));
    ASSERT_TRUE(database);
    auto store = Store::open(std::move(*database));
    ASSERT_TRUE(store);
    fill(*store);
  }

  // Stores the task as it is, without the checks of an edit, as a record synced in would come.
  static void put_unchecked(Store &store, const Task &task) {
    auto put = store.write([&](Writer &w) { return w.put(task.to_record(w.stamp())); });
    ASSERT_TRUE(put) << message(put.error());
  }

  std::string new_list(std::string name = "Home") {
    return core().call<fn::create_list>({.name = std::move(name), .kind = {}}).value().id;
  }
  // A task at the end of the list with the edit applied.
  TaskDto task(const std::string &list, std::string title, TaskEditDto edit = {}) {
    TaskDto made = core()
                       .call<fn::create_task>({.list_id = list,
                                               .parent_id = {},
                                               .title = std::move(title),
                                               .position = {.kind = bridge::PositionKind::end, .anchor = {}}})
                       .value();
    auto edited = core().call<fn::update_task>({.task_id = made.id, .edit = std::move(edit)});
    EXPECT_TRUE(edited.ok()) << edited.describe();
    return edited.ok() ? edited.value() : made;
  }
  void complete(const std::string &id) {
    ASSERT_TRUE(core().call<fn::set_task_completed>({.task_id = id, .done = true}).ok());
  }
  void remove(const std::string &id) { ASSERT_TRUE(core().call<fn::delete_task>({.task_id = id}).ok()); }

  TempDir dir;

 private:
  static std::vector<std::uint8_t> key() { return std::vector<std::uint8_t>(32, 0x42); }
};

}  // namespace gornbrim::testing
