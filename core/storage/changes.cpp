#include "core/storage/changes.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace gornbrim {

void Change::mark(RecordKind kind) {
  switch (kind) {
    case RecordKind::List:
      lists = true;
      return;
    case RecordKind::Task:
      tasks = true;
      return;
    case RecordKind::Settings:
      settings = true;
      return;
    case RecordKind::World:
    case RecordKind::FocusSession:
    case RecordKind::Habit:
      world = true;
      return;
    case RecordKind::Split:
      splits = true;
      return;
    case RecordKind::Contact:
      contacts = true;
      return;
  }
}

namespace detail {

struct ChangeChannel {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Change> queue;
  bool sender_alive = true;
  bool receiver_alive = true;
};

}  // namespace detail

using detail::ChangeChannel;

// The hub's end of one channel; closes it when destroyed.
class ChangeHub::Sender {
 public:
  explicit Sender(std::shared_ptr<ChangeChannel> channel) : _channel(std::move(channel)) {}
  Sender(Sender &&) noexcept = default;
  Sender &operator=(Sender &&other) noexcept {
    if (this != &other) {
      close();
      _channel = std::move(other._channel);
    }
    return *this;
  }
  ~Sender() { close(); }

  // False when the receiver is gone; the queue has no bound, so that is the only failure.
  bool send(const Change &change) {
    {
      std::lock_guard lock(_channel->mutex);
      if (!_channel->receiver_alive) return false;
      _channel->queue.push_back(change);
    }
    _channel->arrived.notify_one();
    return true;
  }

 private:
  void close() {
    if (!_channel) return;
    {
      std::lock_guard lock(_channel->mutex);
      _channel->sender_alive = false;
    }
    _channel->arrived.notify_all();
  }

  std::shared_ptr<ChangeChannel> _channel;
};

ChangeReceiver::ChangeReceiver(std::shared_ptr<ChangeChannel> channel) : _channel(std::move(channel)) {}

ChangeReceiver &ChangeReceiver::operator=(ChangeReceiver &&other) noexcept {
  if (this != &other) {
    release();
    _channel = std::move(other._channel);
  }
  return *this;
}

ChangeReceiver::~ChangeReceiver() { release(); }

void ChangeReceiver::release() {
  if (!_channel) return;
  std::lock_guard lock(_channel->mutex);
  _channel->receiver_alive = false;
  _channel->queue.clear();
}

std::optional<Change> ChangeReceiver::recv() {
  std::unique_lock lock(_channel->mutex);
  _channel->arrived.wait(lock, [&] { return !_channel->queue.empty() || !_channel->sender_alive; });
  if (_channel->queue.empty()) return std::nullopt;
  Change change = _channel->queue.front();
  _channel->queue.pop_front();
  return change;
}

std::optional<Change> ChangeReceiver::recv_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_channel->mutex);
  _channel->arrived.wait_for(lock, timeout, [&] { return !_channel->queue.empty() || !_channel->sender_alive; });
  if (_channel->queue.empty()) return std::nullopt;
  Change change = _channel->queue.front();
  _channel->queue.pop_front();
  return change;
}

std::optional<Change> ChangeReceiver::try_recv() { return recv_for(std::chrono::milliseconds::zero()); }

bool ChangeReceiver::closed() const {
  std::lock_guard lock(_channel->mutex);
  return !_channel->sender_alive;
}

ChangeHub::ChangeHub() : _listeners(std::vector<Sender>{}) {}

ChangeHub::~ChangeHub() = default;

void ChangeHub::publish(const Change &change) {
  if (!change.any()) return;
  auto listeners = _listeners.lock();
  if (!listeners) return;
  std::vector<Sender> &senders = **listeners;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < senders.size(); ++i) {
    if (!senders[i].send(change)) continue;
    if (kept != i) senders[kept] = std::move(senders[i]);
    ++kept;
  }
  senders.erase(senders.begin() + static_cast<std::ptrdiff_t>(kept), senders.end());
}

ChangeReceiver ChangeHub::subscribe() {
  auto channel = std::make_shared<ChangeChannel>();
  ChangeReceiver receiver(channel);
  Sender sender(std::move(channel));
  if (auto listeners = _listeners.lock()) (*listeners)->push_back(std::move(sender));
  // Otherwise the sender goes here, and the receiver reads as closed.
  return receiver;
}

std::size_t ChangeHub::subscriber_count() {
  auto listeners = _listeners.lock();
  return listeners ? (*listeners)->size() : 0;
}

}  // namespace gornbrim
