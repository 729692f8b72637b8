// The export dialog over the record display: source, target, format and
// mode, then one of the export engines.
#include <string>

#include "base/run_error.h"
#include "dos/dos.h"
#include "errors/errors.h"
#include "exchange/exchange.h"
#include "exchange/export_parts.h"
#include "exchange/paths.h"
#include "globals.h"
#include "host/pc_keys.h"
#include "kit/areas.h"
#include "kit/colours.h"
#include "kit/input.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace {

// The first entry of area 25 is the panel; it becomes "Abbruch" right after.
constexpr KitButton kPanel = {25, {55, 60, 590, 260}, kBlack, "", 13};
constexpr KitButton kDialogAreas[] = {
    {25, {60, 242, 310, 257}, kBlack, "Abbruch"},          {24, {335, 242, 585, 257}, kBlack, "OK"},
    {23, {70, 70, 200, 85}, kBlack, "Datenquelle:", 13},  {22, {70, 86, 200, 100}, kBlack, "Datenziel  :", 13},
    {21, {70, 101, 200, 115}, kBlack, "I/O-Format :"},     {20, {70, 116, 200, 130}, kBlack, "Export-Modus:"},
};
enum Action { kMode = 20, kFormat = 21, kOk = 24, kCancel = 25 };

constexpr KitKeyArea kKeys[] = {{13, kOk}, {27, kCancel}, {'I', kFormat}, {'i', kFormat},
                                {'E', kMode}, {'e', kMode}};

// Index i of the mode chooser is ExportMode 3 - i.
constexpr KitButton kModeChoices[] = {{14, {201, 116, 310, 130}, kBlack, "Satzauswahl"},
                                      {15, {311, 116, 420, 130}, kBlack, "Gesamtsätze"},
                                      {16, {421, 116, 530, 130}, kBlack, "Einzelsatz"}};
// Index i of the format chooser is IoFormat i + 1.
constexpr KitButton kFormatChoices[] = {{14, {201, 101, 365, 115}, kBlack, "ASCII-Text"},
                                        {15, {366, 101, 530, 115}, kBlack, "MERVIK-Format"}};

// A value line of the dialog: the strip it is written in and its text row.
struct ValueLine {
  int x1, y1, x2, y2, y;
};
constexpr int kValueX = 210;
constexpr ValueLine kTargetLine = {201, 86, 530, 100, 91};
constexpr ValueLine kFormatLine = {201, 101, 530, 115, 106};
constexpr ValueLine kModeLine = {201, 116, 530, 130, 121};
constexpr int kSourceY = 75;
// The display under the dialog, parked while it is open.
constexpr ParkedBackground kBackground{50, 60, 590, 265};

const char* const kTitle = "DATEN EXPORTIEREN";
const char* const kNoFileName[3] = {"    Für den ASCII-Export", "     ist ein  Dateiname ",
                                    "   zwingend Erforderlich !"};

const KitButton& DialogArea(int id) {
  const KitButton* b = KitFindButton(kDialogAreas, id);
  return b ? *b : kDialogAreas[0];
}

void Flash(int id) { FlashButton(id, KitCaption(DialogArea(id))); }

void WriteValue(const ValueLine& v, const std::string& text, bool clear) {
  if (clear) KitFillBox(v.x1, v.y1, v.x2, v.y2, kLightGrey);
  KitTextOut(v.y, kValueX, kBlack, 3, 8, text);
}

std::string ModeText(const ScreenState& s) { return KitCaption(kModeChoices[3 - s.ExportMode]); }
std::string FormatText(const ScreenState& s) { return KitCaption(kFormatChoices[s.IoFormat - 1]); }

void DrawDialog(const ScreenState& s) {
  KitDefineArea(kPanel.r, kPanel.colour, kPanel.area);
  KitDrawFrame(kPanel.style);
  KitTextOut(66, 439, kWhite, 3, 8, kTitle);  // the white copy, one pixel left and below
  KitTextOut(65, 440, kBlack, 3, 8, kTitle);
  KitDrawButtons(kDialogAreas);
  KitTextOut(kSourceY, kValueX, kBlack, 3, 8, ShownValuePath(s.DataPath));
  WriteValue(kFormatLine, FormatText(s), false);
  WriteValue(kModeLine, ModeText(s), false);
}

// The row of choices of Export-Modus or I/O-Format; returns the index chosen.
// Cursor Right and Left move the highlight; with any_extended every extended
// key moves it on.
int Choose(const KitButton* choices, int count, int highlighted, bool any_extended, bool flash) {
  KitMouseHide();
  KitDrawButtons({choices, size_t(count)});
  DrawHighlighted(choices[highlighted].area, 1, KitCaption(choices[highlighted]));
  KitMouseShow();
  // A press of a mouse button counts once: a button still held from the
  // previous action is no new choice.
  KitInputMap input{{}, KitTrigger::kPress};
  int chosen = -1;
  while (chosen < 0) {
    const KitInput in = KitNextInput(input);
    if (in.kind == KitEvent::kPress) {
      for (int i = 0; i < count; ++i)
        if (choices[i].area == in.area) chosen = i;
      continue;
    }
    if (in.kind != KitEvent::kKey) continue;
    const std::string& key = in.key;
    if (key == "\r") chosen = highlighted;
    if (key.size() != 2 || key[0] != 0) continue;
    int step = any_extended || key[1] == kScanRight ? 1 : key[1] == kScanLeft ? count - 1 : 0;
    if (step == 0) continue;
    KitMouseHide();
    KitSelectArea(choices[highlighted].area);
    KitDrawButton(1, 3, 8, KitCaption(choices[highlighted]));
    highlighted = (highlighted + step) % count;
    DrawHighlighted(choices[highlighted].area, 1, KitCaption(choices[highlighted]));
    KitMouseShow();
  }
  if (flash) FlashButton(choices[chosen].area, KitCaption(choices[chosen]));
  DisableAreas(choices[0].area, choices[count - 1].area);
  return chosen;
}

void ChooseMode(ScreenState& s) {
  Flash(kMode);
  s.ExportMode = 3 - Choose(kModeChoices, 3, 3 - s.ExportMode, false, true);
  KitMouseHide();
  WriteValue(kModeLine, ModeText(s), true);
  KitMouseShow();
}

void ChooseFormat(ScreenState& s) {
  Flash(kFormat);
  s.IoFormat = 1 + Choose(kFormatChoices, 2, s.IoFormat - 1, true, false);
  KitMouseHide();
  WriteValue(kFormatLine, FormatText(s), true);
  KitFillBox(kTargetLine.x1, kTargetLine.y1, kTargetLine.x2, kTargetLine.y2, kLightGrey);
  KitMouseShow();
}

// Asks for the target and sets s.ExportPath and s.ExportFile; false when there
// is nothing to export to (cancelled, or a plain-text target without a name).
bool TakeTarget(ScreenState& s) {
  Flash(kOk);
  DisableAreas(14, 25);
  const std::string chosen =
      AskForPath(s.UseFileBox, s.IoFormat == 1 ? 2 : 5,
                 s.IoFormat == 1 ? "Kompletter Pfad incl. Dateiname" : "Kompletter Pfad ohne Dateiname");
  if (s.UseFileBox == 1) KitMouseShow();
  EnableAreas(14, 25);
  if (chosen.empty()) return false;
  // The path keeps its case: on this file system another case is another file.
  s.ExportPath = chosen;
  s.ExportFile = "";
  if (s.IoFormat == 1) {
    FilePath target = SplitFilePath(chosen);
    s.ExportPath = target.dir;
    s.ExportFile = target.name;
  }
  KitMouseHide();
  WriteValue(kTargetLine, ShownValuePath(s.ExportPath + s.ExportFile), true);
  KitMouseShow();
  if (s.IoFormat == 1 && s.ExportFile.empty()) {
    MessageBox(200, 100, Utf8ToCp437(kNoFileName[0]), Utf8ToCp437(kNoFileName[1]),
               Utf8ToCp437(kNoFileName[2]));
    KitMouseShow();
    return false;
  }
  return true;
}

void CloseDialog() {
  DisableAreas(14, 25);
  KitMouseHide();
  kBackground.Restore();
}

// After an error in the dialog (its other areas went off while unwinding).
void RepairAfterError() {
  DisableAreas(24, 25);
  kBackground.Restore();
}
const RepairRegistration kRepair{kActivityExport, RepairAfterError};

// The display's counters are areas 1 and 2; the boxes borrowed them.
void DefineCounterAreas() {
  KitDefineArea(5, 2, 90, 16, kBlack, 1);
  KitDefineArea(5, 17, 90, 31, kBlack, 2);
}

// True when the display goes on at its first record (all or a range were
// exported), which it shows itself.
bool RunEngine(ScreenState& s) {
  switch (s.ExportMode) {
    case 1: ExportSingle(s); break;
    case 2: ExportAll(s); break;
    default: ExportRange(s); break;
  }
  CloseDialog();
  if (s.ExportMode != 1) return true;
  DefineCounterAreas();
  KitMouseShow();
  return false;
}

}  // namespace

bool ExportDialog(ScreenState& s) {
  // The display's own activity comes back when the dialog is done, so a
  // later error there does not copy this dialog's parked background.
  const int display_activity = s.ActivityCode;
  KitMouseHide();
  s.ExportMode = 1;
  s.IoFormat = 2;
  s.ActivityCode = kActivityExport;
  kBackground.Park();
  DrawDialog(s);
  // An error leaves only areas 24 and 25 to the handler; the rest go here.
  OnUnwind areas_off([] {
    for (int id = 14; id <= 30; ++id) KitDisableArea(id);
  });
  KitMouseShow();
  KitInputMap input{kKeys, KitTrigger::kPress};
  for (;;) {
    const KitInput in = KitNextInput(input);
    const int action = in.kind == KitEvent::kPress || in.kind == KitEvent::kKey ? in.area : -1;
    switch (action) {
      case kMode:
        ChooseMode(s);
        break;
      case kFormat:
        ChooseFormat(s);
        break;
      case kOk:
        if (!TakeTarget(s)) break;
        {
          const bool first = RunEngine(s);
          s.ActivityCode = display_activity;
          return first;
        }
      case kCancel:
        Flash(kCancel);
        CloseDialog();
        KitMouseShow();
        s.ActivityCode = display_activity;
        return false;
      default:
        break;
    }
  }
}
