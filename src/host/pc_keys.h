// The PC keys as the program reads them: a character is one byte, an
// extended key is NUL + its scan code. These are the scan codes the program
// acts on; the hosts' key tables produce them.
#pragma once

enum PcScan : int {
  kScanShiftTab = 15,
  kScanAltU = 22,
  kScanF1 = 59,  // F1..F10 are 59..68
  kScanF8 = 66,
  kScanF9 = 67,
  kScanF10 = 68,
  kScanHome = 71,
  kScanUp = 72,
  kScanPgUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPgDn = 81,
  kScanIns = 82,
  kScanDel = 83,
};
