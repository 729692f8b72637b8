// The one run-time error handler and its safe points.
//
// A failing operation throws RunError. The loops named by the error table
// are the safe points; each wraps one pass of its loop in Guarded(). The
// first safe point that catches an error shows the box (once); the safe
// point that the current ActivityCode names repairs the screen and goes on,
// every other one hands the error outward. The activity is the screens'
// state (ui/state.h): each safe point hands it over.
#pragma once
#include <new>

#include "base/run_error.h"
#include "globals.h"  // the Activity values

// Shows the error box and waits for confirmation (any key, or a click on OK).
void ShowErrorBox(int number);

enum class SafePoint { kMainMenu, kRecordDisplay, kEditor, kEndProgram };
SafePoint SafePointFor(int activity_code);

// Shows the box unless shown already; when `here` is the safe point of
// `activity` (the ActivityCode at the time of the error), repairs the screen
// as the error table says and returns true (the caller goes on); otherwise
// returns false (rethrow).
bool HandleAt(SafePoint here, int activity, RunError& error);

// Runs body; returns true when it finished, false when an error that belongs
// to `here` was reported and repaired. Other errors pass outward. `activity`
// is read when the error comes: the body may announce another one.
template <class F>
bool Guarded(SafePoint here, const int& activity, F&& body) {
  try {
    body();
    return true;
  } catch (RunError& e) {
    if (!HandleAt(here, activity, e)) throw;
  } catch (const std::bad_alloc&) {
    RunError e(kErrOutOfMemory);
    if (!HandleAt(here, activity, e)) throw e;
  }
  return false;
}

// ---- repairs registered by the layers above ------------------------------
// The screen repair of an activity, run at its safe point after the box: the
// layer that owns the activity (and the background it parked) registers it
// at program start, so the handler calls no screen above it.
using Repair = void (*)();
void RegisterRepair(int activity, Repair repair);
Repair RepairFor(int activity);  // nullptr: nothing to repair

// Registers at program start: one namespace-scope object beside the code
// that sets the activity.
struct RepairRegistration {
  RepairRegistration(int activity, Repair repair) { RegisterRepair(activity, repair); }
};
