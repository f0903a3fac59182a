/*
 * Checks the snapshot text in both directions. The writer tests compare the whole output with a
 * literal, which pins member order, key order and escaping. The reader tests run tables of texts
 * through read_snapshot, one table that must be read and one that must fail with
 * GroupError::State. The helpers turn byte lists and string literals into the buffer and view
 * types the two functions take, and turn results back into types that gtest can compare.
 */
#include "core/groups/snapshot.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace gornbrim::groups {
namespace snapshot_text_test {

// SecretBuffer is filled one push_back at a time; an empty list gives an empty buffer, which the
// tests use for empty keys and values.
crypto::SecretBuffer buffer_of(std::initializer_list<std::uint8_t> bytes) {
  crypto::SecretBuffer out;
  for (std::uint8_t b : bytes) out.push_back(b);
  return out;
}

// Builds the entry directly, without EngineStorage, so a test can choose the order in which the
// writer receives its keys.
StorageEntry entry(std::initializer_list<std::uint8_t> key, std::initializer_list<std::uint8_t> value) {
  return StorageEntry{buffer_of(key), buffer_of(value)};
}

// Copies the buffer into an ordinary string for comparison; the bytes here are test data, not
// secrets.
std::string text_of(const crypto::SecretBuffer &b) { return std::string(b.span().begin(), b.span().end()); }

// Copies nothing, so the text must outlive the view. The length comes from the string_view, not
// from a terminator.
mls::ByteView view_of(std::string_view text) {
  return mls::ByteView(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

mls::Bytes bytes_of(const crypto::SecretBuffer &b) { return mls::Bytes(b.span().begin(), b.span().end()); }

// The key {0, 1} is put twice, and the text shows only the second value, the empty one. It also
// shows {0} ahead of {0, 1} although it was stored later.
TEST(SnapshotText, TheWriterGivesTheDocumentedShapeOfAHandMadeStorage) {
  EngineStorage storage;
  storage.put(mls::Bytes{0, 1}, mls::Bytes{5});
  storage.put(mls::Bytes{0}, mls::Bytes{7, 7});
  storage.put(mls::Bytes{0, 1}, mls::Bytes{});
  auto entries = storage_values(storage);
  ASSERT_TRUE(entries);
  auto text = write_snapshot("d-1", mls::Bytes{3, 9}, std::move(*entries));
  ASSERT_TRUE(text);
  EXPECT_EQ(text_of(*text), R"({"device":"d-1","public":[3,9],"values":[[[0],[7,7]],[[0,1],[]]]})");
}

TEST(SnapshotText, KeysSortAsUnsignedBytesWithAPrefixFirstAndTheDeviceIsEscaped) {
  std::vector<StorageEntry> entries;
  entries.push_back(entry({255}, {1}));
  entries.push_back(entry({128, 0}, {2}));
  entries.push_back(entry({}, {3}));
  entries.push_back(entry({128}, {4}));
  entries.push_back(entry({1, 200, 7}, {5}));
  auto text = write_snapshot("a\"b\\c\n\x01 đ", mls::Bytes{}, std::move(entries));
  ASSERT_TRUE(text);
  EXPECT_EQ(text_of(*text),
            "{\"device\":\"a\\\"b\\\\c\\n\\u0001 đ\",\"public\":[],\"values\":"
            "[[[],[3]],[[1,200,7],[5]],[[128],[4]],[[128,0],[2]],[[255],[1]]]}");
  auto back = read_snapshot(text->span());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, "a\"b\\c\n\x01 đ");
}

// The byte 0xff occurs nowhere in valid UTF-8, so the writer must refuse the device and not
// replace the byte.
TEST(SnapshotText, ADeviceThatIsNotUtf8CannotBeWritten) {
  auto text = write_snapshot("\xff", mls::Bytes{1}, {});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), GroupError::State);
}

TEST(SnapshotText, TheReaderTakesTheLenientForms) {
  struct Case {
    std::string_view text;
    std::string device;
    mls::Bytes public_key;
    std::vector<std::pair<mls::Bytes, mls::Bytes>> values;
  };
  // In turn: the writer's own form; white space with the members reversed; unknown members, whose
  // nested contents and out-of-range numbers such as 256 must not matter; the array form, where
  // the repeated key {0} keeps both entries in text order; and the array form with everything
  // empty.
  const Case cases[] = {
      {R"({"device":"d-1","public":[3,9],"values":[[[0],[7,7]],[[0,1],[]]]})", "d-1", {3, 9}, {{{0}, {7, 7}}, {{0, 1}, {}}}},
      {" \n{ \"values\" : [ [ [ 1 ] , [ ] ] ] ,\t\"public\":[ 0 , 255 ],\r\"device\" : \"x\" } \n ", "x", {0, 255},
       {{{1}, {}}}},
      {R"({"zz":{"a":[1,{"b":null,"c":[[[]]]}],"d":-1.5},"device":"","y":"device","public":[],"w":true,"values":[],"v":[256,-1]})",
       "", {}, {}},
      {R"(["dev",[1,2],[[[0],[1]],[[0],[2]]]])", "dev", {1, 2}, {{{0}, {1}}, {{0}, {2}}}},
      {R"(  [ "" , [ ] , [ ] ]  )", "", {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_snapshot(view_of(c.text));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->device, c.device);
    EXPECT_EQ(got->public_key, c.public_key);
    // A fatal check, because the loop below indexes both vectors by the expected count.
    ASSERT_EQ(got->values.size(), c.values.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(bytes_of(got->values[i].key), c.values[i].first);
      EXPECT_EQ(bytes_of(got->values[i].value), c.values[i].second);
    }
  }
}

TEST(SnapshotText, TheReaderRefusesEverythingElse) {
  // Grouped by rule: nothing usable, a member missing, a member given twice, numbers that are not
  // plain bytes, entries that are not a pair of byte arrays, members of the wrong type, text after
  // the end or cut short, device texts that are not valid Unicode, and array forms of the wrong
  // length or order.
  const std::string_view cases[] = {
      "",
      "null",
      "{}",
      R"({"device":"d","public":[]})",
      R"({"device":"d","values":[]})",
      R"({"public":[],"values":[]})",
      R"({"device":"d","device":"d","public":[],"values":[]})",
      R"({"device":"d","public":[],"public":[],"values":[]})",
      R"({"device":"d","public":[],"values":[],"values":[]})",
      R"({"device":"d","public":[256],"values":[]})",
      R"({"device":"d","public":[-1],"values":[]})",
      R"({"device":"d","public":[1.0],"values":[]})",
      R"({"device":"d","public":[1e2],"values":[]})",
      R"({"device":"d","public":[01],"values":[]})",
      R"({"device":"d","public":["1"],"values":[]})",
      R"({"device":"d","public":[[1]],"values":[]})",
      R"({"device":"d","public":[],"values":[[[0],[256]]]})",
      R"({"device":"d","public":[],"values":[[[-1],[0]]]})",
      R"({"device":"d","public":[],"values":[[[0]]]})",
      R"({"device":"d","public":[],"values":[[[0],[1],[2]]]})",
      R"({"device":"d","public":[],"values":[[0,1]]})",
      R"({"device":"d","public":[],"values":[[[[0]],[1]]]})",
      R"({"device":"d","public":[],"values":[5]})",
      R"({"device":"d","public":[],"values":{}})",
      R"({"device":1,"public":[],"values":[]})",
      R"({"device":["d"],"public":[],"values":[]})",
      R"({"device":"d","public":"","values":[]})",
      R"({"device":"d","public":null,"values":[]})",
      R"({"device":"d","public":[],"values":[]}x)",
      R"({"device":"d","public":[],"values":[]}{})",
      R"({"device":"d","public":[],"values":[]},)",
      R"({"device":"d","public":[],"values":[])",
      R"({"device":"d\ud800","public":[],"values":[]})",
      "{\"device\":\"\xff\",\"public\":[],\"values\":[]}",
      R"(["d",[]])",
      R"(["d",[],[],[]])",
      R"([[],"d",[]])",
      R"(["d",[],[]] [])",
      R"("d")",
      // A byte-order mark is not white space.
      "\xef\xbb\xbf{\"device\":\"d\",\"public\":[],\"values\":[]}",
      "\xef\xbb\xbf[\"d\",[],[]]",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    auto got = read_snapshot(view_of(text));
    // Must stop here on success, since error() may only be called on a failed result.
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), GroupError::State);
  }
}

}  // namespace snapshot_text_test
}  // namespace gornbrim::groups
