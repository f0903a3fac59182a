// What a committed write changed, and the hub that tells every listener. Each listener owns
// the receiving end of an unbounded channel; publishing never blocks, and a listener whose
// receiver is gone is dropped at the next publish.
//
// Thread-safe. The hub's lock guards its list of senders; each channel has a lock of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "core/common/channel.h"
#include "core/common/guarded.h"
#include "core/domain/ids.h"

namespace gornbrim {

// Six flags, in the order the bridge's change notice and the interface's counters share.
struct Change {
  bool lists = false;
  bool tasks = false;
  bool settings = false;
  bool world = false;  // also focus sessions and habits
  bool splits = false;
  bool contacts = false;

  // Sets the flag a record of `kind` moves.
  void mark(RecordKind kind);
  bool any() const { return lists || tasks || settings || world || splits || contacts; }

  bool operator==(const Change &) const = default;
};

// The receiving end of one listener's channel: recv waits for the next change, and gives
// nothing once the channel is closed (the store is gone, or the hub could not register it) and
// every change sent before has been taken. Not shared between threads.
using ChangeReceiver = channel::Receiver<Change>;

class ChangeHub {
 public:
  ChangeHub();
  ~ChangeHub();  // closes every listener's channel
  ChangeHub(const ChangeHub &) = delete;
  ChangeHub &operator=(const ChangeHub &) = delete;

  // Sends `change` to every listener, in the order they subscribed, and drops those whose
  // receiver is gone. Nothing happens when no flag is set or the lock is poisoned.
  void publish(const Change &change);
  // A new listener that sees every change published from now on; a closed receiver when the
  // lock is poisoned.
  ChangeReceiver subscribe();
  // Listeners, dead ones included until the next publish; 0 when the lock is poisoned.
  std::size_t subscriber_count();

 private:
  Guarded<std::vector<channel::Sender<Change>>> _listeners;
};

}  // namespace gornbrim
