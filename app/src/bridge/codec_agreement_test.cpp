// The client codec against the core's, an independent writer of the same format: every record
// the core writes (samples with optionals present and absent, lists of several lengths) reads
// back on this side and writes out to the very same bytes.
// The core's records first: one of their fields is named like a Qt macro.
#include "bridge_core/dto_samples.h"
// clang-format off
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bridge_client/dto.h"
#include "tests/support/hex.h"
// clang-format on

namespace {

namespace core = gornbrim::bridge;
namespace client = brimgorn::bridge;

// Zeroed memory from the C heap, so the buffer a writer hands over can be released with std::free.
std::uint8_t *heapNew(std::int32_t n) { return static_cast<std::uint8_t *>(std::calloc(static_cast<std::size_t>(n), 1)); }
// realloc leaves the added tail undefined, so the bytes from old up to n are cleared to match what
// heapNew gives. n must not be below old: the difference is cast to an unsigned size and would
// become huge.
std::uint8_t *heapResize(std::uint8_t *p, std::int32_t old, std::int32_t n) {
  auto *q = static_cast<std::uint8_t *>(std::realloc(p, static_cast<std::size_t>(n)));
  std::memset(q + old, 0, static_cast<std::size_t>(n - old));
  return q;
}

// Takes one record type through core encode, client decode and client encode, then compares the
// two byte strings. Core and Client are different C++ types, so their values are never compared
// directly; the bytes stand in for that.
template <class Core, class Client>
void agree(const char *name) {
  for (int seed = 0; seed < 6; ++seed) {
    core::ReplyWriter cw;
    core::wire_encode(cw, core::samples::sample<Core>(seed));
    std::vector<std::uint8_t> bytes(cw.bytes().begin(), cw.bytes().end());

    client::Reader r(bytes);
    Client value = client::Codec<Client>::decode(r);
    // A client record that lacks a trailing field would still decode without an error; the unread
    // bytes show it.
    EXPECT_EQ(r.remaining(), 0u) << name << " seed " << seed;

    client::Writer w({&heapNew, &heapResize});
    client::Codec<Client>::encode(w, value);
    std::vector<std::uint8_t> again(w.written().begin(), w.written().end());
    // The bytes were copied into again first, because handOver passes the buffer to the caller,
    // who must free it.
    std::free(w.handOver().data);
    EXPECT_EQ(gornbrim::testing::to_hex(again), gornbrim::testing::to_hex(bytes)) << name << " seed " << seed;
  }
}

// Needs the record to have the same name in both namespaces; #T turns that name into the label
// shown on a failure.
#define AGREE(T) agree<core::T, client::T>(#T)

// The list is kept by hand: a record is checked here only once it has its own AGREE entry. The
// expectations do not stop the test, so one run can report several records that disagree.
TEST(ClientCodecAgreement, EveryRecordReadsAndWritesAsTheCoreDoes) {
  AGREE(DueDto); AGREE(TaskDto); AGREE(TaskEditDto); AGREE(ListDto); AGREE(ListEditDto); AGREE(SettingsDto);
  AGREE(SettingsEditDto); AGREE(PositionDto); AGREE(OccurrenceDto); AGREE(DeadlineDto); AGREE(UpcomingSectionDto);
  AGREE(ReminderDto); AGREE(ShownNotificationDto); AGREE(HabitReminderTimeDto); AGREE(ChangeDto);
  AGREE(ImportResultDto); AGREE(PassphraseRuleDto); AGREE(QuickAddChipDto); AGREE(QuickAddDto); AGREE(HabitDto);
  AGREE(FocusSessionDto); AGREE(CraftsDto); AGREE(TaskFilterDto); AGREE(PinnedFilterDto); AGREE(AccountStatusDto);
  AGREE(DeviceDto); AGREE(PreparedRegisterDto); AGREE(PairQrDto); AGREE(PairProgressDto); AGREE(PairScanDto);
  AGREE(PairApprovalDto); AGREE(SyncCallDto); AGREE(SplitPersonDto); AGREE(SplitShareDto); AGREE(SplitItemDto);
  AGREE(SplitDebtDto); AGREE(SplitDto); AGREE(SplitSumsDto); AGREE(BillDraftDto); AGREE(OcrLineDto);
  AGREE(DebtTaskDto); AGREE(BankAccountDto); AGREE(ContactDto); AGREE(ConnectStartDto); AGREE(ConnectPeerDto);
  AGREE(GroupCommitDto); AGREE(GroupMemberDto); AGREE(GroupRequestDto); AGREE(GroupBillDto); AGREE(GroupDto);
  AGREE(TileDto); AGREE(LightDto); AGREE(LandmarkNameDto); AGREE(WorldDto); AGREE(PlacedDto); AGREE(SiteDto);
  AGREE(ClusterDto); AGREE(RegionDto); AGREE(RegionSummaryDto); AGREE(RevealDto); AGREE(LitDto);
  AGREE(FocusGainDto); AGREE(TodayDto); AGREE(GateDto); AGREE(GateCandidateDto); AGREE(UnknownRegionsDto);
  AGREE(DecoItemDto); AGREE(DecoSlotDto); AGREE(LanternPostDto); AGREE(DecoDto); AGREE(FestivalGiftDto);
  AGREE(FestivalDto); AGREE(KeepsakeDto); AGREE(KeptDto); AGREE(KeepsakesDto); AGREE(WildCellDto); AGREE(WildDto);
  AGREE(CompanionDto); AGREE(MemoryDto); AGREE(BookDto); AGREE(ChallengeDto); AGREE(RegionPictureDto);
  AGREE(PlaceDto); AGREE(WorldStoryDto); AGREE(StoryLineDto); AGREE(TreeDto); AGREE(VisitorDto);
  AGREE(DayLifeDto); AGREE(PretendPresetDto);
}

}  // namespace
