// The file selection box: drives, directories and files side by side, the
// path line, a file-name field and "Abbruch" / "OK". Browsing really changes
// the current directory; the box puts back the one it found when it closes.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "dos/dos.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/input_line.h"
#include "kit/machine.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

constexpr int kWindowLines = 8;
constexpr int kListTop = 125;
constexpr int kLinePitch = 9;
constexpr int kBarMiddle = 157;   // y of the "-" on a scroll bar
constexpr int kPathChars = 33;    // the longest path the path line shows whole
constexpr int kNameChars = 13;    // the name field, as long as a typed name
constexpr int kDriveCount = 26;
// A held button acts at once, again after kFirstRepeatMs and then every
// kRepeatMs: a click is one step, holding scrolls on.
constexpr uint64_t kFirstRepeatMs = 300;
constexpr uint64_t kRepeatMs = 60;

enum ListId { kDrives, kDirs, kFiles };

struct ListLayout {
  int area, bar;
  KitRect frame, inside, scroll;
  size_t chars;  // characters that fit on a line of the inside
};
constexpr ListLayout kLists[3] = {
    {80, 81, {180, 120, 220, 200}, {185, 125, 215, 195}, {221, 120, 231, 200}, 3},
    {82, 83, {240, 120, 315, 200}, {245, 125, 310, 195}, {316, 120, 326, 200}, 8},
    {84, 85, {335, 120, 445, 200}, {340, 125, 440, 195}, {446, 120, 456, 200}, 12},
};

constexpr KitButton kPathLine = {86, {180, 202, 456, 220}, kBlack, "", 3};
constexpr KitButton kNameField = {87, {180, 222, 290, 240}, kBlack, "", 3};
constexpr KitButton kNameInput = {88, {300, 222, 456, 240}, kBlack, "", 13};
constexpr KitButton kCancel = {89, {180, 245, 260, 260}, kBlack, "Abbruch"};
constexpr KitButton kOk = {90, {376, 245, 456, 260}, kBlack, "OK"};
constexpr int kBoxArea = 90;
constexpr KitRect kBox = {170, 100, 470, 270};

struct Label {
  int x, y, colour;
  const char* text;
};
constexpr Label kHeaders[] = {{195, 110, 1, "Lw"}, {255, 110, 1, "Ve:"}, {350, 110, 1, "Fi:"}};
constexpr int kDirCountX = 280, kFileCountX = 375, kCountY = 110;
constexpr const char* kModeWords[] = {"", "LOAD", "SAVE", "KILL", "LOOK", "PFAD"};
constexpr const char* kInputCaption = "Filename Input";

struct Entry {
  std::string real;   // the name on disk
  std::string shown;  // code page 437, "?" for what it lacks
};

struct Window {
  int first, last;
};

struct FileBox {
  int layout = 0, mode = 0;
  std::string start_dir;           // the current directory when the box opened
  std::string dir;                 // browsed directory, ends in "/": "/x/" on C, "A:/x/" elsewhere
  std::vector<Entry> table[3];     // dirs and files: [0] is the fixed ".."
  Window window[3] = {{0, 7}, {0, 7}, {1, 8}};
  int lowest[3] = {0, 0, 1};
  std::string name, name_shown;    // picked or typed file name
  bool closed = false;
  std::string chosen;              // the answer: the path taken, "" cancelled

  int HighestIndex(int list) const {
    return list == kDrives ? kDriveCount - 1 : int(table[list].size()) - 1;
  }
  bool AtRoot() const { return dir == "/" || (dir.size() == 3 && dir[1] == ':'); }
};

void Select(const KitButton& f) { KitDefineArea(f.r, f.colour, f.area); }

void Text(int x, int y, int colour, const std::string& text) { KitTextOut(y, x, colour, 3, 8, text); }

// A list line: a name longer than its line is cut, with "~" as its last
// character, so that a cut name is told from a whole one.
std::string ListLine(const std::string& name, size_t chars) {
  if (name.size() <= chars) return name;
  return name.substr(0, chars - 1) + "~";
}

std::string ParentOf(const std::string& dir) {
  size_t cut = dir.find_last_of('/', dir.size() - 2);
  return cut == std::string::npos ? dir : dir.substr(0, cut + 1);
}

void DrawList(const FileBox& box, int list) {
  const ListLayout& l = kLists[list];
  KitSelectArea(l.area);
  KitDrawFrame(0);
  const Window& w = box.window[list];
  for (int k = 0; k < kWindowLines && w.first + k <= w.last; ++k)
    Text(l.inside.x1, kListTop + kLinePitch * k, 0, ListLine(box.table[list][w.first + k].shown, l.chars));
}

void DrawPath(const FileBox& box) {
  KitSelectArea(kPathLine.area);
  KitDrawFrame(kPathLine.style);
  Text(185, 208, 0, ShortenToField(Utf8ToCp437(box.dir, '?'), kPathChars));
}

void DrawName(const FileBox& box) {
  KitSelectArea(kNameField.area);
  KitDrawFrame(kNameField.style);
  Text(185, 228, 0, ShortenToField(box.name_shown, kNameChars));
}

// Reads the browsed directory into the tables and shows it, windows reset.
void ReadDirectory(FileBox& box) {
  bool root = box.AtRoot();
  box.lowest[kDirs] = root ? 1 : 0;
  box.window[kDirs] = root ? Window{1, 8} : Window{0, 7};
  box.window[kFiles] = {1, 8};
  std::vector<DirEntry> entries = ListDirectory(box.dir);
  for (int list : {kDirs, kFiles}) box.table[list].assign(1, Entry{"..", ".."});
  for (const DirEntry& e : entries) {
    // A drive's root has no "." and "..": the parent lies outside the drive.
    if (e.hidden || (root && (e.name == "." || e.name == ".."))) continue;
    box.table[e.is_dir ? kDirs : kFiles].push_back({e.name, Utf8ToCp437(e.name, '?')});
  }
  for (int list : {kDirs, kFiles})
    std::sort(box.table[list].begin() + 1, box.table[list].end(), [](const Entry& a, const Entry& b) {
      return a.shown != b.shown ? a.shown < b.shown : a.real < b.real;
    });

  KitFillBox(190, 107, 450, 117, kLightGrey);
  for (const Label& h : kHeaders) Text(h.x, h.y, h.colour, h.text);
  Text(kDirCountX, kCountY, 0, NumText(box.HighestIndex(kDirs)));
  Text(kFileCountX, kCountY, 0, NumText(box.HighestIndex(kFiles)));
  for (int list = kDrives; list <= kFiles; ++list) {
    Window& w = box.window[list];
    w.last = std::min(w.last, box.HighestIndex(list));
    DrawList(box, list);
  }
  DrawPath(box);
}

// Makes dir (of the same or another drive) current; a drive that is not
// ready or a directory that cannot be entered leaves everything as it was,
// read again with every window at its start.
void Enter(FileBox& box, const std::string& dir) {
  if (KitDosCheck(3, dir) == 0)
    box.dir = dir;
  else
    box.window[kDrives] = {0, 7};
  ReadDirectory(box);
}

// The index of the shown entry on the line at y, or -1.
int LineAt(const FileBox& box, int list, int y) {
  const Window& w = box.window[list];
  for (int k = 0; k < kWindowLines && w.first + k <= w.last; ++k)
    if (y > kListTop + kLinePitch * k && y < kListTop + 9 + kLinePitch * k) return w.first + k;
  return -1;
}

void Scroll(FileBox& box, int list, int y) {
  Window& w = box.window[list];
  const ListLayout& l = kLists[list];
  if (y > kBarMiddle) {
    if (w.last + 1 > box.HighestIndex(list)) return;
    ++w.first;
    ++w.last;
    ScrollAreaUp(l.area, kLinePitch, 1, kLightGrey);
  } else if (y < kBarMiddle) {
    if (w.first - 1 < box.lowest[list]) return;
    --w.first;
    --w.last;
    ScrollAreaDown(l.area, kLinePitch, 1, kLightGrey);
  } else {
    return;
  }
  KitMouseShow();  // the scroll leaves the pointer hidden
  DrawList(box, list);
}

void TypeName(FileBox& box) {
  KitSelectArea(kNameInput.area);
  KitDrawFrame(kNameInput.style);
  int row = box.layout == 9 ? 17 : box.layout == 12 ? 15 : 0;
  if (row != 0) {
    std::string typed = KitInputLine(row, 40, 6, 13, kInputAnyCharacter, "Neu:");
    // Esc leaves the name as it was: a name of the Esc character is no file name.
    if (typed != std::string(1, 27)) {
      box.name_shown = typed;
      box.name = Cp437ToUtf8(typed);
    }
  }
  DrawName(box);
  Text(315, 228, 15, kInputCaption);
}

void Finish(FileBox& box, bool ok) {
  FlashButton(ok ? kOk : kCancel);
  box.chosen = ok ? box.dir + (box.mode != 5 ? box.name : "") : "";
  box.closed = true;
}

void Act(FileBox& box, int area, int y) {
  for (int list = kDrives; list <= kFiles; ++list) {
    if (area == kLists[list].bar) return Scroll(box, list, y);
    if (area != kLists[list].area) continue;
    int index = LineAt(box, list, y);
    if (index < 0) return;
    if (list == kDrives) {
      char letter = char('A' + index);
      return Enter(box, letter == 'C' ? "/" : std::string(1, letter) + ":/");
    }
    if (list == kDirs) {
      const std::string& name = box.table[kDirs][index].real;
      Enter(box, name == ".." ? ParentOf(box.dir) : name == "." ? box.dir : box.dir + name + "/");
      KitPause(100);
      return;
    }
    box.name = box.table[kFiles][index].real;
    box.name_shown = box.table[kFiles][index].shown;
    return DrawName(box);
  }
  if (area == kNameInput.area) return TypeName(box);
  if (area == kCancel.area) return Finish(box, false);
  if (area == kOk.area) return Finish(box, true);
}

void DrawBox(const FileBox& box) {
  KitSaveRect(165, 100, 470, 275);
  KitShadeRect(165, 105, 465, 275);
  KitDefineArea(kBox.x1, kBox.y1, kBox.x2, kBox.y2, kBlack, kBoxArea);
  KitDrawFrame(3);
  int word = box.mode >= 1 && box.mode <= 5 ? box.mode : 0;
  Text(300, 250, 4, kModeWords[word]);
  for (const ListLayout& l : kLists) {
    KitDefineArea(l.frame.x1, l.frame.y1, l.frame.x2, l.frame.y2, kBlack, l.area);
    KitDrawFrame(3);
    KitDefineArea(l.inside.x1, l.inside.y1, l.inside.x2, l.inside.y2, kBlack, l.area);
    KitDefineArea(l.scroll.x1, l.scroll.y1, l.scroll.x2, l.scroll.y2, kBlack, l.bar);
    KitDrawFrame(13);
    int x = l.scroll.x1 + 2;
    Text(x, 125, 0, "\x18");
    Text(x, 157, 0, "-");
    Text(x, 190, 0, "\x19");
  }
  for (const KitButton& f : {kPathLine, kNameField, kNameInput}) {
    Select(f);
    KitDrawFrame(f.style);
  }
  Text(315, 228, 15, kInputCaption);
  KitDrawButton(kCancel);
  KitDrawButton(kOk);
}

// The current directory back as it was, the screen below restored.
void Close(const FileBox& box) {
  KitDosCheck(3, box.start_dir);
  KitRestoreRect(0);
  KitDropRect(0);
  DisableAreas(80, 90);
  KitMouseHide();
}

void RunBox(FileBox& box) {
  bool held = false;
  uint64_t next_action = 0;
  // Between the steps of a held button the box waits for keys and drops them.
  bool hold_wait = false;
  KitInputMap input;  // Esc and Enter are taken below
  while (!box.closed) {
    const KitInput in = KitNextInput(input);
    const bool in_hold_wait = hold_wait;
    hold_wait = false;
    if (!KitButtonDown(in)) {
      if (in_hold_wait) continue;
      held = false;
      if (in.key == "\x1b" || in.key == "\r") {
        KitMouseHide();
        Finish(box, in.key == "\r");
        KitMouseShow();
      }
      continue;
    }
    uint64_t now = KitMillis();
    if (held && now < next_action) {
      input.keys_next = hold_wait = true;
      continue;
    }
    next_action = now + (held ? kRepeatMs : kFirstRepeatMs);
    held = true;
    KitMouseHide();
    Act(box, in.area, in.y);
    KitMouseShow();
  }
}

}  // namespace

std::string ShortenToField(const std::string& text, size_t chars) {
  constexpr size_t kHead = 3;
  const std::string kGap = ".....";
  if (text.size() <= chars) return text;
  if (chars < kHead + kGap.size() + 1) return text.substr(0, chars);
  return text.substr(0, kHead) + kGap + text.substr(text.size() - (chars - kHead - kGap.size()));
}

std::string FileSelectBox(int layout, int mode) {
  FileBox box;
  box.layout = layout;
  box.mode = mode;
  box.table[kDrives].reserve(kDriveCount);
  for (int i = 0; i < kDriveCount; ++i) {
    std::string label = std::string("[") + char('A' + i) + "]";
    box.table[kDrives].push_back({label, label});
  }
  KitMouseHide();
  box.start_dir = CurrentDirectory();
  box.dir = box.start_dir;
  DrawBox(box);
  // An error while browsing still restores the directory and the screen
  // before the handler of the caller's activity takes over.
  try {
    ReadDirectory(box);
    KitMouseShow();
    RunBox(box);
  } catch (const RunError&) {
    Close(box);
    throw;
  } catch (const std::bad_alloc&) {
    Close(box);
    throw;
  }
  Close(box);
  return box.chosen;
}
