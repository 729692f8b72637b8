#include "host/keyboard.h"

#include <strings.h>

#include <iterator>

#include "host/pc_keys.h"
#include "text/cp437.h"

namespace {

constexpr int kNone = -1;

// One row a key: the name in replay scripts, the key, and its PC code
// plain and with Shift, Ctrl and Alt (kNone: the plain code is used).
// `extended` codes come as NUL + scan code; `text` keys are typed as text
// and give no key of their own.
struct KeyDef {
  const char* name;
  int key;
  bool extended;
  int plain, shift, ctrl, alt;
  bool text;
};

constexpr KeyDef kKeys[] = {
    {"Enter", kKeyEnter, false, 13, kNone, 10, kNone, false},
    {"Esc", kKeyEsc, false, 27, kNone, kNone, kNone, false},
    {"Tab", kKeyTab, false, 9, kNone, kNone, kNone, false},
    {"Backspace", kKeyBackspace, false, 8, kNone, 127, kNone, false},
    {"Space", kKeySpace, false, 32, kNone, kNone, kNone, true},
    {"Home", kKeyHome, true, kScanHome, kNone, 119, kNone, false},
    {"Up", kKeyUp, true, kScanUp, kNone, kNone, kNone, false},
    {"PgUp", kKeyPgUp, true, kScanPgUp, kNone, 132, kNone, false},
    {"Left", kKeyLeft, true, kScanLeft, kNone, 115, kNone, false},
    {"Right", kKeyRight, true, kScanRight, kNone, 116, kNone, false},
    {"End", kKeyEnd, true, kScanEnd, kNone, 117, kNone, false},
    {"Down", kKeyDown, true, kScanDown, kNone, kNone, kNone, false},
    {"PgDn", kKeyPgDn, true, kScanPgDn, kNone, 118, kNone, false},
    {"Ins", kKeyIns, true, kScanIns, kNone, kNone, kNone, false},
    {"Del", kKeyDel, true, kScanDel, kNone, kNone, kNone, false},
    {"F1", kKeyF1, true, 59, 84, 94, 104, false},
    {"F2", kKeyF2, true, 60, 85, 95, 105, false},
    {"F3", kKeyF3, true, 61, 86, 96, 106, false},
    {"F4", kKeyF4, true, 62, 87, 97, 107, false},
    {"F5", kKeyF5, true, 63, 88, 98, 108, false},
    {"F6", kKeyF6, true, 64, 89, 99, 109, false},
    {"F7", kKeyF7, true, 65, 90, 100, 110, false},
    {"F8", kKeyF8, true, 66, 91, 101, 111, false},
    {"F9", kKeyF9, true, 67, 92, 102, 112, false},
    {"F10", kKeyF10, true, 68, 93, 103, 113, false},
    {"F11", kKeyF11, true, 133, 135, 137, 139, false},
    {"F12", kKeyF12, true, 134, 136, 138, 140, false},
};


// PC scan codes of the letter keys, a..z.
constexpr int kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
// Alt+1..Alt+9, Alt+0.
constexpr int kAltDigitFirst = 120;

std::string Extended(int scan) { return std::string(1, '\0') + char(scan); }

bool AltGr(unsigned mods) { return (mods & kModAltGr) != 0; }
bool AltHeld(unsigned mods) { return (mods & kModAlt) && !AltGr(mods); }
bool CtrlHeld(unsigned mods) { return (mods & kModCtrl) && !AltGr(mods); }

const KeyDef* FindKey(int key) {
  for (const KeyDef& k : kKeys)
    if (k.key == key) return &k;
  return nullptr;
}

std::string CodeOf(const KeyDef& k, int code) {
  return k.extended ? Extended(code) : std::string(1, char(code));
}

bool StartsWithNoCase(const std::string& s, const char* prefix, size_t n) {
  return s.size() > n && strncasecmp(s.c_str(), prefix, n) == 0;
}

}  // namespace

std::string PcCodeForKey(int key, unsigned mods) {
  const bool alt = AltHeld(mods), ctrl = CtrlHeld(mods), shift = (mods & kModShift) != 0;
  if (const KeyDef* k = FindKey(key)) {
    if (key == kKeyTab && shift && !alt && !ctrl) return Extended(kScanShiftTab);
    int code = alt ? k->alt : ctrl ? k->ctrl : shift ? k->shift : kNone;
    if (code != kNone) return CodeOf(*k, code);
    if (k->text) return "";
    return CodeOf(*k, k->plain);
  }
  if (key >= 'a' && key <= 'z') {
    // Ctrl+letter gave a control character that the editor typed into the
    // record; it gives nothing now (Ctrl+C and Ctrl+V are desktop keys).
    if (alt) return Extended(kLetterScan[key - 'a']);
    return "";
  }
  if (key >= '0' && key <= '9' && alt) return Extended(kAltDigitFirst + (key == '0' ? 9 : key - '1'));
  return "";
}

DesktopKey DesktopKeyFor(int key, unsigned mods) {
  const bool ctrl = CtrlHeld(mods), alt = AltHeld(mods);
  if (key == kKeyF11) return DesktopKey::kFullscreen;
  if (key == kKeyEnter && alt && !ctrl) return DesktopKey::kFullscreen;
  if (ctrl && !alt && key == 'v') return DesktopKey::kPaste;
  if (ctrl && !alt && key == 'c') return DesktopKey::kCopy;
  return DesktopKey::kNone;
}

bool TypesText(unsigned mods) { return AltGr(mods) || !(mods & (kModAlt | kModCtrl)); }

namespace {

// A key name of the replay format as the key and modifiers it stands for;
// false for a single character without modifiers (typed as text) and for
// unknown names.
bool KeyOfName(const std::string& name, int& key, unsigned& mods) {
  // Modifier prefixes, in any order.
  struct Prefix { const char* text; unsigned mod; };
  static constexpr Prefix kPrefixes[] = {{"Alt+", kModAlt}, {"Ctrl+", kModCtrl}, {"Shift+", kModShift}};
  std::string rest = name;
  mods = 0;
  for (bool found = true; found;) {
    found = false;
    for (const Prefix& p : kPrefixes) {
      size_t n = std::char_traits<char>::length(p.text);
      if (StartsWithNoCase(rest, p.text, n)) {
        mods |= p.mod;
        rest = rest.substr(n);
        found = true;
      }
    }
  }
  for (const KeyDef& k : kKeys)
    if (strcasecmp(rest.c_str(), k.name) == 0) {
      key = k.key;
      return true;
    }
  if (rest.size() == 1 && mods != 0) {
    char c = rest[0];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    key = c;
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }
  return false;
}

}  // namespace

DesktopKey DesktopKeyForName(const std::string& name) {
  int key = kKeyNone;
  unsigned mods = 0;
  return KeyOfName(name, key, mods) ? DesktopKeyFor(key, mods) : DesktopKey::kNone;
}

std::string PcKeyForName(const std::string& name) {
  int key = kKeyNone;
  unsigned mods = 0;
  if (KeyOfName(name, key, mods)) {
    const KeyDef* k = FindKey(key);
    if (!k) return PcCodeForKey(key, mods);  // a letter or digit with modifiers
    if (mods == 0) return CodeOf(*k, k->plain);
    std::string pc = PcCodeForKey(k->key, mods);
    return pc.empty() ? CodeOf(*k, k->plain) : pc;
  }
  if (mods != 0 || name.empty()) return "";
  // One character, typed as text.
  std::string pc = Utf8ToCp437(name);
  return pc.size() == 1 && Cp437ToUtf8(pc) == name ? pc : "";
}
