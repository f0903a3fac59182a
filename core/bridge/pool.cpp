/*
 * Runs queued tasks on threads that share one State. Each worker loops on next(), which hands it a
 * task or, once the pool is closed and the queue is empty, tells it to stop. A task's exception
 * ends the loop, and the dying worker puts a new thread in its own slot under the mutex. The
 * destructor sets the same closed flag as close() and then joins.
 */
#include "core/bridge/pool.h"

#include <fmt/format.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/bridge/log.h"
#include "core/bridge/panic.h"

namespace gornbrim::bridge {

struct WorkerPool::State {
  std::string name_prefix;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Task> queue;          // guarded by mutex
  std::vector<std::thread> slots;  // guarded by mutex
  bool closed = false;             // guarded by mutex
  std::size_t replaced = 0;        // guarded by mutex

  std::optional<Task> next() {
    std::unique_lock lock(mutex);
    // Being closed does not stop the hand-out: nullopt comes only when the queue is empty too. The
    // condition is tested again after each wake, since another worker may have taken the task.
    wake.wait(lock, [&] { return closed || !queue.empty(); });
    if (queue.empty()) return std::nullopt;
    Task task = std::move(queue.front());
    queue.pop_front();
    return task;
  }

  std::string thread_name(std::size_t index) const {
    std::string name = fmt::format("{}{}", name_prefix, index);
    // pthread_setname_np refuses a longer name outright. "gb-a-very-long-prefix-" with slot 0
    // becomes "gb-a-very-long-", losing the number.
    if (name.size() > 15) name.resize(15);
    return name;
  }
};

namespace {

void work(std::shared_ptr<WorkerPool::State> state, std::size_t index);

// Called with the state's mutex held, so a thread that ends at once waits for its slot.
std::thread start(const std::shared_ptr<WorkerPool::State> &state, std::size_t index) {
  return std::thread(work, state, index);
}

void work(std::shared_ptr<WorkerPool::State> state, std::size_t index) {
  std::string name = state->thread_name(index);
  pthread_setname_np(pthread_self(), name.c_str());
  try {
    while (auto task = state->next()) (*task)();
    return;
  } catch (...) {
    CaughtPanic failure = catch_panic();
    log(LogLevel::error, fmt::format("worker thread {} ended: {}{}", name, failure.text, failure.backtrace));
  }
  // Replaced at once: the new thread takes this slot, this one leaves on its own.
  std::lock_guard lock(state->mutex);
  // Must come before slots is indexed: the destructor has already swapped the vector empty.
  if (state->closed) return;  // the pool's destructor joins this thread
  // Assigning over a joinable std::thread terminates the process, so this thread's own handle
  // leaves the slot first.
  std::thread self = std::move(state->slots[index]);
  try {
    state->slots[index] = start(state, index);
    ++state->replaced;
  } catch (const std::exception &e) {
    log(LogLevel::error, fmt::format("worker thread {} could not be replaced: {}", name, e.what()));
  }
  // Destroying a joinable handle would terminate as well.
  self.detach();
}

}  // namespace

WorkerPool::WorkerPool(std::size_t size, std::string name_prefix) : _state(std::make_shared<State>()) {
  // Set before a thread starts, because workers read it without the mutex.
  _state->name_prefix = std::move(name_prefix);
  std::lock_guard lock(_state->mutex);
  for (std::size_t i = 0; i < std::max<std::size_t>(size, 1); ++i) _state->slots.push_back(start(_state, i));
}

WorkerPool::~WorkerPool() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(_state->mutex);
    _state->closed = true;
    // Joined outside the mutex, which the workers need in next() to finish.
    threads.swap(_state->slots);
  }
  _state->wake.notify_all();
  for (auto &thread : threads) {
    // A slot whose replacement could not be started holds an empty handle, and joining that
    // throws.
    if (thread.joinable()) thread.join();
  }
}

bool WorkerPool::submit(Task task) {
  {
    std::lock_guard lock(_state->mutex);
    if (_state->closed) return false;
    _state->queue.push_back(std::move(task));
  }
  _state->wake.notify_one();
  return true;
}

void WorkerPool::close() {
  {
    std::lock_guard lock(_state->mutex);
    _state->closed = true;
  }
  _state->wake.notify_all();
}

std::size_t WorkerPool::size() const {
  std::lock_guard lock(_state->mutex);
  return _state->slots.size();
}

std::size_t WorkerPool::replaced() const {
  std::lock_guard lock(_state->mutex);
  return _state->replaced;
}

std::size_t online_processors() {
  // sysconf gives -1 on failure, which becomes 1.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace gornbrim::bridge
