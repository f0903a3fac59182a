// The desktop's local-notification scheduler, as the reminders use it: notifications shown at an
// instant, every day at a wall-clock time, or at once; the pending and delivered ones listed;
// and the user's answers (a button or a click) handed to one callback. The implementation on the
// desktop's notification server is desktop_notifications.h; tests use a fake.
#pragma once

#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/src/state/future.h"

namespace brimgorn {

// One button of a category: the id that comes back in the response, and its label.
struct NotificationAction {
  QString id;
  QString label;

  friend bool operator==(const NotificationAction &, const NotificationAction &) = default;
};

// A named set of buttons, registered once per language.
struct NotificationCategory {
  QString id;
  std::vector<NotificationAction> actions;

  friend bool operator==(const NotificationCategory &, const NotificationCategory &) = default;
};

// What one notification shows. Without a category it is the plain presentation (no buttons).
struct NotificationContent {
  std::int64_t id = 0;
  QString title;
  std::optional<QString> body;
  QString payload;
  std::optional<QString> category;

  friend bool operator==(const NotificationContent &, const NotificationContent &) = default;
};

// A notification waiting for its time.
struct PendingNotification {
  std::int64_t id = 0;
  QString title;
  std::optional<QString> body;
  std::optional<QString> payload;

  friend bool operator==(const PendingNotification &, const PendingNotification &) = default;
};

// A notification on screen now.
struct DeliveredNotification {
  std::optional<std::int64_t> id;
  std::optional<QString> payload;

  friend bool operator==(const DeliveredNotification &, const DeliveredNotification &) = default;
};

// The user's answer: the button's action id (the default action for a click on the
// notification itself) and the notification's payload.
struct NotificationResponse {
  QString actionId;
  std::optional<QString> payload;

  friend bool operator==(const NotificationResponse &, const NotificationResponse &) = default;
};

// The action id of a click on the notification itself.
inline constexpr char kDefaultNotificationAction[] = "default";

// What a scheduler raises for an entry it refuses: an id outside the signed 32-bit range, or a
// one-off instant that is not in the future.
class NotificationRefused : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class NotificationScheduler {
 public:
  using ResponseHandler = std::function<void(const NotificationResponse &)>;

  virtual ~NotificationScheduler() = default;

  // Registers the categories (again, after a change of language) and the one callback that
  // receives every response.
  virtual state::Future<void> initialize(std::vector<NotificationCategory> categories, ResponseHandler onResponse) = 0;

  // Whether the platform asks the user before an application may show notifications.
  virtual bool needsPermission() const = 0;
  // Asks for alert, sound and badge permission; the answer.
  virtual state::Future<bool> requestPermission() = 0;
  // False when notifications cannot be shown at all; nothing when that is not known.
  virtual state::Future<std::optional<bool>> allowed() = 0;

  // Shows `content` once at `atMs` (milliseconds since the epoch).
  virtual state::Future<void> schedule(NotificationContent content, std::int64_t atMs) = 0;
  // Shows `content` every day at `minuteOfDay` in `zone`, first at `firstAtMs`.
  virtual state::Future<void> scheduleDaily(NotificationContent content, std::int64_t firstAtMs, int minuteOfDay,
                                            QTimeZone zone) = 0;
  // Shows `content` at once.
  virtual state::Future<void> show(NotificationContent content) = 0;

  virtual state::Future<std::vector<PendingNotification>> pending() = 0;
  virtual state::Future<std::vector<DeliveredNotification>> delivered() = 0;
  // Withdraws `id`, pending or on screen.
  virtual state::Future<void> cancel(std::int64_t id) = 0;
  virtual state::Future<void> cancelAllPending() = 0;

  // The response that launched the application, if one did.
  virtual state::Future<std::optional<NotificationResponse>> launchResponse() = 0;
};

namespace notifications {

// The next instant (milliseconds since the epoch) at which the wall clock of `zone` shows
// `minuteOfDay`, strictly after `nowMs`: today's if still ahead, else tomorrow's. A wall time in
// a gap moves forward by the gap; an ambiguous one takes the earlier instant.
std::int64_t nextDaily(std::int64_t nowMs, const QTimeZone &zone, int minuteOfDay);

}  // namespace notifications

}  // namespace brimgorn
