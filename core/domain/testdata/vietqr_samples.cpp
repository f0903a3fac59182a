// vietqr_samples COUNT SEED: prints COUNT payment QR texts for seeded inputs, one a line as
// "BIN<TAB>ACCOUNT<TAB>AMOUNT<TAB>NOTE IN HEX<TAB>PAYLOAD", for check_vietqr.py to read back.
// The notes mix Vietnamese in both cases, ASCII, punctuation, symbols and letters the fold keeps.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

#include "core/domain/vietqr.h"

namespace {

// Builds random but repeatable payment inputs, runs each through vietqr::payload and prints inputs
// and result side by side, so that the payload can be decoded and compared. The randomness comes
// from one generator seeded on the command line, and the draws follow a fixed order: BIN, account
// length, account, amount, note length, note. Adding, dropping or moving a draw therefore changes
// the samples that follow for the same seed. The digits must stay first in alnum, because the BIN
// draws from its first ten characters and the account from all 62.
constexpr std::string_view alnum = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Characters of the notes, one UTF-8 sequence each.
constexpr std::string_view note_pool[] = {"a",
                                          "b",
                                          "c",
                                          "d",
                                          "e",
                                          "g",
                                          "h",
                                          "i",
                                          "k",
                                          "l",
                                          "m",
                                          "n",
                                          "o",
                                          "p",
                                          "q",
                                          "r",
                                          "s",
                                          "t",
                                          "u",
                                          "v",
                                          "x",
                                          "y",
                                          "A",
                                          "B",
                                          "C",
                                          "D",
                                          "E",
                                          "G",
                                          "H",
                                          "K",
                                          "N",
                                          "T",
                                          "0",
                                          "1",
                                          "2",
                                          "5",
                                          "9",
                                          " ",
                                          " ",
                                          " ",
                                          " ",
                                          "  ",
                                          "\t",
                                          ",",
                                          ".",
                                          "!",
                                          "?",
                                          "-",
                                          "/",
                                          "#",
                                          "%",
                                          "(",
                                          ")",
                                          "'",
                                          "\"",
                                          "&",
                                          "+",
                                          "à",
                                          "á",
                                          "ả",
                                          "ã",
                                          "ạ",
                                          "ă",
                                          "ằ",
                                          "ắ",
                                          "ẳ",
                                          "ẵ",
                                          "ặ",
                                          "â",
                                          "ầ",
                                          "ấ",
                                          "ẩ",
                                          "ẫ",
                                          "ậ",
                                          "è",
                                          "é",
                                          "ẻ",
                                          "ẽ",
                                          "ẹ",
                                          "ê",
                                          "ề",
                                          "ế",
                                          "ể",
                                          "ễ",
                                          "ệ",
                                          "ì",
                                          "í",
                                          "ỉ",
                                          "ĩ",
                                          "ị",
                                          "ò",
                                          "ó",
                                          "ỏ",
                                          "õ",
                                          "ọ",
                                          "ô",
                                          "ồ",
                                          "ố",
                                          "ổ",
                                          "ỗ",
                                          "ộ",
                                          "ơ",
                                          "ờ",
                                          "ớ",
                                          "ở",
                                          "ỡ",
                                          "ợ",
                                          "ù",
                                          "ú",
                                          "ủ",
                                          "ũ",
                                          "ụ",
                                          "ư",
                                          "ừ",
                                          "ứ",
                                          "ử",
                                          "ữ",
                                          "ự",
                                          "ỳ",
                                          "ý",
                                          "ỷ",
                                          "ỹ",
                                          "ỵ",
                                          "đ",
                                          "Đ",
                                          "À",
                                          "Ấ",
                                          "Ệ",
                                          "Ố",
                                          "Ư",
                                          "Ữ",
                                          "Ỳ",
                                          "Ơ",
                                          "ä",
                                          "ç",
                                          "ö",
                                          "ñ",
                                          "ß",
                                          "å",
                                          "Å",
                                          "€",
                                          "₫",
                                          "✓",
                                          "😀",
                                          "—",
                                          "…",
                                          "“",
                                          "”",
                                          "\xc2\xa0",
                                          "a\xcc\x80",
                                          "e\xcc\x82\xcc\x81"};

// Writes each byte as two lower-case digits, high half first: "à", the bytes C3 A0, becomes
// "c3a0". A note may hold a tab, which printed raw would split its column; an empty note leaves an
// empty column.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The bytes must be read as unsigned: where char is signed, a UTF-8 byte of 0x80 or more would
  // be negative, and c >> 4 would index before the table.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace

// The exit status tells how the run ended: 2 for a wrong number of arguments, 1 at the first
// refused sample, 0 when the loop has finished. Messages go to stderr, so stdout carries sample
// lines only.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vietqr_samples COUNT SEED\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  // The C++ standard fixes this engine's output for a given seed, so the raw numbers are the same
  // with every standard library.
  std::mt19937_64 random(std::strtoull(argv[2], nullptr, 10));
  // Gives 0 to n - 1; n must not be zero. A std::uniform_int_distribution would not do the same
  // job, since its results may differ between standard libraries. The remainder favours low values
  // slightly, which is negligible here: n is at most 10^12 against 2^64 possible draws.
  auto below = [&](std::uint64_t n) { return random() % n; };
  for (long i = 0; i < count; ++i) {
    std::string bin, account, note;
    // Six digits, and the first may be 0, so the BIN has to stay text when it is read back; as a
    // number it would lose its leading zeros.
    for (int d = 0; d < 6; ++d) bin.push_back(alnum[below(10)]);
    // 1 to 19 characters, so the account is never empty. The length is drawn once before the loop;
    // drawn in the loop condition it would change on each pass.
    const std::uint64_t account_length = 1 + below(19);
    for (std::uint64_t k = 0; k < account_length; ++k) account.push_back(alnum[below(alnum.size())]);
    // Amounts of every length from 1 to 13 digits, the ends included.
    std::uint64_t amount = 1;
    switch (i % 4) {
      case 0:
        // 1 to 10^12, both included. The draw is even over the range, so about nine in ten of
        // these amounts have 12 digits; the other cases supply the short ones.
        amount = 1 + below(1'000'000'000'000);
        break;
      case 1: {
        // Picks the number of digits first and the value second, so short amounts come up as often
        // as long ones. top is a power of ten from 1 to 10^11, and the amount runs from top to 10
        // * top - 1: with 3 drawn, top is 1000 and the amount lies in 1000 to 9999.
        std::uint64_t top = 1;
        for (std::uint64_t digits = below(12); digits > 0; --digits) top *= 10;
        amount = top + below(top * 9);
        break;
      }
      case 2:
        // Here i is 2 or 6 modulo 8, so the two ends of the range take turns: i = 2 gives 1 and i
        // = 6 gives 10^12. Notes of the fixed length meet both ends as well, since 10 % 8 is 2 and
        // 30 % 8 is 6.
        amount = i % 8 == 2 ? 1 : 1'000'000'000'000;
        break;
      default:
        amount = 1 + below(999);
        break;
    }
    // Every tenth note is 30 characters long.
    const std::uint64_t note_length = i % 10 == 0 ? 30 : below(41);
    // note_length counts draws from the pool, not bytes: "a" adds one byte, "ệ" three, and a
    // letter with combining marks adds several code points at once. Entries listed more than once,
    // such as the single space, are drawn more often. A length of 0 leaves the note empty.
    for (std::uint64_t k = 0; k < note_length; ++k) note += note_pool[below(std::size(note_pool))];
    auto code = gornbrim::vietqr::payload(bin, account, amount, note);
    // One refusal ends the run, so the inputs made above must stay within what payload accepts.
    // Lines printed before it remain on stdout, which is why a reader needs the exit status to
    // know the output is complete.
    if (!code) {
      std::fprintf(stderr, "vietqr_samples: %s refused\n", bin.c_str());
      return 1;
    }
    // The cast matches %llu on platforms where std::uint64_t is unsigned long. Only the note is
    // encoded; the other columns are printed as they are.
    std::printf("%s\t%s\t%llu\t%s\t%s\n", bin.c_str(), account.c_str(), static_cast<unsigned long long>(amount),
                hex(note).c_str(), code->c_str());
  }
  return 0;
}
