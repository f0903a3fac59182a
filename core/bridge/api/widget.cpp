// Module widget: the snapshot the widget shows and the "done" actions it leaves behind.
#include "core/bridge/api/widget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bridge_core/api.h"
#include "core/bridge/api/dated.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"

namespace gornbrim::api::widget {
namespace {

namespace fs = std::filesystem;
using bridge::ErrorCode;
using bridge::FfiError;
using Json = nlohmann::ordered_json;

// Limits only the entries written out; the open and done counts go on past it.
constexpr std::size_t max_entries = 10;
// Inclusive: a file of 4096 bytes is still read, one of 4097 is dropped.
constexpr std::uintmax_t max_action_bytes = 4096;

// Shared by all writes of the process, so that overlapping ones get different temporary names; the
// pid in the name keeps processes apart.
std::atomic<std::uint64_t> next_tmp{0};

FfiError storage(std::string text) { return FfiError::of(ErrorCode::storage, std::move(text)); }

// mkdir -p with every folder it makes private to the user.
bool make_private_dirs(const fs::path &dir) {
  std::error_code ec;
  // The empty path ends the recursion for a relative folder, whose topmost parent is empty.
  if (dir.empty() || fs::is_directory(dir, ec)) return true;
  fs::path parent = dir.parent_path();
  // The root is its own parent, so the comparison keeps the recursion from running forever there.
  if (parent != dir && !make_private_dirs(parent)) return false;
  if (::mkdir(dir.c_str(), 0700) == 0) return true;
  // An overlapping call may have made the folder since the check above; that counts as success,
  // while a file of that name does not.
  return errno == EEXIST && fs::is_directory(dir, ec);
}

// The actions folder is the core's own and accepts completions: only the user may drop files.
bool make_actions_dir(const fs::path &actions) {
  if (!make_private_dirs(actions)) return false;
  std::error_code ec;
  // Unlike status, this describes a link itself and not what it leads to, which the type check
  // below relies on.
  fs::file_status status = fs::symlink_status(actions, ec);
  if (ec) return false;
  // A link to a folder is accepted as it stands, with its target's mode left alone; anything else
  // that is no folder fails.
  if (status.type() != fs::file_type::directory) return fs::is_directory(actions, ec);
  // The mask also covers the set-id and sticky bits, so a mode such as 01700 is reset as well.
  if ((status.permissions() & fs::perms::mask) == fs::perms::owner_all) return true;
  return ::chmod(actions.c_str(), 0700) == 0;
}

// The ordered JSON type keeps members as inserted, so the order of these assignments is the order
// in the file. Missing values are written as null, not left out, which gives every entry the same
// members.
Json entry(std::string task, std::optional<std::string> occurrence, const std::string &title, bool titles_hidden,
           std::string date, std::optional<std::int64_t> at_ms, bool overdue, bool starred, std::uint8_t priority) {
  Json out = Json::object();
  out["task"] = std::move(task);
  out["occurrence"] = occurrence ? Json(std::move(*occurrence)) : Json(nullptr);
  out["title"] = titles_hidden ? Json(nullptr) : Json(title);
  out["date"] = std::move(date);
  out["at_ms"] = at_ms ? Json(*at_ms) : Json(nullptr);
  out["overdue"] = overdue;
  out["starred"] = starred;
  out["priority"] = priority;
  return out;
}

struct Action {
  std::string task;
  std::optional<std::string> occurrence;
  std::optional<std::int64_t> at;
};

// One JSON object with "type" "done" and a "task" text; "occurrence" a text and "at" an integer
// when present and not null. Other members are ignored.
std::optional<Action> parse_action(const std::string &text) {
  // Parsing without exceptions yields a discarded value for bad text, including a second value
  // after the object, as in "{…} {}".
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto type = doc.find("type");
  if (type == doc.end() || !type->is_string() || type->get_ref<const std::string &>() != "done") return std::nullopt;
  auto task = doc.find("task");
  if (task == doc.end() || !task->is_string()) return std::nullopt;
  Action action{.task = task->get<std::string>(), .occurrence = {}, .at = {}};
  if (auto occurrence = doc.find("occurrence"); occurrence != doc.end() && !occurrence->is_null()) {
    if (!occurrence->is_string()) return std::nullopt;
    action.occurrence = occurrence->get<std::string>();
  }
  if (auto at = doc.find("at"); at != doc.end() && !at->is_null()) {
    // The library holds non-negative integers as unsigned, so the upper bound is checked here:
    // 9223372036854775808 is refused instead of wrapping to a negative time. Negative integers
    // pass the next branch.
    if (at->is_number_unsigned()) {
      if (at->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    } else if (!at->is_number_integer()) {
      return std::nullopt;
    }
    action.at = at->get<std::int64_t>();
  }
  return action;
}

// Decides the fate of an action file: Text is parsed and then removed, Useless is removed
// unapplied, NotAFile stays where it is.
enum class Read { Text, Useless, NotAFile };

// The file's text when it is a regular file of at most 4096 bytes. Links are not followed.
Read read_action(const fs::path &path, std::string &text) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return Read::Useless;
  if (!S_ISREG(info.st_mode)) return Read::NotAFile;
  if (static_cast<std::uintmax_t>(info.st_size) > max_action_bytes) return Read::Useless;
  // The path may have been swapped since lstat: O_NOFOLLOW refuses a link put there, and
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Read::Useless;
  Read result = Read::Text;
  // The type is checked again on the descriptor, because only that is certain to describe what is
  // read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result = Read::NotAFile;
  } else {
    // One byte more than the limit, so that a file that is too long shows as `used` 4097 without
    // being read to its end.
    char buffer[max_action_bytes + 1];
    std::size_t used = 0;
    while (used < sizeof buffer) {
      ssize_t got = ::read(fd, buffer + used, sizeof buffer - used);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result = Read::Useless;
        break;
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
    // A file that grew past the limit since lstat is judged by what it holds now.
    if (result == Read::Text && used > max_action_bytes) result = Read::Useless;
    if (result == Read::Text) text.assign(buffer, used);
  }
  ::close(fd);
  return result;
}

// The extension as the text after the last dot; a name whose only dot leads has none.
bool has_json_extension(const std::string &name) {
  // The comparison is case-sensitive, so "a.JSON" is not picked up.
  std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "json") == 0;
}

}  // namespace

std::expected<void, FfiError> write_atomic(const fs::path &target, std::span<const std::uint8_t> bytes) {
  const std::uint64_t n = next_tmp.fetch_add(1);
  fs::path tmp = target;
  // Turns "snapshot.json" into, say, "snapshot.4242.7.tmp": the pattern clear_stale_tmp looks for,
  // and in the same folder, since rename cannot cross file systems.
  tmp.replace_extension(fmt::format(".{}.{}.tmp", ::getpid(), n));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(storage("widget write failed"));
  // The mode given to open is narrowed by the umask and ignored for a file that already exists;
  // this sets exactly 0600 either way.
  bool ok = ::fchmod(fd, 0600) == 0;
  std::size_t written = 0;
  while (ok && written < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, and the loop then goes on from there. Zero counts
    // as a failure, or the loop could spin without progress.
    if (put <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(put);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on an incomplete file. A temporary file left by a failure stays until a later
  // clear_stale_tmp.
  ok = ok && ::fdatasync(fd) == 0 && ::rename(tmp.c_str(), target.c_str()) == 0;
  ::close(fd);
  if (!ok) return std::unexpected(storage("widget write failed"));
  return {};
}

void clear_stale_tmp(const fs::path &folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // The error-code forms end the loop on a missing or unreadable folder instead of throwing.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > 8 && name.starts_with("snapshot.") && name.ends_with(".tmp")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

// Works in the order date, store, JSON, files, so a bad date or a failed read returns before
// anything in the folder is touched.
std::expected<void, FfiError> write_widget_snapshot(std::string folder, std::string date, std::int64_t generated_ms,
                                                    bool titles_hidden, std::string lang) {
  auto day = parse_date_text(date);
  if (!day) return std::unexpected(day.error());

  std::vector<std::pair<Task, Date>> overdue;
  std::vector<bridge::OccurrenceDto> today;
  {
    // `held` ends with this block; both results are moved out of it, and the encoding and file
    // work below run without it.
    auto held = store();
    if (!held) return std::unexpected(held.error());
    auto read = overdue_tasks(**held, *day);
    if (!read) return std::unexpected(read.error());
    overdue = std::move(*read);
    auto occurrences = occurrences_between(**held, *day, *day);
    if (!occurrences) return std::unexpected(occurrences.error());
    today = std::move(*occurrences);
  }
  // By day, keeping the store's order within a day.
  std::ranges::stable_sort(overdue, [](const auto &a, const auto &b) { return a.second < b.second; });

  std::uint32_t open = 0;
  std::uint32_t done = 0;
  Json entries = Json::array();
  // Overdue tasks are added first and so take the places first: 12 overdue and 3 open today give
  // `open` 15 and ten entries, all of them overdue.
  auto add = [&](Json made) {
    if (entries.size() < max_entries) entries.push_back(std::move(made));
  };
  for (const auto &[task, due_day] : overdue) {
    ++open;
    add(entry(task.id.fmt(), std::nullopt, task.title, titles_hidden, format_date(due_day), std::nullopt, true,
              task.starred, task.priority));
  }
  for (bridge::OccurrenceDto &o : today) {
    // Finished occurrences are counted but never listed, so they take none of the ten places.
    if (o.done) {
      ++done;
      continue;
    }
    ++open;
    std::optional<std::string> occurrence;
    // Only a repeating task names its occurrence; for others the member is null, and an action
    // needs only the task.
    if (o.repeating) occurrence = o.occurrenceDate;
    add(entry(std::move(o.taskId), std::move(occurrence), o.title, titles_hidden, std::move(o.date), o.at, false,
              o.starred, o.priority));
  }

  std::string encoded;
  try {
    Json snapshot = Json::object();
    snapshot["v"] = 1;
    snapshot["date"] = date;
    snapshot["generated_ms"] = generated_ms;
    snapshot["lang"] = lang;
    snapshot["titles_hidden"] = titles_hidden;
    snapshot["open"] = open;
    snapshot["done"] = done;
    snapshot["tasks"] = std::move(entries);
    // As the readable export: a stray invalid byte in a title shows as U+FFFD.
    encoded = snapshot.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const nlohmann::json::exception &) {
    return std::unexpected(FfiError::of(ErrorCode::internal, "widget snapshot"));
  } catch (const std::bad_alloc &) {
    return std::unexpected(FfiError::of(ErrorCode::internal, "widget snapshot"));
  }

  const fs::path dir(folder);
  // This also makes the folder itself, as the parent of "actions", so it has to come before the
  // write.
  if (!make_actions_dir(dir / "actions")) return std::unexpected(storage("widget folder failed"));
  // Must run before write_atomic, whose own temporary file matches the same pattern.
  clear_stale_tmp(dir);
  return write_atomic(dir / "snapshot.json",
                      std::span(reinterpret_cast<const std::uint8_t *>(encoded.data()), encoded.size()));
}

// Every regular ".json" file is removed once it has been applied or found useless, which keeps an
// action from being applied again by the next run. The result counts only those applied.
std::expected<std::uint32_t, FfiError> process_widget_actions(std::string folder) {
  const fs::path actions = fs::path(folder) / "actions";
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(actions, ec);
  // A folder that does not exist yet means there are no actions, not an error.
  if (ec) return 0;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (has_json_extension(name)) names.push_back(std::move(name));
  }
  // Directory order is unspecified; sorting makes the file names decide the order in which actions
  // are applied. Collecting the names first also keeps the removals below out of the iteration.
  std::sort(names.begin(), names.end());

  std::uint32_t applied = 0;
  for (const std::string &name : names) {
    const fs::path path = actions / name;
    std::string text;
    Read read = read_action(path, text);
    // A folder or link named like an action is not the widget's; left alone, it must not stop
    // every later action behind it.
    if (read == Read::NotAFile) continue;
    if (read == Read::Text) {
      if (std::optional<Action> action = parse_action(text)) {
        auto done = app::complete_reminded(std::move(action->task), std::move(action->occurrence), action->at);
        if (done) {
          // An unknown task or a refused completion is dropped with its file, so it cannot block
          // the queue. Any other error, such as a store that is not open, ends the run and keeps
          // this file and the later ones for another call.
          ++applied;
        } else if (done.error().code != ErrorCode::notFound && done.error().code != ErrorCode::invalid) {
          return std::unexpected(done.error());
        }
      }
    }
    // Already gone (an overlapping run took it) is as good as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return std::unexpected(storage("widget action cleanup failed"));
  }
  return applied;
}

}  // namespace gornbrim::api::widget
