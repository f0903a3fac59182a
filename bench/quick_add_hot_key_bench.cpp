// From the quick-add hot key to the panel on screen with the focus: the press is made with XTest on
// a private Xvfb with openbox, and the time runs until the X server has the panel mapped and
// focused. Another window has the focus before each press, as when the user works elsewhere.
// Reports each press as one iteration (manual time) and the 50th and 95th percentiles and worst case
// in milliseconds; the target is 100 ms at the 95th percentile.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/local_channel_hub.h"
#include "host/quick_add_anywhere_host.h"
#include "tests/support/x_session.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace brimgorn;

// Runs the event loop until `done` holds or `ms` pass, waking at least every millisecond.
bool spinUntil(const std::function<bool()> &done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  QTimer wake;
  wake.start(1);
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

class Keyboard {
 public:
  Keyboard() : _connection(xcb_connect(nullptr, nullptr)), _symbols(xcb_key_symbols_alloc(_connection)) {}
  ~Keyboard() {
    xcb_key_symbols_free(_symbols);
    xcb_disconnect(_connection);
  }

  // Control+Alt+Space, pressed and released.
  void pressShortcut() {
    const xcb_keycode_t keys[] = {keycode(XK_Control_L), keycode(XK_Alt_L), keycode(XK_space)};
    for (xcb_keycode_t key : keys) fake(XCB_KEY_PRESS, key);
    for (int i = 2; i >= 0; --i) fake(XCB_KEY_RELEASE, keys[i]);
    xcb_flush(_connection);
  }

  xcb_window_t focus() {
    auto *reply = xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr);
    const xcb_window_t window = reply != nullptr ? reply->focus : XCB_NONE;
    std::free(reply);
    return window;
  }

 private:
  xcb_keycode_t keycode(xcb_keysym_t keysym) {
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(_symbols, keysym);
    const xcb_keycode_t code = codes != nullptr ? codes[0] : 0;
    std::free(codes);
    return code;
  }
  void fake(std::uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(_connection, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }

  xcb_connection_t *_connection;
  xcb_key_symbols_t *_symbols;
};

void BM_HotKeyToFocusedPanel(benchmark::State &state) {
  host::LocalChannelHub hub;
  QWidget window;
  QLabel other("another program");
  other.resize(600, 400);
  other.show();
  auto *quickAdd = new host::QuickAddAnywhere(hub.host(), window);
  std::optional<bool> configured;
  hub.app().invokeMethod(host::kQuickAddChannel, "configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}},
                         [&](const ChannelReply &reply) { configured = reply.value().toBool(); });
  hub.app().invokeMethod(host::kQuickAddChannel, "setLocked", false);
  if (!spinUntil([&] { return configured.has_value(); }) || !*configured) {
    state.SkipWithError("the hot key did not register");
    return;
  }
  Keyboard keyboard;
  host::QuickAddPanel &panel = quickAdd->panel();
  const xcb_window_t otherWindow = other.winId();

  std::vector<double> ms;
  for (auto _ : state) {
    // Another window has the focus before each press.
    panel.clearAndHide();
    other.activateWindow();
    if (!spinUntil([&] { return !panel.isVisible() && keyboard.focus() == otherWindow; })) {
      state.SkipWithError("the other window did not get the focus");
      break;
    }
    QElapsedTimer clock;
    clock.start();
    keyboard.pressShortcut();
    const bool shown = spinUntil([&] { return panel.isVisible() && keyboard.focus() == panel.winId(); });
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!shown) {
      state.SkipWithError("the panel did not take the focus");
      break;
    }
    state.SetIterationTime(seconds);
    ms.push_back(seconds * 1000);
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = ms.back();
  delete quickAdd;
}
BENCHMARK(BM_HotKeyToFocusedPanel)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  brimgorn::testing::XSession desktop(QSize(1920, 1055));
  if (!desktop.error().isEmpty()) {
    std::fprintf(stderr, "no X display: %s\n", qUtf8Printable(desktop.error()));
    return 1;
  }
  QProcessEnvironment environment;
  desktop.addTo(environment);
  for (const QString &name : environment.keys()) qputenv(qPrintable(name), environment.value(name).toLocal8Bit());
  qunsetenv("WAYLAND_DISPLAY");
  qunsetenv("XDG_SESSION_TYPE");
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication application(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
