// The quick-add sheet parses the whole line on every keystroke, on the interface thread.
// Reports time per line and heap allocations per line (counted by the operators below).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/domain/quick_add/quick_add.h"

namespace {

// Counts each call of the replaced operator new in the whole program, not only the parser's, so a
// reader takes the difference of two loads. It is never reset.
std::atomic<std::size_t> allocations{0};

}  // namespace

// GCC pairs the replaced operators below with their std::malloc/std::free bodies and warns.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(std::size_t size) {
  // Relaxed order is enough: only the total matters, and no other memory is published through it.
  allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failed allocation here; asking for one byte
  // keeps a zero-size new valid.
  if (void *p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the operator above comes from malloc, so both forms of delete, plain and sized, must
// hand it to free. Frees are not counted.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace gornbrim;
using namespace gornbrim::quick_add;
using namespace std::chrono_literals;

const std::vector<std::string> short_english = {
    "buy milk tomorrow", "call mom at 6pm",  "standup every monday", "report due friday p1",
    "gym 7am",           "dentist 15/3 3pm", "pay rent monthly",     "dinner tonight",
};
const std::vector<std::string> long_english = {
    "team sync with the design and platform folks every monday and wednesday at 10am #work !high",
    "remember to renew the passport and book the visa appointment in 2 weeks, before the trip p2",
    "pick up the dry cleaning, groceries and the parcel from the post office day after tomorrow at 5:30pm",
    "write the quarterly report draft for the board meeting next friday 9:30 #work p1",
};
// Accented letters take two or three bytes in UTF-8, so the byte rate of these lines is not a
// character rate.
const std::vector<std::string> short_vietnamese = {
    "Gọi mẹ ngày mai 9h sáng", "hop luc 9 gio sang",     "Họp tối nay", "tập thể dục mỗi sáng", "#Cá nhân đi chợ",
    "chạy bộ thứ 2 hàng tuần", "Nop bao cao cuoi thang", "mua hoa mai",
};
const std::vector<std::string> long_vietnamese = {
    "Họp nhóm dự án về kế hoạch quý hai với phòng kỹ thuật thứ 6 lúc 3 giờ chiều #cong viec !!",
    "nho dong tien dien nuoc va internet cho can ho truoc ngay 15 thang 4 nam 2026 !gap",
    "yoga với cô giáo ở trung tâm văn hóa mỗi thứ 3 và thứ 5 lúc 6h #Cá nhân",
    "don dep nha cua, giat do va tuoi cay ngoai ban cong vao cuoi tuan 9h30 sang p3",
};

QuickAddContext context() {
  QuickAddContext c;
  c.lists = {"Cá nhân", "Công việc", "work", "Việc nhà", "Shopping", "Gia đình", "Học tập", "Sức khỏe"};
  // A fixed clock, Tuesday 10 March 2026 at 14:00, gives relative words such as "tomorrow" the
  // same meaning in every run.
  c.now = {Date{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{10}}, 14h};
  return c;
}

// Parses one line per iteration, going round the list, so the reported time is an average over the
// lines. The list must not be empty, since the first line is read unchecked.
void parse_each(benchmark::State &state, const std::vector<std::string> &lines) {
  QuickAddContext c = context();
  std::size_t i = 0, bytes = 0;
  // Read after the context is built, which keeps the allocations of its list names out of the
  // count.
  std::size_t before = allocations.load();
  for (auto _ : state) {
    const std::string &line = lines[i];
    // The result dies at the end of each iteration, so freeing it is part of the measured time.
    QuickAdd q = parse(line, c);
    benchmark::DoNotOptimize(q);
    bytes += line.size();
    i = i + 1 == lines.size() ? 0 : i + 1;
  }
  // One iteration is one line: 5,000 allocations over 1,000 iterations are reported as 5.
  state.counters["allocs/line"] =
      benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_ShortEnglish(benchmark::State &state) { parse_each(state, short_english); }
void BM_LongEnglish(benchmark::State &state) { parse_each(state, long_english); }
void BM_ShortVietnamese(benchmark::State &state) { parse_each(state, short_vietnamese); }
void BM_LongVietnamese(benchmark::State &state) { parse_each(state, long_vietnamese); }
BENCHMARK(BM_ShortEnglish);
BENCHMARK(BM_LongEnglish);
BENCHMARK(BM_ShortVietnamese);
BENCHMARK(BM_LongVietnamese);

// Typing a long line key by key: every prefix is parsed once.
void BM_TypingKeyByKey(benchmark::State &state) {
  // A prefix may end only where the next byte starts a character; UTF-8 continuation bytes have
  // the top bits 10. With a three-byte ọ, "Họp" is cut after 1, 4 and 5 bytes, never inside the ọ.
  std::vector<std::string> prefixes;
  for (const std::string &line : {long_english[0], long_vietnamese[0]})
    for (std::size_t n = 1; n <= line.size(); ++n)
      if (n == line.size() || (static_cast<unsigned char>(line[n]) & 0xC0) != 0x80)
        prefixes.push_back(line.substr(0, n));
  // The prefixes are complete before the counter is first read, so building them costs nothing in
  // the result.
  parse_each(state, prefixes);
}
BENCHMARK(BM_TypingKeyByKey);

}  // namespace
