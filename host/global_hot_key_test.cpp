/*
 * Checks the global hot key's text and lookup rules, then registration itself. The label, mask,
 * key symbol and session checks call functions that need no grabber, mostly as tables whose
 * failing row is named by a trace. Registration runs twice over: once through the default factory,
 * where it must fail, and once through a fake grabber whose log is shared with the test. The
 * failure text is read by capturing stderr around the call, and each capture has to be collected
 * before the next one starts.
 */
#include "host/global_hot_key.h"

#include <X11/keysym.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/mac_key_codes.h"
#include "tests/support/host/fake_key_grabber.h"
#include "tests/support/host/host_fixture.h"

namespace brimgorn::host {
namespace {

using mac_keys::kCommand;
using mac_keys::kControl;
using mac_keys::kOption;
using mac_keys::kShift;

// Modifier names come out in one fixed order however the mask was put together: kCommand |
// kControl still reads "Ctrl+Meta+A". The key code names arrows and the like, while other keys
// depend on their characters.
TEST(GlobalHotKeyLabel, ModifierNamesInOrderThenTheKeyPart) {
  struct Case {
    std::uint16_t code;
    std::uint32_t modifiers;
    // Empty for a key that types nothing. Code 123 still gives "Left", but 122 has no name to fall
    // back on and leaves only "Ctrl".
    std::optional<QString> characters;
    const char *label;
  };
  for (const Case &c : std::initializer_list<Case>{
           {49, kOption, QStringLiteral(" "), "Alt+Space"},
           {36, kControl | kOption | kShift | kCommand, QStringLiteral("\r"), "Ctrl+Alt+Shift+Meta+Return"},
           {40, kControl | kShift, QStringLiteral("k"), "Ctrl+Shift+K"},
           {123, kOption | kCommand, std::nullopt, "Alt+Meta+Left"},
           {124, kCommand, std::nullopt, "Meta+Right"},
           {125, kControl, std::nullopt, "Ctrl+Down"},
           {126, kShift | kCommand, std::nullopt, "Shift+Meta+Up"},
           {48, kControl, QStringLiteral("\t"), "Ctrl+Tab"},
           {0, kCommand | kControl, QStringLiteral("a"), "Ctrl+Meta+A"},
           {27, kOption, QStringLiteral("-"), "Alt+-"},
           {122, kControl, std::nullopt, "Ctrl"},  // F1 types nothing
           {0, 0, QStringLiteral("ß"), "SS"},
           // Control characters have nothing to show.
           {53, kCommand, QStringLiteral("\x1b"), "Meta"},
           {51, kControl, QStringLiteral("\x7f"), "Ctrl"},
           {51, kControl, QStringLiteral("\b"), "Ctrl"},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(GlobalHotKey::label(c.code, c.modifiers, c.characters), QString::fromUtf8(c.label));
  }
}

TEST(GlobalHotKeyLabel, AStoredShortcutIsSpelledFromItsUsKey) {
  // 0x1800 is control 0x1000 plus option 0x800.
  EXPECT_EQ(GlobalHotKey::label(49u, 0x1800u), QString::fromUtf8("Ctrl+Alt+Space"));
  EXPECT_EQ(GlobalHotKey::label(40u, 0x1200u), QString::fromUtf8("Ctrl+Shift+K"));
  EXPECT_EQ(GlobalHotKey::label(53u, 0x100u), QString::fromUtf8("Meta"));
  // Code 200 yields no US-layout character, so the label stops after the modifiers, with no
  // trailing "+".
  EXPECT_EQ(GlobalHotKey::label(200u, 0x800u), QString::fromUtf8("Alt"));
}

TEST(GlobalHotKey, CarbonMaskOfQtModifiers) {
  EXPECT_EQ(GlobalHotKey::carbon(Qt::AltModifier), kOption);
  EXPECT_EQ(GlobalHotKey::carbon(Qt::MetaModifier), kCommand);
  EXPECT_EQ(GlobalHotKey::carbon(Qt::ControlModifier | Qt::ShiftModifier), 0x1200u);
  // All four bits together: 0x1000 + 0x800 + 0x200 + 0x100.
  EXPECT_EQ(GlobalHotKey::carbon(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier),
            0x1B00u);
  // Qt flags without a Carbon counterpart are dropped, so they cannot alter the mask that gets
  // registered.
  EXPECT_EQ(GlobalHotKey::carbon(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0u);
}

TEST(GlobalHotKey, CharactersAndQtKeysAsLevelZeroSymbols) {
  EXPECT_EQ(GlobalHotKey::characters(XK_a), QStringLiteral("a"));
  EXPECT_EQ(GlobalHotKey::characters(XK_udiaeresis), QString::fromUtf8("ü"));
  // X encodes characters outside its older tables as 0x01000000 plus the code point, here U+1EA1.
  EXPECT_EQ(GlobalHotKey::characters(0x01001ea1), QString::fromUtf8("ạ"));
  EXPECT_EQ(GlobalHotKey::characters(XK_Escape), QStringLiteral("\x1b"));
  EXPECT_EQ(GlobalHotKey::characters(XK_F5), std::nullopt);

  struct Case {
    int key;
    std::optional<std::uint32_t> keysym;
  };
  // Level 0 is the unshifted symbol, so Key_A maps to lower-case XK_a, and Backtab, which Qt
  // reports for Shift+Tab, maps to plain Tab. Keys without a mapping must give nothing, not a near
  // match.
  for (const Case &c : std::initializer_list<Case>{
           {Qt::Key_A, XK_a}, {Qt::Key_Z, XK_z}, {Qt::Key_5, XK_5}, {Qt::Key_Space, XK_space},
           {Qt::Key_BracketLeft, XK_bracketleft}, {Qt::Key_QuoteLeft, XK_grave}, {Qt::Key_Return, XK_Return},
           {Qt::Key_Backtab, XK_Tab}, {Qt::Key_Backspace, XK_BackSpace}, {Qt::Key_Delete, XK_Delete},
           {Qt::Key_PageUp, XK_Prior}, {Qt::Key_F12, XK_F12}, {Qt::Key_Left, XK_Left},
           {Qt::Key_Enter, std::nullopt}, {Qt::Key_F13, std::nullopt}, {Qt::Key_Control, std::nullopt}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(GlobalHotKey::keysymOfQtKey(c.key), c.keysym);
  }
}

// With xcb, either a "wayland" session type or a set WAYLAND_DISPLAY is enough to rule out the
// grab. A platform that is neither xcb nor Wayland answers NoX11 even inside a Wayland session.
TEST(GlobalHotKey, AGrabNeedsX11OutsideAWaylandSession) {
  struct Case {
    const char *platform;
    const char *session;
    bool waylandDisplay;
    HotKeySupport support;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"xcb", "x11", false, HotKeySupport::X11},
           {"xcb", "", false, HotKeySupport::X11},
           {"xcb", "tty", false, HotKeySupport::X11},
           // XWayland: a grab would see keys over X11 windows only.
           {"xcb", "wayland", true, HotKeySupport::Wayland},
           {"xcb", "wayland", false, HotKeySupport::Wayland},
           {"xcb", "tty", true, HotKeySupport::Wayland},
           {"xcb", "", true, HotKeySupport::Wayland},
           {"wayland", "wayland", true, HotKeySupport::Wayland},
           {"wayland-egl", "wayland", true, HotKeySupport::Wayland},
           {"wayland", "x11", false, HotKeySupport::Wayland},
           {"offscreen", "x11", false, HotKeySupport::NoX11},
           {"minimal", "", false, HotKeySupport::NoX11},
           {"offscreen", "wayland", true, HotKeySupport::NoX11},
       }) {
    SCOPED_TRACE(std::string(c.platform) + " " + c.session + (c.waylandDisplay ? " WAYLAND_DISPLAY" : ""));
    EXPECT_EQ(hotKeySupport(QString::fromLatin1(c.platform), QString::fromLatin1(c.session), c.waylandDisplay),
              c.support);
  }
}

TEST(GlobalHotKey, WithoutX11RegisteringFailsAndSaysWhy) {
  // This test program runs on the offscreen platform.
  GlobalHotKey hotKey([] {});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(hotKey.registerHotKey(49, 0x1800));
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Compared whole, so a second line or a changed number format fails too.
  EXPECT_EQ(said,
            "brimgorn: cannot register the quick-add shortcut Ctrl+Alt+Space (key code 49, modifiers 0x1800): global hot "
            "keys need an X11 display\n");
}

TEST(GlobalHotKey, EachRegistrationReplacesTheLastAndAFailureLeavesNone) {
  auto log = std::make_shared<testing::GrabLog>();
  // The fake refuses this pair as already in use, which drives the failing registration below.
  log->taken.insert({49, 0x800});
  int presses = 0;
  GlobalHotKey hotKey([&] { ++presses; }, testing::FakeKeyGrabber::factory(log));
  EXPECT_TRUE(log->grabs.empty()) << "nothing is registered at construction";

  EXPECT_TRUE(hotKey.registerHotKey(49, 0x1800));
  EXPECT_EQ(log->held, std::pair(49u, 0x1800u));

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(hotKey.registerHotKey(49, 0x800));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("Alt+Space (key code 49, modifiers 0x800): another program uses it\n"));
  // The old grab is released before the new one is tried, so a refusal leaves nothing held.
  EXPECT_EQ(log->held, std::nullopt) << "the old shortcut is gone too";

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(hotKey.registerHotKey(49, 0x1800));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log->held, std::pair(49u, 0x1800u));
  // Three registrations, one release: the first had nothing to replace, the second let go of the
  // first, and the third followed a failure.
  EXPECT_EQ(log->releases, 1) << "only a registered shortcut is released";

  log->press();
  EXPECT_EQ(presses, 1);
}

}  // namespace
}  // namespace brimgorn::host
