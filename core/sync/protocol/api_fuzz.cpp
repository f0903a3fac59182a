// Every answer reader, and each group relay body, over arbitrary text; the first byte picks the
// message type. Whatever is
// accepted must write again, read back, and write the same text once more (the writing is one
// text per value, so equal texts are equal values).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/sync/protocol/api.h"

using namespace gornbrim::sync::api;

namespace {

template <class M>
void check(std::string_view text) {
  auto read = decode<M>(text);
  if (!read) return;
  auto written = encode(*read);
  if (!written) std::abort();
  auto again = decode<M>(*written);
  if (!again) std::abort();
  auto rewritten = encode(*again);
  if (!rewritten || *rewritten != *written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
  switch (data[0] % 23) {
    case 0:
      check<PreloginResponse>(text);
      break;
    case 1:
      check<WrappedKeys>(text);
      break;
    case 2:
      check<Session>(text);
      break;
    case 3:
      check<Tokens>(text);
      break;
    case 4:
      check<PushResponse>(text);
      break;
    case 5:
      check<PullResponse>(text);
      break;
    case 6:
      check<ApiError>(text);
      break;
    case 7:
      check<PushOutcome>(text);
      break;
    case 8:
      check<DeviceList>(text);
      break;
    case 9:
      check<MailboxPage>(text);
      break;
    case 10:
      check<PairQr>(text);
      break;
    case 11:
      check<PairPayload>(text);
      break;
    case 12:
      check<GroupKeyPackageCount>(text);
      break;
    case 13:
      check<GroupKeyPackagesPublish>(text);
      break;
    case 14:
      check<GroupKeyPackagesClaim>(text);
      break;
    case 15:
      check<GroupKeyPackagesClaimed>(text);
      break;
    case 16:
      check<GroupCreateRequest>(text);
      break;
    case 17:
      check<GroupCommitRequest>(text);
      break;
    case 18:
      check<GroupMessageRequest>(text);
      break;
    case 19:
      check<GroupMessageSent>(text);
      break;
    case 20:
      check<GroupLeaveRequest>(text);
      break;
    case 21:
      check<GroupSyncMessage>(text);
      break;
    case 22:
      check<GroupSyncResponse>(text);
      break;
  }
  return 0;
}
