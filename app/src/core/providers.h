// The shared state of the screens: six change counters moved by the core's change stream, the
// data providers that re-read the core when their counters move, and the action providers
// through which screens change tasks. A data provider watches its counters (as a selection, so
// it reloads only when their sum moves) before it calls the core, and reads through apiProvider,
// so one override of apiProvider replaces the core for all of them. Action providers call the
// client directly and move no counter themselves: the change stream does.
//
// The change stream is opened once per container. Should it end or fail while the store is open,
// it is reopened after a bounded back-off and every counter then moves once, so that nothing
// committed in between is missed; the first opening moves them once too, as the core starts
// listening beside the calls that follow it. An end after the store was closed on purpose (the
// container's StoreState) is normal and reopens nothing until the store is opened again.
//
// Event-loop thread only, like the container.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/store_state.h"
#include "app/src/state/provider.h"

namespace brimgorn::providers {

using bridge::AccountStatusDto;
using bridge::ChangeDto;
using bridge::DueDto;
using bridge::ListDto;
using bridge::OccurrenceDto;
using bridge::SettingsDto;
using bridge::SnoozeChoice;
using bridge::TaskDto;
using bridge::TaskEditDto;
using bridge::UpcomingSectionDto;

// The six counters, each the number of change notices that touched its data group. Immutable and
// deliberately without equality: every notice makes a new one, also one that touched nothing.
class DataVersion {
 public:
  DataVersion() = default;
  DataVersion(std::int64_t lists, std::int64_t tasks, std::int64_t settings, std::int64_t world, std::int64_t splits,
              std::int64_t contacts)
      : _lists(lists), _tasks(tasks), _settings(settings), _world(world), _splits(splits), _contacts(contacts) {}

  std::int64_t lists() const { return _lists; }
  std::int64_t tasks() const { return _tasks; }
  std::int64_t settings() const { return _settings; }
  // Also focus sessions and habits.
  std::int64_t world() const { return _world; }
  std::int64_t splits() const { return _splits; }
  std::int64_t contacts() const { return _contacts; }

  // Each counter plus 1 where the notice's flag is set.
  DataVersion after(const ChangeDto &change) const;

 private:
  std::int64_t _lists = 0, _tasks = 0, _settings = 0, _world = 0, _splits = 0, _contacts = 0;
};

// The core's change stream, for as long as the process needs it: one listener list over a stream
// that is reopened when it breaks while the store is open (see the header's opening comment).
// Every opening delivers one notice with every flag set once the core listens.
class ChangeStream {
 public:
  using OnChange = std::function<void(const ChangeDto &)>;
  // Null for a plain end (the core closed the stream), else why it broke.
  using OnEnd = std::function<void(std::exception_ptr)>;
  // One opening: the stream (dropping the handle stops it) and the call that started it, which
  // settles once the core listens. onEnd is called once, after the last item.
  struct Opening {
    std::shared_ptr<void> handle;
    state::Future<void> started;
  };
  using Open = std::function<Opening(OnChange onChange, OnEnd onEnd)>;

  // Waits between a break and the next opening: `first`, doubled on each further break up to
  // `longest`; back to `first` once a reopened stream carries a change.
  struct Backoff {
    std::chrono::milliseconds first{250};
    std::chrono::milliseconds longest{std::chrono::seconds(30)};
  };

  // Opens at once through `open`; `store` tells a normal end from a fault.
  ChangeStream(Open open, std::shared_ptr<StoreState> store);
  ChangeStream(Open open, std::shared_ptr<StoreState> store, Backoff backoff);
  ~ChangeStream();
  ChangeStream(const ChangeStream &) = delete;
  ChangeStream &operator=(const ChangeStream &) = delete;

  // Hands every later change to `onChange` until the returned handle is dropped.
  [[nodiscard]] std::shared_ptr<void> listen(OnChange onChange);

  // How many times the stream was opened; whether the latest opening has not ended; the wait
  // before the next opening, when one is due.
  int openings() const;
  bool listening() const;
  std::optional<std::chrono::milliseconds> pendingRetry() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};

// The core's own change stream (app::watchChangesStarted).
ChangeStream::Opening openCoreChanges(ChangeStream::OnChange onChange, ChangeStream::OnEnd onEnd);

// The reads the data providers make, each forwarding to its client call with the same arguments
// and result (doneCount: app::getDoneCount).
class GornbrimApi {
 public:
  virtual ~GornbrimApi() = default;
  virtual state::Future<QList<ListDto>> getLists() = 0;
  virtual state::Future<SettingsDto> getSettings() = 0;
  // Open tasks only.
  virtual state::Future<QList<TaskDto>> getTasks(const QString &listId) = 0;
  virtual state::Future<TaskDto> getTask(const QString &taskId) = 0;
  virtual state::Future<QList<TaskDto>> getSubtasks(const QString &parentId) = 0;
  virtual state::Future<QList<TaskDto>> searchTasks(const QString &query) = 0;
  virtual state::Future<QList<TaskDto>> getStarredTasks() = 0;
  virtual state::Future<QList<UpcomingSectionDto>> getUpcoming(const QString &today) = 0;
  virtual state::Future<QList<OccurrenceDto>> getOccurrences(const QString &from, const QString &to) = 0;
  virtual state::Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t doneLimit) = 0;
  virtual state::Future<std::uint32_t> doneCount(const QString &listId) = 0;
  // The open one-off tasks due before the day (app::getOverdue). A facade that does not offer
  // them fails, so that a stand-in never reaches the core by default.
  virtual state::Future<QList<TaskDto>> getOverdue(const QString &today);
};

// The one implementation: stateless, over the bridge client.
class CoreApi final : public GornbrimApi {
 public:
  state::Future<QList<ListDto>> getLists() override;
  state::Future<SettingsDto> getSettings() override;
  state::Future<QList<TaskDto>> getTasks(const QString &listId) override;
  state::Future<TaskDto> getTask(const QString &taskId) override;
  state::Future<QList<TaskDto>> getSubtasks(const QString &parentId) override;
  state::Future<QList<TaskDto>> searchTasks(const QString &query) override;
  state::Future<QList<TaskDto>> getStarredTasks() override;
  state::Future<QList<UpcomingSectionDto>> getUpcoming(const QString &today) override;
  state::Future<QList<OccurrenceDto>> getOccurrences(const QString &from, const QString &to) override;
  state::Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t doneLimit) override;
  state::Future<std::uint32_t> doneCount(const QString &listId) override;
  state::Future<QList<TaskDto>> getOverdue(const QString &today) override;
};

class DataVersionNotifier : public state::Notifier<DataVersion> {
 public:
  DataVersion build(state::Ref ref) override;

 private:
  std::optional<DataVersion> _last;  // a rebuild never resets the counters
};

// The selected list: a list id, "*today", "*starred", "*upcoming", or nothing (every list). In
// memory only.
class SelectedListNotifier : public state::Notifier<std::optional<QString>> {
 public:
  explicit SelectedListNotifier(std::optional<QString> initial = std::nullopt) : _initial(std::move(initial)) {}
  std::optional<QString> build(state::Ref ref) override;
  void set(std::optional<QString> selected) { setState(std::move(selected)); }

 private:
  std::optional<QString> _initial;
};

// A scroll offset that a screen sets and another follows.
class SceneScroll : public QObject {
  Q_OBJECT

 public:
  double value() const { return _value; }
  void setValue(double value);

 signals:
  void changed(double value);

 private:
  double _value = 0.0;
};

enum class ThemeMode { system, light, dark };

struct TaskPage {
  std::int64_t doneCount = 0;
  QList<TaskDto> tasks;
  bool operator==(const TaskPage &) const = default;
};

// No list id: every list, in list order.
struct TaskPageKey {
  std::uint32_t doneLimit = 0;
  std::optional<QString> listId;
  bool operator<(const TaskPageKey &other) const {
    return std::tie(doneLimit, listId) < std::tie(other.doneLimit, other.listId);
  }
};

// Every user passes (false, nothing): the open tasks of every list. A list id narrows it to that
// list; includeCompleted is refused (no reader needs done tasks from here).
struct TasksKey {
  bool includeCompleted = false;
  std::optional<QString> listId;
  bool operator<(const TasksKey &other) const {
    return std::tie(includeCompleted, listId) < std::tie(other.includeCompleted, other.listId);
  }
};

struct OccurrencesKey {
  QString from, to;
  bool operator<(const OccurrencesKey &other) const { return std::tie(from, to) < std::tie(other.from, other.to); }
};

// ---- change counters, facade, selection ----

extern const state::NotifierProvider<DataVersionNotifier> dataVersionProvider;
extern const state::Provider<std::shared_ptr<ChangeStream>> changeStreamProvider;
extern const state::Provider<std::shared_ptr<GornbrimApi>> apiProvider;
extern const state::NotifierProvider<SelectedListNotifier> selectedListProvider;
extern const state::Provider<std::shared_ptr<SceneScroll>> sceneScrollProvider;

// ---- data ----

extern const state::AsyncProvider<QList<ListDto>> listsProvider;
extern const state::AsyncProvider<SettingsDto> settingsProvider;
// The last loaded theme (also while settings reload or after an error); system before any.
extern const state::Provider<ThemeMode> themeModeProvider;
// Fails while the core has no accounts; readers take an error for "signed out".
extern const state::AsyncProvider<AccountStatusDto> accountStatusProvider;
extern const state::AsyncFamily<TasksKey, QList<TaskDto>> tasksProvider;
extern const state::AsyncFamily<QString, TaskDto> taskProvider;
extern const state::AsyncFamily<QString, QList<TaskDto>> subtasksProvider;
extern const state::AsyncFamily<QString, QList<TaskDto>> searchProvider;
extern const state::AsyncProvider<QList<TaskDto>> starredProvider;
// Keyed by today, "YYYY-MM-DD".
extern const state::AsyncFamily<QString, QList<UpcomingSectionDto>> upcomingProvider;
// Entries stay cached after their last reader goes (a plain read fetches one ahead of need).
extern const state::AsyncFamily<OccurrencesKey, QList<OccurrenceDto>> occurrencesProvider;
// The open top-level tasks of each list in list order, then the doneLimit most recently completed
// of all of them (a task without a completion time counts as oldest); doneCount counts them all.
extern const state::AsyncFamily<TaskPageKey, TaskPage> taskPageProvider;

// ---- actions ----

using TaskCreator = std::function<state::Future<TaskDto>(const QString &listId, const QString &title)>;
using StepCreator = std::function<state::Future<TaskDto>(const TaskDto &parent, const QString &title)>;
using TaskEditor = std::function<state::Future<TaskDto>(const QString &taskId, const TaskEditDto &edit)>;
// The ids deleted: the task and its subtasks (for undo).
using TaskDeleter = std::function<state::Future<QList<QString>>(const QString &taskId)>;
using TaskCompleter = std::function<state::Future<void>(const QString &taskId, bool done)>;
using TaskMover = std::function<state::Future<void>(const QString &taskId, const QString &toListId)>;
// No due clears the due and every reminder in the same update.
using DueWriter = std::function<state::Future<void>(const QString &taskId, const std::optional<DueDto> &due)>;
// With remind, one reminder at the due time.
using DueReminderWriter = std::function<state::Future<void>(const QString &taskId, const DueDto &due, bool remind)>;
using OccurrenceCompleter =
    std::function<state::Future<void>(const QString &taskId, const std::optional<QString> &occurrence)>;
// In the device's zone.
using SnoozedDue = std::function<state::Future<DueDto>(SnoozeChoice choice, const std::optional<DueDto> &due)>;

extern const state::Provider<TaskCreator> taskCreatorProvider;
extern const state::Provider<StepCreator> stepCreatorProvider;
extern const state::Provider<TaskEditor> taskEditorProvider;
extern const state::Provider<TaskDeleter> taskDeleterProvider;
extern const state::Provider<TaskCompleter> taskCompleterProvider;
extern const state::Provider<TaskMover> taskMoverProvider;
extern const state::Provider<DueWriter> dueWriterProvider;
extern const state::Provider<DueReminderWriter> dueReminderWriterProvider;
extern const state::Provider<OccurrenceCompleter> occurrenceCompleterProvider;
extern const state::Provider<SnoozedDue> snoozedDueProvider;

// The starting lists: one list per name, in order, one after the other, the first of kind
// "personal", the second "work", any further one without a kind. The first failure ends it.
using ListsCreator = std::function<state::Future<void>(const QStringList &names)>;
extern const state::Provider<ListsCreator> createListsProvider;
// What the provider does, with the list maker given (app::createList there): (name, kind).
using ListMaker = std::function<state::Future<ListDto>(const QString &name, const std::optional<QString> &kind)>;
state::Future<void> createStartingLists(const QStringList &names, ListMaker make);

}  // namespace brimgorn::providers
