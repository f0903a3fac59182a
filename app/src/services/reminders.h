// Reminder notifications as the home page uses them: whether to ask for the notification
// permission, the two answers, and launches from tapped group notifications. In this build a
// stand-in: the permission is never wanted (both answers only clear the flag), no run is launched
// from a group notification, and no group notification is tapped. The calls are counted for tests.
#pragma once

#include <QObject>

#include "app/src/state/future.h"

namespace brimgorn {

// A true/false value that says when it changes.
class BoolListenable : public QObject {
  Q_OBJECT

 public:
  explicit BoolListenable(bool value = false, QObject *parent = nullptr) : QObject(parent), _value(value) {}
  bool value() const { return _value; }
  void set(bool value) {
    if (value == _value) return;
    _value = value;
    emit changed(value);
  }

 signals:
  void changed(bool value);

 private:
  bool _value;
};

class Reminders : public QObject {
  Q_OBJECT

 public:
  static Reminders &shared() {
    static Reminders reminders;
    return reminders;
  }

  BoolListenable &permissionWanted() { return _wanted; }
  state::Future<void> requestPermission() {
    _wanted.set(false);
    return state::Future<void>::ready();
  }
  state::Future<void> postponePermission() {
    _wanted.set(false);
    return state::Future<void>::ready();
  }
  state::Future<bool> launchedFromGroup() {
    ++_launchAsks;
    return state::Future<bool>::ready(false);
  }
  int launchAsks() const { return _launchAsks; }

 signals:
  // A group notification tapped while the app runs.
  void groupTapped();

 private:
  BoolListenable _wanted;
  int _launchAsks = 0;
};

}  // namespace brimgorn
