// The SDL side of the keyboard: SDL keys and modifiers as the keys of
// host/keyboard.h, and from there the PC key codes the program reads.
#pragma once
#include <SDL2/SDL_keyboard.h>

#include <cstdint>
#include <string>

#include "host/keyboard.h"

// The key of host/keyboard.h for an SDL key; kKeyNone for one the program
// does not know. The keypad is the cursor block without NumLock; with
// NumLock it types digits as text and gives no key.
int KeyForSdl(SDL_Keycode sym, uint16_t mod);
unsigned ModsForSdl(uint16_t mod);

DesktopKey DesktopKeyForSdl(SDL_Keycode sym, uint16_t mod);
// The PC key for a pressed SDL key with its modifiers (PcCodeForKey).
std::string PcKeyForSdl(SDL_Keycode sym, uint16_t mod);
// An SDL text event is taken (TypesText); its text becomes code page 437
// with Utf8ToCp437 (characters it lacks are dropped).
bool TextInputWanted(uint16_t mod);
