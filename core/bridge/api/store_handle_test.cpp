/*
 * Drives the process-wide store handle with real database files in a temporary directory, then
 * checks path comparison and the mapping of store failures to bridge errors. The tests pass
 * closures that replace_store runs itself, because old stores on the same file have to be held
 * while the new one opens. What a replaced or cleared store may still do is observed through a
 * shared_ptr borrowed beforehand.
 */
#include "core/bridge/api/store_handle.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "core/storage/db.h"
#include "core/storage/tasks.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::api {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;
using testing::TempDir;

// Equal fills give equal keys, so a file can be opened again, and a different fill serves as a
// wrong key.
DbKey key(std::uint8_t fill) {
  std::array<std::uint8_t, DbKey::size> bytes{};
  bytes.fill(fill);
  return DbKey::from_bytes(bytes);
}

// The closure opens nothing until replace_store calls it, and it keeps its own copy of the path
// because callers pass a temporary. Both failures go through ffi_error, so a key that does not fit
// arrives as wrongKey.
auto opener(const std::filesystem::path &path, std::uint8_t fill = 7) {
  return [path, fill]() -> std::expected<Store, FfiError> {
    auto database = Database::open(path, key(fill));
    if (!database) return std::unexpected(ffi_error(StoreError::storage(database.error())));
    auto opened = Store::open(std::move(*database));
    if (!opened) return std::unexpected(ffi_error(opened.error()));
    return std::move(*opened);
  };
}

class StoreHandle : public ::testing::Test {
 protected:
  // The handle outlives each test, so it is emptied here, before dir is destroyed and while the
  // database files still have their directory.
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
  // Keeps the first store alive once the handle drops it; otherwise its weak entry would expire
  // and no old store would be left to refuse a write.
  std::shared_ptr<Store> first = store().value();
  ASSERT_TRUE(store::create_list(*first, "Before", Position::end()));

  // The detour through sub spells the same file differently, so same_file has to find the old
  // store. The directory must exist for that path to resolve on disk.
  std::filesystem::create_directory(dir / "sub");
  ASSERT_TRUE(replace_store(dir / "sub/../a.db", opener(dir / "a.db")));
  auto refused = store::create_list(*first, "Late", Position::end());
  ASSERT_FALSE(refused);
  EXPECT_EQ(ffi_error(refused.error()), FfiError::of(ErrorCode::notOpen, "store is closed"));
  EXPECT_EQ(store::lists(*first)->size(), 1u) << "reads go on";

  std::shared_ptr<Store> second = store().value();
  ASSERT_TRUE(store::create_list(*second, "After", Position::end()));
  ASSERT_TRUE(replace_store(dir / "b.db", opener(dir / "b.db")));
  EXPECT_TRUE(store::create_list(*second, "Still mine", Position::end())) << "another file: the call finishes on it";
  // Before, After and Still mine: the refused Late was never stored.
  EXPECT_EQ(store::lists(*second)->size(), 3u);
  EXPECT_EQ(store::lists(**store())->size(), 0u);

  // A failed open takes nothing from the stores on that file.
  auto wrong = replace_store(dir / "a.db", opener(dir / "a.db", 8));
  // Fill 8 does not open a file made with fill 7. replace_store then returns before retiring the
  // holds it took, so second can write again.
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, ErrorCode::wrongKey);
  EXPECT_TRUE(store::create_list(*second, "And more", Position::end()));
  EXPECT_EQ(store::lists(**store())->size(), 0u) << "the handle keeps the store on b.db";
}

TEST_F(StoreHandle, AStoreClosedButStillBorrowedStopsWritingWhenItsFileIsOpenedAgain) {
  ASSERT_TRUE(replace_store(dir / "a.db", opener(dir / "a.db")));
  // Clearing empties the handle, but this reference keeps the store alive, and the list of
  // openings still reaches it through its weak pointer.
  std::shared_ptr<Store> borrowed = store().value();
  ASSERT_TRUE(clear_store());
  EXPECT_TRUE(store::create_list(*borrowed, "Alone on the file", Position::end())) << "no other store yet";
  ASSERT_TRUE(replace_store(dir / "a.db", opener(dir / "a.db")));
  EXPECT_EQ(store::create_list(*borrowed, "Late", Position::end()).error().code, StoreError::Code::Closed);
  EXPECT_EQ(store::lists(**store())->size(), 1u);
}

TEST(SameFile, ComparesFilesOnDiskAndPathsOnceResolved) {
  TempDir dir;
  std::ofstream(dir / "a.db") << "a";
  std::ofstream(dir / "b.db") << "b";
  std::filesystem::create_symlink(dir / "a.db", dir / "link.db");
  // A hard link has a canonical path of its own, so only the comparison on disk can match it.
  std::filesystem::create_hard_link(dir / "a.db", dir / "hard.db");
  struct Case {
    std::filesystem::path other;
    bool same;
  };
  for (const Case &c : {Case{dir / "a.db", true}, Case{dir / "." / "a.db", true}, Case{dir / "link.db", true},
                        Case{dir / "hard.db", true}, Case{dir / "b.db", false}, Case{dir / "missing.db", false}}) {
    EXPECT_EQ(same_file(dir / "a.db", c.other), c.same) << c.other;
  }
  // With nothing on disk to compare, weakly_canonical folds x/.. away and both paths come out
  // equal.
  EXPECT_TRUE(same_file(dir / "new.db", dir / "x" / ".." / "new.db")) << "neither exists yet";
  EXPECT_FALSE(same_file(dir / "new.db", dir / "other.db"));
}

TEST(FfiErrorOfStore, MapsEveryStoreCaseAndKeepsTheStoreText) {
  struct Case {
    StoreError error;
    ErrorCode code;
    std::string_view text;
  };
  using Code = StoreError::Code;
  // Storage has several rows because a wrong key gets its own bridge code while its other cases
  // become storage. A new StoreError code needs a row added by hand, since the loop checks only
  // what is listed.
  const std::vector<Case> cases = {
      {StoreError::storage({StorageError::Code::WrongKey}), ErrorCode::wrongKey,
       "database key is wrong or the file is not a Gornbrim database"},
      {StoreError::sqlite(SqliteError::from_result(26)), ErrorCode::wrongKey,  // SQLITE_NOTADB
       "database key is wrong or the file is not a Gornbrim database"},
      {StoreError::sqlite(SqliteError::from_result(5)), ErrorCode::storage,
       "database error: sqlite error code Some(DatabaseBusy)"},
      {StoreError::storage({StorageError::Code::Migration}), ErrorCode::storage, "database migration failed"},
      {StoreError::storage({StorageError::Code::Pool}), ErrorCode::storage, "database connection pool failed"},
      {StoreError::storage({StorageError::Code::Random}), ErrorCode::storage, "system random number generator failed"},
      {StoreError::invalid({ValidationError::Code::Blank, "title"}), ErrorCode::invalid,
       "invalid input: title must not be blank"},
      {StoreError::unreadable(DecodeError::wrong_type("due")), ErrorCode::storage,
       "stored record is unreadable: field due has the wrong type"},
      {StoreError::bad_encoding({codec::CodecError::Code::Decode}), ErrorCode::storage,
       "stored record has an unreadable encoding"},
      {StoreError::of(Code::Missing), ErrorCode::notFound, "not found"},
      {StoreError::rebalance(SortKeyError::NeedsRebalance), ErrorCode::invalid, "sort keys need rebalancing"},
      {StoreError::of(Code::Clock), ErrorCode::internal, "clock error"},
      {StoreError::of(Code::Recurrence), ErrorCode::invalid, "recurrence error"},
      {StoreError::of(Code::InjectedFault), ErrorCode::internal, "injected fault"},
      {StoreError::of(Code::RolledBack), ErrorCode::storage, "record version rolled back"},
      {StoreError::of(Code::NotSignedIn), ErrorCode::notOpen, "not signed in"},
      {StoreError::of(Code::OtherAccount), ErrorCode::otherAccountData, "this device holds another account's data"},
      {StoreError::of(Code::Closed), ErrorCode::notOpen, "store is closed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ffi_error(c.error), (FfiError{c.code, std::string(c.text)}));
  }
}

}  // namespace
}  // namespace gornbrim::api
