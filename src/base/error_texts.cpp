// The two German lines of every run-time error number, as the error box and
// the command line show them.
#include "base/run_error.h"

namespace {

struct ErrorText {
  int number;
  const char* first;
  const char* second;
};

// UTF-8 here; converted when shown.
// Numbers without a line here (kErrBadArgument, kErrBadFileNumber) show
// "Allgemeiner Fehler".
constexpr ErrorText kErrorTexts[] = {
    {kErrOutOfMemory, "OUT OF MEMORY", ""},
    {kErrPrinterFault, "Peripherieprobleme", "Hardware-Fehler Drucker?"},
    {kErrPrinterOff, "Kein Papier im Drucker,", "nicht eingeschaltet o.a."},
    {kErrFileNotFound, "Datei nicht gefunden", ""},
    {kErrFileOpen, "Datei bereits geöffnet", ""},
    {kErrDeviceIo, "Geräte I/O-Fehler", "z.B. Drucker ??"},
    {kErrDiskFull, "Diskette/Festplatte voll", ""},
    {kErrPastEnd, "Dateiende überschritten", "Fehler im Datenfile"},
    {kErrBadRecordNumber, "Falsche Datensatznummer", ""},
    {kErrBadFileName, "Unzulässiger Dateiname", ""},
    {kErrWriteProtected, "Diskette schreibgeschützt", ""},
    {kErrNotReady, "Keine Diskette oder", "Laufwerksklappe offen"},
    {kErrBadSector, "Spur/Sektor defekt", "auf Diskette oder Platte"},
    {kErrAccessDenied, "Datei gegen Zugriff gesperrt", "Keine Diskette vorhanden ??"},
    {kErrPathNotFound, "Suchweg existiert nicht bzw.", "Laufwerk nicht ansprechbar"},
};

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
