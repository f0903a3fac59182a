// The sync scheduler's view element: it shows its child and feeds the schedule the account
// status from the container, on a manual clock with the scheduler's parts counted.
#include "app/src/ui/shell/sync_scheduler_view.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "app/src/core/providers.h"
#include "app/src/services/testing/sync_scheduler_parts.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using bridge::AccountStatusDto;
using testing::SchedulerParts;
using testing::schedulerStatus;

// The account status as the test sets it.
class SchedulerStatusNotifier : public state::Notifier<AccountStatusDto> {
 public:
  AccountStatusDto build(state::Ref) override { return {}; }
  void set(AccountStatusDto status) { setState(std::move(status)); }
};
const state::NotifierProvider<SchedulerStatusNotifier> schedulerStatusSwitch([] {
  return std::make_shared<SchedulerStatusNotifier>();
});

TEST(SyncSchedulerView, ShowsItsChildAndFollowsTheAccountStatusProvider) {
  state::Container container({providers::accountStatusProvider.overrideWith(
      [](state::Ref ref) { return state::Future<AccountStatusDto>::ready(ref.watch(schedulerStatusSwitch)); })});
  SchedulerParts parts;
  auto *child = new QLabel;
  SyncScheduler view(child, container, parts.setup());
  EXPECT_EQ(view.child(), child);
  EXPECT_FALSE(view.state().signedIn());

  container.notifier(schedulerStatusSwitch)->set(schedulerStatus(true, 4));
  container.flush();
  EXPECT_TRUE(view.state().signedIn());
  EXPECT_EQ(parts.registrations, 1);
  parts.clock.advance(3s);
  EXPECT_EQ(parts.syncs, 1) << "the queued changes' request replaced the start's";
}

}  // namespace
}  // namespace brimgorn
