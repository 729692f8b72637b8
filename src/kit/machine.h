// Time, sound and the printer, through the host.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

void KitPause(int ms);        // presents, then really pauses
uint64_t KitMillis();
std::time_t KitNow();
void KitBeep();
void KitPrinterLine(const std::string& cp437);  // raises 27/25/57 on failure
// Ends the printout titled `title` (code page 437) for the spooler's queue.
// While the spooler takes it the desktop's end requests are served as in a
// wait for a key (ProgramEnd abandons the job).
void KitPrinterEnd(const std::string& title);
