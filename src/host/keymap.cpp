#include "host/keymap.h"

#include <strings.h>

#include <iterator>

#include "text/cp437.h"

namespace {

constexpr int kNone = -1;

// One row a key: the name in replay scripts, the SDL key, and its PC code
// plain and with Shift, Ctrl and Alt (kNone: the plain code is used).
// `extended` codes come as NUL + scan code; `text` keys are typed through
// the text event and give no key of their own.
struct KeyDef {
  const char* name;
  SDL_Keycode sym;
  bool extended;
  int plain, shift, ctrl, alt;
  bool text;
};

constexpr KeyDef kKeys[] = {
    {"Enter", SDLK_RETURN, false, 13, kNone, 10, kNone, false},
    {"Esc", SDLK_ESCAPE, false, 27, kNone, kNone, kNone, false},
    {"Tab", SDLK_TAB, false, 9, kNone, kNone, kNone, false},
    {"Backspace", SDLK_BACKSPACE, false, 8, kNone, 127, kNone, false},
    {"Space", SDLK_SPACE, false, 32, kNone, kNone, kNone, true},
    {"Home", SDLK_HOME, true, 71, kNone, 119, kNone, false},
    {"Up", SDLK_UP, true, 72, kNone, kNone, kNone, false},
    {"PgUp", SDLK_PAGEUP, true, 73, kNone, 132, kNone, false},
    {"Left", SDLK_LEFT, true, 75, kNone, 115, kNone, false},
    {"Right", SDLK_RIGHT, true, 77, kNone, 116, kNone, false},
    {"End", SDLK_END, true, 79, kNone, 117, kNone, false},
    {"Down", SDLK_DOWN, true, 80, kNone, kNone, kNone, false},
    {"PgDn", SDLK_PAGEDOWN, true, 81, kNone, 118, kNone, false},
    {"Ins", SDLK_INSERT, true, 82, kNone, kNone, kNone, false},
    {"Del", SDLK_DELETE, true, 83, kNone, kNone, kNone, false},
    {"F1", SDLK_F1, true, 59, 84, 94, 104, false},
    {"F2", SDLK_F2, true, 60, 85, 95, 105, false},
    {"F3", SDLK_F3, true, 61, 86, 96, 106, false},
    {"F4", SDLK_F4, true, 62, 87, 97, 107, false},
    {"F5", SDLK_F5, true, 63, 88, 98, 108, false},
    {"F6", SDLK_F6, true, 64, 89, 99, 109, false},
    {"F7", SDLK_F7, true, 65, 90, 100, 110, false},
    {"F8", SDLK_F8, true, 66, 91, 101, 111, false},
    {"F9", SDLK_F9, true, 67, 92, 102, 112, false},
    {"F10", SDLK_F10, true, 68, 93, 103, 113, false},
    {"F11", SDLK_F11, true, 133, 135, 137, 139, false},
    {"F12", SDLK_F12, true, 134, 136, 138, 140, false},
};

// Shift+Tab is the one extended code of a plain key.
constexpr int kShiftTabScan = 15;

// Keypad keys without NumLock act as the cursor block; with NumLock they
// type digits through the text event.
struct KeypadDef {
  SDL_Keycode pad;
  SDL_Keycode as;
};
constexpr KeypadDef kKeypad[] = {
    {SDLK_KP_7, SDLK_HOME}, {SDLK_KP_8, SDLK_UP},     {SDLK_KP_9, SDLK_PAGEUP},
    {SDLK_KP_4, SDLK_LEFT}, {SDLK_KP_6, SDLK_RIGHT},  {SDLK_KP_1, SDLK_END},
    {SDLK_KP_2, SDLK_DOWN}, {SDLK_KP_3, SDLK_PAGEDOWN}, {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
};

// PC scan codes of the letter keys, a..z.
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Alt+1..Alt+9, Alt+0.
constexpr int kAltDigitFirst = 120;

std::string Extended(int scan) { return std::string(1, '\0') + char(scan); }

bool AltGr(uint16_t mod) { return (mod & (KMOD_MODE | KMOD_RALT)) != 0; }
bool AltHeld(uint16_t mod) { return (mod & KMOD_LALT) && !AltGr(mod); }
bool CtrlHeld(uint16_t mod) { return (mod & KMOD_CTRL) && !AltGr(mod); }

const KeyDef* FindKey(SDL_Keycode sym) {
  for (const KeyDef& k : kKeys)
    if (k.sym == sym) return &k;
  return nullptr;
}

std::string CodeOf(const KeyDef& k, int code) {
  return k.extended ? Extended(code) : std::string(1, char(code));
}

bool StartsWithNoCase(const std::string& s, const char* prefix, size_t n) {
  return s.size() > n && strncasecmp(s.c_str(), prefix, n) == 0;
}

}  // namespace

std::string PcKeyForSdl(SDL_Keycode sym, uint16_t mod) {
  const bool alt = AltHeld(mod), ctrl = CtrlHeld(mod), shift = (mod & KMOD_SHIFT) != 0;
  if (sym == SDLK_KP_ENTER) sym = SDLK_RETURN;
  for (const KeypadDef& p : kKeypad)
    if (p.pad == sym) {
      if (mod & KMOD_NUM) return "";
      sym = p.as;
    }
  if (const KeyDef* k = FindKey(sym)) {
    if (sym == SDLK_TAB && shift && !alt && !ctrl) return Extended(kShiftTabScan);
    int code = alt ? k->alt : ctrl ? k->ctrl : shift ? k->shift : kNone;
    if (code != kNone) return CodeOf(*k, code);
    if (k->text) return "";
    return CodeOf(*k, k->plain);
  }
  if (sym >= 'a' && sym <= 'z') {
    // Ctrl+letter gave a control character that the editor typed into the
    // record; it gives nothing now (Ctrl+C and Ctrl+V are desktop keys).
    if (alt) return Extended(kLetterScan[sym - 'a']);
    return "";
  }
  if (sym >= '0' && sym <= '9' && alt) return Extended(kAltDigitFirst + (sym == '0' ? 9 : sym - '1'));
  return "";
}

DesktopKey DesktopKeyForSdl(SDL_Keycode sym, uint16_t mod) {
  const bool ctrl = CtrlHeld(mod), alt = (mod & KMOD_ALT) && !AltGr(mod);
  if (sym == SDLK_F11) return DesktopKey::kFullscreen;
  if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && alt && !ctrl) return DesktopKey::kFullscreen;
  if (ctrl && !alt && sym == SDLK_v) return DesktopKey::kPaste;
  if (ctrl && !alt && sym == SDLK_c) return DesktopKey::kCopy;
  return DesktopKey::kNone;
}

bool TextInputWanted(uint16_t mod) { return AltGr(mod) || !(mod & (KMOD_LALT | KMOD_CTRL)); }

namespace {

// A key name of the replay format as the SDL key and modifiers it stands
// for; false for a single character without modifiers (typed as text) and
// for unknown names.
bool KeyOfName(const std::string& name, SDL_Keycode& sym, uint16_t& mod) {
  // Modifier prefixes, in any order.
  struct Prefix { const char* text; uint16_t mod; };
  static constexpr Prefix kPrefixes[] = {{"Alt+", KMOD_LALT}, {"Ctrl+", KMOD_LCTRL}, {"Shift+", KMOD_LSHIFT}};
  std::string rest = name;
  mod = 0;
  for (bool found = true; found;) {
    found = false;
    for (const Prefix& p : kPrefixes) {
      size_t n = std::char_traits<char>::length(p.text);
      if (StartsWithNoCase(rest, p.text, n)) {
        mod |= p.mod;
        rest = rest.substr(n);
        found = true;
      }
    }
  }
  for (const KeyDef& k : kKeys)
    if (strcasecmp(rest.c_str(), k.name) == 0) {
      sym = k.sym;
      return true;
    }
  if (rest.size() == 1 && mod != 0) {
    char c = rest[0];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    sym = SDL_Keycode(c);
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }
  return false;
}

}  // namespace

DesktopKey DesktopKeyForName(const std::string& name) {
  SDL_Keycode sym = 0;
  uint16_t mod = 0;
  return KeyOfName(name, sym, mod) ? DesktopKeyForSdl(sym, mod) : DesktopKey::kNone;
}

std::string PcKeyForName(const std::string& name) {
  SDL_Keycode sym = 0;
  uint16_t mod = 0;
  if (KeyOfName(name, sym, mod)) {
    const KeyDef* k = FindKey(sym);
    if (!k) return PcKeyForSdl(sym, mod);  // a letter or digit with modifiers
    if (mod == 0) return CodeOf(*k, k->plain);
    std::string pc = PcKeyForSdl(k->sym, mod);
    return pc.empty() ? CodeOf(*k, k->plain) : pc;
  }
  if (mod != 0 || name.empty()) return "";
  // One character, typed as text.
  std::string pc = Utf8ToCp437(name);
  return pc.size() == 1 && Cp437ToUtf8(pc) == name ? pc : "";
}
