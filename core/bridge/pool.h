// A fixed set of worker threads fed from one first-in-first-out queue. Tasks leave the queue in
// the order they were submitted; several run at a time. A task that ends by an exception ends
// its thread, and the pool starts a replacement at once, so it keeps its size.
//
// Thread-safe: submit and close may be called from any thread; one mutex guards the queue and
// the thread slots. Worker threads hold the shared state, so a thread that is ending may outlive
// the pool object. The bridge's own pool is never destroyed; destroying one (tests do) closes it,
// lets the queued tasks run and joins the threads.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace gornbrim::bridge {

class WorkerPool {
 public:
  using Task = std::move_only_function<void()>;

  // `size` threads (at least 1) named name_prefix followed by the slot number, cut to the 15
  // characters Linux keeps.
  WorkerPool(std::size_t size, std::string name_prefix);
  ~WorkerPool();
  WorkerPool(const WorkerPool &) = delete;
  WorkerPool &operator=(const WorkerPool &) = delete;

  // Queues the task; false once the pool is closed (the task is then dropped).
  bool submit(Task task);
  // Refuses further tasks; the queued ones still run.
  void close();

  std::size_t size() const;
  // How many threads ended by an exception and were replaced.
  std::size_t replaced() const;

  // Shared by the pool and its threads.
  struct State;

 private:
  std::shared_ptr<State> _state;
};

// The processors the operating system reports online, at least 1.
std::size_t online_processors();

}  // namespace gornbrim::bridge
