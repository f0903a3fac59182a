// The pairing page on a fake Pairing and a manual clock: its four views, one poll at a time,
// the 300 s of a code on the clock's timer (also with the clock set back), the failed view,
// leaving the page; ZXing reads the QR code off the page's grab in both themes. Then on the
// sync service's test server, with the core's ExistingSide as the other device: the codes agree
// and the approval signs this device in. Screenshots of the four views in both languages and
// themes.
#include "app/src/ui/account/pairing_pages.h"

#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/l10n/texts/pairing.h"
#include "app/l10n/texts/sync.h"
#include "app/src/core/host_channel.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/account_flows_fixture.h"
#include "app/src/services/pairing.h"
#include "app/src/services/sync_failure.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/container.h"
#include "app/src/ui/account/qr_code.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/read_qr.h"
#include "tests/support/screen_test.h"

namespace brimgorn {

// The page names this class as a friend, and that declaration means the class in namespace
// brimgorn. Moved into the unnamed namespace below, it would be a different class and could no
// longer reach the private redraws().
class PairShowCodePageProbe {
 public:
  static int redraws(PairShowCodePage *page) { return page->redraws(); }
};

namespace {

using namespace std::chrono_literals;
using pairing_pages::PairingEnd;
using pairing_pages::pairingEndProvider;
using pairing_pages::spaced;

// A text with what a text mode would fold or refuse: it must come back byte for byte.
const QString kPayload = QStringLiteral(
    "gornbrim-pair:v1;s=3f9c1d0a-7e21-4b8e-9a55-0c6f2e81b7d4;k=Qm9yZW0gaXBzdW0gZG9sb3Igc2l0IGFtZXQsIGNvbnNl"
    "Y3RldHVyIGFkaXBpc2NpbmcgZWxpdA;u=https://sync.example.org:8443/v1?x=1&y=%20;n=Máy Lan ữ");

// Each call waits until the test settles it.
class FakePairing final : public Pairing {
 public:
  // The promise stays in `starts` while the page holds its future, so a test settles the latest
  // call through back() and reads the number of calls from size(). poll() and cancel() work the
  // same way.
  state::Future<QString> start() override { return starts.emplace_back().future(); }
  state::Future<PairStatus> poll() override { return polls.emplace_back().future(); }
  state::Future<void> cancel() override { return cancels.emplace_back().future(); }

  std::vector<state::Promise<QString>> starts;
  std::vector<state::Promise<PairStatus>> polls;
  std::vector<state::Promise<void>> cancels;
};

// How the page's sign-in ends, as recorded: the guard answers as the test says.
struct Ending {
  // Counts calls of afterSignIn, which the page makes both after a finished poll and after a guard
  // that answered true. `guarded` counts the questions put to the guard, whatever it answered.
  int signedIn = 0;
  int guarded = 0;
  bool guardAnswer = false;
  // Both functions capture `this`, so the Ending must outlive the page's use of them and stay
  // where it is. Assigning a new Ending to the same object resets the counts without cutting the
  // functions off.
  PairingEnd end() {
    return {[this](QWidget *) {
              ++signedIn;
              return state::Future<void>::ready();
            },
            [this](QWidget *, std::function<state::Future<void>()> action) {
              // Counted before the action runs. The action must already have failed when it
              // returns, because hasError() is asked at once and nothing is awaited here.
              ++guarded;
              // The guard reads the same failure from the action it is given.
              EXPECT_TRUE(action().hasError());
              return state::Future<bool>::ready(guardAnswer);
            }};
  }
};

// A clock whose time of day the user can set back; its timers, which count elapsed time, are the
// manual clock's (as QTimer's are monotonic).
class SetBackClock final : public Clock {
 public:
  explicit SetBackClock(testing::ManualClock &timers) : _timers(timers) {}
  // With `back` at 3'600'000 the time of day reads one hour early, while after() below goes
  // straight to the manual clock and so fires when it would have anyway.
  std::int64_t nowMs() const override { return _timers.nowMs() - back; }
  std::int64_t back = 0;
  Timer after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    return _timers.after(delay, std::move(fire));
  }

 private:
  testing::ManualClock &_timers;
};

// Sets theme and locale on the window rather than on the page, so a page already shown has to
// follow the change by itself. Callers settle before they look at the result.
void look(QWidget &window, theme::Brightness b, const char *locale) {
  theme::lantern::applyTheme(&window, theme::lantern::lanternTheme(b));
  window.setLocale(QLocale(QString::fromLatin1(locale)));
}

// Drives one page in a test window: open() shows it, started() answers its request for a payload,
// advance() moves the clock, and views() and message() tell what the user sees. The fakes leave
// calls open, so a test can look at the page between a call and its answer.
class PairingPage : public testing::ScreenTest {
 public:
  // With `fakeEnding` false the page ends through the real afterSignIn and sign-in guard.
  explicit PairingPage(bool fakeEnding = true) : container(overrides(fakeEnding)) {
    // The container has to be on the window before open() puts a page there, since the page gets
    // its Pairing, clock and ending from it.
    container.attach(&window());
    look(window(), theme::Brightness::light, "en");
  }

  // A page polling every 2 s, shown; its start asked for.
  PairShowCodePage *open() {
    page = new PairShowCodePage(2s);
    show(page);
    settle();
    return page;
  }
  // Settles the last start with the payload, or with a failure.
  void started(bool ok = true) {
    // A fatal assertion leaves this helper but not the test that called it. It keeps back() from
    // being called on an empty vector.
    ASSERT_FALSE(pairing->starts.empty());
    if (ok) {
      // The last start is the one meant: after "pairing-new-code" the vector holds two, and the
      // first is already settled.
      pairing->starts.back().resolve(kPayload);
    } else {
      pairing->starts.back().fail(SyncFailure(SyncProblem::network));
    }
    settle();
  }
  // Settling after the clock has moved lets whatever the fired timers set off reach the page
  // before the test checks it.
  void advance(std::chrono::milliseconds by) {
    clock.advance(by);
    settle();
  }
  // The views shown, in the order of the page.
  QStringList views() {
    QStringList shown;
    for (const char *key :
         {"pairing-qr-panel", "pairing-code", "pairing-waiting", "pairing-confirm", "pairing-new-code"}) {
      // All five widgets must exist even when hidden, as find() is asked for each. mid(8) drops
      // the eight characters of "pairing-", so "pairing-qr-panel" is reported as "qr-panel".
      if (find(QString::fromLatin1(key))->isVisible()) shown << QString::fromLatin1(key).mid(8);
    }
    return shown;
  }
  QString message() { return find<QLabel>("pairing-message")->text(); }
  const l10n::PairingTexts &en = l10n::PairingTexts::of(l10n::Language::en);

  // Members are initialised in the order they are declared, and overrides() uses `pairing`,
  // `clock` and `ending` to build `container`. These therefore have to stand above it, and they
  // also outlive it when the fixture is destroyed.
  std::shared_ptr<FakePairing> pairing = std::make_shared<FakePairing>();
  testing::ManualClock clock;
  Ending ending;
  std::vector<state::Override> overrides(bool fakeEnding) {
    // The provider gets the pointer held at this moment. A test that puts a new fake into
    // `pairing` must also call setOverride, or the next page would still talk to the old one.
    std::vector<state::Override> made{testing::stillMotion(),
                                      pairingProvider.overrideWithValue(std::static_pointer_cast<Pairing>(pairing)),
                                      syncClockProvider.overrideWithValue(static_cast<Clock *>(&clock))};
    // Left out for PairingPageWithGuard, so that the provider's own afterSignIn and guard run
    // there.
    if (fakeEnding) made.push_back(pairingEndProvider.overrideWith([this](state::Ref) { return ending.end(); }));
    return made;
  }
  state::Container container;
  QPointer<PairShowCodePage> page;
};

TEST(Spaced, SplitsOnlyACodeOfSixCharacters) {
  // The length alone decides: "a1b2c3" is split although it holds letters, and five, seven or no
  // characters come back as they were.
  const std::pair<const char *, const char *> cases[] = {
      {"123456", "123 456"}, {"a1b2c3", "a1b 2c3"}, {"12345", "12345"}, {"1234567", "1234567"}, {"", ""}};
  for (const auto &[code, shown] : cases) EXPECT_EQ(spaced(QString::fromLatin1(code)), QString::fromLatin1(shown));
}

TEST_F(PairingPage, ShowsTheQrThenTheCodeAndKeepsItThroughPollsWithoutOne) {
  open();
  ASSERT_EQ(pairing->starts.size(), 1U) << "starts as soon as it is shown";
  EXPECT_EQ(views(), (QStringList{"qr-panel", "waiting"}));
  EXPECT_EQ(find<QrCode>("pairing-qr")->modules(), 0) << "an empty square until the payload comes";
  EXPECT_EQ(message(), en.scanThis);
  EXPECT_EQ(find("pairing-qr-panel")->accessibleName(), en.qrName);

  started();
  EXPECT_EQ(find<QrCode>("pairing-qr")->text(), kPayload);
  // The payload's arrival sends no poll by itself; the first goes out with the tick 2 s later.
  EXPECT_TRUE(pairing->polls.empty());
  advance(2s);
  ASSERT_EQ(pairing->polls.size(), 1U);
  pairing->polls.back().resolve(PairStatus{std::nullopt, false});
  settle();
  EXPECT_EQ(views(), (QStringList{"qr-panel", "waiting"})) << "no code yet keeps the QR view";

  advance(2s);
  // The leading zero shows that the code is handled as text; as a number, 042917 would lose a
  // digit. The label groups it in threes, while the accessible name sets the six digits apart.
  pairing->polls.back().resolve(PairStatus{QStringLiteral("042917"), false});
  settle();
  EXPECT_EQ(views(), (QStringList{"code", "confirm"}));
  EXPECT_EQ(message(), en.checkCode);
  EXPECT_EQ(find<QLabel>("pairing-code")->text(), QStringLiteral("042 917"));
  EXPECT_EQ(find<QLabel>("pairing-code")->accessibleName(), QStringLiteral("0 4 2 9 1 7"));

  // Taken once the code is on the page, so the two polls that follow must leave the count as it
  // is: one repeats the code, the other brings none. A poll without a code must not take the page
  // back to the QR view.
  const int redraws = PairShowCodePageProbe::redraws(page);
  for (const std::optional<QString> &again :
       {std::optional<QString>(QStringLiteral("042917")), std::optional<QString>()}) {
    advance(2s);
    pairing->polls.back().resolve(PairStatus{again, false});
    settle();
  }
  EXPECT_EQ(PairShowCodePageProbe::redraws(page), redraws) << "the same code, or none, draws nothing";
  EXPECT_EQ(find<QLabel>("pairing-code")->text(), QStringLiteral("042 917"));

  advance(2s);
  // Nine characters, so spaced() leaves them alone. A QLabel on its default automatic format could
  // take the tags for markup; plain text shows them as they came.
  pairing->polls.back().resolve(PairStatus{QStringLiteral("<b>77</b>"), false});
  settle();
  EXPECT_EQ(find<QLabel>("pairing-code")->text(), QStringLiteral("<b>77</b>")) << "a new code replaces it, as text";
  EXPECT_EQ(find<QLabel>("pairing-code")->textFormat(), Qt::PlainText);
}

TEST_F(PairingPage, RunsOnePollAtATimeAgainstASlowServer) {
  open();
  started();
  // Five intervals of 2 s pass here. The first sends a poll, and as that stays unanswered the
  // other four send nothing.
  advance(10s);
  EXPECT_EQ(pairing->polls.size(), 1U) << "ticks skip while the first poll is out";
  // The answer alone sends no new poll; the next one waits for the tick after it.
  pairing->polls.back().resolve(PairStatus{});
  settle();
  advance(2s);
  EXPECT_EQ(pairing->polls.size(), 2U);
}

TEST_F(PairingPage, ACodeLastsThreeHundredSecondsOfTheClocksTimerAndIsCancelledBeforeItExpires) {
  // A clock set back must not stretch the code's life: the timer counts, not the time of day.
  SetBackClock setBack(clock);
  // Has to come before open(), so that the page has this clock from its start.
  container.setOverride(syncClockProvider.overrideWithValue(static_cast<Clock *>(&setBack)));
  open();
  started();
  // Set back one hour after the code has begun. A page that subtracted times of day would see
  // 2'000 - 3'600'000 ms at the first tick, a negative age, and would keep the code alive for an
  // hour too long.
  setBack.back = 3'600'000;
  // Runs the ticks at 2, 4, ... 298 s, which makes 298 / 2 = 149 polls. Each is answered before
  // the next tick, because a poll still out would make that tick skip and the count fall behind.
  for (int second = 2; second < 300; second += 2) {
    advance(2s);
    ASSERT_EQ(pairing->polls.size(), static_cast<std::size_t>(second / 2));
    pairing->polls.back().resolve(PairStatus{});
  }
  settle();
  EXPECT_TRUE(pairing->cancels.empty());
  advance(2s);
  // The tick at 300 s asks for the cancel in place of poll 150. Until that cancel is settled the
  // page keeps its QR view, so the test checks the views both before and after resolving it.
  ASSERT_EQ(pairing->cancels.size(), 1U) << "the first tick after 300 s cancels";
  EXPECT_EQ(pairing->polls.size(), 149U) << "and does not poll";
  EXPECT_EQ(views(), (QStringList{"qr-panel", "waiting"})) << "not expired before the core has forgotten it";
  pairing->cancels.back().resolve();
  settle();
  EXPECT_EQ(message(), en.expired);
  EXPECT_EQ(views(), (QStringList{"new-code"}));
  EXPECT_EQ(clock.pending(), 0) << "no timer runs once expired";

  // The same Pairing is started a second time, by the same page.
  click("pairing-new-code");
  ASSERT_EQ(pairing->starts.size(), 2U);
  started();
  EXPECT_EQ(views(), (QStringList{"qr-panel", "waiting"}));
  // Another 149 ticks. Had the page kept the first code's deadline, the first of them would
  // already have cancelled the second code.
  for (int second = 2; second < 300; second += 2) {
    advance(2s);
    pairing->polls.back().resolve(PairStatus{});
  }
  settle();
  EXPECT_EQ(pairing->cancels.size(), 1U) << "the new code has a fresh 300 s";
  advance(2s);
  EXPECT_EQ(pairing->cancels.size(), 2U);
}

// One table for the ways a pairing can stop or go on. Each case gets its own page and fake, brings
// the page to one outcome, and is then checked for its view, its calls to the ending and whether
// polling continues.
TEST_F(PairingPage, AFailedStartAPairingFailureOrACancelledGuardShowTheFailedViewAndOtherFailuresAreIgnored) {
  const QString failed = l10n::SyncTexts::of(l10n::Language::en).pairingFailed;
  struct Case {
    const char *name;
    std::function<void(PairingPage &)> act;
    // Whether the failed message and the "new-code" button must both show; the loop checks the two
    // separately against this one flag.
    bool failedView;
    int guarded;
    int signedIn;
  };
  // Builds the act of a case: start with success, let the first tick send a poll, then fail that
  // poll with `error`. The exception pointer is captured by value, so the act can run after the
  // table is built.
  const auto pollFails = [](std::exception_ptr error) {
    return [error](PairingPage &t) {
      t.started();
      t.advance(2s);
      t.pairing->polls.back().reject(error);
      t.settle();
    };
  };
  // The fake guard runs none of these three actions, so they merely have to be callable.
  // PairingPageWithGuard is where the third one counts.
  const auto other = std::make_exception_ptr(OtherAccountData([] { return state::Future<void>::ready(); },
                                                              [] { return state::Future<void>::ready(); },
                                                              [] { return state::Future<void>::ready(); }));
  const Case cases[] = {
      {"start fails", [](PairingPage &t) { t.started(false); }, true, 0, 0},
      {"pairing failure", pollFails(std::make_exception_ptr(PairingFailure())), true, 0, 0},
      {"guard cancelled",
       [other, pollFails](PairingPage &t) {
         // Set before the poll fails, because the guard reads its answer at the moment it is
         // called.
         t.ending.guardAnswer = false;
         pollFails(other)(t);
       },
       true, 1, 0},
      {"guard signed in",
       [other, pollFails](PairingPage &t) {
         // A true answer means the guard has signed the device in, so the page goes on to
         // afterSignIn and both counts are 1.
         t.ending.guardAnswer = true;
         pollFails(other)(t);
       },
       false, 1, 1},
      {"no network", pollFails(std::make_exception_ptr(SyncFailure(SyncProblem::network))), false, 0, 0},
      {"done",
       [](PairingPage &t) {
         t.started();
         t.advance(2s);
         // Code and done in a single answer: the page ends the pairing although it never had a
         // poll with the code alone.
         t.pairing->polls.back().resolve(PairStatus{QStringLiteral("123456"), true});
         t.settle();
       },
       false, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake starts with empty vectors, so what earlier cases called does not count here.
    pairing = std::make_shared<FakePairing>();
    container.setOverride(pairingProvider.overrideWithValue(std::static_pointer_cast<Pairing>(pairing)));
    // Assigned in place: the overridden ending points at this member, so the counts go back to
    // zero under it.
    ending = Ending{};
    // `page` is null in the first round, where this does nothing. Later it removes the page of the
    // previous case before open() shows a new one.
    delete page;
    open();
    c.act(*this);
    EXPECT_EQ(message() == failed, c.failedView);
    EXPECT_EQ(views().contains("new-code"), c.failedView);
    EXPECT_EQ(ending.guarded, c.guarded);
    EXPECT_EQ(ending.signedIn, c.signedIn);
    // An ended pairing must leave no timer. The one case that neither fails nor signs in is "no
    // network", and there the poll's failure must not stop the polling.
    if (c.failedView || c.signedIn) {
      EXPECT_EQ(clock.pending(), 0) << "no timer runs after the end";
    } else {
      const std::size_t polls = pairing->polls.size();
      advance(2s);
      EXPECT_EQ(pairing->polls.size(), polls + 1) << "the next tick polls again";
    }
  }
}

// Keeps the fake Pairing and the manual clock but ends through the real functions, so the question
// about another account's data is really put on the screen.
class PairingPageWithGuard : public PairingPage {
 public:
  PairingPageWithGuard() : PairingPage(false) {}
};

TEST_F(PairingPageWithGuard, AnotherAccountsDataIsAskedAboutAndCancellingDropsTheSignInAndShowsTheFailedView) {
  int cancelled = 0;
  // The guard's cancel button is tied to the third action, so that is the one counted; the first
  // two succeed without a trace.
  const auto other = std::make_exception_ptr(OtherAccountData([] { return state::Future<void>::ready(); },
                                                              [] { return state::Future<void>::ready(); },
                                                              [&cancelled] {
                                                                ++cancelled;
                                                                return state::Future<void>::ready();
                                                              }));
  open();
  started();
  advance(2s);
  pairing->polls.back().reject(other);
  settle();
  ASSERT_NE(findOptional("other-account-cancel"), nullptr) << "the guard asks";
  // Long enough for five ticks. A poll sent now could bring a second result while the user is
  // still answering for the first.
  advance(10s);
  EXPECT_EQ(pairing->polls.size(), 1U) << "no polls while the question is open";
  click("other-account-cancel");
  settle();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(message(), l10n::SyncTexts::of(l10n::Language::en).pairingFailed);
  EXPECT_EQ(clock.pending(), 0);
}

TEST_F(PairingPage, LeavingCancelsThePairingUnlessItIsDone) {
  open();
  started();
  // The cancel's promise is never settled, yet the page can be deleted: it asks for the cancel and
  // does not wait. Its timer must be gone too, or it would fire for a deleted page.
  delete page;
  EXPECT_EQ(pairing->cancels.size(), 1U) << "left while the QR code shows";
  EXPECT_EQ(clock.pending(), 0);

  // The second half needs a fake of its own, as the first one already holds a cancel.
  pairing = std::make_shared<FakePairing>();
  container.setOverride(pairingProvider.overrideWithValue(std::static_pointer_cast<Pairing>(pairing)));
  open();
  started();
  advance(2s);
  // Done without any code is enough to end the pairing and call afterSignIn.
  pairing->polls.back().resolve(PairStatus{std::nullopt, true});
  settle();
  ASSERT_EQ(ending.signedIn, 1);
  delete page;
  EXPECT_TRUE(pairing->cancels.empty()) << "left after done";
}

TEST_F(PairingPage, ZXingReadsThePayloadBackOffTheScreenInBothThemes) {
  open();
  started();
  auto *qr = find<QrCode>("pairing-qr");
  const QMargins margins = find("pairing-qr-panel")->layout()->contentsMargins();
  // Takes 3 off the margin for the panel's border, so that what is left is free of anything but
  // the light colour.
  EXPECT_GE(margins.left() - 3, 4 * qr->moduleSize()) << "a quiet zone of four modules inside the border";
  // moduleSize() is a whole number of device pixels divided by the device pixel ratio. At a ratio
  // of 1 that is whole as well; at other ratios it need not be.
  EXPECT_EQ(qr->moduleSize(), std::floor(qr->moduleSize())) << "whole pixels";
  for (const auto b : {theme::Brightness::light, theme::Brightness::dark}) {
    look(window(), b, "en");
    settle();
    // Grabs the whole page and not just the QrCode, so the panel's margin and the theme's colours
    // are part of what the reader has to cope with.
    const std::optional<std::string> read = testing::readQr(page->grab().toImage());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(QString::fromStdString(*read), kPayload);
    // Compares the bytes too. The line above compares after decoding, where broken UTF-8 could be
    // replaced without notice; the payload ends in letters outside ASCII to make this matter.
    EXPECT_EQ(*read, kPayload.toUtf8().toStdString());
  }
}

TEST_F(PairingPage, ScreenshotsOfTheFourViews) {
  // Takes four pictures of a state, two languages by two themes, with names such as "qr-en-light",
  // and then puts the window back to English and light for the next step.
  const auto shots = [this](const QString &state) {
    for (const char *locale : {"en", "vi"}) {
      for (const auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        look(window(), b, locale);
        settle();
        screenshot(QStringLiteral("%1-%2-%3").arg(state, locale, b == theme::Brightness::dark ? "dark" : "light"),
                   page);
      }
    }
    look(window(), theme::Brightness::light, "en");
  };
  window().resize(520, 720);
  open();
  started();
  shots("qr");
  advance(2s);
  pairing->polls.back().resolve(PairStatus{QStringLiteral("042917"), false});
  settle();
  shots("code");
  // The code view sends one more poll, which stays unanswered through the 300 s, so the ticks
  // skip. Answering it lets the tick 2 s later run, see that the code is too old and cancel.
  clock.advance(300s);
  settle();
  pairing->polls.back().resolve(PairStatus{});
  advance(2s);
  ASSERT_FALSE(pairing->cancels.empty());
  pairing->cancels.back().resolve();
  settle();
  shots("expired");
  click("pairing-new-code");
  // Fails the second start, which leads from the expired view to the failed one.
  started(false);
  shots("failed");
}

// On the test server, with the core's own existing device.
class PairingPageOnServer : public account_flows::PairingFixture {
 protected:
  // A googletest fixture is abstract until TestBody is defined. The empty body lets a ScreenTest
  // be held as a member, since this fixture already derives from the one with the server.
  struct Screen : testing::ScreenTest {
    void TestBody() override {}
  };

  Screen screen;
  Ending ending;
  // Built inside the test, once the server and the service are ready for it. Declared last, it is
  // destroyed before `ending`, which its override points at.
  std::unique_ptr<state::Container> container;
};

TEST_F(PairingPageOnServer, TheCodesAgreeAndTheApprovalSignsThisDeviceIn) {
  const QString address = QStringLiteral("pair-page@example.com");
  ASSERT_NO_FATAL_FAILURE(makeExistingDevice(address));
  // Must be set before the page is shown, because the page starts pairing at once and the start
  // already talks to the server.
  service().session().setServerUrl(server.url().toString());
  container = std::make_unique<state::Container>(std::vector<state::Override>{
      testing::stillMotion(),
      pairingProvider.overrideWithValue(std::static_pointer_cast<Pairing>(std::make_shared<ServicePairing>(service()))),
      syncClockProvider.overrideWithValue(static_cast<Clock *>(&clock)),
      pairingEndProvider.overrideWith([this](state::Ref) { return ending.end(); })});
  container->attach(&screen.window());
  auto *page = new PairShowCodePage(2s);
  screen.show(page);
  auto *qr = screen.find<QrCode>("pairing-qr");
  // The server answers in real time, so this waits up to 30 s of it. The manual clock stands still
  // meanwhile, and no poll goes out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !qr->text().isEmpty(); }, 30000));
  screen.settle();
  // The other device reads the code off the screen, as a camera would.
  const std::optional<std::string> read = testing::readQr(page->grab().toImage());
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(QString::fromStdString(*read), qr->text());

  auto scanned = gornbrim::sync::ExistingSide::scan(*read);
  ASSERT_TRUE(scanned.has_value());
  // The hello has to be in the session's mailbox before the clock moves; the poll of the next tick
  // can then find it and work out the code.
  ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
  clock.advance(2s);
  auto *code = screen.find<QLabel>("pairing-code");
  ASSERT_TRUE(QTest::qWaitFor([&] { return code->isVisible(); }, 30000));
  // The expected code comes from the other side's own session, so this compares two separate
  // computations and not the page with itself.
  EXPECT_EQ(code->text(), spaced(QString::fromStdString(scanned->side.session().code())));

  // Again the order counts: approve first, then let the tick poll for the approval.
  ASSERT_TRUE(client.approve_pairing(existing.store(), scanned->side, passphrase.toStdString()).has_value());
  clock.advance(2s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ending.signedIn == 1; }, 30000));
  // The ending is a fake that just counts, so this state was reached by the pairing itself and not
  // by afterSignIn.
  EXPECT_TRUE(status().signedIn);
  EXPECT_EQ(status().email, address);
  delete page;
}

}  // namespace
}  // namespace brimgorn
