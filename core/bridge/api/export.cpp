// Module export: the three readable documents; and module filters' export_readable, which reads
// the store and hands the document to the bridge.
#include "core/bridge/api/export.h"

#include <fmt/format.h>

#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <variant>

#include "bridge_core/api.h"
#include "core/bridge/api/store_handle.h"
#include "core/common/utf8.h"
#include "core/storage/export_import.h"

namespace gornbrim::api {
namespace exporting {
namespace {

using Json = nlohmann::ordered_json;

void append(bridge::Bytes &out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Starts only from tasks without a parent and leaves the rest to md_task, which searches the whole
// span. A subtask is therefore printed under its parent even when its own list_id names another
// list, and a task whose parent is not in `tasks` appears nowhere.
std::string markdown(std::span<const List> lists, std::span<const Task> tasks) {
  std::string out;
  for (const List &list : lists) {
    out += "# ";
    out += md_text(list.name);
    out += "\n\n";
    for (const Task &task : tasks) {
      if (task.list_id == list.id && !task.parent_id) md_task(out, task, tasks, 0);
    }
    // Closes the list with a blank line. A list without tasks still gets its heading.
    out += '\n';
  }
  return out;
}

// Writes one row per task in the order given. Lists serve only to look up names, so a list without
// tasks leaves no trace here, and a task whose list is not in `lists` keeps its row with an empty
// first cell.
std::string csv(std::span<const List> lists, std::span<const Task> tasks) {
  // The three leading bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise
  // the encoding. The column order must match the format call below.
  std::string out =
      "\xEF\xBB\xBFlist,title,parent,notes,due_date,due_time,repeat,priority,starred,done,estimate_min,deadline\r\n";
  // Both maps hold views into the names and titles of the spans, which must stay unchanged while
  // the maps are used.
  std::map<RecordId, std::string_view> list_names;
  for (const List &list : lists) list_names.emplace(list.id, list.name);
  std::map<RecordId, std::string_view> titles;
  for (const Task &task : tasks) titles.emplace(task.id, task.title);

  for (const Task &task : tasks) {
    std::string_view list_name;
    if (auto found = list_names.find(task.list_id); found != list_names.end()) list_name = found->second;
    std::string_view parent;
    if (task.parent_id) {
      if (auto found = titles.find(*task.parent_id); found != titles.end()) parent = found->second;
    }
    auto [date, time] = due_text(task);
    // Date and time skip csv_cell because they hold just digits, hyphens and a colon. The two
    // flags come out as true or false, and a missing estimate or deadline as an empty cell.
    out += fmt::format("{},{},{},{},{},{},{},{},{},{},{},{}\r\n", csv_cell(list_name), csv_cell(task.title),
                       csv_cell(parent), csv_cell(task.notes), date, time, csv_cell(task.rrule.value_or("")),
                       task.priority, task.starred, task.completed_at.has_value(),
                       task.estimate_min ? std::to_string(*task.estimate_min) : "",
                       task.deadline ? format_date(*task.deadline) : "");
  }
  return out;
}

// Missing optional values become null, except the due date and time, which are empty strings
// because due_text gives them that way. The parent id is written without checking that the parent
// is in the document too.
Json json_task(const Task &task) {
  auto [date, time] = due_text(task);
  Json out = Json::object();
  out["id"] = task.id.fmt();
  out["parent"] = task.parent_id ? Json(task.parent_id->fmt()) : Json(nullptr);
  out["title"] = task.title;
  out["notes"] = task.notes;
  out["due_date"] = date;
  out["due_time"] = time;
  out["repeat"] = task.rrule ? Json(*task.rrule) : Json(nullptr);
  out["priority"] = task.priority;
  out["starred"] = task.starred;
  out["done"] = task.completed_at.has_value();
  out["estimate_min"] = task.estimate_min ? Json(*task.estimate_min) : Json(nullptr);
  out["deadline"] = task.deadline ? Json(format_date(*task.deadline)) : Json(nullptr);
  return out;
}

// Groups tasks flat by list_id: a subtask stands beside its parent in the array and is tied to it
// by the "parent" id alone. A task whose list is not in `lists` is left out.
std::string json(std::span<const List> lists, std::span<const Task> tasks) {
  Json doc = Json::object();
  doc["format"] = "brimgorn-export";
  doc["version"] = 1;
  // An ordered_json object keeps its members in a vector, so adding another key to `doc` could
  // move this array and leave the reference dangling. "lists" must stay the last key added; the
  // same holds for "tasks" in `entry`.
  Json &out_lists = doc["lists"] = Json::array();
  for (const List &list : lists) {
    Json entry = Json::object();
    entry["name"] = list.name;
    Json &out_tasks = entry["tasks"] = Json::array();
    for (const Task &task : tasks) {
      if (task.list_id == list.id) out_tasks.push_back(json_task(task));
    }
    out_lists.push_back(std::move(entry));
  }
  // Stored texts are UTF-8 in practice; a stray invalid byte becomes U+FFFD rather than costing
  // the user the whole export.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::pair<std::string, std::string> due_text(const Task &task) {
  if (!task.due) return {};
  if (const Date *date = std::get_if<Date>(&*task.due)) return {format_date(*date), ""};
  const LocalDateTime &local = std::get<DueDateTime>(*task.due).local;
  // The cast drops seconds: 07:00:59 gives 420 minutes, written as 07:00. The zone is not applied.
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(local.time).count();
  return {format_date(local.date), fmt::format("{:02}:{:02}", minutes / 60, minutes % 60)};
}

// Works in two passes, folding white space first and escaping second. The source bytes of each
// other character are copied as they are, so an invalid byte passes through.
std::string md_text(std::string_view text) {
  std::string joined;
  std::size_t pos = 0;
  bool pending_space = false;
  while (pos < text.size()) {
    utf8::Decoded d = utf8::decode(text, pos);
    if (utf8::is_white_space(d.scalar)) {
      // The space is held back until another character follows. Leading white space finds `joined`
      // empty and sets nothing, and trailing white space is never written out.
      pending_space = !joined.empty();
    } else {
      if (pending_space) joined += ' ';
      pending_space = false;
      joined.append(text.substr(pos, d.length));
    }
    pos += d.length;
  }
  std::string out;
  out.reserve(joined.size());
  // Going byte by byte is enough, since the bytes of a multi-byte UTF-8 character are never equal
  // to an ASCII one. For example, a\[b becomes a\\\[b.
  for (char c : joined) {
    if (c == '\\' || c == '[' || c == ']') out += '\\';
    out += c;
  }
  return out;
}

// Recurses depth first with two spaces of indent per level and scans `all` once for each printed
// task, so the cost grows with the square of the task count.
void md_task(std::string &out, const Task &task, std::span<const Task> all, std::size_t depth) {
  const std::string indent(2 * depth, ' ');
  auto [date, time] = due_text(task);
  std::string due = time.empty() ? date : date + " " + time;
  out += indent;
  out += task.completed_at ? "- [x] " : "- [ ] ";
  out += md_text(task.title);
  if (!due.empty()) out += " (" + due + ")";
  out += '\n';
  // The two extra spaces line the notes up with the item's text, which keeps them part of that
  // item.
  if (!task.notes.empty()) out += indent + "  " + md_text(task.notes) + "\n";
  for (const Task &child : all) {
    if (child.parent_id == task.id) md_task(out, child, all, depth + 1);
  }
}

std::string csv_cell(std::string_view text) {
  if (text.empty()) return {};
  std::string cell;
  // The apostrophe goes in before the quoting, so it ends up inside the quotes: =a,b becomes
  // "'=a,b".
  if (std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) cell += '\'';
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    // A quote inside a quoted cell is written twice, so that a parser does not take it for the end
    // of the cell.
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// Both caught exception types become the same error, so a caller cannot tell a JSON failure from a
// lack of memory.
std::expected<bridge::Bytes, RenderError> render(bridge::ExportFormatDto format, std::span<const List> lists,
                                                 std::span<const Task> tasks) {
  bridge::Bytes out;
  try {
    switch (format) {
      case bridge::ExportFormatDto::csv:
        append(out, csv(lists, tasks));
        break;
      case bridge::ExportFormatDto::json:
        append(out, json(lists, tasks));
        break;
      case bridge::ExportFormatDto::markdown:
        append(out, markdown(lists, tasks));
        break;
    }
  } catch (const nlohmann::json::exception &) {
    return std::unexpected(RenderError::Encoding);
  } catch (const std::bad_alloc &) {
    return std::unexpected(RenderError::Encoding);
  }
  return out;
}

}  // namespace exporting

namespace filters {

std::expected<bridge::Bytes, bridge::FfiError> export_readable(bridge::ExportFormatDto format) {
  store::Exported data;
  {
    // The handle lives only in this inner scope. Rendering then works on the data moved out and
    // does not keep the store handle while it builds the document.
    auto held = store();
    if (!held) return std::unexpected(held.error());
    auto read = store::export_all(**held);
    if (!read) return std::unexpected(ffi_error(read.error()));
    data = std::move(*read);
  }
  auto document = exporting::render(format, data.lists, data.tasks);
  if (!document) return std::unexpected(bridge::FfiError::of(bridge::ErrorCode::internal, "could not write export"));
  return std::move(*document);
}

}  // namespace filters
}  // namespace gornbrim::api
