// The central run-time error handler: the German box, the
// choice of the safe point that goes on, and the table of screen repairs
// that the layers owning the activities register.
#include <array>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "errors/errors.h"
#include "globals.h"
#include "kit/areas.h"
#include "kit/buttons.h"
#include "kit/colours.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "kit/text.h"
#include "text/cp437.h"

namespace {

bool g_in_box = false;

// The repairs by activity code. Constant-initialised, so registrations made
// during the start of the program find it ready whatever their order.
constexpr int kActivityCodes = 16;
constinit std::array<Repair, kActivityCodes> g_repairs{};

}  // namespace

void ShowErrorBox(int number) {
  const char* first;
  const char* second;
  ErrorTexts(number, first, second);
  KitMouseHide();
  KitSaveRect(190, 100, 440, 210);
  KitDefineArea(200, 100, 440, 200, kBlue, 0);
  KitShadeRect(190, 110, 430, 210);
  KitSelectArea(0);
  KitDrawFrame(13);
  KitTextOut(110, 210, kBlue, 2, 14, " !!! FEHLER !!! Nr.:" + NumText(number));
  KitTextOut(130, 210, kBlue, 2, 14, Utf8ToCp437(first));
  KitTextOut(150, 210, kBlue, 2, 14, Utf8ToCp437(second));
  KitDefineArea(290, 175, 350, 195, kWhite, 0);
  KitDrawButton(1, 3, 8, "OK");
  ConfirmOk(true);
}

SafePoint SafePointFor(int activity_code) {
  switch (activity_code) {
    case kActivityMenu:
    case kActivityHelp:
      return SafePoint::kMainMenu;
    case kActivityDisplay:
    case kActivityExport:
      return SafePoint::kRecordDisplay;
    case kActivityEditorImport:
    case kActivityEditorPrint:
    case kActivityImportOwn:
    case kActivityImportText:
      return SafePoint::kEditor;
    default:
      return SafePoint::kEndProgram;
  }
}

void RegisterRepair(int activity, Repair repair) {
  if (activity < 0 || activity >= kActivityCodes) throw std::out_of_range("repair for activity code");
  g_repairs[size_t(activity)] = repair;
}

Repair RepairFor(int activity) {
  return activity >= 0 && activity < kActivityCodes ? g_repairs[size_t(activity)] : nullptr;
}

bool HandleAt(SafePoint here, int activity, RunError& error) {
  if (!error.reported) {
    error.reported = true;
    if (!g_in_box) {
      // An error while the box itself is shown is not shown again.
      struct BoxGuard {
        BoxGuard() { g_in_box = true; }
        ~BoxGuard() { g_in_box = false; }
      } guard;
      LogError(error.number, "shown", error.detail);
      try {
        ShowErrorBox(error.number);
      } catch (RunError&) {
        LogCaught("while the error box was shown");
      }
    }
  }
  if (SafePointFor(activity) != here) return false;
  // Files opened inside the abandoned work are already closed: unwinding to
  // the safe point destroyed them.
  if (Repair repair = RepairFor(activity)) repair();
  // The box left the pointer hidden; the screen that goes on waits for input.
  KitMouseShow();
  return true;
}
