// Keyboard tables of the hosts: SDL key events and script key names become
// the PC key codes the program reads (one byte, or NUL + scan code).
#pragma once
#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string>

// Keys the hosts keep for the desktop; they never reach the program:
// Ctrl+V pastes, Ctrl+C copies (Shift may be held as well), F11 and Alt+Enter
// switch the window's fullscreen.
enum class DesktopKey { kNone, kPaste, kCopy, kFullscreen };
DesktopKey DesktopKeyForSdl(SDL_Keycode sym, uint16_t mod);
// The same for a key name of the replay format ("Ctrl+V", "F11", "Alt+Enter").
DesktopKey DesktopKeyForName(const std::string& name);

// The PC key for a pressed key with its modifiers; "" when the key gives
// none, also for printable keys without Alt/Ctrl (their text event carries
// the character) and for Ctrl with a letter (no control characters). Alt is the left Alt key; AltGr (right Alt, Mode) is left
// to the layout, which types characters such as @ \ { } with it.
std::string PcKeyForSdl(SDL_Keycode sym, uint16_t mod);

// A text event is taken unless Alt or Ctrl is held (SDL sends a key and a
// text event for Alt+U); AltGr, also as Ctrl+Alt, types text. The text itself
// becomes code page 437 with Utf8ToCp437 (characters it lacks are dropped).
bool TextInputWanted(uint16_t mod);

// A key name of the replay format ("Enter", "F10", "Alt+U", "Ctrl+Left",
// "Shift+Tab", or one character such as "a" or "ä") as a PC key; "" when the
// name is unknown. Names are case-insensitive, single characters are not.
std::string PcKeyForName(const std::string& name);
