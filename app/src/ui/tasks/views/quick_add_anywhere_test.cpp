// Quick add from anywhere: the shortcut and its preference, the host view on an in-process hub
// whose host side the test plays (and once the Linux host's own handler with a stand-in key
// grab), and "add" against the real core (copied beside this program) on a temp store.
#include "app/src/services/quick_add_anywhere_channel.h"

#include <QAction>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/providers.h"
#include "app/src/core/store_state.h"
#include "app/src/services/sync_service.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/state/coroutine.h"
#include "app/src/ui/tasks/views/quick_add_host.h"
#include "host/local_channel_hub.h"
#include "host/quick_add_anywhere_host.h"
#include "tests/support/await.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using providers::ListDto;
using providers::TaskDto;
using testing::await;
using namespace quick_add_anywhere;

const QString kQuickAdd = QStringLiteral("brimgorn/quick_add");

// Runs the event loop while it polls, so posted channel calls and the core's replies can arrive
// meanwhile. It gives up with false after 30 seconds, so callers have to check the result.
bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, 30000); }

// ---- the shortcut value ----

class ShortcutPreference : public ::testing::Test {
 protected:
  testing::TempSettings settings;
};

TEST_F(ShortcutPreference, LoadsThreeTextsAndFallsBackToTheDefaultForAnythingElse) {
  struct Case {
    const char *name;
    QVariant stored;
    qint64 keyCode, modifiers;
    const char *label;
  };
  // Only the list of exactly three texts whose first two are whole numbers is taken: "40", "4352",
  // "⌃⌘K" loads as 40 and 4352 (0x1100). The other rows must give the whole default, never a mix
  // such as a stored 40 with the default modifiers.
  const std::initializer_list<Case> cases{
      {"nothing stored", QVariant(), 49, 0x1800, "Ctrl+Alt+Space"},
      {"three texts", QStringList{"40", "4352", "⌃⌘K"}, 40, 4352, "⌃⌘K"},
      {"two texts", QStringList{"40", "4352"}, 49, 0x1800, "Ctrl+Alt+Space"},
      {"four texts", QStringList{"40", "4352", "⌃⌘K", "x"}, 49, 0x1800, "Ctrl+Alt+Space"},
      {"a key code that is no number", QStringList{"K", "4352", "⌃⌘K"}, 49, 0x1800, "Ctrl+Alt+Space"},
      {"modifiers with trailing letters", QStringList{"40", "4352x", "⌃⌘K"}, 49, 0x1800, "Ctrl+Alt+Space"},
      {"one text", QStringLiteral("40,4352,K"), 49, 0x1800, "Ctrl+Alt+Space"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one settings store, so the value of the case before has to go first.
    QSettings().remove(QString::fromLatin1(QuickAddShortcut::kPreferenceKey));
    // An invalid variant stands for a missing key: nothing is written, so load() meets no entry at
    // all rather than an empty one.
    if (c.stored.isValid()) QSettings().setValue(QString::fromLatin1(QuickAddShortcut::kPreferenceKey), c.stored);
    const QuickAddShortcut loaded = QuickAddShortcut::load();
    EXPECT_EQ(loaded.keyCode(), c.keyCode);
    EXPECT_EQ(loaded.modifiers(), c.modifiers);
    EXPECT_EQ(loaded.label(), QString::fromUtf8(c.label));
  }
  // The way back: both numbers are saved as decimal texts, so 0x300 is stored as "768", in the
  // same three-text form that load() accepts above.
  const QuickAddShortcut chosen(2, 0x300, QStringLiteral("⇧⌘D"));
  chosen.save();
  EXPECT_EQ(QSettings().value(QString::fromLatin1(QuickAddShortcut::kPreferenceKey)).toStringList(),
            QStringList({"2", "768", "⇧⌘D"}));
  EXPECT_EQ(QuickAddShortcut::load().label(), "⇧⌘D");
}

TEST(QuickAddShortcutValue, TheLabelTakesNoPartInEqualityOrTheMap) {
  const QuickAddShortcut a(49, 0x1800, QStringLiteral("⌃⌥Space"));
  const QuickAddShortcut b(49, 0x1800, QStringLiteral("Ctrl+Alt+Space"));
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  // One number differs at a time, with the label kept the same, so each of the two has to count in
  // the comparison by itself.
  EXPECT_NE(a, QuickAddShortcut(49, 0x800, QStringLiteral("⌃⌥Space")));
  EXPECT_NE(a, QuickAddShortcut(50, 0x1800, QStringLiteral("⌃⌥Space")));
  EXPECT_EQ(a.toMap(), QVariantMap({{"keyCode", 49}, {"modifiers", 0x1800}}));

  struct Case {
    const char *name;
    QVariant value;
    bool read;
  };
  // The types are checked, not just the values: 4352 passes as an int or a qlonglong, but the text
  // "40" and the double 4352.0 are refused although both could be converted without loss.
  const std::initializer_list<Case> cases{
      {"integers and a label", QVariantMap{{"keyCode", 40}, {"modifiers", qlonglong(4352)}, {"label", "⌃⌘K"}}, true},
      {"no label", QVariantMap{{"keyCode", 40}, {"modifiers", 4352}}, false},
      {"a label that is no text", QVariantMap{{"keyCode", 40}, {"modifiers", 4352}, {"label", 1}}, false},
      {"a key code as text", QVariantMap{{"keyCode", "40"}, {"modifiers", 4352}, {"label", "K"}}, false},
      {"modifiers as a fraction", QVariantMap{{"keyCode", 40}, {"modifiers", 4352.0}, {"label", "K"}}, false},
      {"no map", QVariant(QStringLiteral("40/4352")), false},
      {"nothing", QVariant(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<QuickAddShortcut> read = QuickAddShortcut::fromMap(c.value);
    // Stops the test on a mismatch. Past this point a value is present exactly when the case
    // expects one, and the one accepted row carries 40, 4352 and "⌃⌘K".
    ASSERT_EQ(read.has_value(), c.read);
    if (read) {
      EXPECT_EQ(read->keyCode(), 40);
      EXPECT_EQ(read->modifiers(), 4352);
      EXPECT_EQ(read->label(), "⌃⌘K");
    }
  }
}

// ---- the host's side ----

// The host side of "brimgorn/quick_add": records each call; "configure" and "setHotKey" are
// answered from `answers` (true when none is queued), the rest with nothing.
struct QuickAddHostSide {
  host::LocalChannelHub hub;
  QList<MethodCall> calls;
  // One queue for both methods, used up in the order the calls arrive. A test that queues answers
  // must know which call comes first; "setLocked" and "dismiss" take nothing from it.
  QList<std::function<void(ChannelResult)>> answers;

  // Puts the recording handler on the host's end of the hub. Until this is called the channel has
  // no handler and the app's calls come back as not implemented, which some tests below rely on.
  // The handler keeps `this`, so the object must stay where it is.
  void play() {
    hub.host().setMethodHandler(kQuickAdd, [this](const MethodCall &call, ChannelResult result) {
      calls.append(call);
      if (call.method == QLatin1String("configure") || call.method == QLatin1String("setHotKey")) {
        // The answer is taken off the queue before it runs, so it serves one call only. It
        // receives the result object itself and may succeed, fail or answer with an odd type.
        if (!answers.isEmpty()) return answers.takeFirst()(std::move(result));
        return result.success(true);
      }
      result.success();
    });
  }
  QStringList methods() const {
    QStringList out;
    for (const MethodCall &call : calls) out.append(call.method);
    return out;
  }
  QList<MethodCall> callsOf(const QString &method) const {
    QList<MethodCall> out;
    for (const MethodCall &call : calls) {
      if (call.method == method) out.append(call);
    }
    return out;
  }
  // An "add" from the panel, and the reply once delivered.
  ChannelReply add(const QVariant &text, const QString &method = QStringLiteral("add")) {
    std::optional<ChannelReply> reply;
    hub.host().invokeMethod(kQuickAdd, method, text, [&](const ChannelReply &r) { reply = r; });
    // Keeps the event loop turning, since the view answers through the same loop. No reply within
    // the wait throws, which fails the test at once instead of handing back an empty optional.
    if (!eventually([&] { return reply.has_value(); })) throw std::runtime_error("no reply");
    return *reply;
  }
  // Lets every call sent so far arrive and its answer come back: each hop is one posted event,
  // and no exchange here takes more than a few.
  static void settle() {
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
  }
};

std::function<void(ChannelResult)> answerWith(QVariant value) {
  // The value is copied into the closure, so the answer can wait in a queue after the caller's own
  // variable is gone.
  return [value](ChannelResult r) { r.success(value); };
}

// The preferences, the host's side and the services (whose lock and sync session the view
// follows), each test's own.
class QuickAddHostTest : public ::testing::Test {
 protected:
  // Moves the account of the services' sync session.
  void changeAccount() {
    // Counting up gives a value different from the last one each time, so whoever follows the
    // observable sees a change on every call.
    state::Observable<int> &changes = fakes.services->sync->session().accountChanges();
    changes.set(changes.value() + 1);
  }
  // The lock gate's value as the services publish it.
  state::Observable<bool> &gateLocked() { return fakes.services->lock->lockedNow(); }

  testing::TempSettings settings;
  QuickAddHostSide host;
  // Takes the address of the hub's app side, so `host` has to be declared before it: members are
  // built in order and destroyed in reverse.
  testing::FakeServices fakes{Clock::system(), nullptr, &host.hub.app()};
};

class ShortcutUse : public QuickAddHostTest {};

TEST_F(ShortcutUse, SavesAnAcceptedShortcutAndRegistersThePreviousOneAgainOtherwise) {
  host.play();
  const QuickAddShortcut before = QuickAddShortcut::defaultShortcut();
  const QuickAddShortcut wanted(40, 0x1100, QStringLiteral("⌃⌘K"));
  struct Case {
    const char *name;
    std::function<void(ChannelResult)> answer;
    bool used;
  };
  // `used` is what use() must return. Only a plain true counts as accepted; the text "yes", an
  // empty answer and an error are handled like a refusal.
  const std::initializer_list<Case> cases{
      {"refused", answerWith(false), false},
      {"no answer", answerWith(QVariant()), false},
      {"not a boolean", answerWith(QStringLiteral("yes")), false},
      {"a host error", [](ChannelResult r) { r.error(QStringLiteral("args")); }, false},
      {"accepted", answerWith(true), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QSettings().remove(QString::fromLatin1(QuickAddShortcut::kPreferenceKey));
    host.calls.clear();
    // The first answer is for the wanted shortcut, the second for registering the previous one
    // again. An accepted shortcut leaves the second unused, and this assignment drops it before
    // the next case.
    host.answers = {c.answer, answerWith(true)};
    // A new container for each case, so the shortcut is loaded afresh from the settings emptied
    // above and starts at the default.
    state::Container container{{fakes.hostOverride()}};
    // Starts from false so that both outcomes show: acceptance must raise it to true, while a
    // refusal must leave it alone even though the second registration is answered with true.
    container.notifier(quickAddShortcutWorksProvider)->set(false);
    auto notifier = container.notifier(quickAddShortcutProvider);
    ASSERT_EQ(container.read(quickAddShortcutProvider).value(), before);

    EXPECT_EQ(await(notifier->use(wanted)), c.used);
    const QList<MethodCall> sent = host.callsOf(QStringLiteral("setHotKey"));
    if (c.used) {
      ASSERT_EQ(sent.size(), 1);
      EXPECT_EQ(container.read(quickAddShortcutProvider).value().label(), "⌃⌘K");
      EXPECT_TRUE(container.read(quickAddShortcutWorksProvider));
      EXPECT_EQ(QSettings().value(QString::fromLatin1(QuickAddShortcut::kPreferenceKey)).toStringList(),
                QStringList({"40", "4352", "⌃⌘K"}));
    } else {
      ASSERT_EQ(sent.size(), 2) << "the previous shortcut is registered again";
      // The second call carries the default's key and modifiers. Without it the host would be left
      // with no shortcut after a refused one, while the app still shows the old one.
      EXPECT_EQ(sent[1].arguments, QVariant(before.toMap()));
      EXPECT_EQ(container.read(quickAddShortcutProvider).value(), before);
      EXPECT_FALSE(container.read(quickAddShortcutWorksProvider));
      EXPECT_FALSE(QSettings().contains(QString::fromLatin1(QuickAddShortcut::kPreferenceKey)));
    }
    // Holds in both branches: the wanted shortcut is tried first, and the previous one follows
    // only after that fails.
    EXPECT_EQ(sent[0].arguments, QVariant(wanted.toMap()));
  }
}

// play() is not called here, so the hub has no handler for the channel. That case is thrown to the
// caller rather than returned as false, and nothing may be saved on the way out.
TEST_F(ShortcutUse, AHostWithoutTheChannelReachesTheCaller) {
  state::Container container{{fakes.hostOverride()}};
  auto notifier = container.notifier(quickAddShortcutProvider);
  EXPECT_THROW(await(notifier->use(QuickAddShortcut(40, 0x1100, QStringLiteral("⌃⌘K")))), HostChannelMissing);
  EXPECT_FALSE(QSettings().contains(QString::fromLatin1(QuickAddShortcut::kPreferenceKey)));
}

// ---- a host without the quick-add handler ----

// The app's side of the hub, recording each call it sends and how the host answered it.
class RecordingAppSide final : public ChannelMessenger {
 public:
  // Keeps a reference only, so the wrapped side must outlive this object.
  explicit RecordingAppSide(ChannelMessenger &app) : _app(app) {}
  void setMethodHandler(const QString &channel, MethodHandler handler) override {
    _app.setMethodHandler(channel, std::move(handler));
  }
  void invokeMethod(const QString &channel, const QString &method, QVariant arguments, ReplyHandler onReply) override {
    // Noted before the call is passed on, so `sent` keeps the order of sending whenever the
    // replies come back.
    sent.append(method);
    _app.invokeMethod(channel, method, std::move(arguments),
                      [this, method, onReply = std::move(onReply)](const ChannelReply &reply) {
                        if (reply.isNotImplemented()) unanswered.append(method);
                        // A caller that wants no reply may pass an empty handler, and calling an
                        // empty std::function would throw.
                        if (onReply) onReply(reply);
                      });
  }
  void setMessageHandler(const QString &channel, MessageHandler handler) override {
    _app.setMessageHandler(channel, std::move(handler));
  }
  void sendMessage(const QString &channel, QByteArray message) override {
    _app.sendMessage(channel, std::move(message));
  }

  QStringList sent, unanswered;

 private:
  ChannelMessenger &_app;
};

TEST_F(QuickAddHostTest, AHostWithoutTheHandlerLeavesEveryCallUnansweredAndTheShortcutWorking) {
  RecordingAppSide app(host.hub.app());
  state::Container container{
      {fakes.override(), hostMessengerProvider.overrideWithValue(static_cast<ChannelMessenger *>(&app))}};
  {
    // The widgets live in an inner scope, so they are gone before the container is read at the end
    // and before it is destroyed.
    QWidget root;
    root.setLocale(QLocale(QStringLiteral("en")));
    container.attach(&root);
    auto *layout = new QVBoxLayout(&root);
    auto *lock = new AppLocked(new QuickAddHost(&app, new QWidget));
    layout->addWidget(lock);

    root.show();
    host.settle();
    // Each change is followed by a settle, so its call is sent and answered before the next change
    // and the order below is fixed.
    lock->setLocked(true);
    host.settle();
    changeAccount();
    host.settle();
    root.setLocale(QLocale(QStringLiteral("vi")));
    host.settle();
  }
  // The first showing gives "setLocked" and "configure", the closing lock "setLocked", the account
  // change "dismiss" and the move to Vietnamese a second "configure".
  const QStringList expected{"setLocked", "configure", "setLocked", "dismiss", "configure"};
  EXPECT_EQ(app.sent, expected);
  EXPECT_EQ(app.unanswered, expected) << "each met the missing handler";
  EXPECT_TRUE(container.read(quickAddShortcutWorksProvider)) << "a missing handler says nothing about the shortcut";
}

// ---- the host view, with the real core ----

// The core's reads, with a gate on the lists: while held, each load waits for release().
class GatedApi final : public providers::GornbrimApi {
 public:
  state::Future<QList<ListDto>> getLists() override {
    // Counted before the gate is looked at, so a held load is counted as well as one that goes
    // straight to the core.
    ++listReads;
    if (!held) return _core.getLists();
    state::Promise<void> opened;
    // The copy kept here and the local promise stand for the same future: resolving the copy in
    // release() lets the waiting load go on.
    waiting.push_back(opened);
    return after(opened.future());
  }
  state::Future<providers::SettingsDto> getSettings() override { return _core.getSettings(); }
  state::Future<QList<TaskDto>> getTasks(const QString &listId) override { return _core.getTasks(listId); }
  state::Future<TaskDto> getTask(const QString &taskId) override { return _core.getTask(taskId); }
  state::Future<QList<TaskDto>> getSubtasks(const QString &parentId) override { return _core.getSubtasks(parentId); }
  state::Future<QList<TaskDto>> searchTasks(const QString &query) override { return _core.searchTasks(query); }
  state::Future<QList<TaskDto>> getStarredTasks() override { return _core.getStarredTasks(); }
  state::Future<QList<providers::UpcomingSectionDto>> getUpcoming(const QString &today) override {
    return _core.getUpcoming(today);
  }
  state::Future<QList<providers::OccurrenceDto>> getOccurrences(const QString &from, const QString &to) override {
    return _core.getOccurrences(from, to);
  }
  state::Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t doneLimit) override {
    return _core.getTasksPage(listId, doneLimit);
  }
  state::Future<std::uint32_t> doneCount(const QString &listId) override { return _core.doneCount(listId); }

  void release() {
    // Cleared before any gate opens, so a load started by a resumed caller goes straight through
    // instead of waiting for a release that will not come.
    held = false;
    // The gates are moved out first, because resolving one may run code that calls getLists() and
    // touches `waiting` during the loop.
    auto open = std::move(waiting);
    waiting.clear();
    for (auto &gate : open) gate.resolve();
  }

  bool held = false;
  int listReads = 0;
  std::vector<state::Promise<void>> waiting;

 private:
  state::Future<QList<ListDto>> after(state::Future<void> gate);
  providers::CoreApi _core;
};

// The gate is taken by value, so it lives in the coroutine's own frame while suspended. The core
// is asked only after the gate opens, so the caller gets the lists as they stand at release, not
// as they were when it asked.
state::Future<QList<ListDto>> GatedApi::after(state::Future<void> gate) {
  co_await gate;
  state::Future<QList<ListDto>> lists = _core.getLists();
  co_return co_await lists;
}

// Joins the played host side to a real store: the view under test sits in an AppLocked in `root`,
// talks to `host` over the hub and reads lists through the gated api. The constructor builds all
// this without showing it, so a test can act before the view's first message and then call
// mount().
class QuickAddOnTheCore : public QuickAddHostTest {
 protected:
  static void SetUpTestSuite() {
    // The core is shared by the whole program, so another suite may have started it already.
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  QuickAddOnTheCore() {
    const bridge::SecretBytes key = await(bridge::app::generateDbKey());
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, "America/New_York"));
    // The order matters: "Personal" is created first and is the list a line falls back to when no
    // usable list is selected.
    first = await(bridge::app::createList(QStringLiteral("Personal"), QStringLiteral("personal")));
    second = await(bridge::app::createList(QStringLiteral("Work"), QStringLiteral("work")));
    // The host answers from here on, before the view exists, so even its first calls are recorded.
    host.play();
    root.setLocale(QLocale(QStringLiteral("en")));
    container.attach(&root);
    auto *layout = new QVBoxLayout(&root);
    view = new QuickAddHost(&host.hub.app(), new QWidget);
    lock = new AppLocked(view);
    layout->addWidget(lock);
  }
  ~QuickAddOnTheCore() override {
    // The view goes first, while the container and the hub it uses still exist. Deleting it also
    // takes it out of `root`, which would otherwise delete it later.
    delete lock;
    // An exception leaving a destructor would end the program, so a failed close is swallowed and
    // the remaining tests still run.
    try {
      await(bootstrap::closeStore(*container.read(storeStateProvider)));
    } catch (...) {
    }
  }

  // Shows the view and waits for its first configuration.
  void mount() {
    root.show();
    // A failed ASSERT leaves only this helper, not the test that called it. "setLocked" is sent
    // ahead of "configure", so both are recorded once this holds.
    ASSERT_TRUE(eventually([&] { return !host.callsOf(QStringLiteral("configure")).isEmpty(); }));
    host.settle();
  }
  QStringList titlesIn(const ListDto &list) {
    // Asks the core directly and not through `api`, so checking titles neither waits at the gate
    // nor adds to `listReads`.
    const QList<TaskDto> tasks = await(bridge::app::getTasks(list.id));
    QStringList titles;
    for (const TaskDto &task : tasks) titles.append(task.title);
    return titles;
  }

  gornbrim::testing::TempDir dir;
  ListDto first, second;
  // Declared before the container, whose override takes it. `root` comes after the container, so
  // the widget attached to it is destroyed first.
  std::shared_ptr<GatedApi> api = std::make_shared<GatedApi>();
  state::Container container{
      {providers::apiProvider.overrideWithValue(std::static_pointer_cast<providers::GornbrimApi>(api)),
       fakes.override(), fakes.hostOverride()}};
  QWidget root;
  QuickAddHost *view = nullptr;
  AppLocked *lock = nullptr;
};

TEST_F(QuickAddOnTheCore, TellsTheHostNothingBeforeItsFirstShowing) {
  // A language change before the first showing must not send a configuration of its own; mount()
  // then finds one "setLocked" and one "configure", not two.
  root.setLocale(QLocale(QStringLiteral("vi")));
  host.settle();
  EXPECT_TRUE(host.methods().isEmpty());
  mount();
  EXPECT_EQ(host.methods(), QStringList({"setLocked", "configure"}));
}

TEST_F(QuickAddOnTheCore, ConfiguresOncePerSignatureAndAgainWhenTheLanguageChanges) {
  mount();
  EXPECT_EQ(host.methods(), QStringList({"setLocked", "configure"}));
  EXPECT_EQ(host.calls[0].arguments, QVariant(false));
  const QVariantMap english = host.calls[1].arguments.toMap();
  EXPECT_EQ(english.value("keyCode"), QVariant(qint64(49)));
  EXPECT_EQ(english.value("modifiers"), QVariant(qint64(0x1800)));
  EXPECT_EQ(english.value("labels"), QVariant(QVariantMap{{"quickAdd", "Quick Add (Ctrl+Alt+Space)"},
                                                          {"open", "Open Brimgorn"},
                                                          {"quit", "Quit Brimgorn"},
                                                          {"placeholder", "What do you need to do?"}}));

  // Rebuilds that change nothing send nothing: shown again, another English locale, the same
  // shortcut with another label.
  root.hide();
  root.show();
  // British English gives the same label texts, so the configuration is equal to the one already
  // sent and is held back.
  root.setLocale(QLocale(QStringLiteral("en_GB")));
  auto notifier = container.notifier(quickAddShortcutProvider);
  // use() registers the key with "setHotKey" even when it is the current one. Key and modifiers
  // are unchanged, so no "configure" follows.
  EXPECT_TRUE(await(notifier->use(QuickAddShortcut(49, 0x1800, QStringLiteral("Ctrl+Alt+Space")))));
  host.settle();
  EXPECT_EQ(host.methods(), QStringList({"setLocked", "configure", "setHotKey"}));

  // Meant for the "configure" that the language change causes. A false there is a real answer
  // about the shortcut, so it turns the works flag off.
  host.answers = {answerWith(false)};
  root.setLocale(QLocale(QStringLiteral("vi")));
  host.settle();
  ASSERT_EQ(host.methods(), QStringList({"setLocked", "configure", "setHotKey", "configure"}));
  EXPECT_EQ(host.calls[3].arguments.toMap().value("labels"),
            QVariant(QVariantMap{{"quickAdd", "Thêm việc nhanh (Ctrl+Alt+Space)"},
                                 {"open", "Mở Brimgorn"},
                                 {"quit", "Thoát Brimgorn"},
                                 {"placeholder", "Bạn cần làm gì?"}}));
  EXPECT_FALSE(container.read(quickAddShortcutWorksProvider)) << "the host could not register it";

  // A new key: configured again with its own label.
  host.answers = {answerWith(true), answerWith(true)};
  // The first queued answer goes to the "setHotKey" that use() sends, the second to the
  // "configure" that follows from the new key.
  EXPECT_TRUE(await(notifier->use(QuickAddShortcut(40, 0x1100, QStringLiteral("⌃⌘K")))));
  host.settle();
  ASSERT_EQ(host.callsOf(QStringLiteral("configure")).size(), 3);
  // The label is made from the numbers, not taken from the shortcut: 40 with 0x1100 reads
  // Ctrl+Meta+K here although the shortcut was given "⌃⌘K". The language stays Vietnamese from the
  // step before.
  EXPECT_EQ(host.callsOf(QStringLiteral("configure"))[2].arguments.toMap().value("labels").toMap().value("quickAdd"),
            QVariant(QStringLiteral("Thêm việc nhanh (Ctrl+Meta+K)")));
  EXPECT_TRUE(container.read(quickAddShortcutWorksProvider));
}

TEST_F(QuickAddOnTheCore, AConfigureTheHostFailsIsNotSentAgain) {
  // The "setLocked" sent first takes no queued answer, so this error meets the first "configure".
  host.answers = {[](ChannelResult r) { r.error(QStringLiteral("args")); }};
  mount();
  root.hide();
  root.show();
  host.settle();
  // The same configuration counts as sent even though it failed; otherwise every showing would
  // repeat a call the host has already turned down.
  EXPECT_EQ(host.callsOf(QStringLiteral("configure")).size(), 1);
  EXPECT_TRUE(container.read(quickAddShortcutWorksProvider)) << "only an answer moves it";
}

TEST_F(QuickAddOnTheCore, TellsTheHostEachLockAndDismissesThePanelOnAnAccountChange) {
  mount();
  host.calls.clear();
  struct Step {
    const char *name;
    std::function<void()> act;
    QStringList methods;
    QVariantList arguments;
  };
  // The steps run on one view and build on each other, so their order is part of the test. The
  // gate's unlocking sends nothing by itself, and the hide and show after it make the view report
  // its own unlocked state.
  const std::initializer_list<Step> steps{
      {"the view's lock closes", [&] { lock->setLocked(true); }, {"setLocked"}, {true}},
      {"the view's lock opens", [&] { lock->setLocked(false); }, {"setLocked"}, {false}},
      {"the gate locks", [&] { gateLocked().set(true); }, {"setLocked"}, {true}},
      {"the gate unlocks: only the next build says so", [&] { gateLocked().set(false); }, {}, {}},
      {"the next build", [&] { lock->setLocked(false), root.hide(), root.show(); }, {"setLocked"}, {false}},
      {"the account changes", [&] { changeAccount(); }, {"dismiss"}, {QVariant()}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    host.calls.clear();
    step.act();
    host.settle();
    // The whole list of methods is compared, so an extra call fails the step too. It also makes
    // the indexing below fit, as each step lists one argument per method.
    ASSERT_EQ(host.methods(), step.methods);
    for (int i = 0; i < step.arguments.size(); ++i) EXPECT_EQ(host.calls[i].arguments, step.arguments[i]);
  }
}

TEST_F(QuickAddOnTheCore, AddsTheLineUnparsedToTheSelectedListOrElseTheFirst) {
  mount();
  auto selected = container.notifier(providers::selectedListProvider);
  struct Case {
    const char *name;
    std::optional<QString> selection;
    QVariant text;
    const ListDto *into;
    const char *title;
  };
  // `into` is the list that must receive the line, or null when it must be refused. "*today" and
  // the unknown id match no list and fall back to the first. Outer spaces are cut, but "tomorrow
  // 9am !high" stays in the title as typed.
  const std::initializer_list<Case> cases{
      {"all tasks", std::nullopt, QStringLiteral("  Buy milk  "), &first, "Buy milk"},
      {"today", QStringLiteral("*today"), QStringLiteral("Call mum tomorrow 9am !high"), &first,
       "Call mum tomorrow 9am !high"},
      {"the second list", second.id, QStringLiteral("Send the report"), &second, "Send the report"},
      {"a list that is gone", QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("Water plants"),
       &first, "Water plants"},
      {"spaces only", std::nullopt, QStringLiteral("   \t "), nullptr, nullptr},
      {"no text", std::nullopt, QVariant(42), nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    selected->set(c.selection);
    // Tasks from earlier cases stay in the store, so each case compares with the titles just
    // before it. Reading both lists also shows that the other one was left alone.
    const QStringList firstBefore = titlesIn(first), secondBefore = titlesIn(second);
    const ChannelReply reply = host.add(c.text);
    ASSERT_TRUE(reply.isSuccess());
    // The reply tells the panel whether a task was made: true for the first four cases, false for
    // blank text and for a number.
    EXPECT_EQ(reply.value(), QVariant(c.into != nullptr));
    QStringList firstAfter = firstBefore, secondAfter = secondBefore;
    if (c.into == &first) firstAfter.append(QString::fromUtf8(c.title));
    if (c.into == &second) secondAfter.append(QString::fromUtf8(c.title));
    EXPECT_EQ(titlesIn(first), firstAfter);
    EXPECT_EQ(titlesIn(second), secondAfter);
  }
  const ChannelReply other = host.add(QStringLiteral("Buy milk"), QStringLiteral("show"));
  ASSERT_TRUE(other.isSuccess());
  EXPECT_FALSE(other.value().isValid()) << "another method is answered with nothing";
}

TEST_F(QuickAddOnTheCore, RefusesTheLineWhileLockedOrBeforeAnyLockStateWithoutReadingTheLists) {
  struct Case {
    const char *name;
    std::function<void()> arrange;
    std::optional<bool> lastSent;
  };
  // The arrangements add up: the first case runs before mount(), the second shows the view and
  // locks it, the third swaps that lock for the gate's, and the fourth keeps the gate locked while
  // the host is told false.
  const std::initializer_list<Case> cases{
      {"before the view has sent a lock state", [] {}, std::nullopt},
      {"the view is locked", [&] { mount(), lock->setLocked(true); }, true},
      {"the gate is locked", [&] { lock->setLocked(false), gateLocked().set(true); }, true},
      // A rebuild sends the view's own unlocked state while the gate is still locked: only the
      // gate's value refuses the line.
      {"the gate is locked, the host told unlocked", [&] { root.hide(), root.show(); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    host.settle();
    const QList<MethodCall> locks = host.callsOf(QStringLiteral("setLocked"));
    if (c.lastSent) {
      ASSERT_FALSE(locks.isEmpty());
      EXPECT_EQ(locks.last().arguments, QVariant(*c.lastSent));
    } else {
      EXPECT_TRUE(locks.isEmpty());
    }
    // The count must not move during the add. The refusal has to come before the lists are loaded,
    // not after.
    const int reads = api->listReads;
    const ChannelReply reply = host.add(QStringLiteral("Buy milk"));
    ASSERT_TRUE(reply.isSuccess());
    EXPECT_EQ(reply.value(), QVariant(false));
    EXPECT_EQ(api->listReads, reads);
  }
  EXPECT_TRUE(titlesIn(first).isEmpty());
}

TEST_F(QuickAddOnTheCore, ALineTypedBeforeTheAccountChangedIsNotAdded) {
  mount();
  // Drops lists that may be loaded already, so the add has to load them again and stops at the
  // gate.
  container.invalidate(providers::listsProvider);
  api->held = true;
  std::optional<ChannelReply> reply;
  // Sent directly because host.add() waits for the reply, and none can come while the gate is
  // held.
  host.hub.host().invokeMethod(kQuickAdd, QStringLiteral("add"), QStringLiteral("Buy milk"),
                               [&](const ChannelReply &r) { reply = r; });
  // Once a load waits at the gate, the add is known to be under way. Changing the account any
  // earlier could come before the line and prove nothing.
  ASSERT_TRUE(eventually([&] { return !api->waiting.empty(); }));
  changeAccount();
  api->release();
  ASSERT_TRUE(eventually([&] { return reply.has_value(); }));
  // The lists did load in the end, so the refusal comes from the account having changed while the
  // add was waiting.
  EXPECT_EQ(reply->value(), QVariant(false));
  EXPECT_TRUE(titlesIn(first).isEmpty());
  EXPECT_TRUE(host.methods().contains("dismiss"));
}

TEST_F(QuickAddOnTheCore, NoListsNoTask) {
  // Both lists go before the view is shown, so the fallback to the first list finds nothing and
  // the add answers false instead of failing.
  await(bridge::app::deleteList(first.id));
  await(bridge::app::deleteList(second.id));
  mount();
  EXPECT_EQ(host.add(QStringLiteral("Buy milk")).value(), QVariant(false));
}

// ---- against the Linux host's own handler ----

// Takes the grab the host asks for, and nothing else.
class RecordingGrabber final : public host::KeyGrabber {
 public:
  // Writes into the test's own list, because the grabber belongs to the host that makes it and the
  // test has no other way to see what was asked.
  explicit RecordingGrabber(QList<std::pair<std::uint32_t, std::uint32_t>> &grabs) : _grabs(grabs) {}
  std::expected<void, QString> grab(std::uint32_t keyCode, std::uint32_t modifiers) override {
    _grabs.append({keyCode, modifiers});
    // An empty return is the success value of std::expected<void, QString>, so the host sees each
    // grab as taken.
    return {};
  }
  void release() override {}
  std::optional<std::uint32_t> keysymAtLevel0(std::uint32_t) const override { return std::nullopt; }

 private:
  QList<std::pair<std::uint32_t, std::uint32_t>> &_grabs;
};

TEST_F(QuickAddOnTheCore, TheLinuxHostTakesTheConfigurationAndTheUnlock) {
  QList<std::pair<std::uint32_t, std::uint32_t>> grabs;
  QWidget window;
  // Built on the same host end after the fixture's play(), so the view's calls reach this handler.
  // `grabs` and `window` are declared before it and outlive it. The callback passed to the factory
  // is unused; the test opens the panel itself.
  host::QuickAddAnywhere real(host.hub.host(), window,
                              [&grabs](std::function<void()>) { return std::make_unique<RecordingGrabber>(grabs); });
  // Checked before the view is shown, since the view's first "setLocked" with false is what
  // unlocks the host.
  ASSERT_TRUE(real.locked()) << "locked until told otherwise";
  root.show();
  ASSERT_TRUE(eventually([&] { return !grabs.isEmpty(); }));
  host.settle();
  EXPECT_EQ(grabs.first(), std::make_pair(std::uint32_t{49}, std::uint32_t{0x1800}));
  EXPECT_FALSE(real.locked());
  ASSERT_NE(real.quickAddItem(), nullptr);
  EXPECT_EQ(real.quickAddItem()->text(), "Quick Add (Ctrl+Alt+Space)");
  EXPECT_TRUE(container.read(quickAddShortcutWorksProvider));

  // From here the line takes the full way round: the panel submits it over the hub, the view adds
  // it to the first list, and the true it answers hides the panel.
  real.panel().show(QString());
  real.panel().field().setText(QStringLiteral("Buy milk"));
  real.panel().submit();
  ASSERT_TRUE(eventually([&] { return !real.panel().isVisible(); })) << "a made task hides the panel";
  EXPECT_EQ(titlesIn(first), QStringList({"Buy milk"}));
}

}  // namespace
}  // namespace brimgorn
