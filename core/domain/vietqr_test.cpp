/*
 * Checks the payment text at three levels: exact strings and error messages, an outside Python
 * reader over many seeded inputs, and a round trip through a drawn QR code. Most expectations look
 * for a field together with its neighbours, so a wrong length or a stray character breaks the
 * match.
 */
#include "core/domain/vietqr.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "tests/support/python.h"

namespace gornbrim::vietqr {
namespace vietqr_test {

// The lengths can be followed by hand: the bank and account fields take 4 + 6 + 4 + 10 = 24
// characters, and field 38 takes 14 + 28 + 12 = 54. The folded note has 14 characters, so field 62
// has 18.
constexpr std::string_view golden_with_note =
    "00020101021238540010A00000072701240006970400011001234567890208QRIBFTTA530370454061500005802VN62180814tra sua da "
    "lat63047170";
constexpr std::string_view golden_without_note =
    "00020101021238540010A00000072701240006970400011001234567890208QRIBFTTA5303704540115802VN630400C6";

std::string error_text(const std::expected<std::string, ValidationError> &got) {
  return got ? std::string("none") : message(got.error());
}

// The note as field 62 carries it, or "" when the payload has no field 62.
std::string note_of(const std::string &payload) {
  // The note field, if present, lies between the country field and the last eight characters,
  // which are the checksum's tag, length and value.
  const std::size_t at = payload.find("5802VN") + 6, end = payload.size() - 8;
  if (at == end) return "";
  EXPECT_EQ(payload.substr(at, 2), "62");
  EXPECT_EQ(payload.substr(at + 4, 2), "08");
  // Skips two tags and two lengths of two characters each to reach the text.
  return payload.substr(at + 8, end - at - 8);
}

TEST(VietQr, TheTwoGoldenPayloads) {
  EXPECT_EQ(payload("970400", "0123456789", 150000, "Trà sữa, Đà Lạt!").value(), golden_with_note);
  EXPECT_EQ(payload("970400", "0123456789", 1, "").value(), golden_without_note);
}

TEST(VietQr, TheAccountIsCheckedBinFirst) {
  struct Case {
    std::string_view bin, account, error;
  };
  // Where both parts are wrong, the expected error names the BIN, which pins the order of the
  // checks.
  for (const Case &c : std::initializer_list<Case>{
           {"97040", "0123456789", "bank_bin has an invalid format"},
           {"970400 ", "0123456789", "bank_bin has an invalid format"},
           {"97040a", "0123456789", "bank_bin has an invalid format"},
           {"97040", "", "bank_bin has an invalid format"},
           {"", "0123-456", "bank_bin has an invalid format"},
           {"970400", "", "bank_account has an invalid format"},
           {"970400", "12345678901234567890", "bank_account has an invalid format"},
           {"970400", "0123-456", "bank_account has an invalid format"},
           {"970400", "0123 456", "bank_account has an invalid format"},
           {"970400", "0123đ", "bank_account has an invalid format"},
           {"970400", "1234567890123456789", ""},
           {"970400", "AB12cd", ""},
           {"000000", "0", ""},
       }) {
    SCOPED_TRACE(std::string(c.bin) + "/" + std::string(c.account));
    auto valid = validate_account(c.bin, c.account);
    EXPECT_EQ(valid ? "" : message(valid.error()), c.error);
    // Amount 0 is refused too, so a valid account must give the amount error and an invalid one
    // must still give its own.
    auto code = payload(c.bin, c.account, 0, "");  // the account is checked before the amount
    EXPECT_EQ(error_text(code), c.error.empty() ? "amount is out of range" : c.error);
  }
  const std::string code = payload("970400", "AB12cd", 5, "").value();
  // Letters keep their case. Two inner fields of 4 + 6 characters each make the length 20.
  EXPECT_NE(code.find("01200006970400"
                      "0106AB12cd0208QRIBFTTA"),
            std::string::npos)
      << code;
  // The longest account gives the largest lengths: 10 + 23 = 33 inside, and 14 + 37 + 12 = 63 for
  // field 38, still within two digits.
  const std::string nineteen = payload("970400", "0123456789012345678", 5, "").value();
  EXPECT_NE(nineteen.find("38630010A00000072701330006970400011901234567890123456780208QRIBFTTA"), std::string::npos)
      << nineteen;
}

TEST(VietQr, AmountsFromOneToATrillion) {
  struct Case {
    std::uint64_t amount;
    std::string_view field;  // "" when out of range
  };
  for (const Case &c : std::initializer_list<Case>{{0, ""},
                                                   {1, "54011"},
                                                   {150000, "5406150000"},
                                                   {1'000'000'000'000, "54131000000000000"},
                                                   {1'000'000'000'001, ""},
                                                   {std::numeric_limits<std::uint64_t>::max(), ""}}) {
    SCOPED_TRACE(c.amount);
    auto code = payload("970400", "0123456789", c.amount, "");
    if (c.field.empty()) {
      EXPECT_EQ(error_text(code), "amount is out of range");
    } else {
      ASSERT_TRUE(code.has_value());
      // Tying the amount to the fields on either side rules out padding, separators and extra
      // digits.
      EXPECT_NE(code->find(std::string("5303704") + std::string(c.field) + "5802VN"), std::string::npos) << *code;
    }
  }
}

TEST(VietQr, TheNoteIsFoldedToLettersDigitsAndSingleSpaces) {
  struct Case {
    std::string_view note, folded;
  };
  // The first case is cut from 26 letters to 25. In the second the 25th character is a space, so
  // only 24 remain. Vietnamese letters lose their marks, while ä and ç aren't folded and act as
  // gaps.
  for (const Case &c : std::initializer_list<Case>{
           {"abcdefghijklmnopqrstuvwxyz", "abcdefghijklmnopqrstuvwxy"},
           {"abcdefghijklmnopqrstuvwx abc", "abcdefghijklmnopqrstuvwx"},
           {"  ,.;!? \t\n ", ""},
           {"—…", ""},
           {"Bäcker çay", "b cker ay"},
           {"ĐẶNG Đức", "dang duc"},
           {"TIỀN ĂN trưa  #3", "tien an trua 3"},
           {"  Hà   Nội\t", "ha noi"},
           {"cơm-gà/phở", "com ga pho"},
       }) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(note_of(payload("970400", "0123456789", 1, c.note).value()), c.folded);
  }
}

// An independent reader of the layout: check_vietqr.py parses every field of 2,000 payloads that
// vietqr_samples prints for seeded inputs, folds their notes itself and recomputes the CRC with
// binascii.crc_hqx.
TEST(VietQr, AnOutsideReaderAcceptsEverySeededPayload) {
  auto report = testing::python_output("core/domain/testdata/check_vietqr.py", {GB_VIETQR_SAMPLES, "2000", "93"});
  // The count is part of the expected report, so a run that reports fewer payloads fails as well.
  EXPECT_EQ(report, "2000 payloads checked\n");
}

// The payload as a QR code (libqrencode, level L) read back from its pixels by ZXing.
TEST(VietQr, RenderedCodesReadBackByteForByte) {
  // Puts the longest account, the highest amount and a note that has to be cut together in one
  // code.
  const std::string longest =
      payload("970400", "AB12cd7890123456789", 1'000'000'000'000, "Thanh toán tiền ăn tối nhóm bạn thân").value();
  EXPECT_EQ(note_of(longest).size(), 25u);
  for (const std::string &code : {std::string(golden_with_note), std::string(golden_without_note), longest}) {
    SCOPED_TRACE(code);
    // Version 0 lets the library pick the smallest symbol that fits. The library allocates the
    // result, so the pointer carries QRcode_free as its deleter.
    std::unique_ptr<QRcode, void (*)(QRcode *)> qr(QRcode_encodeString8bit(code.c_str(), 0, QR_ECLEVEL_L), QRcode_free);
    ASSERT_NE(qr, nullptr);
    constexpr int scale = 4, quiet = 4;
    // Four modules of white margin on each side, as QR codes require, and four pixels per module.
    // The top left module therefore starts at pixel 16, 16.
    const int side = (qr->width + 2 * quiet) * scale;
    std::vector<std::uint8_t> pixels(std::size_t(side) * side, 255);
    for (int y = 0; y < qr->width; ++y) {
      for (int x = 0; x < qr->width; ++x) {
        // Only the lowest bit of a module byte tells dark from light; the other bits describe its
        // role in the symbol.
        if ((qr->data[y * qr->width + x] & 1) == 0) continue;
        for (int dy = 0; dy < scale; ++dy) {
          for (int dx = 0; dx < scale; ++dx) {
            pixels[std::size_t((quiet + y) * scale + dy) * side + (quiet + x) * scale + dx] = 0;
          }
        }
      }
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    // The image view only points at the pixels, so the vector has to outlive this call.
    const ZXing::Result read = ZXing::ReadBarcode({pixels.data(), side, side, ZXing::ImageFormat::Lum}, hints);
    ASSERT_TRUE(read.isValid());
    EXPECT_EQ(std::string(read.bytes().begin(), read.bytes().end()), code);
    EXPECT_EQ(read.text(), code);
    EXPECT_EQ(read.ecLevel(), "L");
  }
}

}  // namespace vietqr_test
}  // namespace gornbrim::vietqr
