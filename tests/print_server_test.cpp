// Printing through a real print server: the suite starts its own cupsd
// (configuration, socket, spool and logs in a temporary folder; CUPS_SERVER
// names its socket) with a PDF queue and a queue that rejects jobs, prints
// a record and an editor page through the program's spooler path, and
// looks at the jobs the server kept. A stand-in server that accepts and
// never answers checks the bounded handoff.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/run_error.h"
#include "harness.h"
#include "host/host.h"
#include "mounts.h"
#include "records.h"
#include "run_tool.h"
#include "text/cp437.h"

namespace {

namespace fs = std::filesystem;

// Prints through real CUPS tools and judges the result by the files the server leaves in its
// spool. PrintServer writes a private configuration, forks cupsd and points CUPS_SERVER at its
// socket, so lp, lpadmin and the program under test all reach that server. A test checks Ok()
// first, adds a queue, runs the program with a key script, then reads attributes and documents
// back through Jobs(). SilentServer replaces cupsd where the client's waiting is what is tested.
// The environment settings are process-wide and last as long as the objects that hold them.
const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kPdfDriver = "/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd";

// Reads n bytes from position at, highest first: 01 02 gives 258. The caller must have checked
// that they exist, and n may be at most 4. The cast keeps bytes from 0x80 up from being
// sign-extended.
uint32_t BigEndian(const std::string& b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
  return v;
}

// The attributes of a job's control file (an IPP message): name -> first
// value, integers as decimal text.
std::map<std::string, std::string> JobAttributes(const std::string& ipp) {
  std::map<std::string, std::string> attributes;
  // Starts behind the fixed IPP header: two bytes of version, two of operation or status, four of
  // request id.
  for (size_t i = 8; i < ipp.size();) {
    const auto tag = static_cast<unsigned char>(ipp[i++]);
    if (tag == 0x03) break;  // end of the attributes
    // Group tags stand alone, with no name or value after them.
    if (tag < 0x10) continue;  // the start of a group
    // A message cut short ends the parse with what was read so far. The same check before the
    // value length keeps i within the string, where substr may still shorten the last piece but
    // does not throw.
    if (i + 2 > ipp.size()) break;
    const size_t name_length = BigEndian(ipp, i, 2);
    i += 2;
    const std::string name = ipp.substr(i, name_length);
    i += name_length;
    if (i + 2 > ipp.size()) break;
    const size_t value_length = BigEndian(ipp, i, 2);
    i += 2;
    std::string value = ipp.substr(i, value_length);
    i += value_length;
    // 0x21 is the IPP integer tag, so the bytes 00 00 00 0C become "12". Other types keep their
    // raw bytes.
    if (tag == 0x21 && value.size() == 4) value = std::to_string(BigEndian(value, 0, 4));
    // An empty name marks a further value of the attribute before it. emplace does not overwrite,
    // so the first value stays.
    if (!name.empty()) attributes.emplace(name, value);
  }
  return attributes;
}

// One job as read back from the spool: the control file parsed, the document as it was sent.
struct Job {
  std::map<std::string, std::string> attributes;
  std::string document;  // the bytes lp sent
};

// A cupsd of the test's own: stopped and removed when it goes.
class PrintServer {
 public:
  // Does not throw when the server cannot be had: running_ stays false and why_ says why, so a
  // test can skip itself.
  PrintServer() {
    // Being readable is enough, because the last entry is a driver description and not a program.
    for (const char* tool : {kCupsd, "/usr/bin/lp", "/usr/sbin/lpadmin", "/usr/sbin/cupsreject", kPdfDriver})
      if (access(tool, X_OK) != 0 && access(tool, R_OK) != 0) {
        why_ = std::string(tool) + " is missing (scripts/deps.sh installs cups, cups-client and "
                                   "printer-driver-cups-pdf)";
        return;
      }
    root_ = dir_.path;
    chmod(root_.c_str(), 0755);  // the server's filters run as another user
    for (const char* sub : {"conf", "spool", "spool/tmp", "cache", "state", "log"})
      fs::create_directories(root_ + sub);
    socket_ = root_ + "cups.sock";
    const std::string logs = "ErrorLog " + root_ + "log/error_log\nAccessLog " + root_ +
                             "log/access_log\nPageLog " + root_ + "log/page_log\n";
    // PreserveJobFiles keeps each document after it is printed; without it Jobs() would find none
    // to read. DirtyCleanInterval 0 has job changes written to disk without the usual delay.
    WriteBytes(root_ + "conf/cupsd.conf",
               "Listen " + socket_ + "\nLogLevel warn\n" + logs +
                   "PreserveJobFiles Yes\nPreserveJobHistory Yes\nDirtyCleanInterval 0\nBrowsing No\nWebInterface No\n"
                   "DefaultAuthType None\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                   "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
    // Moves the spool, cache, state and log folders under root_, so the system's own print service
    // is left alone.
    WriteBytes(root_ + "conf/cups-files.conf", "ServerRoot " + root_ + "conf\nRequestRoot " + root_ +
                                                   "spool\nTempDir " + root_ + "spool/tmp\nCacheDir " +
                                                   root_ + "cache\nStateDir " + root_ + "state\n" + logs);
    // Empties the stdio buffers first, so the child does not start with a copy of pending output.
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      // With -f cupsd stays in the foreground, so pid_ remains the server's own process for kill
      // and waitpid.
      execl(kCupsd, kCupsd, "-f", "-c", (root_ + "conf/cupsd.conf").c_str(), "-s",
            (root_ + "conf/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      // Reached only if execl failed. _exit leaves without running the test program's exit
      // handlers in the child.
      _exit(127);
    }
    // Set before the first lpstat, which would otherwise ask the system's server.
    env_ = std::make_unique<ScopedEnv>("CUPS_SERVER", socket_);
    // Wait until the scheduler answers (or has ended).
    for (int i = 0; i < 400; ++i) {
      std::string out;
      // The text is checked as well as the exit status; "is not running" does not contain "is
      // running".
      if (RunTool({"lpstat", "-r"}, &out) == 0 && out.find("is running") != std::string::npos) {
        running_ = true;
        break;
      }
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        // The child has been reaped, so its number may be given to another process; 0 keeps the
        // destructor from signalling it.
        pid_ = 0;
        break;
      }
      usleep(25000);
    }
    if (!running_) why_ = "cupsd did not start: " + ReadBytes(root_ + "log/error_log");
  }
  ~PrintServer() {
    // Also leaves out -1 from a failed fork, for which kill would signal every process it may
    // reach.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Waits for the end, so the server no longer writes to the folder when the members are
      // destroyed.
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Ok() const { return running_; }
  const std::string& Why() const { return why_; }
  const std::string& Root() const { return root_; }

  // A queue on the PDF printer; `accepting` false: it rejects every job.
  bool AddQueue(const std::string& name, bool accepting) {
    std::string out;
    if (RunTool({"lpadmin", "-p", name, "-E", "-v", "cups-pdf:/", "-P", kPdfDriver}, &out) != 0) {
      ADD_FAILURE() << out;
      return false;
    }
    // lpadmin -E makes the queue accept jobs, so a rejecting one is switched over afterwards.
    return accepting || RunTool({"cupsreject", name}) == 0;
  }

  // The jobs the server kept, in order, once `count` of them are on disk
  // (the server writes a job's attributes a moment after taking it).
  std::vector<Job> Jobs(size_t count = 0) const {
    std::vector<Job> jobs;
    std::vector<std::string> names;
    // Gives up after about 10 s and returns what is there, so the caller has to check the size.
    // With count 0 the first look is enough.
    for (int wait = 0; wait < 400; ++wait) {
      names.clear();
      for (const auto& e : fs::directory_iterator(root_ + "spool"))
        if (e.path().filename().string()[0] == 'c') names.push_back(e.path().filename().string());
      if (names.size() >= count) break;
      usleep(25000);
    }
    // A directory is listed in no fixed order; the job numbers are padded with zeros, so sorting
    // by name gives job order.
    std::sort(names.begin(), names.end());
    for (const std::string& c : names) {
      Job job;
      job.attributes = JobAttributes(ReadBytes(root_ + "spool/" + c));
      // Control file c00001 belongs to document d00001-001, the job's first document.
      job.document = ReadBytes(root_ + "spool/d" + c.substr(1) + "-001");
      jobs.push_back(job);
    }
    return jobs;
  }

 private:
  // Declared first and so destroyed last, after env_ and the strings made from its path.
  TempDir dir_;
  std::string root_, socket_, why_;
  pid_t pid_ = 0;
  bool running_ = false;
  std::unique_ptr<ScopedEnv> env_;
};

// UTF-8 lines of a job: none longer than 78 characters, none with a
// trailing blank.
void ExpectPrintableRows(const std::string& document) {
  ASSERT_FALSE(document.empty());
  size_t start = 0;
  int row = 0;
  while (start < document.size()) {
    size_t end = document.find('\n', start);
    if (end == std::string::npos) end = document.size();
    const std::string line = document.substr(start, end - start);
    ++row;
    // A character that the code page lacks, or broken UTF-8, would not survive the way there and
    // back.
    EXPECT_EQ(Cp437ToUtf8(Utf8ToCp437(line)), line) << "row " << row << " is not UTF-8 of the code page";
    // Measured in the code page, where a character is one byte; in UTF-8 an umlaut would count
    // twice.
    EXPECT_LE(Utf8ToCp437(line).size(), 78u) << "row " << row;
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "row " << row << ": [" << line << "]";
    // Steps over the line feed. A last line without one puts start beyond the end, which also
    // stops the loop.
    start = end + 1;
  }
}

class PrintServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // The first text line is 35 characters and 43 dots, exactly the 78 a printed row may hold.
    WriteTestCategory(data.path, 3,
                      {{"Käsekuchen für Gäste",
                        {{1, "Zutaten: Quark, Öl, Zucker und Eier" + std::string(43, '.')}, {2, "Boden: Mürbeteig"}},
                        ' '}});
  }
  TempDir data, state;
  // Has to be declared after state, whose path it uses; the program's log is then read from that
  // folder.
  ScopedEnv log_home{"XDG_STATE_HOME", state.path};
  ScopedEnv no_file{"MERVIK_PRINTER", nullptr};
};

TEST_F(PrintServerTest, ARecordAndAnEditorPageBecomeTitledJobsThatFitTheirRows) {
  PrintServer server;
  if (!server.Ok()) GTEST_SKIP() << server.Why();
  ASSERT_TRUE(server.AddQueue("pdf", true));
  // Makes pdf the default destination, since the scripts below name no queue.
  ASSERT_EQ(RunTool({"lpadmin", "-d", "pdf"}), 0);

  RunMervik(data.path, "printer system\nkey 3\nkey Right\nkey B\n");
  RunMervik(data.path, "key Enter\nprinter system\nkey n\ntype Essig\nkey Tab\ntype Kalk lösen\nkey F9 F9 F10\n",
            true);
  EXPECT_EQ(ReadBytes(state.path + "mervik/mervik.log"), "") << "a printout failed";
  // Waits until both control files exist; the program may have ended before the server wrote them.
  const std::vector<Job> jobs = server.Jobs(2);
  std::string titles;
  for (const Job& j : jobs) titles += "[" + (j.attributes.count("job-name") ? j.attributes.at("job-name") : "") + "] ";
  // Must stop the test here, because the loop below uses the job number as an index into want.
  ASSERT_EQ(jobs.size(), 2u) << "the jobs the server took: " << titles;
  const struct {
    const char* title;
    const char* holds;
    size_t rows;
  } want[] = {{"Haushalt 1 Käsekuchen für Gäste", "Stichwort   : Käsekuchen für Gäste", 28},
              {"Neue Daten Blatt", "Kalk lösen", 21}};
  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(want[i].title);
    const auto& a = jobs[i].attributes;
    // at() throws for a missing attribute, so a missing one is turned into an empty string and
    // shows up as a plain mismatch.
    EXPECT_EQ(a.count("job-name") ? a.at("job-name") : "", want[i].title);
    EXPECT_EQ(a.count("cpi") ? a.at("cpi") : "", "12");
    EXPECT_EQ(a.count("lpi") ? a.at("lpi") : "", "7");
    EXPECT_NE(jobs[i].document.find(want[i].holds), std::string::npos) << jobs[i].document;
    // Counts line feeds, so a row that was wrapped or dropped changes the number.
    EXPECT_EQ(size_t(std::count(jobs[i].document.begin(), jobs[i].document.end(), '\n')), want[i].rows);
    ExpectPrintableRows(jobs[i].document);
  }
  // The full line keeps its 78 characters.
  EXPECT_NE(jobs[0].document.find("Zutaten: Quark, Öl, Zucker und Eier" + std::string(43, '.') + "\n"),
            std::string::npos);
}

TEST_F(PrintServerTest, ARejectingQueueIsError27WithTheServersReasonInTheLog) {
  PrintServer server;
  if (!server.Ok()) GTEST_SKIP() << server.Why();
  ASSERT_TRUE(server.AddQueue("zu", false));
  // LPDEST names the destination lp uses when it is given none, which sends the job to the
  // rejecting queue.
  ScopedEnv queue("LPDEST", "zu");
  RunMervik(data.path, "printer system\nkey 3\nkey Right\nkey B\n");
  // The box showed error 27; the log has the server's own words.
  const std::string log = ReadBytes(state.path + "mervik/mervik.log");
  EXPECT_NE(log.find("error 27 shown: lp failed: lp: Destination \"zu\" is not accepting jobs."), std::string::npos)
      << log;
  // A refused job must leave no control file in the spool. No count is given, so this does not
  // wait for one.
  EXPECT_TRUE(server.Jobs().empty());
}

// A server that takes the connection and never says a word.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; addr was zeroed, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // The chain stops at the first call that fails, and the thread starts only on a listening
    // socket.
    ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 8) == 0;
    if (ok_)
      thread_ = std::thread([this] {
        while (!stop_) {
          pollfd p{fd_, POLLIN, 0};
          // Wakes after 20 ms even without a client, so that stop_ is noticed soon.
          if (poll(&p, 1, 20) > 0) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // The connection is kept open. Closing it would tell the client that the server has
            // gone, and it would stop waiting.
            if (c >= 0) held_.push_back(c);
          }
        }
      });
  }
  ~SilentServer() {
    stop_ = true;
    // Joined before anything is closed, because the thread still polls fd_ and adds to held_ until
    // it ends.
    if (thread_.joinable()) thread_.join();
    for (int c : held_) close(c);
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return ok_; }
  bool Connected() const { return !held_.empty(); }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

TEST(PrintServerSilent, AServerThatNeverAnswersEndsAsError27AndTheWindowIsServedMeanwhile) {
  if (access("/usr/bin/lp", X_OK) != 0) GTEST_SKIP() << "lp is missing (scripts/deps.sh installs cups-client)";
  TempDir dir;
  SilentServer server(dir.path + "silent.sock");
  ASSERT_TRUE(server.Ok());
  ScopedEnv cups("CUPS_SERVER", dir.path + "silent.sock");
  ScopedEnv no_file("MERVIK_PRINTER", nullptr);
  PrinterSink sink(1500);
  sink.Line("Seite");
  int served = 0;
  try {
    // End blocks while it waits for lp; the callback passed with the title is what has to go on
    // running in that time.
    sink.End({"Haushalt 1 Test", [&] { ++served; }});
    // Reached only if End returns instead of throwing.
    ADD_FAILURE() << "the job was taken by a server that never answers";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number, 27);
    EXPECT_NE(e.detail.find("took no job within 1 s"), std::string::npos) << e.detail;
  }
  // At least six calls, so the callback ran repeatedly during the wait and not just once at its
  // start or end.
  EXPECT_GT(served, 5);
  // Shows that the client did reach this socket, so the error came from the silence and not from a
  // failed connection.
  EXPECT_TRUE(server.Connected());
}

}  // namespace
