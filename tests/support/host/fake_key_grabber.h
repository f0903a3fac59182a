// A key grabber for offscreen tests: it records what was grabbed and released, refuses the
// shortcuts a test marks as taken, and presses the hot key on demand.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "host/global_hot_key.h"

namespace brimgorn::testing {

struct GrabLog {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> grabs;  // every grab asked for
  std::optional<std::pair<std::uint32_t, std::uint32_t>> held;
  int releases = 0;
  std::set<std::pair<std::uint32_t, std::uint32_t>> taken;
  std::map<std::uint32_t, std::uint32_t> levelZero;  // native scan code → key symbol
  std::function<void()> press;                       // the hot key's action, once a grabber exists
};

class FakeKeyGrabber final : public host::KeyGrabber {
 public:
  FakeKeyGrabber(std::shared_ptr<GrabLog> log, std::function<void()> onPress) : _log(std::move(log)) {
    _log->press = std::move(onPress);
  }

  std::expected<void, QString> grab(std::uint32_t keyCode, std::uint32_t modifiers) override {
    _log->grabs.emplace_back(keyCode, modifiers);
    if (_log->taken.contains({keyCode, modifiers})) return std::unexpected(QStringLiteral("another program uses it"));
    _log->held = std::pair(keyCode, modifiers);
    return {};
  }
  void release() override {
    ++_log->releases;
    _log->held.reset();
  }
  std::optional<std::uint32_t> keysymAtLevel0(std::uint32_t nativeScanCode) const override {
    const auto found = _log->levelZero.find(nativeScanCode);
    if (found == _log->levelZero.end()) return std::nullopt;
    return found->second;
  }

  static host::GlobalHotKey::GrabberFactory factory(std::shared_ptr<GrabLog> log) {
    return [log](std::function<void()> onPress) -> std::unique_ptr<host::KeyGrabber> {
      return std::make_unique<FakeKeyGrabber>(log, std::move(onPress));
    };
  }

 private:
  std::shared_ptr<GrabLog> _log;
};

}  // namespace brimgorn::testing
