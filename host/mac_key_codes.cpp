/*
 * Translates shortcut keys between Mac codes and X11 key symbols by a linear search of one
 * constant table, and modifier masks by testing one bit at a time. Both lookups read the same rows
 * in opposite directions, so they undo each other only while no code or symbol occurs twice: with
 * a duplicate, the first row would win. Nothing here changes at run time, so calls may come in any
 * order.
 */
#include "host/mac_key_codes.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>

namespace brimgorn::host::mac_keys {
namespace {

// The codes are the positions of an ANSI Mac keyboard, which do not follow the alphabet.
constexpr std::array kTable{
    MacKey{0, XK_a},           MacKey{1, XK_s},          MacKey{2, XK_d},          MacKey{3, XK_f},
    MacKey{4, XK_h},           MacKey{5, XK_g},          MacKey{6, XK_z},          MacKey{7, XK_x},
    MacKey{8, XK_c},           MacKey{9, XK_v},          MacKey{11, XK_b},         MacKey{12, XK_q},
    MacKey{13, XK_w},          MacKey{14, XK_e},         MacKey{15, XK_r},         MacKey{16, XK_y},
    MacKey{17, XK_t},          MacKey{18, XK_1},         MacKey{19, XK_2},         MacKey{20, XK_3},
    MacKey{21, XK_4},          MacKey{22, XK_6},         MacKey{23, XK_5},         MacKey{24, XK_equal},
    MacKey{25, XK_9},          MacKey{26, XK_7},         MacKey{27, XK_minus},     MacKey{28, XK_8},
    MacKey{29, XK_0},          MacKey{30, XK_bracketright}, MacKey{31, XK_o},      MacKey{32, XK_u},
    MacKey{33, XK_bracketleft}, MacKey{34, XK_i},        MacKey{35, XK_p},         MacKey{kReturn, XK_Return},
    MacKey{37, XK_l},          MacKey{38, XK_j},         MacKey{39, XK_apostrophe}, MacKey{40, XK_k},
    MacKey{41, XK_semicolon},  MacKey{42, XK_backslash}, MacKey{43, XK_comma},     MacKey{44, XK_slash},
    MacKey{45, XK_n},          MacKey{46, XK_m},         MacKey{47, XK_period},    MacKey{kTab, XK_Tab},
    MacKey{kSpace, XK_space},  MacKey{50, XK_grave},     MacKey{51, XK_BackSpace}, MacKey{kEscape, XK_Escape},
    MacKey{96, XK_F5},         MacKey{97, XK_F6},        MacKey{98, XK_F7},        MacKey{99, XK_F3},
    MacKey{100, XK_F8},        MacKey{101, XK_F9},       MacKey{103, XK_F11},      MacKey{109, XK_F10},
    MacKey{111, XK_F12},       MacKey{115, XK_Home},     MacKey{116, XK_Prior},    MacKey{117, XK_Delete},
    MacKey{118, XK_F4},        MacKey{119, XK_End},      MacKey{120, XK_F2},       MacKey{121, XK_Next},
    MacKey{122, XK_F1},        MacKey{kLeftArrow, XK_Left}, MacKey{kRightArrow, XK_Right},
    MacKey{kDownArrow, XK_Down}, MacKey{kUpArrow, XK_Up},
};

}  // namespace

// The span views the static table itself, so it stays valid for the whole run.
std::span<const MacKey> table() { return kTable; }

// The code is compared at its full 32 bits: 65536 + 49 finds nothing, where narrowing it to 16
// bits first would turn it into 49, the space key.
std::optional<std::uint32_t> keysymFor(std::uint32_t code) {
  const auto found = std::find_if(kTable.begin(), kTable.end(), [code](const MacKey &k) { return k.code == code; });
  if (found == kTable.end()) return std::nullopt;
  return found->keysym;
}

// Zero is a real result, the code of XK_a, so callers must test the optional and not the number in
// it.
std::optional<std::uint16_t> codeFor(std::uint32_t keysym) {
  // The table holds lower-case letters only. XK_K, 0x4b, plus the distance 0x20 becomes XK_k,
  // 0x6b, which is found as code 40. Other shifted symbols are not folded, so XK_exclam does not
  // find the key of XK_1.
  if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
  const auto found =
      std::find_if(kTable.begin(), kTable.end(), [keysym](const MacKey &k) { return k.keysym == keysym; });
  if (found == kTable.end()) return std::nullopt;
  return found->code;
}

// Bits add up independently: 0x1800, control with option, gives 0x4 | 0x8 = 0xc. A mask with none
// of the four known bits gives 0.
std::uint16_t xModifiers(std::uint32_t carbon) {
  std::uint16_t x = 0;
  if (carbon & kControl) x |= ControlMask;
  if (carbon & kOption) x |= Mod1Mask;
  if (carbon & kShift) x |= ShiftMask;
  if (carbon & kCommand) x |= Mod4Mask;
  return x;
}

}  // namespace brimgorn::host::mac_keys
