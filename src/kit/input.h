// Input: the next event of a screen, mapped to one of its areas, and
// single key reads. Keys are one byte, or NUL + PC scan code.
#pragma once
#include <cstddef>
#include <span>
#include <string>

// ---- input: the next event, mapped to an area ------------------------------
// A key as a number: one byte as itself, NUL + scan code as KitScan(scan).
constexpr int KitScan(int scan) { return 256 + scan; }
int KitKeyCode(const std::string& key);  // -1 for "" and anything else
struct KitKeyArea {
  int key;   // a KitKeyCode
  int area;
};
// What makes a mouse button an event of the screen:
// kHeld: every poll with a button down (a held button repeats); keys count
//        only while no button is down.
// kPress: only a new press; a button already down when the screen started,
//         or still down after its press, lets keys through.
enum class KitTrigger { kHeld, kPress };
// The screen's table; `buttons` keeps the buttons of the last poll.
struct KitInputMap {
  std::span<const KitKeyArea> keys;
  KitTrigger trigger = KitTrigger::kHeld;
  int buttons = -1;  // -1: not polled yet (kPress takes it for held)
  // The next call goes straight on to the keys: set after a release, and by
  // a screen that reads the keys beside a held button.
  bool keys_next = false;
  // A text field: pasted text arrives as its keys.
  bool text_field = false;
};
// kTimeout: nothing came within the wait. A new event kind goes before it.
enum class KitEvent { kKey, kPress, kHeld, kRelease, kTimeout };
struct KitInput {
  KitEvent kind = KitEvent::kTimeout;
  int area = -1;      // keys: from the map; buttons: the area under the pointer
  std::string key;    // kKey: the key's bytes
  int buttons = 0;    // kPress, kHeld: bit 0 left, bit 1 right
  int x = 0, y = 0;   // the pointer at the event
};
// A button is down: the event a kHeld screen acts on.
inline bool KitButtonDown(const KitInput& in) {
  return in.kind == KitEvent::kPress || in.kind == KitEvent::kHeld;
}
constexpr int kKitWaitMs = 20;
// Shows the pointer, polls the buttons (a poll with a button held is paced
// by the host's PollWait), then the keys; with neither, presents the screen
// and waits for the next host event at most timeout_ms. A release is
// reported once, and the call after it goes straight on to the keys.
KitInput KitNextInput(KitInputMap& map, int timeout_ms = kKitWaitMs);

// ---- single keys ---------------------------------------------------------
// One key without waiting: "" when none; one byte, or NUL + scan code.
// When nothing is pending the host may sleep a few milliseconds (no spinning).
// Throws ProgramEnd (base/run_error.h) when the desktop ends the program:
// at once after a signal; after the window's close request once the close
// question (KitAskBeforeClose) has answered true, or at once without one.
// A paste is not for this key read: what is left of one is dropped.
std::string KitInkey();
// KitInkey for a text field: a paste (Ctrl+V) comes out as the keys that
// type its text (PastedKeys in text/cp437.h), before any later key; at most
// kKitPasteMax of them.
std::string KitInkeyText();
constexpr size_t kKitPasteMax = 4096;
