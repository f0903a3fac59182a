#include "host/mac_key_codes.h"

#include <X11/keysym.h>
#include <xcb/xproto.h>

#include <gtest/gtest.h>

#include <set>

namespace brimgorn::host::mac_keys {
namespace {

// Where each code stands is checked against an outside keyboard description on a real X server
// (quick_add_x11_test); here the table's shape and the keys the shortcut code names.
TEST(MacKeyCodes, TheTableGoesBothWaysWithEachCodeAndSymbolOnce) {
  std::set<std::uint16_t> codes;
  std::set<std::uint32_t> keysyms;
  for (const MacKey &key : table()) {
    SCOPED_TRACE(key.code);
    EXPECT_TRUE(codes.insert(key.code).second);
    EXPECT_TRUE(keysyms.insert(key.keysym).second);
    EXPECT_EQ(keysymFor(key.code), key.keysym);
    EXPECT_EQ(codeFor(key.keysym), key.code);
  }
  // 26 letters, 10 digits, 11 punctuation keys, Space, Return, Tab, Escape, the two deletes,
  // 4 arrows, F1 to F12, Home, End, Page Up, Page Down.
  EXPECT_EQ(table().size(), 26u + 10 + 11 + 6 + 4 + 12 + 4);
}

TEST(MacKeyCodes, NamedKeysSitWhereTheShortcutsExpectThem) {
  struct Case {
    std::uint16_t code;
    std::uint32_t keysym;
  };
  for (const Case &c : std::initializer_list<Case>{
           {kSpace, XK_space}, {kReturn, XK_Return}, {kTab, XK_Tab}, {kEscape, XK_Escape}, {51, XK_BackSpace},
           {117, XK_Delete}, {kLeftArrow, XK_Left}, {kRightArrow, XK_Right}, {kDownArrow, XK_Down},
           {kUpArrow, XK_Up}, {0, XK_a}, {40, XK_k}, {122, XK_F1}, {111, XK_F12}, {115, XK_Home}, {119, XK_End},
           {116, XK_Prior}, {121, XK_Next}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(keysymFor(c.code), c.keysym);
  }
}

TEST(MacKeyCodes, UnknownCodesAndSymbolsHaveNoCounterpart) {
  for (std::uint32_t code : {10u, 52u, 64u, 76u, 127u, 65535u, 65536u + 49, 4294967295u}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(keysymFor(code), std::nullopt);
  }
  for (std::uint32_t keysym : std::initializer_list<std::uint32_t>{XK_exclam, XK_KP_Enter, XK_F13, XK_Shift_L, XK_udiaeresis, 0x010006c1u}) {
    SCOPED_TRACE(keysym);
    EXPECT_EQ(codeFor(keysym), std::nullopt);
  }
  EXPECT_EQ(codeFor(XK_K), codeFor(XK_k)) << "a shifted letter is its key";
}

TEST(MacKeyCodes, CarbonModifiersBecomeXModifiers) {
  struct Case {
    std::uint32_t carbon;
    std::uint16_t x;
  };
  for (const Case &c : std::initializer_list<Case>{
           {0, 0},
           {kControl, XCB_MOD_MASK_CONTROL},
           {kOption, XCB_MOD_MASK_1},
           {kShift, XCB_MOD_MASK_SHIFT},
           {kCommand, XCB_MOD_MASK_4},
           {kControl | kOption, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1},
           {kAllModifiers, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4},
           {0x400 | 0x4000 | kOption, XCB_MOD_MASK_1},  // caps lock and other Carbon bits are ignored
       }) {
    SCOPED_TRACE(c.carbon);
    EXPECT_EQ(xModifiers(c.carbon), c.x);
  }
}

}  // namespace
}  // namespace brimgorn::host::mac_keys
