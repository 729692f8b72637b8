// The error handler's repairs, registered by the layers that own the
// activities, and the log line of every error the box shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "errors/errors.h"
#include "globals.h"
#include "harness.h"
#include "host/script_host.h"
#include "kit/areas.h"
#include "kit/regions.h"
#include "kit/screen.h"
#include "mounts.h"

namespace {

int g_repairs_run = 0;
void CountingRepair() { ++g_repairs_run; }

// Runs on the scripted host, the error box confirmed by the script, with a
// test repair in place of the one registered for `activity`.
struct BoxHost {
  BoxHost(int activity, const std::string& script) : host(script), activity(activity) {
    SetHost(&host);
    KitInit();
    saved = RepairFor(activity);
    RegisterRepair(activity, CountingRepair);
    g_repairs_run = 0;
  }
  ~BoxHost() {
    RegisterRepair(activity, saved);
    SetHost(nullptr);
  }
  ScriptHost host;
  int activity;
  Repair saved;
};

TEST(Repairs, TheSafePointOfTheActivityRunsItsRepairOnce) {
  struct Case {
    int activity;
    SafePoint here;
    bool goes_on;
  } cases[] = {
      {kActivityExport, SafePoint::kRecordDisplay, true},
      {kActivityExport, SafePoint::kEditor, false},
      {kActivityImportText, SafePoint::kEditor, true},
      {kActivityHelp, SafePoint::kMainMenu, true},
      {kActivityHelp, SafePoint::kRecordDisplay, false},
  };
  for (const Case& c : cases) {
    BoxHost box(c.activity, "key Enter\n");
    bool finished = true;
    try {
      finished = Guarded(c.here, c.activity, [] { throw RunError(kErrDiskFull, "test"); });
    } catch (const RunError& e) {
      EXPECT_TRUE(e.reported) << c.activity;  // handed outward after the box
      finished = false;
      EXPECT_FALSE(c.goes_on) << c.activity;
    }
    EXPECT_FALSE(finished) << c.activity;
    EXPECT_EQ(g_repairs_run, c.goes_on ? 1 : 0) << c.activity;
    EXPECT_EQ(KitSavedRegions(), 0) << c.activity;  // the box is gone
  }
}

TEST(Repairs, EveryDialogThatParksABackgroundRegisteredItsRepair) {
  // The activities whose screen leaves something to undo after an error.
  for (Activity activity : {kActivityMenu, kActivityImportOwn, kActivityExport, kActivityImportText, kActivityHelp})
    EXPECT_NE(RepairFor(activity), nullptr) << activity;
  for (int activity : {int(kActivityDisplay), int(kActivityEditorImport), int(kActivityEditorPrint), 1, 3, 15, 16, -1})
    EXPECT_EQ(RepairFor(activity), nullptr) << activity;
  EXPECT_THROW(RegisterRepair(16, CountingRepair), std::out_of_range);
  EXPECT_THROW(RegisterRepair(-1, CountingRepair), std::out_of_range);
}

TEST(Repairs, TheHelpViewersRepairTakesItsButtonsAway) {
  BoxHost box(kActivityMenu, "");
  for (int id = 97; id <= 99; ++id) KitDefineArea(10, 10, 20, 20, 0, id);
  RepairFor(kActivityHelp)();
  for (int id = 97; id <= 99; ++id) EXPECT_FALSE(KitAreaActive(id)) << id;
}

TEST(Repairs, TheShownErrorIsLoggedWithItsDetailOnce) {
  TempDir state;
  ScopedEnv env("XDG_STATE_HOME", state.path);
  BoxHost box(kActivityDisplay, "key Enter\n");
  const int activity = kActivityDisplay;
  // The inner safe point shows the box, the outer one goes on: one line.
  Guarded(SafePoint::kRecordDisplay, activity, [&] {
    Guarded(SafePoint::kEditor, activity, [] { throw RunError(kErrPathNotFound, "/daten/fehlt/KTLGAS.mer: missing"); });
  });
  const std::string text = ReadBytes(LogPath());
  EXPECT_NE(text.find(" error 76 shown: /daten/fehlt/KTLGAS.mer: missing\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

}  // namespace
