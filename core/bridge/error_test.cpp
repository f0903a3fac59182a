#include "core/bridge/error.h"

#include <gtest/gtest.h>

#include "core/storage/store.h"
#include "tests/support/hex.h"

namespace gornbrim::bridge {
namespace {

using Code = StoreError::Code;

TEST(FfiErrorFrom, MapsEveryStoreCaseAndKeepsTheStoreText) {
  struct Case {
    StoreError error;
    ErrorCode code;
    std::string_view text;
  };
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
    EXPECT_EQ(FfiError::from(c.error), (FfiError{c.code, std::string(c.text)}));
  }
}

TEST(FfiError, TravelsAsItsCodeThenItsText) {
  ReplyWriter w;
  wire_encode(w, FfiError::of(ErrorCode::notFound, "not found"));
  EXPECT_EQ(testing::to_hex(w.bytes()), "02 00 00 00 09 00 00 00 6E 6F 74 20 66 6F 75 6E 64");

  Bytes bytes(w.bytes().begin(), w.bytes().end());
  auto back = decode_arguments(bytes, bytes.size(), [](ArgReader &r) { return wire_decode<FfiError>(r); });
  EXPECT_EQ(back.value(), FfiError::of(ErrorCode::notFound, "not found"));

  Bytes bad_code = testing::from_hex("0D 00 00 00 00 00 00 00");
  auto refused = decode_arguments(bad_code, bad_code.size(), [](ArgReader &r) { return wire_decode<FfiError>(r); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "internal error: entered unreachable code: Invalid variant for ErrorCode: 13");
}

}  // namespace
}  // namespace gornbrim::bridge
