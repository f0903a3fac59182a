/*
 * Mounts a bare tasks page under a navigator on the core-backed fixture and checks that, once
 * settled, it has a body.
 */
#include "app/src/ui/tasks/tasks_page.h"

#include <gtest/gtest.h>

#include "app/src/ui/tasks/tasks_test_support.h"

namespace brimgorn::tasks {
namespace {

using testing_support::TasksOnCore;

class TasksPageTest : public TasksOnCore {};

TEST_F(TasksPageTest, Builds) {
  auto *page = new TasksPage;
  navigator = new kit::Navigator(page);
  show(navigator);
  settle();
  EXPECT_NE(page->body(), nullptr);
}

}  // namespace
}  // namespace brimgorn::tasks
