#include "core/domain/zones.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "core/domain/tzif.h"

namespace gornbrim {

using std::chrono::days;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

std::int64_t to_unix_ms(Instant t) {
  return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

std::optional<Instant> from_unix_ms(std::int64_t ms) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (ms > limit || ms < -limit) return std::nullopt;
  return Instant{std::chrono::milliseconds{ms}};
}

std::optional<Instant> shifted(Instant t, seconds d) {
  __int128 out = static_cast<__int128>(t.time_since_epoch().count()) + static_cast<__int128>(d.count()) * 1'000'000'000;
  if (out > std::numeric_limits<std::int64_t>::max() || out < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return Instant{std::chrono::nanoseconds{static_cast<std::int64_t>(out)}};
}

namespace zones {
namespace {

constexpr char system_folder[] = "/usr/share/zoneinfo";

// The longest name accepted; real names stay under 40 bytes.
constexpr std::size_t max_name_length = 255;
// Zone files are a few kilobytes.
constexpr off_t max_file_size = 1 << 20;

// Whether `name` can be a zone of the folder: components of letters, digits and "._+-", none
// empty or starting with a dot (so no "..", no leading '/', no path leaving the folder), and
// none of the folder's other contents: the "posix" and "right" trees, "posixrules", "Factory",
// the data files. Links keep their own names ("US/Eastern").
bool is_zone_name(std::string_view name) {
  if (name.empty() || name.size() > max_name_length || name == "localtime") return false;
  static constexpr std::string_view not_zones[] = {"right",        "Factory",           "zone.tab",
                                                   "zone1970.tab", "iso3166.tab",       "tzdata.zi",
                                                   "leapseconds",  "leap-seconds.list", "+VERSION"};
  std::size_t start = 0;
  while (true) {
    std::size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part[0] == '.' || part.starts_with("posix")) return false;
    for (char c : part) {
      bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
                c == '+' || c == '-';
      if (!ok) return false;
    }
    for (std::string_view other : not_zones) {
      if (part == other) return false;
    }
    if (end == name.size()) return true;
    start = end + 1;
  }
}

// The whole content of a regular file of at most max_file_size bytes.
std::optional<std::string> read_small_file(const std::string &path) {
  // Non-blocking, so that a FIFO in the folder cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= max_file_size) {
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // One byte more than the size asked for: a file that grew meanwhile is refused.
    if (got <= static_cast<std::size_t>(st.st_size)) {
      bytes.resize(got);
      out = std::move(bytes);
    }
  }
  ::close(fd);
  return out;
}

}  // namespace

class Zone::Impl {
 public:
  Impl(std::string name, ZoneRules rules) : _name(std::move(name)), _rules(std::move(rules)) {}

  const std::string &name() const { return _name; }
  Period period_at(sys_seconds t) const { return _rules.period_at(t); }

 private:
  std::string _name;
  ZoneRules _rules;
};

Zone::Zone(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
Zone::~Zone() = default;

const std::string &Zone::name() const { return _impl->name(); }

Period Zone::period_at(sys_seconds t) const { return _impl->period_at(t); }

LocalLookup Zone::lookup(std::chrono::local_seconds local) const {
  // Every candidate instant is local - offset with |offset| < 1 day, so the periods that
  // cover the day on either side of the local reading hold all answers.
  sys_seconds as_utc{local.time_since_epoch()};
  LocalLookup out;
  Period p = period_at(as_utc - days{1});
  while (true) {
    sys_seconds candidate = as_utc - p.offset;
    if (p.begin <= candidate && candidate < p.end && out.count < 2) {
      out.offsets[static_cast<std::size_t>(out.count++)] = p.offset;
    }
    if (p.end > as_utc + days{1} || p.end == sys_seconds::max()) break;
    p = period_at(p.end);
  }
  // Earlier instant first: the larger offset gives the earlier instant.
  if (out.count == 2 && out.offsets[1] > out.offsets[0]) std::swap(out.offsets[0], out.offsets[1]);
  return out;
}

namespace {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Registry {
 public:
  explicit Registry(std::string folder) : _folder(std::move(folder)) {}

  const Zone *find(std::string_view name) {
    {
      std::shared_lock lock(_mutex);
      auto it = _zones.find(name);
      if (it != _zones.end()) return it->second.get();
    }
    auto zone = build(name);
    if (!zone) return nullptr;
    std::unique_lock lock(_mutex);
    auto [it, inserted] = _zones.try_emplace(std::string(name), std::move(zone));
    return it->second.get();
  }

 private:
  std::unique_ptr<Zone> build(std::string_view name) const {
    if (!is_zone_name(name)) return nullptr;
    auto bytes = read_small_file(_folder + "/" + std::string(name));
    if (!bytes) return nullptr;
    auto rules = ZoneRules::from_tzif(*bytes);
    if (!rules) return nullptr;
    return std::make_unique<Zone>(std::make_unique<Zone::Impl>(std::string(name), std::move(*rules)));
  }

  const std::string _folder;
  std::shared_mutex _mutex;
  std::unordered_map<std::string, std::unique_ptr<Zone>, NameHash, std::equal_to<>> _zones;
};

// The folder is fixed by the first look-up; until then a test may choose another. Built on
// first use, as a test chooses before main.
struct FolderChoice {
  std::mutex mutex;
  std::string folder = system_folder;
  bool fixed = false;
};

FolderChoice &folder_choice() {
  static FolderChoice choice;
  return choice;
}

Registry &registry() {
  static Registry r([] {
    FolderChoice &choice = folder_choice();
    std::lock_guard lock(choice.mutex);
    choice.fixed = true;
    return choice.folder;
  }());
  return r;
}

constexpr std::int64_t nanos_per_second = 1'000'000'000;

}  // namespace

const Zone *find(std::string_view name) { return registry().find(name); }

bool use_folder_for_testing(std::string folder) {
  FolderChoice &choice = folder_choice();
  std::lock_guard lock(choice.mutex);
  if (choice.fixed) return false;
  choice.folder = std::move(folder);
  return true;
}

const Zone &utc() {
  static const Zone *zone = [] {
    if (const Zone *z = find("Etc/UTC")) return z;
    // A machine without zone data still has UTC: it has no rules to read.
    static const Zone built_in(std::make_unique<Zone::Impl>("Etc/UTC", ZoneRules{}));
    return &built_in;
  }();
  return *zone;
}

std::optional<Instant> to_utc(const Zone &zone, const LocalDateTime &local) {
  if (!local.date.ok()) return std::nullopt;
  auto whole = std::chrono::floor<seconds>(local.time);
  auto fraction = local.time - whole;
  std::chrono::local_seconds wall{sys_days{local.date}.time_since_epoch() + whole};
  // Instant counts nanoseconds in 64 bits; refuse what it cannot hold.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / nanos_per_second - 2 * 86'400;
  std::int64_t wall_secs = wall.time_since_epoch().count();
  if (wall_secs > limit || wall_secs < -limit) return std::nullopt;
  LocalLookup found = zone.lookup(wall);
  seconds offset;
  if (found.count > 0) {
    offset = found.offsets[0];
  } else {
    int step = 1;
    for (; step <= 16; ++step) {
      LocalLookup earlier = zone.lookup(wall - minutes{15 * step});
      if (earlier.count > 0) {
        offset = earlier.offsets[0];
        break;
      }
    }
    if (step > 16) return std::nullopt;
  }
  return Instant{wall.time_since_epoch() - offset} + fraction;
}

LocalDateTime to_local(const Zone &zone, Instant t) {
  // Whole seconds first: near the ends of Instant's range, adding the offset in nanoseconds
  // would overflow.
  auto whole = std::chrono::floor<seconds>(t);
  auto local = whole + zone.offset_at(whole);
  auto day = std::chrono::floor<days>(local);
  // The fraction from the count itself: at Instant::min() the whole seconds lie below what
  // nanoseconds hold, so t - whole would overflow.
  auto fraction = t.time_since_epoch() % seconds{1};
  if (fraction < std::chrono::nanoseconds::zero()) fraction += seconds{1};
  return {Date{day}, (local - day) + fraction};
}

}  // namespace zones
}  // namespace gornbrim
