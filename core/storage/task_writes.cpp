// The store's writes of lists and tasks, and the sibling keys and tombstones they share with
// other writers. Each Store operation here is one write; every read inside it goes to the
// write's connection.
#include "core/storage/tasks.h"

#include <algorithm>
#include <deque>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/storage/internal/rows.h"
#include "core/storage/store.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

std::unexpected<StoreError> invalid(ValidationError::Code code, std::string_view field) {
  return std::unexpected(StoreError::invalid(ValidationError{code, field}));
}

// A new list or task id can only fail with the system's random source.
StoreError random_failed() { return StoreError::storage(StorageError{StorageError::Code::Random}); }

// A new list at `position` with its colour (and its default-list mark) set in the same write.
std::expected<List, StoreError> new_list(Writer &w, std::string name, const Position &position, std::string color,
                                         std::optional<default_list::Kind> kind) {
  // The key is worked out inside the write that stores the list, from the siblings as this write's
  // connection sees them.
  auto key = list_sort_key(w, position, std::nullopt);
  if (!key) return std::unexpected(key.error());
  auto list = List::create(std::move(name), std::move(*key));
  if (!list) return std::unexpected(random_failed());
  list->color = std::move(color);
  // Checked before the put, so a list with an unacceptable name or colour returns an error and
  // never reaches the store.
  if (auto valid = list->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  Record record = list->to_record(w.stamp());
  // The mark is set on the record after the view has been turned into one, so it is stored but is
  // not part of the List returned.
  if (kind) record.set("default_kind", std::string(default_list::name(*kind)), w.stamp());
  if (auto put = w.put(record); !put) return std::unexpected(put.error());
  return std::move(*list);
}

// Only the child's own deleted flag is tested, so a parent that has just been tombstoned still
// yields its live children. A walk does not pass through a child that was already deleted, nor
// reach what lies below it.
constexpr std::string_view live_children = "SELECT id FROM tasks WHERE parent_id = ?1 AND deleted = 0";

// Every live task below `root`, level by level, each once: a parent cycle from another
// device cannot keep the walk going, since no task is visited twice.
template <typename Visit>
std::expected<void, StoreError> walk_live_subtree(Writer &writer, const RecordId &root, Visit visit) {
  // The root counts as seen from the start. If A is the parent of B and B the parent of A, a walk
  // from A visits B, finds A again, skips it and ends.
  std::unordered_set<RecordId> seen{root};
  std::deque<RecordId> parents{root};
  while (!parents.empty()) {
    RecordId parent = parents.front();
    parents.pop_front();
    // All child ids of one parent are collected before the first visit, so a visit may rewrite
    // those tasks without disturbing a query that is still being read.
    auto children = store::ids(writer, live_children, parent);
    if (!children) return std::unexpected(children.error());
    for (const RecordId &child : *children) {
      if (!seen.insert(child).second) continue;
      // The first error from a visit ends the walk; a child is queued only after its visit
      // succeeded.
      if (auto done = visit(child); !done) return done;
      parents.push_back(child);
    }
  }
  return {};
}

// The number of past days move_lantern keeps for one task.
constexpr std::size_t lantern_history_max = 500;

}  // namespace

namespace {

// The statements that read one set of siblings a row at a time, in (sort_key, id) order, each
// answering at most one row through the set's partial index. Parameters: the set's own, then
// the excluded id (NULL for none), then the anchor's id (`anchor`) or a key and an id that the
// answer must come just before or just after.
struct SiblingReads {
  std::string_view first;
  std::string_view last;
  std::string_view anchor;
  std::string_view before;
  std::string_view after;
};

// "id IS NOT ?1" holds for each row when ?1 is NULL, where "<>" would give NULL and exclude them
// all. The pair "sort_key <= ?2 AND (sort_key < ?2 OR id < ?3)" means that (sort_key, id) comes
// before the given pair, so equal keys are told apart by id. With ids 1 and 2 both at key V, the
// row just before 2 is 1, and just before 1 there is none with that key.
constexpr SiblingReads list_siblings{
    "SELECT id, sort_key FROM lists WHERE deleted = 0 AND id IS NOT ?1 ORDER BY sort_key, id LIMIT 1",
    "SELECT id, sort_key FROM lists WHERE deleted = 0 AND id IS NOT ?1 ORDER BY sort_key DESC, id DESC LIMIT 1",
    "SELECT id, sort_key FROM lists WHERE id = ?2 AND deleted = 0 AND id IS NOT ?1",
    "SELECT id, sort_key FROM lists WHERE deleted = 0 AND id IS NOT ?1 AND sort_key <= ?2 AND (sort_key < ?2 OR "
    "id < ?3) ORDER BY sort_key DESC, id DESC LIMIT 1",
    "SELECT id, sort_key FROM lists WHERE deleted = 0 AND id IS NOT ?1 AND sort_key >= ?2 AND (sort_key > ?2 OR "
    "id > ?3) ORDER BY sort_key, id LIMIT 1",
};

// ?1 the list, ?2 the parent (NULL: the list's top level).
constexpr SiblingReads task_siblings{
    "SELECT id, sort_key FROM tasks WHERE list_id = ?1 AND parent_id IS ?2 AND deleted = 0 AND id IS NOT ?3 "
    "ORDER BY sort_key, id LIMIT 1",
    "SELECT id, sort_key FROM tasks WHERE list_id = ?1 AND parent_id IS ?2 AND deleted = 0 AND id IS NOT ?3 "
    "ORDER BY sort_key DESC, id DESC LIMIT 1",
    "SELECT id, sort_key FROM tasks WHERE id = ?4 AND list_id = ?1 AND parent_id IS ?2 AND deleted = 0 "
    "AND id IS NOT ?3",
    "SELECT id, sort_key FROM tasks WHERE list_id = ?1 AND parent_id IS ?2 AND deleted = 0 AND id IS NOT ?3 "
    "AND sort_key <= ?4 AND (sort_key < ?4 OR id < ?5) ORDER BY sort_key DESC, id DESC LIMIT 1",
    "SELECT id, sort_key FROM tasks WHERE list_id = ?1 AND parent_id IS ?2 AND deleted = 0 AND id IS NOT ?3 "
    "AND sort_key >= ?4 AND (sort_key > ?4 OR id > ?5) ORDER BY sort_key, id LIMIT 1",
};

// The id stays a raw blob because its one use is to be bound again as a parameter of the next
// statement.
struct Sibling {
  sql::Blob id;
  SortKey key;
};

// The one row `query` answers, its key admitted; none without a row.
std::expected<std::optional<Sibling>, StoreError> read_sibling(Connection &conn, std::string_view query,
                                                               std::span<const sql::Param> params) {
  auto stmt = sql::Statement::prepare(conn, query);
  if (!stmt) return fail(stmt.error());
  stmt->bind_all(params);
  auto found = stmt->step();
  if (!found) return fail(found.error());
  // No row is a normal answer: the set is empty, or nothing lies on that side of the anchor.
  if (!*found) return std::nullopt;
  auto id = stmt->blob(0);
  if (!id) return fail(id.error());
  auto text = stmt->text(1);
  if (!text) return fail(text.error());
  // The key column is checked before use, because SortKey::between works on SortKey values and not
  // on arbitrary text. A stored key that is not acceptable fails the operation as invalid.
  auto key = SortKey::try_from(std::move(*text));
  if (!key) return std::unexpected(StoreError::invalid(key.error()));
  return Sibling{std::move(*id), std::move(*key)};
}

// A key between the neighbours of `position` in one set of siblings.
std::expected<SortKey, StoreError> key_at(Connection &conn, const SiblingReads &reads, std::vector<sql::Param> params,
                                          const Position &position, const std::optional<RecordId> &excluded) {
  // The excluded id is bound even when there is none, as NULL, so that the numbers of the
  // parameters after it do not shift: the anchor is ?2 for lists and ?4 for tasks.
  params.push_back(excluded ? sql::Param(sql::id_blob(*excluded)) : sql::Param(std::monostate{}));
  // An empty bound means that side is open. In an empty set both stay empty for Start and End, and
  // between picks a key without neighbours.
  std::optional<SortKey> lower, upper;
  auto keep = [](std::optional<Sibling> &&found) {
    return found ? std::optional(std::move(found->key)) : std::nullopt;
  };
  switch (position.kind) {
    // Only the current first sibling matters: the new key has to sort before it, with nothing
    // below.
    case Position::Kind::Start: {
      auto first = read_sibling(conn, reads.first, params);
      if (!first) return std::unexpected(first.error());
      upper = keep(std::move(*first));
      break;
    }
    // The mirror case: the last sibling is the lower bound and the upper side is open.
    case Position::Kind::End: {
      auto last = read_sibling(conn, reads.last, params);
      if (!last) return std::unexpected(last.error());
      lower = keep(std::move(*last));
      break;
    }
    case Position::Kind::Before:
    case Position::Kind::After: {
      params.push_back(sql::id_blob(position.anchor));
      auto anchor = read_sibling(conn, reads.anchor, params);
      if (!anchor) return std::unexpected(anchor.error());
      // The anchor has to be a live member of the same set. One that is deleted, sits under
      // another list or parent, or is the very item being moved counts as Missing.
      if (!*anchor) return fail(Code::Missing);
      // The anchor's id was the last parameter; its key takes that place and its id follows. For
      // tasks the values are then list, parent, excluded, key, id, as the before and after
      // statements number them. The key is copied here because it is still needed as a bound.
      params.back() = (*anchor)->key.text();
      params.push_back(std::move((*anchor)->id));
      // The anchor is one bound and its neighbour on the requested side the other. Before C in the
      // order A, B, C gives B as lower and C as upper; before A gives no lower bound.
      bool before = position.kind == Position::Kind::Before;
      auto beside = read_sibling(conn, before ? reads.before : reads.after, params);
      if (!beside) return std::unexpected(beside.error());
      (before ? upper : lower) = std::move((*anchor)->key);
      (before ? lower : upper) = keep(std::move(*beside));
      break;
    }
  }
  // When no key can be made between the bounds, the caller gets a rebalance error. Nothing in this
  // function changes the keys of the siblings to make room.
  auto key = SortKey::between(lower, upper);
  if (!key) return std::unexpected(StoreError::rebalance(key.error()));
  return std::move(*key);
}

}  // namespace

// `excluded` is the list being moved, so that it is not taken for its own neighbour; a new list
// passes none.
std::expected<SortKey, StoreError> list_sort_key(Writer &writer, const Position &position,
                                                 const std::optional<RecordId> &excluded) {
  return key_at(writer.connection(), list_siblings, {}, position, excluded);
}

std::expected<SortKey, StoreError> task_sort_key(Writer &writer, const RecordId &list_id,
                                                 const std::optional<RecordId> &parent_id, const Position &position,
                                                 const std::optional<RecordId> &excluded) {
  // The order matches ?1 and ?2 of task_siblings. A missing parent is bound as NULL, and since the
  // statements compare with IS, that selects the top level of the list.
  std::vector<sql::Param> params{sql::id_blob(list_id),
                                 parent_id ? sql::Param(sql::id_blob(*parent_id)) : sql::Param(std::monostate{})};
  return key_at(writer.connection(), task_siblings, std::move(params), position, excluded);
}

// Returns the ids it marked, the given task first and then its live descendants level by level. It
// works inside the caller's write, so that delete_list can use it for many tasks in one write.
std::expected<std::vector<RecordId>, StoreError> tombstone_task(Writer &writer, const RecordId &id) {
  auto tombstone = [&](const RecordId &task_id) -> std::expected<void, StoreError> {
    auto record = store::load(writer.connection(), task_id, RecordKind::Task);
    if (!record) return std::unexpected(record.error());
    // Sets this single field with a new stamp and leaves the others with the stamps they had.
    record->set("deleted", true, writer.stamp());
    return writer.put(*record);
  };
  std::vector<RecordId> out{id};
  // The task itself is marked before its descendants are looked up. That order does no harm, since
  // the walk asks for children by parent_id and does not test whether the parent is live.
  if (auto done = tombstone(id); !done) return std::unexpected(done.error());
  auto walked = walk_live_subtree(writer, id, [&](const RecordId &child) -> std::expected<void, StoreError> {
    if (auto done = tombstone(child); !done) return done;
    out.push_back(child);
    return {};
  });
  if (!walked) return std::unexpected(walked.error());
  return out;
}

std::expected<List, StoreError> create_list(Store &store, std::string name, const Position &position,
                                            std::string color) {
  return store.write([&](Writer &w) { return new_list(w, std::move(name), position, std::move(color), std::nullopt); });
}

// A default list goes to the end and differs from an ordinary one only by the extra mark stored
// with it.
std::expected<List, StoreError> create_default_list(Store &store, std::string name, default_list::Kind kind,
                                                    std::string color) {
  return store.write([&](Writer &w) { return new_list(w, std::move(name), Position::end(), std::move(color), kind); });
}

std::expected<List, StoreError> update_list(Store &store, const RecordId &id, const ListEdit &edit) {
  return store.write([&](Writer &w) -> std::expected<List, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::List);
    if (!record) return std::unexpected(record.error());
    // A field the edit does not mention is not set at all, so it keeps both its value and its
    // stamp. Writing the old value back would give it a newer stamp without a change.
    if (edit.name) record->set("name", *edit.name, w.stamp());
    if (edit.color) record->set("color", *edit.color, w.stamp());
    if (edit.icon) record->set("icon", *edit.icon, w.stamp());
    // The view is read from the edited record, so validation judges the list as it would be
    // stored, and the same view is returned.
    auto list = store::read_view<List>(*record);
    if (!list) return list;
    if (auto valid = list->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    return list;
  });
}

std::expected<List, StoreError> move_list(Store &store, const RecordId &id, const Position &position) {
  return store.write([&](Writer &w) -> std::expected<List, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::List);
    if (!record) return std::unexpected(record.error());
    // The list is excluded from its own siblings. In the order A, B, C, moving A to just after B
    // looks at B and C; using the list itself as the anchor fails as Missing.
    auto key = list_sort_key(w, position, id);
    if (!key) return std::unexpected(key.error());
    record->set("sort_key", key->text(), w.stamp());
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    return store::read_view<List>(*record);
  });
}

std::expected<std::vector<RecordId>, StoreError> delete_list(Store &store, const RecordId &id) {
  return store.write([&](Writer &w) -> std::expected<std::vector<RecordId>, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::List);
    if (!record) return std::unexpected(record.error());
    // The list is marked first, then the live tasks it holds, all in the same write. Tasks that
    // were already deleted are not stamped again.
    record->set("deleted", true, w.stamp());
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    std::vector<RecordId> out{id};
    // Read whole before any task changes.
    auto tasks = store::ids(w, "SELECT id FROM tasks WHERE list_id = ?1 AND deleted = 0", id);
    if (!tasks) return std::unexpected(tasks.error());
    // The loop runs over a finished vector of ids, so it does not matter that tombstone_task
    // changes the rows the ids were read from.
    for (const RecordId &task_id : *tasks) {
      auto tombstoned = tombstone_task(w, task_id);
      if (!tombstoned) return tombstoned;
      out.insert(out.end(), tombstoned->begin(), tombstoned->end());
    }
    return out;
  });
}

std::expected<Task, StoreError> create_task(Store &store, const RecordId &list_id,
                                            const std::optional<RecordId> &parent_id, std::string title,
                                            const Position &position) {
  return store.write([&](Writer &w) -> std::expected<Task, StoreError> {
    auto list_record = store::load(w.connection(), list_id, RecordKind::List);
    if (!list_record) return std::unexpected(list_record.error());
    auto list = store::read_view<List>(*list_record);
    if (!list) return std::unexpected(list.error());
    // load also returns tombstones, so the flag has to be tested here; a deleted list is answered
    // like one that does not exist.
    if (list->deleted) return fail(Code::Missing);
    if (parent_id) {
      auto parent_record = store::load(w.connection(), *parent_id, RecordKind::Task);
      if (!parent_record) return std::unexpected(parent_record.error());
      auto parent = store::read_view<Task>(*parent_record);
      if (!parent) return parent;
      // A subtask must share its parent's list. Without this check a task could be stored under
      // one list while its parent is shown in another, and move_task relies on the two going
      // together.
      if (parent->deleted || parent->list_id != list_id)
        return invalid(ValidationError::Code::InvalidFormat, "parent_id");
    }
    // Nothing is excluded, as the new task is not stored yet and cannot meet itself among the
    // siblings.
    auto key = task_sort_key(w, list_id, parent_id, position, std::nullopt);
    if (!key) return std::unexpected(key.error());
    auto task = Task::create(list_id, std::move(title), std::move(*key));
    if (!task) return std::unexpected(random_failed());
    // Set before validation and before the record is made, so both see the task with its parent.
    task->parent_id = parent_id;
    if (auto valid = task->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
    if (auto put = w.put(task->to_record(w.stamp())); !put) return std::unexpected(put.error());
    return std::move(*task);
  });
}

namespace {

// Writes the day being replaced into the lantern history before "lantern_on" moves.
std::expected<void, StoreError> move_lantern(Record &record, const Clearable<Date> &edit, const Hlc &stamp) {
  // Reads the day from the record as it stands, so this has to run before "lantern_on" is
  // overwritten below.
  auto before = store::read_view<Task>(record);
  if (!before) return std::unexpected(before.error());
  std::optional<Date> next = edit.value() ? std::optional(*edit.value()) : std::nullopt;
  // Setting the same day again, or setting one where there was none, adds nothing to the history.
  // Clearing the day does, because an empty `next` differs from the day that was set.
  if (before->lantern_on && before->lantern_on != next) {
    std::vector<Date> days = std::move(before->lantern_days);
    // A day that was used before is not entered twice, and sorting keeps the oldest at the front
    // for the trimming below.
    if (std::ranges::find(days, *before->lantern_on) == days.end()) {
      days.push_back(*before->lantern_on);
      std::ranges::sort(days);
    }
    // Drops the oldest days first: with 501 entries one is erased from the front and 500 stay.
    // This depends on the days being in ascending order.
    if (days.size() > lantern_history_max) days.erase(days.begin(), days.end() - lantern_history_max);
    record.set("lantern_days", task::encode_days(days), stamp);
  }
  record.set("lantern_on", next ? FieldValue(*next) : FieldValue(Null{}), stamp);
  return {};
}

// An edit that clears becomes an explicit Null in the record. Callers test leaves() first, because
// a field that is to stay as it is must not be set at all.
template <typename T>
FieldValue value_or_null(const Clearable<T> &edit) {
  return edit.value() ? FieldValue(*edit.value()) : FieldValue(Null{});
}

}  // namespace

std::expected<Task, StoreError> update_task(Store &store, const RecordId &id, const TaskEdit &edit) {
  return store.write([&](Writer &w) -> std::expected<Task, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::Task);
    if (!record) return std::unexpected(record.error());
    // All fields changed by one edit share this stamp; those left alone keep their own.
    const Hlc &stamp = w.stamp();
    if (edit.title) record->set("title", *edit.title, stamp);
    if (edit.notes) record->set("notes", *edit.notes, stamp);
    if (edit.starred) record->set("starred", *edit.starred, stamp);
    if (edit.priority) record->set("priority", std::int64_t{*edit.priority}, stamp);
    if (!edit.due.leaves()) record->set("due", value_or_null(edit.due), stamp);
    if (edit.reminders) record->set("reminders", *edit.reminders, stamp);
    // Giving a rule to a one-off task that was completed at 10 sets completed_at to Null, so it is
    // open again as a series. Taking the rule away drops completed_until instead.
    if (!edit.rrule.leaves()) {
      record->set("rrule", value_or_null(edit.rrule), stamp);
      // A recurring task keeps its progress in completed_until, a one-off task in completed_at.
      record->set(edit.rrule.clears() ? "completed_until" : "completed_at", Null{}, stamp);
    }
    if (!edit.lantern_on.leaves()) {
      if (auto moved = move_lantern(*record, edit.lantern_on, stamp); !moved) return std::unexpected(moved.error());
    }
    if (edit.milestone) record->set("milestone", *edit.milestone, stamp);
    if (!edit.estimate_min.leaves()) {
      // Spelled out instead of using value_or_null because the number has to be widened to the
      // 64-bit integer that records hold, as with priority above.
      record->set("estimate_min",
                  edit.estimate_min.value() ? FieldValue(std::int64_t{*edit.estimate_min.value()}) : FieldValue(Null{}),
                  stamp);
    }
    if (!edit.deadline.leaves()) record->set("deadline", value_or_null(edit.deadline), stamp);
    if (edit.evening) record->set("evening", *edit.evening, stamp);

    // Read only after each change has been applied, so fields that depend on one another are
    // validated together. A failure returns before the put and the stored record stays as it was.
    auto task = store::read_view<Task>(*record);
    if (!task) return task;
    if (auto valid = task->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    return task;
  });
}

std::expected<Task, StoreError> move_task(Store &store, const RecordId &id,
                                          const std::optional<RecordId> &target_list_id, const Position &position) {
  return store.write([&](Writer &w) -> std::expected<Task, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::Task);
    if (!record) return std::unexpected(record.error());
    auto task = store::read_view<Task>(*record);
    if (!task) return task;
    RecordId list_id = task->list_id;
    std::optional<RecordId> parent_id = task->parent_id;
    // Naming the list the task is already in counts as no change: the task keeps its parent and
    // only its place among its siblings moves.
    bool list_changed = target_list_id && *target_list_id != task->list_id;
    if (list_changed) {
      auto target_record = store::load(w.connection(), *target_list_id, RecordKind::List);
      if (!target_record) return std::unexpected(target_record.error());
      auto target = store::read_view<List>(*target_record);
      if (!target) return std::unexpected(target.error());
      if (target->deleted) return fail(Code::Missing);
      // The parent stays behind in the old list, so a subtask that changes lists becomes a
      // top-level task of the new one.
      if (parent_id) record->set("parent_id", Null{}, w.stamp());
      record->set("list_id", *target_list_id, w.stamp());
      list_id = *target_list_id;
      parent_id.reset();
    }
    // list_id and parent_id now describe the destination, so the anchor in `position` must be a
    // sibling there. The task is excluded because, without a change of list, it belongs to that
    // same set.
    auto key = task_sort_key(w, list_id, parent_id, position, id);
    if (!key) return std::unexpected(key.error());
    record->set("sort_key", key->text(), w.stamp());
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    if (list_changed) {
      // Everything below goes along, keeping its parent and key.
      auto moved = walk_live_subtree(w, id, [&](const RecordId &child) -> std::expected<void, StoreError> {
        auto child_record = store::load(w.connection(), child, RecordKind::Task);
        if (!child_record) return std::unexpected(child_record.error());
        // Only the list changes. The children are found by parent_id, which this leaves alone, so
        // rewriting one level does not hide the next.
        child_record->set("list_id", list_id, w.stamp());
        return w.put(*child_record);
      });
      if (!moved) return std::unexpected(moved.error());
    }
    return store::read_view<Task>(*record);
  });
}

// Subtasks go with their parent, and the returned ids name each task that was marked, beginning
// with `id`.
std::expected<std::vector<RecordId>, StoreError> delete_task(Store &store, const RecordId &id) {
  return store.write([&](Writer &w) { return tombstone_task(w, id); });
}

}  // namespace gornbrim::store
