// How each kind of group event other than a bill reads and writes as JSON, for the reader and
// writer of group_event.cpp and its tests. Internal to core/domain: callers use group_event.h.
#pragma once

#include <tuple>

#include "core/domain/group_event.h"
#include "core/json/codec.h"

namespace gornbrim::json {

// Each specialization ties JSON keys to member pointers in a single list, so renaming a key here
// changes reading and writing together.
template <>
struct Schema<GroupEvent::Hello> {
  static constexpr std::tuple fields{field("name", &GroupEvent::Hello::name)};
};
// GroupName has the same single key as Hello, so the keys alone cannot tell the two apart; the
// kind has to be known before a schema is chosen.
template <>
struct Schema<GroupEvent::GroupName> {
  static constexpr std::tuple fields{field("name", &GroupEvent::GroupName::name)};
};
template <>
struct Schema<GroupEvent::Rename> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Rename::bill),
                                     field("title", &GroupEvent::Rename::title)};
};
template <>
struct Schema<GroupEvent::Revise> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Revise::bill),
                                     field("debtor", &GroupEvent::Revise::debtor),
                                     field("amount", &GroupEvent::Revise::amount)};
};
template <>
struct Schema<GroupEvent::Reply> {
  // reason is the only key in these schemas declared with defaulted; the others go through field,
  // so moving a key between the two changes how it is handled.
  static constexpr std::tuple fields{field("bill", &GroupEvent::Reply::bill), field("rev", &GroupEvent::Reply::rev),
                                     field("accept", &GroupEvent::Reply::accept),
                                     defaulted("reason", &GroupEvent::Reply::reason)};
};
template <>
struct Schema<GroupEvent::Paid> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Paid::bill)};
};
// Received names the debtor as well as the bill, where Paid has the bill alone. Cancel has the
// same two keys as Received.
template <>
struct Schema<GroupEvent::Received> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Received::bill),
                                     field("debtor", &GroupEvent::Received::debtor)};
};
template <>
struct Schema<GroupEvent::Cancel> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Cancel::bill),
                                     field("debtor", &GroupEvent::Cancel::debtor)};
};

}  // namespace gornbrim::json
