// The keyboard as the hosts hand it to the program: keys and modifiers
// without any window system's codes, the PC key code each gives (one byte,
// or NUL + scan code), and the key names of the replay format.
#pragma once
#include <string>

// Keys the hosts keep for the desktop; they never reach the program:
// Ctrl+V pastes, Ctrl+C copies (Shift may be held as well), F11 and Alt+Enter
// switch the window's fullscreen.
enum class DesktopKey { kNone, kPaste, kCopy, kFullscreen };

// Modifiers held with a key. Alt is the left Alt key; AltGr (right Alt, or
// Mode) is left to the layout, which types characters such as @ \ { } with it.
enum KeyMod : unsigned { kModShift = 1, kModCtrl = 2, kModAlt = 4, kModAltGr = 8 };

// A key: a letter a..z or a digit 0..9 as its character, or one of these.
enum PcKey : int {
  kKeyNone = 0,
  kKeyEnter = 256, kKeyEsc, kKeyTab, kKeyBackspace, kKeySpace,
  kKeyHome, kKeyUp, kKeyPgUp, kKeyLeft, kKeyRight, kKeyEnd, kKeyDown, kKeyPgDn, kKeyIns, kKeyDel,
  kKeyF1, kKeyF2, kKeyF3, kKeyF4, kKeyF5, kKeyF6, kKeyF7, kKeyF8, kKeyF9, kKeyF10, kKeyF11, kKeyF12,
};

// The PC key for a pressed key with its modifiers; "" when the key gives
// none, also for printable keys without Alt/Ctrl (their text carries the
// character) and for Ctrl with a letter (no control characters).
std::string PcCodeForKey(int key, unsigned mods);
DesktopKey DesktopKeyFor(int key, unsigned mods);

// Typed text is taken unless Alt or Ctrl is held (a window sends a key and
// text for Alt+U); AltGr, also as Ctrl+Alt, types text.
bool TypesText(unsigned mods);

// The same for a key name of the replay format ("Ctrl+V", "F11", "Alt+Enter").
DesktopKey DesktopKeyForName(const std::string& name);

// A key name of the replay format ("Enter", "F10", "Alt+U", "Ctrl+Left",
// "Shift+Tab", or one character such as "a" or "ä") as a PC key; "" when the
// name is unknown. Names are case-insensitive, single characters are not.
std::string PcKeyForName(const std::string& name);
