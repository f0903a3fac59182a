// Error notices of user actions and the small helpers of the task screens: the notice table by
// error code and message, what run() gives and shows (also when the view is gone or the action
// throws before it starts), colours and priority names.
#include "app/src/ui/actions/actions.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/src/bridge/errors.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"

namespace brimgorn::actions {
namespace {

using bridge::CorePanic;
using bridge::ErrorCode;
using bridge::FfiError;
using testing::await;

// Looking the texts up by a fixed locale keeps the expected notices independent of the locale of
// the machine that runs the tests.
const l10n::AppLocalizations &en() { return l10n::lookupAppLocalizations(QLocale("en")); }
const l10n::AppLocalizations &vi() { return l10n::lookupAppLocalizations(QLocale("vi")); }

// Wraps the error in an exception_ptr, the form in which failureText takes it. The message is read
// as UTF-8.
std::exception_ptr ffi(ErrorCode code, const char *message) {
  return std::make_exception_ptr(FfiError(code, QString::fromUtf8(message)));
}

// These four texts are named because several rows of the table below share them, and RunAction
// uses the general English one as well.
constexpr const char *kGeneralEn = "Something went wrong, please try again.";
constexpr const char *kGeneralVi = "Có trục trặc rồi. Bạn thử lại nhé.";
constexpr const char *kInvalidEn = "That isn't valid.";
constexpr const char *kInvalidVi = "Có chỗ chưa đúng, bạn xem lại giúp nhé.";

// Each row is one error with its notice in both languages. The code is weighed before the message:
// "disk I/O error with title" contains the word title, but with the code storage it still gives
// the general text. The missing-build text is the exception, since it is recognised both in an
// FfiError with the code internal and in a CorePanic.
TEST(ActionMessage, ChoosesTheNoticeByCodeAndByTheFieldTheCoreNames) {
  struct Case {
    const char *name;
    std::exception_ptr error;
    const char *en, *vi;
  };
  // Several rows fix which word wins. "name and title are both too long" mentions the name first
  // and still gives the title notice, so the position in the message does not matter. "rrule
  // requires a due date" stays a repeat-rule notice, while "reminders requires a due date" asks
  // for the due. The last two rows hold exceptions that are no bridge errors, one of them a plain
  // int.
  const Case cases[] = {
      {"title", ffi(ErrorCode::invalid, "title must not be blank"), "The title isn't valid.",
       "Tiêu đề chưa đúng, bạn xem lại nhé."},
      {"title and name: the title wins", ffi(ErrorCode::invalid, "name and title are both too long"),
       "The title isn't valid.", "Tiêu đề chưa đúng, bạn xem lại nhé."},
      {"name", ffi(ErrorCode::invalid, "name is longer than 100 characters"), "The list name isn't valid.",
       "Tên danh sách chưa đúng, bạn xem lại nhé."},
      {"rrule", ffi(ErrorCode::invalid, "rrule is not a valid RFC 5545 recurrence rule"),
       "The repeat rule isn't valid.", "Kiểu lặp này chưa đúng, bạn chọn lại nhé."},
      {"rrule without due", ffi(ErrorCode::invalid, "rrule requires a due date"), "The repeat rule isn't valid.",
       "Kiểu lặp này chưa đúng, bạn chọn lại nhé."},
      {"reminders without due", ffi(ErrorCode::invalid, "reminders requires a due date"), "Reminders need a due date.",
       "Đặt hạn trước rồi mới thêm lời nhắc."},
      // A due would not mend these two.
      {"reminders out of range", ffi(ErrorCode::invalid, "reminders is out of range"), kInvalidEn, kInvalidVi},
      {"duplicate reminders", ffi(ErrorCode::invalid, "reminders contain duplicate offsets"), kInvalidEn, kInvalidVi},
      {"case-sensitive", ffi(ErrorCode::invalid, "Title must not be blank"), kInvalidEn, kInvalidVi},
      {"other invalid", ffi(ErrorCode::invalid, "malformed date"), kInvalidEn, kInvalidVi},
      {"not found", ffi(ErrorCode::notFound, "task not found"), "This item no longer exists.",
       "Mục này không còn nữa."},
      {"not open", ffi(ErrorCode::notOpen, "store is not open"), "Your data isn't ready yet. Try again in a moment.",
       "Dữ liệu chưa sẵn sàng. Thử lại sau giây lát."},
      {"wrong key", ffi(ErrorCode::wrongKey, "file is not a database"),
       "Your data isn't ready yet. Try again in a moment.", "Dữ liệu chưa sẵn sàng. Thử lại sau giây lát."},
      {"storage", ffi(ErrorCode::storage, "disk I/O error with title"), kGeneralEn, kGeneralVi},
      {"internal", ffi(ErrorCode::internal, "store lock poisoned"), kGeneralEn, kGeneralVi},
      {"wrong passphrase", ffi(ErrorCode::wrongPassphrase, "wrong passphrase"), kGeneralEn, kGeneralVi},
      {"local data choice", ffi(ErrorCode::localDataChoice, "choose"), kGeneralEn, kGeneralVi},
      {"not built, an error", ffi(ErrorCode::internal, "world_set_enabled is not available in this build"),
       "This isn't available in this build yet.", "Bản này chưa có tính năng này."},
      {"not built, a panic", std::make_exception_ptr(CorePanic("world_festival_music is not available in this build")),
       "This isn't available in this build yet.", "Bản này chưa có tính năng này."},
      {"a panic otherwise", std::make_exception_ptr(CorePanic("index out of range")), kGeneralEn, kGeneralVi},
      {"not an FfiError", std::make_exception_ptr(std::runtime_error("title")), kGeneralEn, kGeneralVi},
      {"not an exception", std::make_exception_ptr(42), kGeneralEn, kGeneralVi},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same exception_ptr is read twice, once for each language, so failureText must leave it
    // usable.
    EXPECT_EQ(failureText(en(), c.error), QString::fromUtf8(c.en));
    EXPECT_EQ(failureText(vi(), c.error), QString::fromUtf8(c.vi));
  }
}

TEST(ActionHelpers, ListColoursAreOpaqueAndFallBackToTheDefault) {
  // The default has the same value as "#4F7CFF". The rows "#e5484d" and "#000000" differ from it,
  // so they show that the text itself was read.
  const QColor fallback = QColor::fromRgba(0xFF4F7CFF);
  struct Case {
    const char *text;
    QRgb rgba;
  };
  // The leading # may be missing and the digits may be lower case. "#804F7CFF" expects 0xFF4F7CFF,
  // so a half-transparent colour never reaches the screen. A colour word, an empty text, a lone #,
  // a 0x prefix and a leading space each give the default.
  for (const Case &c : std::initializer_list<Case>{{"#4F7CFF", 0xFF4F7CFF},
                                                   {"4F7CFF", 0xFF4F7CFF},
                                                   {"#e5484d", 0xFFE5484D},
                                                   {"#804F7CFF", 0xFF4F7CFF},
                                                   {"#000000", 0xFF000000},
                                                   {"blue", fallback.rgba()},
                                                   {"", fallback.rgba()},
                                                   {"#", fallback.rgba()},
                                                   {"0x30A46C", fallback.rgba()},
                                                   {" #30A46C", fallback.rgba()}}) {
    SCOPED_TRACE(c.text);
    const QColor colour = colorOf(QString::fromLatin1(c.text));
    EXPECT_EQ(colour.rgba(), c.rgba);
    EXPECT_EQ(colour.alpha(), 255);
  }
}

TEST(ActionHelpers, PriorityNamesAndPlacements) {
  struct Case {
    int priority;
    const char *en, *vi;
  };
  // Priorities 1 to 3 have names. The neighbours on both sides, 0 and 4, and a negative value give
  // "None" instead of failing.
  for (const Case &c : std::initializer_list<Case>{{1, "Low", "Thấp"},
                                                   {2, "Medium", "Vừa"},
                                                   {3, "High", "Cao"},
                                                   {0, "None", "Không"},
                                                   {4, "None", "Không"},
                                                   {-1, "None", "Không"}}) {
    EXPECT_EQ(priorityLabel(en(), c.priority), QString::fromUtf8(c.en)) << c.priority;
    EXPECT_EQ(priorityLabel(vi(), c.priority), QString::fromUtf8(c.vi)) << c.priority;
  }
  // The extra parentheses around the expected value keep the macro from splitting the braced
  // initialiser at its commas.
  EXPECT_EQ(after("0190a1b2"),
            (bridge::PositionDto{.kind = bridge::PositionKind::after, .anchor = QString("0190a1b2")}));
  EXPECT_EQ(before("0190a1b2"),
            (bridge::PositionDto{.kind = bridge::PositionKind::before, .anchor = QString("0190a1b2")}));
}

// Puts a label into the test window as the view that starts an action, and reads the notice from
// the window's host. Reading through the window rather than the view lets the tests look for a
// notice after the view has been deleted.
class RunAction : public testing::ScreenTest {
 protected:
  RunAction() {
    view = new QLabel("page");
    show(view);
  }
  // Gives a null string when no notice is showing. Qt compares that equal to "", so a comparison
  // with "" checks that nothing is shown.
  QString noticeText() {
    kit::NoticeBar *bar = kit::NoticeHost::of(&window())->current();
    return bar ? bar->text() : QString();
  }

  QLabel *view;
};

TEST_F(RunAction, GivesTheResultAndShowsNothingOnSuccess) {
  // The promise stays open until the test resolves it, which lets the test see that run's future
  // waits for the action and does not settle early.
  state::Promise<int> reply;
  auto result = run(view, [&] { return reply.future(); });
  EXPECT_FALSE(result.isSettled());
  reply.resolve(7);
  EXPECT_EQ(await(result), std::optional<int>(7));
  // Work without a result gives true.
  EXPECT_EQ(await(run(view, [] { return state::Future<void>::ready(); })), std::optional<bool>(true));
  EXPECT_EQ(noticeText(), "");
}

TEST_F(RunAction, AFailureGivesNothingAndShowsItsNoticeInTheViewsLanguage) {
  // The view has no locale of its own and inherits the window's, so this call decides the language
  // of the notice.
  window().setLocale(QLocale("vi"));
  state::Promise<int> reply;
  auto result = run(view, [&] { return reply.future(); });
  reply.fail(FfiError(ErrorCode::notFound, "task not found"));
  // The error does not travel on through the future: the caller gets an empty optional, and the
  // notice is the place where the failure is seen.
  EXPECT_EQ(await(result), std::nullopt);
  EXPECT_EQ(noticeText(), "Mục này không còn nữa.");

  // An action that throws before it gives a future fails the same way, here with the general text.
  window().setLocale(QLocale("en"));
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void, and run takes the type of its result from it.
  auto thrown = run(view, []() -> state::Future<int> { throw std::logic_error("the bridge is not started"); });
  EXPECT_EQ(await(thrown), std::nullopt);
  EXPECT_EQ(noticeText(), kGeneralEn);
}

TEST_F(RunAction, NothingIsShownOnceTheViewIsGone) {
  state::Promise<void> reply;
  auto result = run(view, [&] { return reply.future(); });
  // The view goes while the action is still pending, so the failure arrives with nothing left to
  // show it on. The result must settle all the same, or a caller waiting for it would hang.
  delete view;
  reply.fail(FfiError(ErrorCode::storage, "disk full"));
  EXPECT_EQ(await(result), std::nullopt);
  EXPECT_EQ(noticeText(), "");
}

TEST_F(RunAction, OnAHostTheNoticeOutlivesTheView) {
  // The host is fetched while the view still exists. Since no view is left to give the language
  // later, this form of run is handed the texts directly.
  kit::NoticeHost *host = kit::NoticeHost::of(view);
  state::Promise<void> reply;
  auto result = run(host, en(), [&] { return reply.future(); });
  delete view;
  reply.fail(FfiError(ErrorCode::notOpen, "store is not open"));
  EXPECT_EQ(await(result), std::nullopt);
  // Same order of events as in the test before, but the failure is shown, because run was tied to
  // the host and not to the deleted view.
  EXPECT_EQ(noticeText(), "Your data isn't ready yet. Try again in a moment.");
}

}  // namespace
}  // namespace brimgorn::actions
