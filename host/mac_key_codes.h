// The quick-add shortcut is stored as the interface layer keeps and compares it: a macOS virtual
// key code with a Carbon modifier mask. On X11 each code stands for the key symbol at that key's
// place on a US keyboard, and each Carbon modifier for one X modifier. One table serves both ways.
// Pure and reentrant.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace brimgorn::host::mac_keys {

// Carbon modifier masks.
inline constexpr std::uint32_t kCommand = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kOption = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
inline constexpr std::uint32_t kAllModifiers = kCommand | kShift | kOption | kControl;

// Key codes the shortcut code treats apart.
inline constexpr std::uint16_t kReturn = 36;
inline constexpr std::uint16_t kTab = 48;
inline constexpr std::uint16_t kSpace = 49;
inline constexpr std::uint16_t kEscape = 53;
inline constexpr std::uint16_t kLeftArrow = 123;
inline constexpr std::uint16_t kRightArrow = 124;
inline constexpr std::uint16_t kDownArrow = 125;
inline constexpr std::uint16_t kUpArrow = 126;

struct MacKey {
  std::uint16_t code;
  std::uint32_t keysym;  // the X11 key symbol at level 0 on a US layout
};

// Letters, digits, punctuation, Space, Return, Tab, Escape, Delete and forward delete, arrows,
// F1 to F12, Home, End, Page Up and Page Down; each code and each symbol once.
std::span<const MacKey> table();

std::optional<std::uint32_t> keysymFor(std::uint32_t code);
// Upper-case letters count as their key's lower-case symbol.
std::optional<std::uint16_t> codeFor(std::uint32_t keysym);

// X11 modifier bits of a Carbon mask: control → Control, option → Mod1 (Alt), shift → Shift,
// command → Mod4 (Super). Other bits are ignored.
std::uint16_t xModifiers(std::uint32_t carbon);

}  // namespace brimgorn::host::mac_keys
