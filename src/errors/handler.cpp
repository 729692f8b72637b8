// The central run-time error handler: the German box, the screen repair of
// the running activity and the choice of the safe point that goes on.
#include <cstdio>
#include <string>

#include "errors/errors.h"
#include "globals.h"
#include "kit/kit.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

struct ErrorText {
  int number;
  const char* first;
  const char* second;
};

// UTF-8 here; converted when shown.
constexpr ErrorText kErrorTexts[] = {
    {7, "OUT OF MEMORY", ""},
    {25, "Peripherieprobleme", "Hardware-Fehler Drucker?"},
    {27, "Kein Papier im Drucker,", "nicht eingeschaltet o.a."},
    {53, "Datei nicht gefunden", ""},
    {55, "Datei bereits geöffnet", ""},
    {57, "Geräte I/O-Fehler", "z.B. Drucker ??"},
    {61, "Diskette/Festplatte voll", ""},
    {62, "Dateiende überschritten", "Fehler im Datenfile"},
    {64, "Unzulässiger Dateiname", ""},
    {70, "Diskette schreibgeschützt", ""},
    {71, "Keine Diskette oder", "Laufwerksklappe offen"},
    {72, "Spur/Sektor defekt", "auf Diskette oder Platte"},
    {75, "Datei gegen Zugriff gesperrt", "Keine Diskette vorhanden ??"},
    {76, "Suchweg existiert nicht bzw.", "Laufwerk nicht ansprechbar"},
};

bool g_in_box = false;

}  // namespace

void ErrorTexts(int number, const char*& first, const char*& second) {
  first = "Allgemeiner Fehler";
  second = "";
  for (const auto& e : kErrorTexts) {
    if (e.number == number) {
      first = e.first;
      second = e.second;
    }
  }
}

void ShowErrorBox(int number) {
  const char* first;
  const char* second;
  ErrorTexts(number, first, second);
  KitMouseHide();
  KitSaveRect(190, 100, 440, 210);
  KitDefineArea(200, 100, 440, 200, 1, 0);
  KitShadeRect(190, 110, 430, 210);
  KitSelectArea(0);
  KitDrawFrame(13);
  KitTextOut(110, 210, 1, 2, 14, " !!! FEHLER !!! Nr.:" + NumText(number));
  KitTextOut(130, 210, 1, 2, 14, Utf8ToCp437(first));
  KitTextOut(150, 210, 1, 2, 14, Utf8ToCp437(second));
  KitDefineArea(290, 175, 350, 195, 15, 0);
  KitDrawButton(1, 3, 8, "OK");
  ConfirmOk(true);
}

SafePoint SafePointFor(int activity_code) {
  switch (activity_code) {
    case 0:
    case 9:
      return SafePoint::kMainMenu;
    case 2:
    case 7:
      return SafePoint::kRecordDisplay;
    case 4:
    case 5:
    case 6:
    case 8:
      return SafePoint::kEditor;
    default:
      return SafePoint::kEndProgram;
  }
}

void ShowStartPicture() {
  InitDataPath();
  KitMouseHide();
  std::string picture = SupportFile("mervik.pcx");
  if (!picture.empty()) KitLoadPcx(0, 0, picture, 0xC0);
}

// The screen repair of the error table. Files opened inside the abandoned
// work are already closed: unwinding to the safe point destroyed them.
static void RepairScreen() {
  switch (ActivityCode) {
    case 0:
      ShowStartPicture();
      break;
    case 6:
      // The import dialog parks its background like code 8 does; copying it
      // back as well removes the dialog in both import modes.
      DisableAreas(24, 25);
      KitRestoreRect(0);
      KitDropRect(0);
      KitCopyRect(0, 350, 540, 585, 50, 60);
      break;
    case 7:
      DisableAreas(24, 25);
      KitCopyRect(0, 350, 540, 555, 50, 60);
      break;
    case 8:
      DisableAreas(24, 25);
      KitCopyRect(0, 350, 540, 585, 50, 60);
      break;
    case 9:
      DisableAreas(97, 99);
      break;
    default:
      break;
  }
}

bool HandleAt(SafePoint here, RunError& error) {
  if (!error.reported) {
    error.reported = true;
    if (!g_in_box) {
      // An error while the box itself is shown is not shown again.
      struct BoxGuard {
        BoxGuard() { g_in_box = true; }
        ~BoxGuard() { g_in_box = false; }
      } guard;
      try {
        ShowErrorBox(error.number);
      } catch (RunError&) {
      }
    }
  }
  if (SafePointFor(ActivityCode) != here) return false;
  RepairScreen();
  // The box left the pointer hidden; the screen that goes on waits for input.
  KitMouseShow();
  return true;
}
