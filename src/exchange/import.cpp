// The import dialog "DATEN IMPORTIEREN": plain-text exports and own-format
// category pairs appended to the categories of a target directory.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "exchange/exchange.h"
#include "exchange/import_reader.h"
#include "exchange/paths.h"
#include "globals.h"
#include "kit/directory.h"
#include "kit/dos.h"
#include "kit/kit.h"
#include "store/store.h"
#include "text/cp437.h"
#include "ui/ui.h"

namespace {

std::string T(const char8_t* utf8) { return Utf8ToCp437(reinterpret_cast<const char*>(utf8)); }

constexpr int kFont = 3, kSize = 8;
constexpr int kValueX = 210;
constexpr int kStatusX = 70;

// The dialog's buttons and labels, drawn in this order after the panel.
struct Button {
  int id, x1, y1, x2, y2, style;
  const char8_t* caption;
};
constexpr Button kButtons[] = {
    {25, 60, 265, 310, 280, 1, u8"Abbruch"},    {24, 335, 265, 585, 280, 1, u8"OK"},
    {22, 70, 86, 200, 100, 13, u8"Quelle:"},     {21, 70, 101, 200, 115, 1, u8"I/O-Format :"},
    {20, 70, 116, 200, 131, 1, u8"Ziel  :"},
};
enum Area { kTarget = 20, kFormat = 21, kOk = 24, kCancel = 25, kAscii = 14, kOwn = 15 };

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
  const char8_t* caption;
  int activity;
};
constexpr FormatChoice kFormats[] = {
    {kAscii, 201, 365, u8"ASCII-Text", 8},
    {kOwn, 366, 530, u8"MERVIK-Format", 6},
};
const FormatChoice& FormatOf(int io_format) { return kFormats[io_format == 1 ? 0 : 1]; }

// The own-format run found no category pair in the source.
const char8_t* const kNoData[] = {
    u8"Auf dem gewählten Datenträger befinden sich", u8"keine MERVIK-Daten.",
    u8"-> Datenträger überprüfen ggf. wechseln.", u8"-> I/O Format ändern ?"};

// What the dialog holds while it is open.
struct ImportState {
  std::string source_dir, source_file, format_text, target_path;
  double records_read = 0, records_imported = 0;
};

void Text(int y, int x, int colour, const std::string& text) {
  KitTextOut(y, x, colour, kFont, kSize, text);
}

void ShowValue(const Strip& strip, const std::string& value) {
  KitFillBox(strip.x1, strip.y1, strip.x2, strip.y2, 7);
  Text(strip.text_y, kValueX, 0, value);
}

void RestoreBackground() { KitCopyRect(0, 350, 540, 585, 50, 60); }

void DrawDialog(const ImportState& s) {
  KitCopyRect(50, 60, 590, 295, 0, 350);
  KitDefineArea(55, 60, 590, 290, 0, kCancel);
  KitDrawFrame(13);
  const std::string title = T(u8"DATEN IMPORTIEREN");
  Text(66, 439, 15, title);
  Text(65, 440, 0, title);
  for (const Button& b : kButtons) {
    KitDefineArea(b.x1, b.y1, b.x2, b.y2, 0, b.id);
    KitDrawButton(b.style, kFont, kSize, T(b.caption));
  }
  ShowValue(kSourceStrip, ShownPath(s.source_dir + s.source_file));
  ShowValue(kFormatStrip, s.format_text);
  ShowValue(kTargetStrip, ShownPath(s.target_path));
}

void ChooseTarget(ImportState& s) {
  FlashButton(kTarget, T(u8"Ziel  :"));
  DisableAreas(14, 25);
  AskForPath(5, T(u8"Eingabe Zielpfad ohne Dateinamen"));
  EnableAreas(14, 25);
  KitMouseHide();
  if (!ChosenPath.empty()) s.target_path = ChosenPath;
  ShowValue(kTargetStrip, ShownPath(s.target_path));
}

void ChooseFormat(ImportState& s) {
  FlashButton(kFormat, T(u8"I/O-Format :"));
  KitMouseHide();
  for (const FormatChoice& f : kFormats) {
    KitDefineArea(f.x1, kFormatStrip.y1, f.x2, kFormatStrip.y2, 0, f.id);
    KitDrawButton(1, kFont, kSize, T(f.caption));
  }
  DrawHighlighted(FormatOf(IoFormat).id, 1, T(FormatOf(IoFormat).caption));
  int choice = -1;
  while (choice != kAscii && choice != kOwn) {
    KitMouseShow();
    if (KitMouseStatus(1) != 0) {
      choice = KitMouseArea();
      continue;
    }
    std::string key = KitInkey();
    if (key == "\r") {
      choice = FormatOf(IoFormat).id;
    } else if (key.size() == 2 && key[0] == 0) {
      KitMouseHide();
      KitSelectArea(FormatOf(IoFormat).id);
      KitDrawButton(1, kFont, kSize, T(FormatOf(IoFormat).caption));
      IoFormat = 3 - IoFormat;
      DrawHighlighted(FormatOf(IoFormat).id, 1, T(FormatOf(IoFormat).caption));
      KitMouseShow();
    }
  }
  IoFormat = choice == kAscii ? 1 : 2;
  s.format_text = T(FormatOf(IoFormat).caption);
  ActivityCode = FormatOf(IoFormat).activity;
  DisableAreas(14, 15);
  KitMouseHide();
  ShowValue(kFormatStrip, s.format_text);
}

// The category pairs of the target directory, opened on first use and kept
// open for the run; put on disk when the run is done, before the closing box.
// The counts of the data directory follow the records that reached both files.
class ImportTargets {
 public:
  explicit ImportTargets(std::string dir) : dir_(std::move(dir)) {}
  ~ImportTargets() {
    for (int c = 1; c <= kCategories; ++c) {
      try {
        FinishTarget(c);  // an error unwinds: the records before it stay
      } catch (const RunError&) {
      }
    }
  }
  ImportTargets(const ImportTargets&) = delete;
  ImportTargets& operator=(const ImportTargets&) = delete;

  void AppendRecord(int c, const RecordText& rec);
  void Finish() {
    for (int c = 1; c <= kCategories; ++c) FinishTarget(c);
  }

 private:
  PairAppender& OpenImportTarget(int c);
  void FinishTarget(int c);
  void Count(int c, double n) {
    if (!into_data_path_) return;
    CategoryCount[c] += float(n);
    TotalCount += float(n);
  }
  std::string dir_;
  std::optional<PairAppender> targets_[kCategories + 1];
  bool into_data_path_ = false;
};

// The data directory under another spelling ("C:/...", other case, "./",
// "sub/../", a link to it) is the data directory too, so its counts follow
// the records: the same device and inode. A target without a closing "/"
// puts its files elsewhere under other names.
bool IsDataPath(const std::string& dir) {
  if (dir == DataPath) return true;
  const std::string p = ResolvePath(dir);
  return !p.empty() && p.back() == '/' && SameDirectory(p, DataPath);
}

PairAppender& ImportTargets::OpenImportTarget(int c) {
  if (!targets_[c]) {
    targets_[c].emplace(dir_, c);
    into_data_path_ = IsDataPath(dir_);
  }
  return *targets_[c];
}

void ImportTargets::AppendRecord(int c, const RecordText& rec) {
  PairAppender& target = OpenImportTarget(c);
  try {
    target.Append(rec);
  } catch (const RunError&) {
    Count(c, -double(target.Lost()));
    throw;
  }
  Count(c, 1);
}

void ImportTargets::FinishTarget(int c) {
  if (!targets_[c]) return;
  try {
    targets_[c]->Finish();
  } catch (const RunError&) {
    Count(c, -double(targets_[c]->Lost()));
    targets_[c].reset();
    throw;
  }
  targets_[c].reset();
}

void Closing(double imported, bool ascii_run) {
  MessageBox(200, 242, T(u8"      Datenimport beendet"), "         " + NumText(imported),
             T(u8"      Datensätze importiert."));
  DisableAreas(24, ascii_run ? 25 : 50);
  KitMouseHide();
  RestoreBackground();
}

void FormatError(double record) {
  MessageBox(200, 242, T(u8"Datenformatfehler !"), "im " + NumText(record) + ". Datensatz",
             T(u8"Datenimport fortführen..."));
}

// Returns false when the dialog goes on (source not found).
bool AsciiRun(ImportState& s) {
  const std::string path = s.source_dir + s.source_file;
  if (KitDosCheck(2, path) != 0) {
    Text(145, kStatusX, 4, ShownPath(s.source_file) + T(u8" nicht gefunden"));
    return false;
  }
  Text(145, kStatusX, 1, ShownPath(s.source_file) + T(u8" ...OK"));
  s.records_read = 0;
  s.records_imported = 0;
  Text(115, 410, 0, T(u8"Lfd.Nr."));
  KitDefineArea(400, 125, 470, 140, 1, kCancel);
  KitDrawButton(13, kFont, kSize, NumText(s.records_read));
  Text(145, 410, 0, T(u8"für"));
  KitDefineArea(400, 155, 580, 170, 1, kOk);
  Text(155, kStatusX, 0, T(u8" ...lese Daten und ordne zu"));
  {
    FileLines lines(path);
    PlainTextRecords records(lines);
    ImportTargets targets(s.target_path);
    RecordText rec;
    int shown = 0;  // the category area 24 shows; drawing it again changes no pixel
    while (!records.AtEnd()) {
      s.records_read += 1;
      KitSelectArea(kCancel);
      KitDrawButton(13, kFont, kSize, NumText(s.records_read));
      int c = records.ReadCategory();
      bool valid = c != 0;
      if (valid) {
        if (c != shown) {
          KitSelectArea(kOk);
          KitDrawButton(13, kFont, kSize, TitleTable[c]);
          shown = c;
        }
        valid = records.ReadBody(rec);
      }
      if (!valid) {
        FormatError(s.records_read);
        records.SkipToEndMark();
        continue;
      }
      targets.AppendRecord(c, rec);
      s.records_imported += 1;
    }
    targets.Finish();
  }
  Closing(s.records_imported, true);
  return true;
}

CategoryPair OpenSourceFiles(const std::string& dir, int c) { return CategoryPair(dir, c, true); }

// Returns false when the dialog goes on (no category pair in the source).
bool OwnFormatRun(ImportState& s) {
  bool found[kCategories + 1] = {};
  int found_count = 0;
  int y = 145;
  for (int c = 1; c <= kCategories; ++c, y += 9) {
    bool keywords = KitDosCheck(2, KeywordFileName(s.source_dir, c)) == 0;
    bool texts = KitDosCheck(2, TextFileName(s.source_dir, c)) == 0;
    Text(y, kStatusX, 1, T(u8"Datensatz ") + TitleTable[c]);
    found[c] = keywords && texts;
    if (found[c]) {
      ++found_count;
      Text(y, 330, 0, T(u8" ...OK"));
    } else {
      Text(y, 330, 4, T(u8" nicht gefunden"));
    }
  }
  if (found_count == 0) {
    KitFillBox(65, 125, 585, 240, 7);
    y = 145;
    for (const char8_t* line : kNoData) {
      Text(y, kStatusX, 4, T(line));
      y += 10;
    }
    return false;
  }
  ActivityCode = 6;
  Text(135, 380, 1, T(u8" ...Lese Daten:"));
  double total = 0;
  {
    ImportTargets targets(s.target_path);
    RecordText rec;
    y = 145;
    for (int c = 1; c <= kCategories; ++c, y += 9) {
      if (!found[c]) continue;
      CategoryPair source = OpenSourceFiles(s.source_dir, c);
      // Fixed before copying: a source that is the target does not grow under us.
      const long count = std::lround(source.KeywordCount());
      long n = 0;
      {
        PairReader reader(source, count);
        for (; n < count; ++n) {
          reader.Read(n + 1, rec);
          targets.AppendRecord(c, rec);
        }
      }
      source.Close();
      Text(y, 380, 1, NumText(double(n)) + "x..OK");
      total += double(n);
    }
    targets.Finish();
  }
  Closing(total, false);
  return true;
}

// Area 24. Returns true when the dialog has closed.
bool StartImport(ImportState& s) {
  FlashButton(kOk, T(u8"OK"));
  DisableAreas(14, 25);
  const bool ascii = IoFormat == 1;
  AskForPath(ascii ? 1 : 5,
             T(ascii ? u8"Kompletter Pfad incl. Dateiname" : u8"Kompletter Pfad ohne Dateiname"));
  EnableAreas(14, 25);
  if (ChosenPath.empty()) {
    Closing(0, false);
    return true;
  }
  // Paths keep their case: the Linux file system tells names apart by it.
  s.source_dir = ChosenPath;
  s.source_file.clear();
  if (ascii) {
    FilePath source = SplitFilePath(ChosenPath);
    s.source_dir = source.dir;
    s.source_file = source.name;
  }
  ShowValue(kSourceStrip, ShownPath(s.source_dir + s.source_file));
  if (ascii && s.source_file.empty()) {
    MessageBox(200, 100, T(u8"    Für den ASCII-Import"), T(u8"     ist ein  Dateiname "),
               T(u8"   zwingend Erforderlich !"));
    return false;
  }
  KitMouseHide();
  KitFillBox(65, 135, 585, 264, 7);
  Text(135, kStatusX, 0, T(u8"Überprüfe Datenträger auf Inhalt"));
  return ascii ? AsciiRun(s) : OwnFormatRun(s);
}

}  // namespace

void ImportRecords() {
  ImportState s;
  IoFormat = 2;
  s.format_text = T(u8"MERVIK-Format");
  ActivityCode = 6;
  s.target_path = DataPath;
  KitMouseHide();
  DrawDialog(s);
  for (;;) {
    KitMouseShow();
    int area = -1;
    if (KitMouseStatus(1) != 0) {
      area = KitMouseArea();
    } else {
      std::string key = KitInkey();
      if (key == "\r")
        area = kOk;
      else if (key == "Z" || key == "z")
        area = kTarget;
      else if (key == "I" || key == "i")
        area = kFormat;
      else if (key == "\x1b")
        area = kCancel;
    }
    switch (area) {
      case kTarget:
        ChooseTarget(s);
        break;
      case kFormat:
        ChooseFormat(s);
        break;
      case kCancel:
        FlashButton(kCancel, T(u8"Abbruch"));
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
