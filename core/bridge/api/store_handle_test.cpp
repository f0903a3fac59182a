#include "core/bridge/api/store_handle.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "core/storage/db.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::api {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;
using testing::TempDir;

DbKey key(std::uint8_t fill) {
  std::array<std::uint8_t, DbKey::size> bytes{};
  bytes.fill(fill);
  return DbKey::from_bytes(bytes);
}

auto opener(const std::filesystem::path &path, std::uint8_t fill = 7) {
  return [path, fill]() -> std::expected<Store, FfiError> {
    auto database = Database::open(path, key(fill));
    if (!database) return std::unexpected(FfiError::from(StoreError::storage(database.error())));
    auto opened = Store::open(std::move(*database));
    if (!opened) return std::unexpected(FfiError::from(opened.error()));
    return std::move(*opened);
  };
}

class StoreHandle : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_TRUE(clear_store()); }
  TempDir dir;
};

TEST_F(StoreHandle, IsEmptyUntilOpenedAndAfterClearing) {
  EXPECT_EQ(store().error(), FfiError::of(ErrorCode::notOpen, "store is not open"));
  ASSERT_TRUE(replace_store(dir / "a.db", opener(dir / "a.db")));
  ASSERT_TRUE(store());
  ASSERT_TRUE(clear_store());
  ASSERT_TRUE(clear_store()) << "clearing an empty handle is fine";
  EXPECT_EQ(store().error().code, ErrorCode::notOpen);
}

// Two stores writing one file would each stamp with a clock of their own.
TEST_F(StoreHandle, AStoreReplacedOnItsOwnFileWritesNoMoreWhileOneOnAnotherFileGoesOn) {
  ASSERT_TRUE(replace_store(dir / "a.db", opener(dir / "a.db")));
  std::shared_ptr<Store> first = store().value();
  ASSERT_TRUE(first->create_list("Before", Position::end()));

  std::filesystem::create_directory(dir / "sub");
  ASSERT_TRUE(replace_store(dir / "sub/../a.db", opener(dir / "a.db")));
  auto refused = first->create_list("Late", Position::end());
  ASSERT_FALSE(refused);
  EXPECT_EQ(FfiError::from(refused.error()), FfiError::of(ErrorCode::notOpen, "store is closed"));
  EXPECT_EQ(first->lists()->size(), 1u) << "reads go on";

  std::shared_ptr<Store> second = store().value();
  ASSERT_TRUE(second->create_list("After", Position::end()));
  ASSERT_TRUE(replace_store(dir / "b.db", opener(dir / "b.db")));
  EXPECT_TRUE(second->create_list("Still mine", Position::end())) << "another file: the call finishes on it";
  EXPECT_EQ(second->lists()->size(), 3u);
  EXPECT_EQ((*store())->lists()->size(), 0u);

  // A failed open takes nothing from the stores on that file.
  auto wrong = replace_store(dir / "a.db", opener(dir / "a.db", 8));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, ErrorCode::wrongKey);
  EXPECT_TRUE(second->create_list("And more", Position::end()));
  EXPECT_EQ((*store())->lists()->size(), 0u) << "the handle keeps the store on b.db";
}

TEST_F(StoreHandle, AStoreClosedButStillBorrowedStopsWritingWhenItsFileIsOpenedAgain) {
  ASSERT_TRUE(replace_store(dir / "a.db", opener(dir / "a.db")));
  std::shared_ptr<Store> borrowed = store().value();
  ASSERT_TRUE(clear_store());
  EXPECT_TRUE(borrowed->create_list("Alone on the file", Position::end())) << "no other store yet";
  ASSERT_TRUE(replace_store(dir / "a.db", opener(dir / "a.db")));
  EXPECT_EQ(borrowed->create_list("Late", Position::end()).error().code, StoreError::Code::Closed);
  EXPECT_EQ((*store())->lists()->size(), 1u);
}

TEST(SameFile, ComparesFilesOnDiskAndPathsOnceResolved) {
  TempDir dir;
  std::ofstream(dir / "a.db") << "a";
  std::ofstream(dir / "b.db") << "b";
  std::filesystem::create_symlink(dir / "a.db", dir / "link.db");
  std::filesystem::create_hard_link(dir / "a.db", dir / "hard.db");
  struct Case {
    std::filesystem::path other;
    bool same;
  };
  for (const Case &c : {Case{dir / "a.db", true}, Case{dir / "." / "a.db", true}, Case{dir / "link.db", true},
                        Case{dir / "hard.db", true}, Case{dir / "b.db", false}, Case{dir / "missing.db", false}}) {
    EXPECT_EQ(same_file(dir / "a.db", c.other), c.same) << c.other;
  }
  EXPECT_TRUE(same_file(dir / "new.db", dir / "x" / ".." / "new.db")) << "neither exists yet";
  EXPECT_FALSE(same_file(dir / "new.db", dir / "other.db"));
}

}  // namespace
}  // namespace gornbrim::api
