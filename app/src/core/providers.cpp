/*
 * Turns the core's change notices into fresh data for the interface, and carries the interface's
 * writes to the core. A change stream, reopened with growing waits when it ends unexpectedly,
 * feeds a notifier that keeps one counter per kind of data. The data providers watch sums of those
 * counters and read again through the api facade when their sum moves. The actions at the end
 * write through the bridge and touch no provider themselves: what they changed comes back by way
 * of the stream. Work that can fail is handed on as futures, with synchronous throws from the
 * bridge turned into failed ones where a call is guarded.
 */
#include "app/src/core/providers.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/src/bridge/operations.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/store_state.h"

namespace brimgorn::providers {

using state::AsyncValue;
using state::Future;
using state::Ref;

// ---- counters ----

DataVersion DataVersion::after(const ChangeDto &change) const {
  // Each flag adds one to its own counter and nothing is ever taken away, so the sums watched
  // below cannot cancel out: a change with lists and settings set moves lists + tasks by 1, lists
  // + tasks + settings by 2, and tasks alone not at all.
  return DataVersion(_lists + (change.lists ? 1 : 0), _tasks + (change.tasks ? 1 : 0),
                     _settings + (change.settings ? 1 : 0), _world + (change.world ? 1 : 0),
                     _splits + (change.splits ? 1 : 0), _contacts + (change.contacts ? 1 : 0));
}

// ---- the change stream ----

namespace {

// A null error means the stream ended without reporting one.
QString describe(std::exception_ptr error) {
  return error ? bridge::errorText(error) : QStringLiteral("the core closed it");
}

// One flag for each counter of DataVersion, so delivering this moves every selection built on
// them.
constexpr ChangeDto kEverything{true, true, true, true, true, true};

}  // namespace

// Held by shared_ptr so that the callbacks given to an opening can keep weak references: a stream
// that is still winding down neither keeps this object alive nor reaches it once it is gone.
struct ChangeStream::Impl : std::enable_shared_from_this<Impl> {
  Impl(Open opener, std::shared_ptr<StoreState> state, Backoff retries)
      : open(std::move(opener)), store(std::move(state)), backoff(retries), delay(retries.first) {
    // One firing for each scheduled wait. A repeating timer would go on firing when the timeout
    // handler declines to start because the store was closed on purpose.
    retry.setSingleShot(true);
  }

  // Replaces whatever opening there is. Stopping the timer first matters when the store is opened
  // anew during a wait: otherwise the pending retry would fire later and replace the stream just
  // opened.
  void start(bool reopening) {
    retry.stop();
    // Raised before open() is called, so the old opening's callbacks are cut off at once. If
    // opening 1 is replaced by opening 2, a late end from 1 compares 1 with 2 and is dropped, and
    // no second retry is scheduled.
    const std::uint64_t mine = ++generation;
    ++openings;
    // Set before open(), because the opener may report an end before it returns; setting it
    // afterwards would overwrite the false that ended() stored.
    live = true;
    // Callbacks of an opening that a newer one replaced, or that outlived this object, do nothing.
    auto current = [weak = weak_from_this(), mine]() -> std::shared_ptr<Impl> {
      auto self = weak.lock();
      return self && self->generation == mine ? self : nullptr;
    };
    // Filled inside the try and used after it, so that only a throw from the opener itself is
    // taken for a failed opening.
    std::optional<Opening> opening;
    try {
      opening.emplace(open(
          [current](const ChangeDto &change) {
            if (auto self = current()) {
              // The wait goes back to its first value only when a real change arrives, not when
              // the stream merely starts. A core that accepts the stream and drops it again
              // therefore keeps meeting longer waits.
              self->delay = self->backoff.first;
              self->deliver(change);
            }
          },
          [current](std::exception_ptr error) {
            if (auto self = current()) self->ended(error);
          }));
    } catch (...) {
      // If a newer opening began while open() was running, this failure belongs to a replaced one
      // and must not schedule a retry.
      if (mine == generation) ended(std::current_exception());
      return;
    }
    // Here, never inside the old stream's own callbacks, may the old stream go.
    handle = std::move(opening->handle);
    // Changes committed while no stream listened are unknown: every reader reads again, once the
    // core listens, so that a change committed before that is not missed either. The first opening
    // too: the core starts listening on a worker beside later calls, so a write queued after the
    // opening can commit first, and a read begun before it can return what it replaced.
    opening->started.onSettled([current, reopening](const Future<void> &done) {
      auto self = current();
      if (!self) return;
      if (done.hasError()) {
        // The stream has ended (or is ending) with it; this says why.
        qInfo("providers: the change stream could not start: %s", qUtf8Printable(describe(done.error())));
        return;
      }
      if (reopening) qInfo("providers: the change stream is open again");
      // Goes straight to the listeners and not through the change callback above, so it leaves the
      // retry delay as it is.
      self->deliver(kEverything);
    });
  }

  // Schedules the next opening, unless the end was expected. The old handle is kept until start()
  // replaces it, since this can run inside that stream's own callback.
  void ended(std::exception_ptr error) {
    live = false;
    // No retry here: a store closed on purpose is listened to again through its opened signal,
    // which the constructor connects to start().
    if (QCoreApplication::closingDown() || store->isClosedOnPurpose()) {
      qInfo("providers: the change stream ended with the store");
      return;
    }
    qWarning("providers: the change stream ended (%s); reopening in %lld ms", qUtf8Printable(describe(error)),
             static_cast<long long>(delay.count()));
    // The timer takes the current delay before it is doubled. With a first wait of 1000 ms and a
    // longest of 5000 ms, ends in a row wait 1000, 2000, 4000, 5000 and then 5000 ms each time.
    retry.start(delay);
    delay = std::min(delay * 2, backoff.longest);
  }

  void deliver(const ChangeDto &change) {
    // A copy: a listener may come or go while we call them.
    auto now = listeners;
    for (const auto &[id, listener] : now) {
      // A listener removed by an earlier one in this round is skipped, as its owner may already be
      // gone. One added during the round is not in the copy and hears the next change first.
      if (listeners.contains(id)) listener(change);
    }
  }

  Open open;
  std::shared_ptr<StoreState> store;
  Backoff backoff;
  // The wait the next unexpected end will use, not the one now running.
  std::chrono::milliseconds delay;
  // Owns the current stream; assigning a new one lets go of the old.
  std::shared_ptr<void> handle;
  // Number of the current opening; callbacks carrying another number are ignored.
  std::uint64_t generation = 0;
  // Counts attempts, so an opening that threw is included.
  int openings = 0;
  // True from the moment an opening is attempted, before the core confirms that it listens, until
  // that opening ends.
  bool live = false;
  // Ordered by id, and ids only grow, so listeners are called in the order they were added.
  std::map<std::uint64_t, OnChange> listeners;
  // Ids are not handed out again after a removal, so a token released late cannot remove somebody
  // else's listener.
  std::uint64_t nextListener = 0;
  QTimer retry;
};

ChangeStream::ChangeStream(Open open, std::shared_ptr<StoreState> store)
    : ChangeStream(std::move(open), std::move(store), Backoff()) {}

ChangeStream::ChangeStream(Open open, std::shared_ptr<StoreState> store, Backoff backoff)
    : _impl(std::make_shared<Impl>(std::move(open), std::move(store), backoff)) {
  // The connections below hold a plain pointer, since a shared one would keep the object alive for
  // ever through its own timer. It stays valid because the timer is their context object: it is a
  // member, destroyed with Impl, and Qt drops the connections then.
  Impl *impl = _impl.get();
  QObject::connect(&impl->retry, &QTimer::timeout, &impl->retry, [impl] {
    // Asked again when the timer fires, as the store may have been closed during the wait.
    if (!impl->store->isClosedOnPurpose()) impl->start(true);
  });
  // A store opened anew has a new change hub: listen to that one, whatever the old stream does.
  QObject::connect(impl->store.get(), &StoreState::opened, &impl->retry, [impl] { impl->start(true); });
  // Called from here and not from Impl's constructor, where weak_from_this() would still be empty
  // and each callback would take itself for outdated.
  impl->start(false);
}

ChangeStream::~ChangeStream() = default;

// The listener stays for as long as the returned token does. The token holds a null pointer, for
// which shared_ptr still runs its deleter, so it tests false even while it is active: keep it, but
// don't check it. Letting it go after the stream itself has gone does nothing.
std::shared_ptr<void> ChangeStream::listen(OnChange onChange) {
  const std::uint64_t id = _impl->nextListener++;
  _impl->listeners.emplace(id, std::move(onChange));
  std::weak_ptr<Impl> weak = _impl;
  return std::shared_ptr<void>(nullptr, [weak, id](void *) {
    if (auto impl = weak.lock()) impl->listeners.erase(id);
  });
}

int ChangeStream::openings() const { return _impl->openings; }

bool ChangeStream::listening() const { return _impl->live; }

// The full length of the wait under way, not what is left of it; empty when no retry is waiting.
std::optional<std::chrono::milliseconds> ChangeStream::pendingRetry() const {
  if (!_impl->retry.isActive()) return std::nullopt;
  return std::chrono::milliseconds(_impl->retry.interval());
}

ChangeStream::Opening openCoreChanges(ChangeStream::OnChange onChange, ChangeStream::OnEnd onEnd) {
  auto opened = bridge::app::watchChangesStarted();
  auto stream = std::make_shared<bridge::Stream<ChangeDto>>(std::move(opened.stream));
  // An error is always followed by the end: report the two as one.
  auto error = std::make_shared<std::exception_ptr>();
  stream->listen(
      std::move(onChange), [error](std::exception_ptr e) { *error = e; },
      [error, onEnd = std::move(onEnd)] { onEnd(*error); });
  // The stream becomes the opening's handle, so it lives on after this function's own pointer
  // goes, until the holder drops it.
  return {stream, opened.started};
}

// ---- the facade over the client ----

Future<QList<ListDto>> CoreApi::getLists() { return bridge::app::getLists(); }
Future<SettingsDto> CoreApi::getSettings() { return bridge::app::getSettings(); }
Future<QList<TaskDto>> CoreApi::getTasks(const QString &listId) { return bridge::app::getTasks(listId); }
Future<TaskDto> CoreApi::getTask(const QString &taskId) { return bridge::app::getTask(taskId); }
Future<QList<TaskDto>> CoreApi::getSubtasks(const QString &parentId) { return bridge::app::getSubtasks(parentId); }
Future<QList<TaskDto>> CoreApi::searchTasks(const QString &query) { return bridge::app::searchTasks(query); }
Future<QList<TaskDto>> CoreApi::getStarredTasks() { return bridge::app::getStarredTasks(); }
// The answer of a facade that does not define its own. It is a failed future and not a throw, so
// the caller meets it on the same path as a failed read.
Future<QList<TaskDto>> GornbrimApi::getOverdue(const QString &) {
  return Future<QList<TaskDto>>::failed(
      std::make_exception_ptr(std::logic_error("this facade lists no overdue tasks")));
}
Future<QList<TaskDto>> CoreApi::getOverdue(const QString &today) { return bridge::app::getOverdue(today); }
Future<QList<UpcomingSectionDto>> CoreApi::getUpcoming(const QString &today) { return bridge::app::getUpcoming(today); }
Future<QList<OccurrenceDto>> CoreApi::getOccurrences(const QString &from, const QString &to) {
  return bridge::app::getOccurrences(from, to);
}
Future<QList<TaskDto>> CoreApi::getTasksPage(const QString &listId, std::uint32_t doneLimit) {
  return bridge::app::getTasksPage(listId, doneLimit);
}
Future<std::uint32_t> CoreApi::doneCount(const QString &listId) { return bridge::app::getDoneCount(listId); }

// ---- notifiers ----

DataVersion DataVersionNotifier::build(Ref ref) {
  std::shared_ptr<ChangeStream> stream = ref.watch(changeStreamProvider);
  // The token sits in a box of its own because the dispose callback captures by value and is not
  // mutable: it could not reset a captured token, but it can reset what the box holds.
  auto listening = std::make_shared<std::shared_ptr<void>>(stream->listen([this](const ChangeDto &change) {
    if (!mounted()) return;
    _last = state().after(change);
    setState(*_last);
  }));
  ref.onDispose([listening] { listening->reset(); });
  // A later build on the same notifier goes on from the last counters. Starting over could bring a
  // sum back to a value its watchers have already seen, and the change would pass unnoticed.
  return _last.value_or(DataVersion());
}

std::optional<QString> SelectedListNotifier::build(Ref) { return _initial; }

// Silent when the value is the same, so a listener that writes back what it was told does not
// start a loop. The value is stored before the signal, so a slot reading it finds the new one.
void SceneScroll::setValue(double value) {
  if (value == _value) return;
  _value = value;
  emit changed(value);
}

// ---- providers ----

const state::Provider<std::shared_ptr<ChangeStream>> changeStreamProvider([](Ref ref) {
  // Watching the store state ties the stream to it: another state object means another stream, and
  // with it a rebuild of the version notifier that watches this provider.
  return std::make_shared<ChangeStream>(openCoreChanges, ref.watch(storeStateProvider));
});

const state::NotifierProvider<DataVersionNotifier> dataVersionProvider([] {
  return std::make_shared<DataVersionNotifier>();
});

const state::Provider<std::shared_ptr<GornbrimApi>> apiProvider([](Ref) -> std::shared_ptr<GornbrimApi> {
  // One instance for the whole process, so running this provider again yields the same pointer.
  static const auto core = std::make_shared<CoreApi>();
  return core;
});

const state::NotifierProvider<SelectedListNotifier> selectedListProvider([] {
  return std::make_shared<SelectedListNotifier>();
});

const state::Provider<std::shared_ptr<SceneScroll>> sceneScrollProvider([](Ref) {
  return std::make_shared<SceneScroll>();
});

namespace {

// What each data provider watches: a sum of counters, as a selection.
const auto listsAndTasksVersion =
    dataVersionProvider.select([](const DataVersion &v) { return v.lists() + v.tasks(); });
// A selection wakes its watchers only when the selected number differs, so a change to settings
// alone leaves the task providers undisturbed.
const auto tasksVersion = dataVersionProvider.select([](const DataVersion &v) { return v.tasks(); });
const auto settingsVersion = dataVersionProvider.select([](const DataVersion &v) { return v.settings(); });
const auto accountVersion =
    dataVersionProvider.select([](const DataVersion &v) { return v.lists() + v.tasks() + v.settings(); });

// A synchronous throw (the bridge not started) as a failed future, so callers have one path.
template <class F>
auto guarded(F call) -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return decltype(call())::failed(std::current_exception());
  }
}

// The given list, or every list's id in list order.
Future<QList<QString>> listIds(Ref ref, const std::optional<QString> &listId) {
  // A named list does not watch listsProvider, so its readers do not run again because the set of
  // lists was reloaded.
  if (listId) return Future<QList<QString>>::ready({*listId});
  return ref.watchFuture(listsProvider).then([](const QList<ListDto> &lists) {
    QList<QString> ids;
    ids.reserve(lists.size());
    for (const ListDto &list : lists) ids.push_back(list.id);
    return ids;
  });
}

// One read per list, all at once, the results in list order; the first failure fails the whole.
template <class T, class Read>
Future<std::vector<T>> perList(const QList<QString> &ids, Read read) {
  std::vector<Future<T>> reads;
  reads.reserve(static_cast<std::size_t>(ids.size()));
  // The guard turns a throw for one list into that list's failed read, instead of leaving the loop
  // with other reads already begun. As read runs within this call, callers may pass a lambda that
  // captures by reference.
  for (const QString &id : ids) reads.push_back(guarded([&] { return read(id); }));
  return state::whenAll(std::move(reads));
}

// Open tasks come first, in list order, then the done ones of all lists merged, newest first. With
// a limit of 3 and done tasks completed at 50 and 40 in one list, at 45 and at no known time in
// another, the page shows 50, 45, 40.
TaskPage joinPage(const std::vector<QList<TaskDto>> &pages, const std::vector<std::uint32_t> &counts,
                  std::uint32_t doneLimit) {
  TaskPage page;
  // Pointers into pages, which stays untouched until the chosen tasks are copied out.
  std::vector<const TaskDto *> done;
  for (const QList<TaskDto> &tasks : pages) {
    for (const TaskDto &task : tasks) {
      if (task.done) {
        done.push_back(&task);
      } else {
        page.tasks.push_back(task);
      }
    }
  }
  // A stable sort, so tasks completed at the same moment keep list order; those without a time
  // count as 0 and sink to the end.
  std::stable_sort(done.begin(), done.end(), [](const TaskDto *a, const TaskDto *b) {
    return a->completedAt.value_or(0) > b->completedAt.value_or(0);
  });
  const std::size_t shown = std::min<std::size_t>(done.size(), doneLimit);
  for (std::size_t i = 0; i < shown; ++i) page.tasks.push_back(*done[i]);
  // The total over the lists, from counts read separately, so it can exceed the number of done
  // tasks on the page.
  for (std::uint32_t count : counts) page.doneCount += count;
  return page;
}

// Used as a selection, so that the theme mode is worked out again only when the theme itself
// differs and not at every reload of the settings.
std::optional<bridge::ThemeDto> loadedTheme(const AsyncValue<SettingsDto> &settings) {
  if (!settings.hasValue()) return std::nullopt;
  return settings.value().theme;
}

// Only the due changes; no due also empties the reminders, which need one.
TaskEditDto dueEdit(const std::optional<DueDto> &due) {
  TaskEditDto edit;
  edit.due = due;
  // Always the opposite of having a due, so one edit cannot both set and clear it.
  edit.clearDue = !due.has_value();
  if (!due) edit.reminders = QList<std::int32_t>();
  return edit;
}

TaskEditDto dueReminderEdit(const DueDto &due, bool remind) {
  TaskEditDto edit;
  edit.due = due;
  // Without remind the field stays unset, which differs from the empty list that dueEdit sends
  // when there is no due.
  if (remind) edit.reminders = QList<std::int32_t>{0};
  return edit;
}

template <class T>
Future<void> discard(Future<T> future) {
  return future.then([](const T &) {});
}

}  // namespace

const state::AsyncProvider<QList<ListDto>> listsProvider([](Ref ref) {
  // Watched only for its effect: the value is unused, but a new sum runs the provider, and so the
  // read, again. The other data providers follow the same pattern.
  ref.watch(listsAndTasksVersion);
  return ref.watch(apiProvider)->getLists();
});

const state::AsyncProvider<SettingsDto> settingsProvider([](Ref ref) {
  ref.watch(settingsVersion);
  return ref.watch(apiProvider)->getSettings();
});

const state::Provider<ThemeMode> themeModeProvider([](Ref ref) {
  // No theme yet, while the settings load or after they failed without a value, counts as the
  // system's.
  switch (ref.watch(settingsProvider.select(loadedTheme)).value_or(bridge::ThemeDto::system)) {
    case bridge::ThemeDto::light:
      return ThemeMode::light;
    case bridge::ThemeDto::dark:
      return ThemeMode::dark;
    case bridge::ThemeDto::system:
      break;
  }
  return ThemeMode::system;
});

const state::AsyncProvider<AccountStatusDto> accountStatusProvider([](Ref ref) {
  ref.watch(accountVersion);
  // Asks the bridge directly, so replacing apiProvider does not change what this returns.
  return bridge::account::accountStatus();
});

const state::AsyncFamily<TasksKey, QList<TaskDto>> tasksProvider([](Ref ref,
                                                                    const TasksKey &key) -> Future<QList<TaskDto>> {
  ref.watch(tasksVersion);
  std::shared_ptr<GornbrimApi> api = ref.watch(apiProvider);
  // The key can ask for completed tasks, but this provider refuses; done tasks are served by
  // taskPageProvider.
  if (key.includeCompleted) {
    return Future<QList<TaskDto>>::failed(
        std::make_exception_ptr(std::invalid_argument("tasksProvider reads open tasks only")));
  }
  return listIds(ref, key.listId)
      .then([api](const QList<QString> &ids) {
        // The outer lambda holds api by value because it runs once the ids are in, after the
        // provider has returned; the inner one may borrow it, as perList calls it on the spot.
        return perList<QList<TaskDto>>(ids, [&api](const QString &id) { return api->getTasks(id); });
      })
      .then([](const std::vector<QList<TaskDto>> &parts) {
        QList<TaskDto> all;
        for (const QList<TaskDto> &part : parts) all.append(part);
        return all;
      });
});

const state::AsyncFamily<QString, TaskDto> taskProvider([](Ref ref, const QString &taskId) {
  ref.watch(tasksVersion);
  return ref.watch(apiProvider)->getTask(taskId);
});

const state::AsyncFamily<QString, QList<TaskDto>> subtasksProvider([](Ref ref, const QString &parentId) {
  ref.watch(tasksVersion);
  return ref.watch(apiProvider)->getSubtasks(parentId);
});

const state::AsyncFamily<QString, QList<TaskDto>> searchProvider([](Ref ref,
                                                                    const QString &query) -> Future<QList<TaskDto>> {
  ref.watch(tasksVersion);
  // A blank query finds nothing and never reaches the core.
  if (query.trimmed().isEmpty()) return Future<QList<TaskDto>>::ready({});
  return ref.watch(apiProvider)->searchTasks(query);  // as typed: the core trims what it needs
});

const state::AsyncProvider<QList<TaskDto>> starredProvider([](Ref ref) {
  ref.watch(tasksVersion);
  return ref.watch(apiProvider)->getStarredTasks();
});

// The date is part of the key, so a new day is a new entry and not a reload of the old one.
const state::AsyncFamily<QString, QList<UpcomingSectionDto>> upcomingProvider([](Ref ref, const QString &today) {
  ref.watch(tasksVersion);
  return ref.watch(apiProvider)->getUpcoming(today);
});

// Kept after the last reader goes, so that the calendar's prefetch of a neighbour month is there
// when the user moves to it; an entry nobody watches reloads only when it is read again.
const state::AsyncFamily<OccurrencesKey, QList<OccurrenceDto>> occurrencesProvider(
    [](Ref ref, const OccurrencesKey &key) {
      ref.watch(tasksVersion);
      return ref.watch(apiProvider)->getOccurrences(key.from, key.to);
    },
    state::Keep::always);

const state::AsyncFamily<TaskPageKey, TaskPage> taskPageProvider([](Ref ref, const TaskPageKey &key) {
  ref.watch(tasksVersion);
  std::shared_ptr<GornbrimApi> api = ref.watch(apiProvider);
  const std::uint32_t doneLimit = key.doneLimit;
  return listIds(ref, key.listId).then([api, doneLimit](const QList<QString> &ids) {
    auto pages = perList<QList<TaskDto>>(ids, [&](const QString &id) { return api->getTasksPage(id, doneLimit); });
    // The counts only once every page is in, as the pages decide what is shown.
    return pages.then([api, ids, doneLimit](const std::vector<QList<TaskDto>> &loaded) {
      // Uses the same ids the pages were read for, so tasks and counts cover the same lists even
      // if the lists have changed meanwhile. The pages are captured by copy to last until the
      // counts arrive.
      return perList<std::uint32_t>(ids, [&api](const QString &id) { return api->doneCount(id); })
          .then([loaded, doneLimit](const std::vector<std::uint32_t> &counts) {
            return joinPage(loaded, counts, doneLimit);
          });
    });
  });
});

// ---- actions ----

namespace {

// Creates one list at a time, each only after the one before has succeeded, so they are made in
// the order of the names. A failure stops the chain and leaves the lists already made in place.
Future<void> createListsFrom(std::shared_ptr<const QStringList> names, qsizetype from, ListMaker make) {
  if (from >= names->size()) return Future<void>::ready();
  std::optional<QString> kind;
  // The kind depends on position alone: of three names the first becomes personal, the second
  // work, and the third gets none.
  if (from == 0) kind = QStringLiteral("personal");
  if (from == 1) kind = QStringLiteral("work");
  return guarded([&] { return make(names->at(from), kind); }).then([names, from, make](const ListDto &) {
    return createListsFrom(names, from + 1, make);
  });
}

}  // namespace

Future<void> createStartingLists(const QStringList &names, ListMaker make) {
  // The names are copied once into shared storage, since the chain goes on after the caller's list
  // may have gone.
  return createListsFrom(std::make_shared<const QStringList>(names), 0, std::move(make));
}

const state::Provider<ListsCreator> createListsProvider([](Ref) -> ListsCreator {
  return [](const QStringList &names) {
    return createStartingLists(names, [](const QString &name, const std::optional<QString> &kind) {
      return bridge::app::createList(name, kind);
    });
  };
});

const state::Provider<TaskCreator> taskCreatorProvider([](Ref) -> TaskCreator {
  return [](const QString &listId, const QString &title) {
    return guarded([&] { return bridge::app::createTask(listId, title); });
  };
});

const state::Provider<StepCreator> stepCreatorProvider([](Ref) -> StepCreator {
  return [](const TaskDto &parent, const QString &title) {
    // A step goes into the list of its parent, whatever list is selected.
    return guarded([&] { return bridge::app::createTask(parent.listId, title, parent.id); });
  };
});

const state::Provider<TaskEditor> taskEditorProvider([](Ref) -> TaskEditor {
  return [](const QString &taskId, const TaskEditDto &edit) {
    return guarded([&] { return bridge::app::updateTask(taskId, edit); });
  };
});

const state::Provider<TaskDeleter> taskDeleterProvider([](Ref) -> TaskDeleter {
  return [](const QString &taskId) { return guarded([&] { return bridge::app::deleteTask(taskId); }); };
});

const state::Provider<TaskCompleter> taskCompleterProvider([](Ref) -> TaskCompleter {
  return [](const QString &taskId, bool done) {
    return guarded([&] { return discard(bridge::app::setTaskCompleted(taskId, done)); });
  };
});

const state::Provider<TaskMover> taskMoverProvider([](Ref) -> TaskMover {
  return [](const QString &taskId, const QString &toListId) {
    return guarded([&] {
      // Places the task at the end of the target list, which needs no anchor.
      return bridge::app::moveTask(taskId, bridge::PositionDto{.kind = bridge::PositionKind::end, .anchor = {}},
                                   toListId);
    });
  };
});

const state::Provider<DueWriter> dueWriterProvider([](Ref) -> DueWriter {
  return [](const QString &taskId, const std::optional<DueDto> &due) {
    return guarded([&] { return discard(bridge::app::updateTask(taskId, dueEdit(due))); });
  };
});

const state::Provider<DueReminderWriter> dueReminderWriterProvider([](Ref) -> DueReminderWriter {
  return [](const QString &taskId, const DueDto &due, bool remind) {
    return guarded([&] { return discard(bridge::app::updateTask(taskId, dueReminderEdit(due, remind))); });
  };
});

const state::Provider<OccurrenceCompleter> occurrenceCompleterProvider([](Ref) -> OccurrenceCompleter {
  return [](const QString &taskId, const std::optional<QString> &occurrence) {
    return guarded([&] { return bridge::app::completeReminded(taskId, occurrence); });
  };
});

const state::Provider<SnoozedDue> snoozedDueProvider([](Ref ref) -> SnoozedDue {
  return [zone = ref.watch(bootstrap::deviceZoneProvider)](SnoozeChoice choice, const std::optional<DueDto> &due) {
    // The zone is read at each snooze and not when the provider is built, so the result follows a
    // device that has changed zone since.
    return zone->read().then([choice, due](const QString &name) {
      return bridge::app::snoozedDue(choice, due, std::optional<QString>(name));
    });
  };
});

}  // namespace brimgorn::providers
