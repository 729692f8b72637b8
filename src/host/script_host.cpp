/*
 * Drives the program from a text script instead of a window. The constructor parses the whole
 * script into Steps, and the program's own waits then play them: Idle runs commands up to and
 * including the next input step, then returns so that the program can act on it. A snapshot
 * written after a key is therefore taken at the program's next wait, not when the key is queued.
 * Time is a millisecond counter that moves only in Idle, PollWait and Pause, so clicks and waits
 * don't depend on the real clock. When the steps are used up, Idle throws ScriptEnd.
 */
#include "host/script_host.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "art/png_write.h"
#include "base/run_error.h"
#include "host/keyboard.h"
#include "text/cp437.h"

namespace {

// Counted on the scripted clock, not in real time.
constexpr uint64_t kClickHoldMs = 100;
// Button polls with a held button that count as one wait for input.
constexpr int kHeldPollsPerWait = 20;

// The order matters: IsInput compares positions, so a new input step must stand at or before
// Signal and a new command after it. A command placed too early would end up in Input, whose
// default case ignores it.
enum class Op {
  Key, Move, Press, Release, Click, Wait, Paste, Copy, Close, Signal,     // input steps
  SnapScreen, SnapCells, SnapPrinter, SnapClipboard, PrinterFail, PrinterSystem, Mouse,  // commands
  Time, Clipboard,
};

bool IsInput(Op op) { return op <= Op::Signal; }

// The text of `clipboard`: \n a line feed, \r a carriage return, \t a tab,
// \\ a backslash; anything else as written.
std::string Unescape(const std::string& text) {
  // A pair is consumed as a whole, so `\\n` gives a backslash and an n, not a backslash and a line
  // feed. An unknown pair such as `\x` and a lone backslash at the end stay as they are.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char next = i + 1 < text.size() ? text[i + 1] : 0;
    const char* escaped = text[i] != '\\' ? nullptr
                          : next == 'n'    ? "\n"
                          : next == 'r'    ? "\r"
                          : next == 't'    ? "\t"
                          : next == '\\'   ? "\\"
                                           : nullptr;
    if (escaped) {
      out += escaped;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// One parsed script action; which fields count depends on `op`. `a` is the X coordinate, the
// milliseconds, the printer's error number or the mouse on/off flag, and `b` is only the Y
// coordinate. `text` also holds the clipboard contents. `button` is a bit mask, 1 for left and 2
// for right, so that Input can set and clear it in `buttons`.
struct Step {
  explicit Step(Op op, std::string text = {}, long a = 0) : op(op), text(std::move(text)), a(a) {}
  Op op;
  std::string text;  // key bytes or file name
  long a = 0, b = 0; // coordinates, milliseconds, error number, flag
  int button = 1;
  std::time_t time = 0;
};

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  // If one blank-free character exists, both searches find it, so testing `b` alone covers `e`
  // too.
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Parses the whole word as a decimal number within lo..hi, both included. The invalid_argument it
// throws gets its script line number in the constructor.
long Number(const std::string& word, long lo, long hi, const std::string& what) {
  char* end = nullptr;
  // strtol reports overflow only through errno and never clears it, so an old error would
  // otherwise reject a good number.
  errno = 0;
  long v = std::strtol(word.c_str(), &end, 10);
  // `*end` rejects trailing characters: "12x" stops at the x.
  if (word.empty() || *end || errno || v < lo || v > hi)
    throw std::invalid_argument(what + " must be a number from " + std::to_string(lo) + " to " +
                                std::to_string(hi) + ", not \"" + word + "\"");
  return v;
}

// Reads the optional button word at index `at`, which must be the last word; without it the left
// button is meant.
int Button(const std::vector<std::string>& w, size_t at) {
  if (w.size() <= at) return 1;
  if (w.size() > at + 1) throw std::invalid_argument("too many words");
  if (w[at] == "left") return 1;
  if (w[at] == "right") return 2;
  throw std::invalid_argument("button must be left or right, not \"" + w[at] + "\"");
}

// Accepts a local date and time from 1980 on. The final %c is there to catch trailing text: a
// clean line converts six fields, and one with anything but blanks after the seconds converts
// seven and is refused.
std::time_t ParseTime(const std::string& text) {
  std::tm tm{};
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d %c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &tail) != 6 ||
      tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 59 || tm.tm_year < 1980)
    throw std::invalid_argument("time must be YYYY-MM-DD HH:MM:SS");
  // struct tm counts years from 1900 and months from 0, so 2024-03-05 becomes 124, 2, 5.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A negative value lets mktime work out whether daylight saving time applies.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The text after the command word, as written (inner blanks kept).
std::string RestOfLine(const std::string& line, const std::string& command) {
  // Only one separator after the command is dropped, so `type` followed by two blanks and an a
  // types a blank and then the a.
  std::string rest = line.substr(line.find(command) + command.size());
  return rest.empty() ? rest : rest.substr(1);
}

// Appends the steps of one line, none or several. The line must hold at least one word, since w[0]
// is read unchecked; the constructor skips blank lines and # lines before it gets here.
void ParseLine(const std::string& line, std::vector<Step>& steps) {
  std::vector<std::string> w = Words(line);
  const std::string& cmd = w[0];
  // `n` counts the command word too, so need(2) means one argument.
  auto need = [&](size_t n) {
    if (w.size() != n) throw std::invalid_argument(cmd + " takes " + std::to_string(n - 1) + " argument(s)");
  };
  if (cmd == "mouse") {
    need(2);
    if (w[1] != "on" && w[1] != "off") throw std::invalid_argument("mouse on or mouse off");
    steps.emplace_back(Op::Mouse, "", w[1] == "on");
  } else if (cmd == "key") {
    if (w.size() < 2) throw std::invalid_argument("key needs at least one key name");
    for (size_t i = 1; i < w.size(); ++i) {
      // The window keeps these for the desktop; so does the script.
      switch (DesktopKeyForName(w[i])) {
        // `continue` goes on with the next key name, so a desktop key never reaches PcKeyForName;
        // only kNone falls out of the switch to become an Op::Key.
        case DesktopKey::kPaste: steps.emplace_back(Op::Paste); continue;
        case DesktopKey::kCopy: steps.emplace_back(Op::Copy); continue;
        case DesktopKey::kFullscreen: continue;
        case DesktopKey::kNone: break;
      }
      std::string pc = PcKeyForName(w[i]);
      if (pc.empty()) throw std::invalid_argument("unknown key \"" + w[i] + "\"");
      steps.emplace_back(Op::Key, pc);
    }
  } else if (cmd == "type") {
    // Each byte is a step of its own, so the program gets one typed character per wait.
    for (char c : TypedCp437(RestOfLine(line, cmd))) steps.emplace_back(Op::Key, std::string(1, c));
  } else if (cmd == "clipboard") {
    steps.emplace_back(Op::Clipboard, Unescape(RestOfLine(line, cmd)));
  } else if (cmd == "close" || cmd == "signal") {
    need(1);
    steps.emplace_back(cmd == "close" ? Op::Close : Op::Signal);
  } else if (cmd == "move" || cmd == "click") {
    // `move` takes exactly two numbers; `click` may have a button after them, and Button refuses
    // more words than that.
    if (w.size() < 3 || (cmd == "move" && w.size() != 3)) throw std::invalid_argument(cmd + " X Y");
    Step s(cmd == "move" ? Op::Move : Op::Click);
    s.a = Number(w[1], 0, kScreenWidth - 1, "X");
    s.b = Number(w[2], 0, kScreenHeight - 1, "Y");
    if (cmd == "click") s.button = Button(w, 3);
    steps.push_back(s);
  } else if (cmd == "press" || cmd == "release") {
    Step s(cmd == "press" ? Op::Press : Op::Release);
    s.button = Button(w, 1);
    steps.push_back(s);
  } else if (cmd == "wait") {
    need(2);
    // At most one day, 86400000 ms.
    steps.emplace_back(Op::Wait, "", Number(w[1], 0, 24L * 3600 * 1000, "MS"));
  } else if (cmd == "snap") {
    if (w.size() < 3) throw std::invalid_argument("snap screen|cells|printer|clipboard FILE");
    // Taken from the line rather than from `w`, so that a file name may contain blanks.
    std::string file = Trim(RestOfLine(line, w[1]));
    if (w[1] == "screen") steps.emplace_back(Op::SnapScreen, file);
    else if (w[1] == "cells") steps.emplace_back(Op::SnapCells, file);
    else if (w[1] == "printer") steps.emplace_back(Op::SnapPrinter, file);
    else if (w[1] == "clipboard") steps.emplace_back(Op::SnapClipboard, file);
    else throw std::invalid_argument("snap screen, snap cells, snap printer or snap clipboard");
  } else if (cmd == "printer") {
    if (w.size() == 2 && w[1] == "ok") steps.emplace_back(Op::PrinterFail, "", 0);
    else if (w.size() == 3 && w[1] == "fail") steps.emplace_back(Op::PrinterFail, "", Number(w[2], 1, 255, "N"));
    else if (w.size() == 2 && w[1] == "system") steps.emplace_back(Op::PrinterSystem);
    else throw std::invalid_argument("printer fail N, printer ok or printer system");
  } else if (cmd == "time") {
    Step s(Op::Time);
    s.time = ParseTime(Trim(RestOfLine(line, cmd)));
    steps.push_back(s);
  } else {
    throw std::invalid_argument("unknown command \"" + cmd + "\"");
  }
}

}  // namespace

// All state of the host: the parsed steps with the position in them, the scripted clock, and what
// the program has shown, printed and copied so far.
struct ScriptHost::Impl {
  std::string base_dir;
  std::vector<Step> steps;
  size_t next = 0;

  uint64_t clock = 0;
  // Both deadlines are compared with `clock`; one that has passed no longer holds Idle back.
  uint64_t wait_until = 0;     // a `wait` in progress
  uint64_t release_at = 0;     // a click's button release, 0: none
  int release_buttons = 0;

  bool mouse = false;
  int buttons = 0, x = 0, y = 0;
  int held_polls = 0;          // button polls since the last wait, button held
  InputQueue input;
  std::string clipboard;       // set by `clipboard` and by the program's copies
  EndRequest end = EndRequest::kNone;

  // Once `time` has run, Now() is time_base plus the scripted time passed since time_clock.
  bool time_set = false;
  std::time_t time_base = 0;
  uint64_t time_clock = 0;

  // 0 means that printing works; any other value is the error number PrintLine throws.
  int printer_fail = 0;
  std::unique_ptr<PrinterSink> system_printer;  // `printer system`: printouts go out as the window's do
  bool in_job = false;
  // These grow over the whole run and are not cleared between jobs.
  std::vector<std::string> printed, titles;
  int jobs = 0;
  int beeps = 0;
  bool pointer = false;

  // Has its full size from the start, so a snapshot before the first Present gets a picture of
  // index 0 and Present can copy without resizing.
  std::vector<uint8_t> screen = std::vector<uint8_t>(size_t(kScreenWidth) * kScreenHeight, 0);
  Rgb palette[16] = {};

  // Points at the host's own member, so a reader set after construction is still found when `snap
  // cells` runs.
  std::function<std::string()>* cells_text = nullptr;

  // Relative names are taken from base_dir; absolute ones, and all names when base_dir is empty,
  // stay unchanged.
  std::string PathOf(const std::string& file) const {
    if (file.empty() || file[0] == '/' || base_dir.empty()) return file;
    return base_dir.back() == '/' ? base_dir + file : base_dir + "/" + file;
  }

  void WriteText(const std::string& file, const std::string& bytes) const {
    std::ofstream out(PathOf(file), std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings a write error to light while it can still be thrown; the stream's
    // destructor would drop it.
    if (!out.flush()) throw std::runtime_error("cannot write snapshot " + PathOf(file));
  }

  // Lets go of the clicked button once its time has come. Every method that moves the clock calls
  // this afterwards, or a click would stay held. Only the bits in release_buttons are cleared, so
  // another button held by `press` stays down.
  void CheckRelease() {
    if (release_at && clock >= release_at) {
      buttons &= ~release_buttons;
      release_at = 0;
    }
  }

  void Command(const Step& s) {
    switch (s.op) {
      case Op::Mouse: mouse = s.a != 0; break;
      case Op::Time:
        time_set = true;
        // The pair ties the given time to the present clock value, so the date runs on from here.
        time_base = s.time;
        time_clock = clock;
        break;
      case Op::PrinterFail: printer_fail = int(s.a); break;
      case Op::PrinterSystem:
        // A repeated `printer system` keeps the existing sink, and with it the lines of a printout
        // not yet ended.
        if (!system_printer) system_printer = std::make_unique<PrinterSink>();
        break;
      case Op::SnapScreen: WritePng(PathOf(s.text), screen.data(), kScreenWidth, kScreenHeight, palette); break;
      case Op::SnapCells:
        if (!cells_text || !*cells_text) throw std::runtime_error("snap cells: no cell reader set");
        WriteText(s.text, (*cells_text)());
        break;
      case Op::Clipboard: clipboard = s.text; break;
      case Op::SnapClipboard: WriteText(s.text, clipboard); break;
      case Op::SnapPrinter: {
        std::string all;
        // Holds every line printed since the start, not just the last job.
        for (const std::string& line : printed) all += line + "\r\n";
        WriteText(s.text, all);
        break;
      }
      default: break;
    }
  }

  void Input(const Step& s) {
    switch (s.op) {
      case Op::Key: input.PushKey(s.text); break;
      case Op::Paste: input.PushRequest({DesktopRequest::kPaste, clipboard}); break;
      case Op::Copy: input.PushRequest({DesktopRequest::kCopy, {}}); break;
      case Op::Close:
        // A signal outranks a close request that the program has not taken yet, in whichever order
        // the two come.
        if (end != EndRequest::kSignal) end = EndRequest::kClose;
        break;
      case Op::Signal: end = EndRequest::kSignal; break;
      case Op::Move: x = int(s.a), y = int(s.b); break;
      case Op::Press: buttons |= s.button; break;
      case Op::Release: buttons &= ~s.button; break;
      case Op::Click:
        x = int(s.a), y = int(s.b);
        buttons |= s.button;
        release_buttons = s.button;
        // Input returns with the button down. A click fed at clock 1 is released at 101, by
        // whichever call first brings the clock there.
        release_at = clock + kClickHoldMs;
        break;
      case Op::Wait: wait_until = clock + uint64_t(s.a); break;
      default: break;
    }
  }

  // The program waits for input: let time pass, or feed the next step.
  void Idle(int max_ms) {
    // Even a call with max_ms 0 moves time on, so a loop of such calls cannot stand still.
    clock += 1;
    held_polls = 0;
    CheckRelease();
    // A held click or a wait lets time pass as the real window would.
    uint64_t until = std::max(release_at, wait_until);
    if (until > clock) {
      // Never jumps past the deadline: with until 101 and clock 2, Idle(50) stops at 52, and the
      // next call goes to 53 and then to 101. No step is fed until both the click and the wait are
      // over.
      clock = std::min(until, clock + uint64_t(std::max(max_ms, 1)));
      CheckRelease();
      return;
    }
    while (next < steps.size()) {
      // `next` moves on before the step runs, so a step that throws is not run again.
      const Step& s = steps[next++];
      if (IsInput(s.op)) {
        Input(s);
        return;
      }
      // Commands take no scripted time and don't end the loop; the program sees nothing until an
      // input step follows.
      Command(s);
    }
    // Reached also when only commands were left: they have run by now, so closing snapshots are
    // written before the run ends.
    throw ScriptEnd();
  }
};

ScriptHost::ScriptHost(const std::string& script, const std::string& base_dir) : impl_(new Impl) {
  impl_->base_dir = base_dir;
  // Stores an address only; nothing is called until a `snap cells` step runs.
  impl_->cells_text = &cells_text;
  std::istringstream in(script);
  int number = 0;
  try {
    for (std::string line; std::getline(in, line);) {
      ++number;
      // Scripts with CR LF line ends work too; the CR would otherwise become part of a typed text
      // or file name.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Leading blanks go; trailing ones may belong to a `type` text.
      size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] == '#') continue;
      ParseLine(line.substr(start), impl_->steps);
    }
  } catch (const std::invalid_argument& e) {
    // The destructor does not run for an object whose constructor throws, so impl_ has to be freed
    // here.
    delete impl_;
    throw std::runtime_error("script line " + std::to_string(number) + ": " + e.what());
  } catch (...) {
    delete impl_;
    throw;
  }
  // Settings before the first step hold from the program's start (it asks
  // for the mouse and the date before it first waits).
  auto& steps = impl_->steps;
  // Stops at the first other step, even a `clipboard` or `snap`; settings after it wait for Idle.
  while (impl_->next < steps.size() &&
         (steps[impl_->next].op == Op::Mouse || steps[impl_->next].op == Op::Time ||
          steps[impl_->next].op == Op::PrinterFail || steps[impl_->next].op == Op::PrinterSystem))
    impl_->Command(steps[impl_->next++]);
}

ScriptHost::~ScriptHost() { delete impl_; }

const std::vector<std::string>& ScriptHost::Printed() const { return impl_->printed; }
int ScriptHost::PrintJobs() const { return impl_->jobs; }
const std::vector<std::string>& ScriptHost::PrintTitles() const { return impl_->titles; }
const std::vector<uint8_t>& ScriptHost::LastScreen() const { return impl_->screen; }
const Rgb* ScriptHost::LastPalette() const { return impl_->palette; }
int ScriptHost::Beeps() const { return impl_->beeps; }
bool ScriptHost::PointerVisible() const { return impl_->pointer; }

bool ScriptHost::HasMouse() { return impl_->mouse; }

// Copies the picture and its 16 colours, so that a later snapshot does not depend on the caller's
// buffers. `pixels` must hold kScreenWidth * kScreenHeight bytes.
void ScriptHost::Present(const uint8_t* pixels, const Rgb* palette) {
  std::copy(pixels, pixels + impl_->screen.size(), impl_->screen.begin());
  std::copy(palette, palette + 16, impl_->palette);
}

void ScriptHost::Pump() { impl_->CheckRelease(); }

bool ScriptHost::NextKey(std::string& key) { return impl_->input.NextKey(key); }
bool ScriptHost::NextRequest(DesktopRequest& r) { return impl_->input.NextRequest(r); }

EndRequest ScriptHost::TakeEndRequest() {
  // Reading clears the request, so each one is reported once.
  return std::exchange(impl_->end, EndRequest::kNone);
}

void ScriptHost::SetClipboard(const std::string& utf8) { impl_->clipboard = utf8; }
const std::string& ScriptHost::Clipboard() const { return impl_->clipboard; }

int ScriptHost::MouseButtons() {
  impl_->CheckRelease();
  return impl_->buttons;
}

// Counts only for a button held by `press`, as a click has its release_at and ends by the clock
// alone. The 20th such poll since the last wait calls Idle, which resets the count and may feed a
// step or throw ScriptEnd.
void ScriptHost::PollWait() {
  // Each poll takes a little time, so a loop that waits for a release ends.
  Impl& h = *impl_;
  h.clock += 1;
  h.CheckRelease();
  // While a pressed button is held the program polls only the mouse: that
  // is its waiting too, so the script goes on (a move, a wait, the release).
  if (h.buttons && !h.release_at && ++h.held_polls >= kHeldPollsPerWait) h.Idle(kHeldPollsPerWait);
}

int ScriptHost::MouseX() { return impl_->x; }
int ScriptHost::MouseY() { return impl_->y; }
void ScriptHost::SetPointerVisible(bool visible) { impl_->pointer = visible; }
void ScriptHost::Idle(int max_ms) { impl_->Idle(max_ms); }

// Passes time without feeding a step, so it can end a click or use up a `wait` but never brings
// new input. A negative pause counts as 0.
void ScriptHost::Pause(int ms) {
  impl_->clock += uint64_t(std::max(ms, 0));
  impl_->CheckRelease();
}

uint64_t ScriptHost::Millis() { return impl_->clock; }

std::time_t ScriptHost::Now() {
  if (!impl_->time_set) return std::time(nullptr);
  // Whole seconds only: with `time` run at clock 500, clock 3400 gives time_base + 2.
  return impl_->time_base + std::time_t((impl_->clock - impl_->time_clock) / 1000);
}

void ScriptHost::Beep() { ++impl_->beeps; }

void ScriptHost::PrintLine(const std::string& line) {
  // Thrown before anything is recorded, so a failed line appears neither in `printed` nor in a
  // job.
  if (impl_->printer_fail) throw RunError(impl_->printer_fail, "scripted printer failure");
  if (impl_->system_printer) impl_->system_printer->Line(line);
  impl_->printed.push_back(line);
  impl_->in_job = true;
}

void ScriptHost::PrintEnd(const PrintJobEnd& end) {
  // An end without a printed line before it is no job: it adds no count and no title.
  if (!impl_->in_job) return;
  impl_->in_job = false;
  ++impl_->jobs;
  impl_->titles.push_back(end.title);
  // Comes last because it may throw when the spooler fails; the job is already counted and closed
  // by then.
  if (impl_->system_printer) impl_->system_printer->End(end);
}
