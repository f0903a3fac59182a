// Stand-ins for the core behind the shared providers in tests: a GornbrimApi that records every
// read and leaves it pending until the test settles it (in any order, with a value from its
// tables or one of the test's, or with an error), and a change stream the test feeds by hand.
//
//   auto api = std::make_shared<FakeGornbrimApi>();
//   auto changes = std::make_shared<FakeChanges>();
//   state::Container container({providers::apiProvider.overrideWithValue(api), changes->override()});
//   ... api->settleAll(); changes->send({.tasks = true}); ...
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <any>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/src/bridge/errors.h"
#include "app/src/core/providers.h"

namespace brimgorn::testing {

class FakeGornbrimApi : public providers::GornbrimApi {
 public:
  using ListDto = bridge::ListDto;
  using TaskDto = bridge::TaskDto;

  // What settleAll() answers from. tasks: every list's tasks in the core's order.
  QList<ListDto> lists;
  bridge::SettingsDto settings;
  std::map<QString, QList<TaskDto>> tasks;
  QList<bridge::UpcomingSectionDto> upcoming;
  QList<bridge::OccurrenceDto> occurrences;

  struct Call {
    QString name;
    QStringList args;
    std::any promise;              // state::Promise<T> of the call's result
    std::function<void()> answer;  // settles it from the tables
    std::function<bool(std::exception_ptr)> reject;
    std::function<bool()> settled;
  };
  std::vector<Call> calls;

  int count(const QString &name) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const Call &c) { return c.name == name; }));
  }
  // "name(arg, arg)" of every call, in order.
  QStringList log() const {
    QStringList out;
    for (const Call &c : calls) out << c.name + "(" + c.args.join(", ") + ")";
    return out;
  }
  std::vector<std::size_t> pending() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (!calls[i].settled()) out.push_back(i);
    }
    return out;
  }

  template <class T>
  bool settle(std::size_t index, T value) {
    return std::any_cast<state::Promise<T>>(calls.at(index).promise).resolve(std::move(value));
  }
  bool fail(std::size_t index, std::exception_ptr error) { return calls.at(index).reject(std::move(error)); }
  void answer(std::size_t index) { calls.at(index).answer(); }
  // Answers every pending call from the tables, oldest first (or newest first), also those that
  // the answers start.
  void settleAll(bool newestFirst = false) {
    for (auto open = pending(); !open.empty(); open = pending()) {
      answer(newestFirst ? open.back() : open.front());
    }
  }
  void clearLog() {
    settleAll();
    calls.clear();
  }

  state::Future<QList<ListDto>> getLists() override {
    return record<QList<ListDto>>("getLists", {}, [this] { return lists; });
  }
  state::Future<bridge::SettingsDto> getSettings() override {
    return record<bridge::SettingsDto>("getSettings", {}, [this] { return settings; });
  }
  state::Future<QList<TaskDto>> getTasks(const QString &listId) override {
    return record<QList<TaskDto>>("getTasks", {listId}, [this, listId] { return open(tasks[listId]); });
  }
  state::Future<TaskDto> getTask(const QString &taskId) override {
    return record<TaskDto>("getTask", {taskId}, [this, taskId] {
      for (const auto &[list, all] : tasks) {
        for (const TaskDto &task : all) {
          if (task.id == taskId) return task;
        }
      }
      throw bridge::FfiError(bridge::ErrorCode::notFound, "task not found");
    });
  }
  state::Future<QList<TaskDto>> getSubtasks(const QString &parentId) override {
    return record<QList<TaskDto>>("getSubtasks", {parentId}, [this, parentId] {
      return where([&](const TaskDto &t) { return t.parentId == parentId; });
    });
  }
  state::Future<QList<TaskDto>> searchTasks(const QString &query) override {
    return record<QList<TaskDto>>("searchTasks", {query}, [this, query] {
      return where([&](const TaskDto &t) { return t.title.contains(query.trimmed(), Qt::CaseInsensitive); });
    });
  }
  state::Future<QList<TaskDto>> getStarredTasks() override {
    return record<QList<TaskDto>>("getStarredTasks", {},
                                  [this] { return where([](const TaskDto &t) { return t.starred && !t.done; }); });
  }
  state::Future<QList<bridge::UpcomingSectionDto>> getUpcoming(const QString &today) override {
    return record<QList<bridge::UpcomingSectionDto>>("getUpcoming", {today}, [this] { return upcoming; });
  }
  state::Future<QList<bridge::OccurrenceDto>> getOccurrences(const QString &from, const QString &to) override {
    return record<QList<bridge::OccurrenceDto>>("getOccurrences", {from, to}, [this] { return occurrences; });
  }
  // As the core answers: the open top-level tasks, then at most doneLimit done ones, newest first.
  state::Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t doneLimit) override {
    return record<QList<TaskDto>>("getTasksPage", {listId, QString::number(doneLimit)}, [this, listId, doneLimit] {
      QList<TaskDto> page, done;
      for (const TaskDto &task : tasks[listId]) {
        if (task.parentId) continue;
        (task.done ? done : page).push_back(task);
      }
      std::stable_sort(done.begin(), done.end(), [](const TaskDto &a, const TaskDto &b) {
        return a.completedAt.value_or(0) > b.completedAt.value_or(0);
      });
      page.append(done.mid(0, doneLimit));
      return page;
    });
  }
  state::Future<std::uint32_t> doneCount(const QString &listId) override {
    return record<std::uint32_t>("doneCount", {listId}, [this, listId] {
      const QList<TaskDto> &all = tasks[listId];
      return static_cast<std::uint32_t>(
          std::count_if(all.begin(), all.end(), [](const TaskDto &t) { return t.done && !t.parentId; }));
    });
  }

 private:
  template <class T, class Make>
  state::Future<T> record(const QString &name, QStringList args, Make make) {
    state::Promise<T> promise;
    Call call{name, std::move(args), promise, {}, {}, {}};
    call.answer = [promise, make] {
      try {
        promise.resolve(make());
      } catch (...) {
        promise.reject(std::current_exception());
      }
    };
    call.reject = [promise](std::exception_ptr error) { return promise.reject(std::move(error)); };
    call.settled = [promise] { return promise.isSettled(); };
    calls.push_back(std::move(call));
    return promise.future();
  }

  static QList<TaskDto> open(const QList<TaskDto> &all) {
    QList<TaskDto> out;
    for (const TaskDto &task : all) {
      if (!task.done && !task.parentId) out.push_back(task);
    }
    return out;
  }
  template <class Keep>
  QList<TaskDto> where(Keep keep) const {
    QList<TaskDto> out;
    for (const auto &[list, all] : tasks) {
      for (const TaskDto &task : all) {
        if (keep(task)) out.push_back(task);
      }
    }
    return out;
  }
};

// The change stream, fed by the test: each opening is recorded; send() delivers a notice on the
// newest, end() ends it (with an error or plainly), start() settles the call that opened it.
class FakeChanges : public std::enable_shared_from_this<FakeChanges> {
 public:
  struct Opened {
    providers::ChangeStream::OnChange onChange;
    providers::ChangeStream::OnEnd onEnd;
    state::Promise<void> started;
    bool ended = false;
  };
  std::vector<std::shared_ptr<Opened>> openings;

  providers::ChangeStream::Opening open(providers::ChangeStream::OnChange onChange,
                                        providers::ChangeStream::OnEnd onEnd) {
    auto opened = std::make_shared<Opened>(Opened{std::move(onChange), std::move(onEnd), {}, false});
    openings.push_back(opened);
    return {opened, opened->started.future()};
  }
  // An override of changeStreamProvider opening through this fake.
  state::Override override(providers::ChangeStream::Backoff backoff = {}) {
    std::weak_ptr<FakeChanges> weak = weak_from_this();
    return providers::changeStreamProvider.overrideWith([weak, backoff](state::Ref ref) {
      return std::make_shared<providers::ChangeStream>(
          [weak](auto onChange, auto onEnd) {
            auto self = weak.lock();
            if (!self) throw std::logic_error("the fake change stream is gone");
            return self->open(std::move(onChange), std::move(onEnd));
          },
          ref.watch(storeStateProvider), backoff);
    });
  }

  Opened &latest() {
    if (openings.empty()) throw std::logic_error("the change stream was never opened");
    return *openings.back();
  }
  void send(const bridge::ChangeDto &change) { latest().onChange(change); }
  void end(std::exception_ptr error = nullptr) {
    latest().ended = true;
    latest().onEnd(std::move(error));
  }
  void start() { latest().started.resolve(); }
};

}  // namespace brimgorn::testing
