/*
 * Turns the kinds of record a write touched into flags and fans them out over channels. One lock
 * guards the list of senders: subscribing appends to it, and publishing walks it in order and
 * removes the senders whose send failed, so a dead listener stays counted until then.
 */
#include "core/storage/changes.h"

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

ChangeHub::ChangeHub() : _listeners(std::vector<channel::Sender<Change>>{}) {}

ChangeHub::~ChangeHub() = default;

void ChangeHub::publish(const Change &change) {
  if (!change.any()) return;
  auto listeners = _listeners.lock();
  if (!listeners) return;
  std::vector<channel::Sender<Change>> &senders = **listeners;
  // Compacts in place: `kept` is the next free slot. With three listeners and the second gone, the
  // third moves to index 1 and the erase cuts off one.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < senders.size(); ++i) {
    if (!senders[i].send(change)) continue;
    if (kept != i) senders[kept] = std::move(senders[i]);
    ++kept;
  }
  senders.erase(senders.begin() + static_cast<std::ptrdiff_t>(kept), senders.end());
}

ChangeReceiver ChangeHub::subscribe() {
  auto ends = channel::make_channel<Change>();
  if (auto listeners = _listeners.lock()) (*listeners)->push_back(std::move(ends.first));
  // Otherwise the sender goes here, and the receiver reads as closed.
  return std::move(ends.second);
}

std::size_t ChangeHub::subscriber_count() {
  auto listeners = _listeners.lock();
  return listeners ? (*listeners)->size() : 0;
}

}  // namespace gornbrim
