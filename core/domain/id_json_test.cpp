/*
 * Checks the tree form of record ids: one canonical text going out, several layouts and 16-byte
 * binary coming in, and the exact error texts for what is refused.
 */
#include "core/domain/id_json.h"

#include <gtest/gtest.h>

namespace gornbrim {
namespace {

const RecordId sample_id(RecordId::Bytes{0x0f, 0x8e, 0x2c, 0x4a, 0x1b, 0x2c, 0x4d, 0x5e, 0x8f, 0x90, 0xa1, 0xb2, 0xc3, 0xd4,
                                  0xe5, 0xf6});

TEST(RecordIdJson, WritesTheTextFormAndReadsEveryAcceptedForm) {
  EXPECT_EQ(to_json_value(sample_id).dump(), "\"0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6\"");
  // Upper case without hyphens, the URN prefix and raw bytes must all give the same id, so the
  // layout leaves no trace in the value.
  for (const nlohmann::json &form : {nlohmann::json("0F8E2C4A1B2C4D5E8F90A1B2C3D4E5F6"),
                                     nlohmann::json("urn:uuid:0f8e2c4a-1b2c-4d5e-8f90-a1b2c3d4e5f6"),
                                     nlohmann::json::binary({0x0f, 0x8e, 0x2c, 0x4a, 0x1b, 0x2c, 0x4d, 0x5e, 0x8f, 0x90,
                                                             0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6})}) {
    SCOPED_TRACE(form.dump());
    EXPECT_EQ(record_id_from_json(form), sample_id);
  }
}

TEST(RecordIdJson, RefusesOtherTypesAndBadStrings) {
  // Three bytes of binary get the same kind of error as a number, while a bad string carries the
  // parser's own message.
  EXPECT_EQ(record_id_from_json(nlohmann::json(5)).error(), "invalid type: number, expected a formatted UUID string");
  EXPECT_EQ(record_id_from_json(nlohmann::json::binary({1, 2, 3})).error(),
            "invalid type: binary, expected a formatted UUID string");
  EXPECT_EQ(record_id_from_json(nlohmann::json(nullptr)).error(), "invalid type: null, expected a formatted UUID string");
  EXPECT_EQ(record_id_from_json(nlohmann::json("nope")).error(),
            "invalid record id: invalid length: expected 32, 36, 38 or 45 characters, found 4");

  EXPECT_EQ(optional_record_id_from_json(nlohmann::json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(optional_record_id_from_json(to_json_value(sample_id)).value(), sample_id);
  // False here means an error. Null above succeeds with an empty optional inside, which a bare
  // truth test would report as true.
  EXPECT_FALSE(optional_record_id_from_json(nlohmann::json::array()));
}

}  // namespace
}  // namespace gornbrim
