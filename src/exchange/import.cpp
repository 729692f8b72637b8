// The import dialog "DATEN IMPORTIEREN": plain-text exports and own-format
// category pairs appended to the categories of a target directory.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "dos/directory.h"
#include "dos/dos.h"
#include "errors/errors.h"
#include "exchange/engines.h"
#include "exchange/exchange.h"
#include "exchange/import_reader.h"
#include "exchange/paths.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

constexpr int kFont = 3, kSize = 8;
constexpr int kValueX = 210;
constexpr int kStatusX = 70;
const std::string kNotFound = Utf8ToCp437(" nicht gefunden");
const std::string kFoundOk = Utf8ToCp437(" ...OK");

// The source's status line ends before the run's counter label "für" at
// x 410 on the same row.
constexpr size_t kStatusChars = (410 - kStatusX) / 8;

// The dialog's buttons and labels, drawn in this order after the panel.
constexpr KitButton kButtons[] = {
    {25, {60, 265, 310, 280}, kBlack, "Abbruch"},          {24, {335, 265, 585, 280}, kBlack, "OK"},
    {22, {70, 86, 200, 100}, kBlack, "Quelle:", 13},      {21, {70, 101, 200, 115}, kBlack, "I/O-Format :"},
    {20, {70, 116, 200, 131}, kBlack, "Ziel  :"},
};
enum Area { kTarget = 20, kFormat = 21, kOk = 24, kCancel = 25, kAscii = 14, kOwn = 15 };
constexpr KitKeyArea kDialogKeys[] = {
    {13, kOk}, {'Z', kTarget}, {'z', kTarget}, {'I', kFormat}, {'i', kFormat}, {27, kCancel}};

// The strips behind the three values.
struct Strip {
  int x1, y1, x2, y2, text_y;
};
constexpr Strip kSourceStrip{201, 86, 530, 100, 91};
constexpr Strip kFormatStrip{201, 101, 530, 115, 106};
constexpr Strip kTargetStrip{201, 116, 530, 131, 121};

// The two format buttons of the chooser, area 14 (IoFormat 1) and 15 (2).
struct FormatChoice {
  int id, x1, x2;
  const char* caption;
  int activity;
};
constexpr FormatChoice kFormats[] = {
    {kAscii, 201, 365, "ASCII-Text", kActivityImportText},
    {kOwn, 366, 530, "MERVIK-Format", kActivityImportOwn},
};
const FormatChoice& FormatOf(int io_format) { return kFormats[io_format == 1 ? 0 : 1]; }

// The own-format run found no category pair in the source.
const char* const kNoData[] = {
    "Auf dem gewählten Datenträger befinden sich", "keine MERVIK-Daten.",
    "-> Datenträger überprüfen ggf. wechseln.", "-> I/O Format ändern ?"};

// What the dialog holds while it is open.
// One run of the dialog, over the screens' state it reads and writes.
struct ImportState {
  explicit ImportState(ScreenState& s) : screens(s) {}
  ScreenState& screens;
  std::string source_dir, source_file, format_text, target_path;
};

void Text(int y, int x, int colour, const std::string& text) {
  KitTextOut(y, x, colour, kFont, kSize, text);
}

void ShowValue(const Strip& strip, const std::string& value) {
  KitFillBox(strip.x1, strip.y1, strip.x2, strip.y2, kLightGrey);
  Text(strip.text_y, kValueX, 0, value);
}

// The screen under the dialog, parked while it is open.
constexpr ParkedBackground kBackground{50, 60, 590, 295};

void RestoreBackground() { kBackground.Restore(); }

// After an error in a plain-text run: the editor goes on under the dialog.
void RepairTextRun() {
  DisableAreas(24, 25);
  RestoreBackground();
}
// An own-format run may leave a box of its own on the region stack.
void RepairOwnRun() {
  DisableAreas(24, 25);
  KitRestoreRect(0);
  KitDropRect(0);
  RestoreBackground();
}
const RepairRegistration kTextRepair{kActivityImportText, RepairTextRun};
const RepairRegistration kOwnRepair{kActivityImportOwn, RepairOwnRun};

void DrawDialog(const ImportState& s) {
  kBackground.Park();
  KitDefineArea(55, 60, 590, 290, kBlack, kCancel);
  KitDrawFrame(13);
  const std::string title = Utf8ToCp437("DATEN IMPORTIEREN");
  Text(66, 439, 15, title);
  Text(65, 440, 0, title);
  KitDrawButtons(kButtons);
  ShowValue(kSourceStrip, ShownValuePath(s.source_dir + s.source_file));
  ShowValue(kFormatStrip, s.format_text);
  ShowValue(kTargetStrip, ShownValuePath(s.target_path));
}

void ChooseTarget(ImportState& s) {
  FlashButton(kButtons, kTarget);
  DisableAreas(14, 25);
  const std::string chosen = AskForPath(s.screens.UseFileBox, 5, Utf8ToCp437("Eingabe Zielpfad ohne Dateinamen"));
  EnableAreas(14, 25);
  KitMouseHide();
  if (!chosen.empty()) s.target_path = chosen;
  ShowValue(kTargetStrip, ShownValuePath(s.target_path));
}

void ChooseFormat(ImportState& s) {
  FlashButton(kButtons, kFormat);
  KitMouseHide();
  for (const FormatChoice& f : kFormats) {
    KitDefineArea(f.x1, kFormatStrip.y1, f.x2, kFormatStrip.y2, kBlack, f.id);
    KitDrawButton(1, kFont, kSize, Utf8ToCp437(f.caption));
  }
  DrawHighlighted(FormatOf(s.screens.IoFormat).id, 1, Utf8ToCp437(FormatOf(s.screens.IoFormat).caption));
  int choice = -1;
  KitInputMap input;
  while (choice != kAscii && choice != kOwn) {
    KitMouseShow();
    const KitInput in = KitNextInput(input);
    if (KitButtonDown(in)) {
      choice = in.area;
      continue;
    }
    if (in.kind != KitEvent::kKey) continue;
    if (in.key == "\r") {
      choice = FormatOf(s.screens.IoFormat).id;
    } else if (in.key.size() == 2 && in.key[0] == 0) {
      KitMouseHide();
      KitSelectArea(FormatOf(s.screens.IoFormat).id);
      KitDrawButton(1, kFont, kSize, Utf8ToCp437(FormatOf(s.screens.IoFormat).caption));
      s.screens.IoFormat = 3 - s.screens.IoFormat;
      DrawHighlighted(FormatOf(s.screens.IoFormat).id, 1, Utf8ToCp437(FormatOf(s.screens.IoFormat).caption));
      KitMouseShow();
    }
  }
  s.screens.IoFormat = choice == kAscii ? 1 : 2;
  s.format_text = Utf8ToCp437(FormatOf(s.screens.IoFormat).caption);
  s.screens.ActivityCode = FormatOf(s.screens.IoFormat).activity;
  DisableAreas(14, 15);
  KitMouseHide();
  ShowValue(kFormatStrip, s.format_text);
}

// The data directory under another spelling ("C:/...", other case, "./",
// "sub/../", a link to it) is the data directory too, so its counts follow
// the records: the same device and inode. A target without a closing "/"
// puts its files elsewhere under other names.
bool IsDataPath(const std::string& dir, const std::string& data_path) {
  if (dir == data_path) return true;
  const std::string p = ResolvePath(dir);
  return !p.empty() && p.back() == '/' && SameDirectory(p, data_path);
}

// The reports of an import run drawn in the dialog; the counts of the data
// directory follow the records stored there.
class ImportScreen : public ImportReport {
 public:
  ImportScreen(ImportState& s, bool ascii) : state_(s), ascii_(ascii) {}

  void PairFound(int c, bool found) override {
    const int y = PairY(c);
    Text(y, kStatusX, 1, Utf8ToCp437("Datensatz ") + state_.screens.TitleTable[c]);
    if (found)
      Text(y, 330, 0, kFoundOk);
    else
      Text(y, 330, 4, kNotFound);
  }
  void Reading() override {
    if (!ascii_) {
      state_.screens.ActivityCode = kActivityImportOwn;
      Text(135, 380, 1, Utf8ToCp437(" ...Lese Daten:"));
      return;
    }
    Text(115, 410, 0, Utf8ToCp437("Lfd.Nr."));
    KitDefineArea(400, 125, 470, 140, kBlue, kCancel);
    KitDrawButton(13, kFont, kSize, NumText(0));
    Text(145, 410, 0, Utf8ToCp437("für"));
    KitDefineArea(400, 155, 580, 170, kBlue, kOk);
    Text(155, kStatusX, 0, Utf8ToCp437(" ...lese Daten und ordne zu"));
  }
  void Record(int64_t n) override {
    KitSelectArea(kCancel);
    KitDrawButton(13, kFont, kSize, NumText(n));
  }
  void Category(int c) override {
    if (c == shown_) return;  // drawing it again changes no pixel
    KitSelectArea(kOk);
    KitDrawButton(13, kFont, kSize, state_.screens.TitleTable[c]);
    shown_ = c;
  }
  void FormatError(int64_t n) override {
    MessageBox(200, 242, Utf8ToCp437("Datenformatfehler !"), "im " + NumText(n) + ". Datensatz",
               Utf8ToCp437("Datenimport fortführen..."));
  }
  void PairRead(int c, int64_t n) override { Text(PairY(c), 380, 1, NumText(n) + "x..OK"); }
  void Stored(int c, int64_t n) override {
    ScreenState& screens = state_.screens;
    if (!into_data_path_) into_data_path_ = IsDataPath(state_.target_path, screens.DataPath);
    if (!*into_data_path_) return;
    screens.SetCategoryCount(c, screens.CategoryCount(c) + n);
  }

 private:
  static int PairY(int c) { return 145 + 9 * (c - 1); }
  ImportState& state_;
  const bool ascii_;
  int shown_ = 0;  // the category area 24 shows
  std::optional<bool> into_data_path_;
};

void Closing(int64_t imported, bool ascii_run) {
  MessageBox(200, 242, Utf8ToCp437("      Datenimport beendet"), "         " + NumText(imported),
             Utf8ToCp437("      Datensätze importiert."));
  DisableAreas(24, ascii_run ? 25 : 50);
  KitMouseHide();
  RestoreBackground();
}

// Returns false when the dialog goes on (source not found).
bool AsciiRun(ImportState& s) {
  const std::string path = s.source_dir + s.source_file;
  if (KitDosCheck(2, path) != 0) {
    Text(145, kStatusX, 4, NameBeside(ShownPath(s.source_file), kStatusChars, kNotFound) + kNotFound);
    return false;
  }
  Text(145, kStatusX, 1, NameBeside(ShownPath(s.source_file), kStatusChars, kFoundOk) + kFoundOk);
  int64_t imported;
  {
    FileLines lines(path);
    ImportScreen screen(s, true);
    imported = ImportText(lines, s.target_path, screen, s.screens.DataPath);
  }
  Closing(imported, true);
  return true;
}

// Returns false when the dialog goes on (no category pair in the source).
bool OwnFormatRun(ImportState& s) {
  std::optional<int64_t> total;
  {
    ImportScreen screen(s, false);
    total = ImportOwn(s.source_dir, s.target_path, screen, s.screens.DataPath);
  }
  if (!total) {
    KitFillBox(65, 125, 585, 240, kLightGrey);
    int y = 145;
    for (const char* line : kNoData) {
      Text(y, kStatusX, 4, Utf8ToCp437(line));
      y += 10;
    }
    return false;
  }
  Closing(*total, false);
  return true;
}

// Area 24. Returns true when the dialog has closed.
bool StartImport(ImportState& s) {
  FlashButton(kButtons, kOk);
  DisableAreas(14, 25);
  const bool ascii = s.screens.IoFormat == 1;
  const std::string chosen =
      AskForPath(s.screens.UseFileBox, ascii ? 1 : 5,
                 Utf8ToCp437(ascii ? "Kompletter Pfad incl. Dateiname" : "Kompletter Pfad ohne Dateiname"));
  EnableAreas(14, 25);
  if (chosen.empty()) {
    Closing(0, false);
    return true;
  }
  // Paths keep their case: the Linux file system tells names apart by it.
  s.source_dir = chosen;
  s.source_file.clear();
  if (ascii) {
    FilePath source = SplitFilePath(chosen);
    s.source_dir = source.dir;
    s.source_file = source.name;
  }
  ShowValue(kSourceStrip, ShownValuePath(s.source_dir + s.source_file));
  if (ascii && s.source_file.empty()) {
    MessageBox(200, 100, Utf8ToCp437("    Für den ASCII-Import"), Utf8ToCp437("     ist ein  Dateiname "),
               Utf8ToCp437("   zwingend Erforderlich !"));
    return false;
  }
  KitMouseHide();
  KitFillBox(65, 135, 585, 264, kLightGrey);
  Text(135, kStatusX, 0, Utf8ToCp437("Überprüfe Datenträger auf Inhalt"));
  return ascii ? AsciiRun(s) : OwnFormatRun(s);
}

}  // namespace

void ImportRecords(ScreenState& screens) {
  ImportState s(screens);
  screens.IoFormat = 2;
  s.format_text = Utf8ToCp437("MERVIK-Format");
  screens.ActivityCode = kActivityImportOwn;
  s.target_path = screens.DataPath;
  KitMouseHide();
  DrawDialog(s);
  KitInputMap input{kDialogKeys};
  for (;;) {
    KitMouseShow();
    const KitInput in = KitNextInput(input);
    const int area = KitButtonDown(in) || in.kind == KitEvent::kKey ? in.area : -1;
    switch (area) {
      case kTarget:
        ChooseTarget(s);
        break;
      case kFormat:
        ChooseFormat(s);
        break;
      case kCancel:
        FlashButton(kButtons, kCancel);
        DisableAreas(20, 25);
        KitMouseHide();
        RestoreBackground();
        return;
      case kOk:
        if (StartImport(s)) return;
        break;
      default:
        break;
    }
  }
}
