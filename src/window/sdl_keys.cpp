/*
 * Maps SDL key codes and modifier masks to the program's own keys and modifier bits, keeping no
 * state between calls. KeyForSdl and ModsForSdl do the SDL-specific part. The other functions pass
 * their results on to the host keyboard functions, so the rules for desktop keys, PC codes and
 * text stay independent of SDL.
 */
#include "window/sdl_keys.h"

namespace {

struct SdlKey {
  SDL_Keycode sym;
  int key;
};

constexpr SdlKey kSdlKeys[] = {
    {SDLK_RETURN, kKeyEnter},   {SDLK_KP_ENTER, kKeyEnter}, {SDLK_ESCAPE, kKeyEsc},
    {SDLK_TAB, kKeyTab},        {SDLK_BACKSPACE, kKeyBackspace}, {SDLK_SPACE, kKeySpace},
    {SDLK_HOME, kKeyHome},      {SDLK_UP, kKeyUp},          {SDLK_PAGEUP, kKeyPgUp},
    {SDLK_LEFT, kKeyLeft},      {SDLK_RIGHT, kKeyRight},    {SDLK_END, kKeyEnd},
    {SDLK_DOWN, kKeyDown},      {SDLK_PAGEDOWN, kKeyPgDn},  {SDLK_INSERT, kKeyIns},
    {SDLK_DELETE, kKeyDel},     {SDLK_F1, kKeyF1},          {SDLK_F2, kKeyF2},
    {SDLK_F3, kKeyF3},          {SDLK_F4, kKeyF4},          {SDLK_F5, kKeyF5},
    {SDLK_F6, kKeyF6},          {SDLK_F7, kKeyF7},          {SDLK_F8, kKeyF8},
    {SDLK_F9, kKeyF9},          {SDLK_F10, kKeyF10},        {SDLK_F11, kKeyF11},
    {SDLK_F12, kKeyF12},
};

// Keypad keys without NumLock act as the cursor block.
constexpr SdlKey kKeypad[] = {
    {SDLK_KP_7, kKeyHome}, {SDLK_KP_8, kKeyUp},    {SDLK_KP_9, kKeyPgUp},
    {SDLK_KP_4, kKeyLeft}, {SDLK_KP_6, kKeyRight}, {SDLK_KP_1, kKeyEnd},
    {SDLK_KP_2, kKeyDown}, {SDLK_KP_3, kKeyPgDn},  {SDLK_KP_0, kKeyIns},
    {SDLK_KP_PERIOD, kKeyDel},
};

}  // namespace

int KeyForSdl(SDL_Keycode sym, uint16_t mod) {
  // A match here returns at once in both NumLock states, without a look at the second table.
  // SDLK_KP_ENTER is left out of the keypad table on purpose of that rule: it falls through and is
  // Enter with or without NumLock.
  for (const SdlKey& p : kKeypad)
    if (p.sym == sym) return (mod & KMOD_NUM) ? kKeyNone : p.key;
  for (const SdlKey& k : kSdlKeys)
    if (k.sym == sym) return k.key;
  // SDL's letter and digit keys are their characters.
  if ((sym >= 'a' && sym <= 'z') || (sym >= '0' && sym <= '9')) return int(sym);
  return kKeyNone;
}

unsigned ModsForSdl(uint16_t mod) {
  unsigned mods = 0;
  if (mod & KMOD_SHIFT) mods |= kModShift;
  if (mod & KMOD_CTRL) mods |= kModCtrl;
  if (mod & KMOD_LALT) mods |= kModAlt;
  // Right Alt gives kModAltGr and not kModAlt, so typing with AltGr stays distinct from an Alt
  // combination.
  if (mod & (KMOD_MODE | KMOD_RALT)) mods |= kModAltGr;
  return mods;
}

DesktopKey DesktopKeyForSdl(SDL_Keycode sym, uint16_t mod) {
  return DesktopKeyFor(KeyForSdl(sym, mod), ModsForSdl(mod));
}

std::string PcKeyForSdl(SDL_Keycode sym, uint16_t mod) {
  return PcCodeForKey(KeyForSdl(sym, mod), ModsForSdl(mod));
}

bool TextInputWanted(uint16_t mod) { return TypesText(ModsForSdl(mod)); }
