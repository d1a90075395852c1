// The start's clean-up of the temporaries the program left outside its folder: only a noted
// copy's own temporaries of its own files in the folders it wrote, each folder read once.
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/TemporaryPlaces.h"
#include "core/TraceLog.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/support/TempDir.h"

namespace {

// The id of a process that has ended.
long EndedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Counts the reads of one file, as the system tells them: each time it is closed after an
// open that did not write to it (reads only; a replacement written beside it and renamed over
// it is not one).
class FileReads {
 public:
  explicit FileReads(const std::filesystem::path& file)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), name_(file.filename().string()) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(::inotify_add_watch(fd_, file.parent_path().c_str(), IN_CLOSE_NOWRITE), 0);
  }
  ~FileReads() { ::close(fd_); }
  FileReads(const FileReads&) = delete;
  FileReads& operator=(const FileReads&) = delete;

  // The reads since the last call (the events are queued when the file is closed).
  int Take() {
    int reads = 0;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return reads;
      for (ssize_t at = 0; at < n;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        if (event.len > 0 && name_ == name) ++reads;
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
  }

 private:
  int fd_;
  std::string name_;
};

class TemporaryPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TRELVIX_REGISTRY_FILE", (dir_ / "registry.ini").c_str(), 1);
    oldKey_ = plat::GetRegistryKey();
    plat::SetRegistryKey("Temporaries test");
    copy_ = dir_ / "copy/";
    std::filesystem::create_directories(copy_ + "BMP/LOGIN");
  }
  void TearDown() override {
    plat::SetRegistryKey(oldKey_);
    ::unsetenv("TRELVIX_REGISTRY_FILE");
  }
  // Each file holds its own name, nobody wrote it for longer than plat::kStaleTemporaryAge.
  static void Put(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      TempDir::Write(file, "bytes of " + file);
      TempDir::Age(file, kOld);
    }
  }
  static void ExpectWhole(const std::vector<std::string>& files) {
    for (const std::string& file : files) EXPECT_EQ(TempDir::Read(file), "bytes of " + file);
  }
  // The start's clean-up; the folders it read, in order.
  std::size_t Start(std::vector<std::string>* read = nullptr) {
    reads_.clear();
    const std::size_t removed = RemoveStaleTemporariesOfNotedPlaces(
        [this](const std::string& folder, std::vector<std::string>& names) {
          reads_.push_back(folder);
          return plat::ReadFolderNames(folder, names);
        });
    if (read) *read = reads_;
    return removed;
  }

  static constexpr int kOld = static_cast<int>(plat::kStaleTemporaryAge.count()) + 60;
  TempDir dir_{"temporaries"};
  std::string copy_;
  std::string oldKey_;
  std::vector<std::string> reads_;
  const std::vector<std::string> list_ = {"trelvix", "CtrlFile.ini", "Setting.ini", "BMP/a.bmp",
                                          "BMP/LOGIN/Go.bmp"};
};

// A copy cut short (its process gone): its temporaries of its listed files go, in the folders
// it wrote them to. The operator's files shaped like temporaries stay byte for byte, however
// many, and each folder of the copy is read once.
TEST_F(TemporaryPlacesTest, AnInterruptedCopyLosesOnlyItsOwnTemporariesEachFolderReadOnce) {
  const std::string ended = std::to_string(EndedProcessId());
  const std::string other = std::to_string(EndedProcessId());
  NoteProgramCopy(copy_, list_, std::stol(ended));
  const std::vector<std::string> gone = {copy_ + "trelvix.tmp-" + ended + "-Xy12Zw",
                                         copy_ + "Setting.ini.tmp-" + ended + "-abcDEF",
                                         copy_ + "BMP/LOGIN/Go.bmp.tmp-" + ended + "-Qr56St"};
  std::vector<std::string> stay = {
      copy_ + "trelvix",
      copy_ + "trelvix.tmp-" + other + "-Xy12Zw",            // another process's
      copy_ + "trelvix.tmp-" + ended + "-Xy12Z",             // not the copy's form
      copy_ + "trelvix.tmp-" + ended + "-Xy12Zw.bak",        //
      copy_ + "budget.ods.tmp-" + ended + "-final1",         // not a file of the list
      copy_ + "BMP/Go.bmp.tmp-" + ended + "-Qr56St",         // listed, in another folder
      copy_ + "Documents/trelvix.tmp-" + ended + "-Xy12Zw",  // a folder the copy never wrote
      copy_ + "Documents/thesis.odt.tmp-2024-backup",        //
      copy_ + "Pictures/holiday.jpg.tmp-1999-edited",        //
      dir_ / ("trelvix.tmp-" + ended + "-Xy12Zw"),           // beside the copy's folder
  };
  for (int i = 0; i < 3000; ++i)
    stay.push_back(copy_ + "photo" + std::to_string(i) + ".jpg.tmp-" + ended + "-ab12cd");
  Put(gone);
  Put(stay);

  std::vector<std::string> read;
  EXPECT_EQ(Start(&read), gone.size());
  for (const std::string& file : gone) EXPECT_FALSE(plat::FileExists(file)) << file;
  ExpectWhole(stay);
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::string>{copy_, copy_ + "BMP/", copy_ + "BMP/LOGIN/"}));

  // Nothing of the copy is left: it is forgotten, and the next start reads no folder.
  EXPECT_EQ(Start(&read), 0u);
  EXPECT_TRUE(read.empty());
  ExpectWhole(stay);
}

// A temporary written lately whose name does not put it in this host's PID namespace (an earlier
// version's, a pid alone; one of another namespace, a container's, or of another host sharing the
// folder) may be a copy's under way there: it stays and keeps the copy noted until it is old. One
// of this host and namespace whose process no longer runs goes at once. A copy whose process runs
// is left alone.
TEST_F(TemporaryPlacesTest, ACopyWrittenLatelyOrStillRunningStaysNoted) {
  const long ended = EndedProcessId();
  const std::string place = plat::TemporaryPlace();
  const std::string recent = copy_ + "trelvix.tmp-" + std::to_string(ended) + "-Xy12Zw";
  const std::string elsewhere =
      copy_ + "Setting.ini.tmp-" + place + "7-" + std::to_string(ended) + "-Xy12Zw";
  const std::string here =
      copy_ + "BMP/a.bmp.tmp-" + place + "-" + std::to_string(ended) + "-Qq1Rr2";
  for (const std::string& file : {recent, elsewhere, here}) TempDir::Write(file, "recent");
  NoteProgramCopy(copy_, list_, ended);
  const std::string running = copy_ + "CtrlFile.ini.tmp-" + std::to_string(::getpid()) + "-Ab12Cd";
  Put({running});
  NoteProgramCopy(copy_, list_, ::getpid());

  const bool placeKnown = place.substr(place.rfind('-') + 1) != "0";
  EXPECT_EQ(Start(), placeKnown ? 1u : 0u);
  EXPECT_TRUE(plat::FileExists(recent));
  EXPECT_TRUE(plat::FileExists(elsewhere));
  EXPECT_EQ(plat::FileExists(here), !placeKnown);
  EXPECT_TRUE(plat::FileExists(running));
  EXPECT_EQ(reads_.size(), 3u);  // the ended copy's folders only

  TempDir::Age(recent, kOld);
  TempDir::Age(elsewhere, kOld);
  TempDir::Age(here, kOld);
  EXPECT_EQ(Start(), placeKnown ? 2u : 3u);
  EXPECT_FALSE(plat::FileExists(recent));
  EXPECT_FALSE(plat::FileExists(elsewhere));
  EXPECT_FALSE(plat::FileExists(here));
  EXPECT_TRUE(plat::FileExists(running));
  EXPECT_EQ(Start(), 0u);
  EXPECT_TRUE(reads_.empty());

  // The running copy finished: nothing of it is noted any more.
  ForgetProgramCopy(copy_, ::getpid());
  EXPECT_EQ(Start(), 0u);
  EXPECT_TRUE(plat::FileExists(running));
}

// What the next start does not touch: a finished copy's folder, a folder an earlier version
// noted as a whole, a note it cannot read. Nothing is read there and nothing removed; the notes
// go.
TEST_F(TemporaryPlacesTest, NothingIsRemovedByTheShapeOfAName) {
  const std::string ended = std::to_string(EndedProcessId());
  const std::vector<std::string> stay = {copy_ + "trelvix.tmp-" + ended + "-Xy12Zw",
                                         copy_ + "BMP/LOGIN/Go.bmp.tmp-" + ended + "-Qr56St",
                                         copy_ + "budget.ods.tmp-" + ended + "-final1"};
  Put(stay);
  // A finished copy.
  NoteProgramCopy(copy_, list_, std::stol(ended));
  ForgetProgramCopy(copy_, std::stol(ended));
  // A folder as an earlier version noted it, and notes no copy wrote.
  const std::string key = "Software\\Temporaries test\\Temporaries";
  ASSERT_TRUE(plat::RegSetString(key, "Place0", copy_));
  const std::vector<std::string> bad = {"garbage",
                                        ended,
                                        ended + "|relative/|trelvix",
                                        ended + "|" + copy_ + "|../trelvix",
                                        ended + "|" + copy_ + "|BMP//Go.bmp",
                                        ended + "|" + copy_ + "|trelvix%",
                                        "-3|" + copy_,
                                        ended + "|" + copy_ + "|%zz"};
  for (std::size_t i = 0; i < bad.size() && i < kTemporaryPlaceCount; ++i)
    ASSERT_TRUE(plat::RegSetString(key, "Copy" + std::to_string(i), bad[i]));

  EXPECT_EQ(Start(), 0u);
  EXPECT_TRUE(reads_.empty());
  ExpectWhole(stay);
  std::string value;
  EXPECT_TRUE(plat::RegGetString(key, "Place0", value));
  EXPECT_EQ(value, "");
  for (int i = 0; i < kTemporaryPlaceCount; ++i) {
    EXPECT_TRUE(plat::RegGetString(key, "Copy" + std::to_string(i), value));
    EXPECT_EQ(value, "") << i;
  }
}

// Names with the note's separator, its escape and control bytes come back as written.
TEST_F(TemporaryPlacesTest, ListedNamesOfAnyBytesAreFoundAgain) {
  const long ended = EndedProcessId();
  const std::string folder = dir_ / "a|b%41 c\t/";
  const std::vector<std::string> odd = {"x|y", "100%", "tab\tname", "\"quoted\"", "new\nline"};
  NoteProgramCopy(folder, odd, ended);
  std::vector<std::string> gone;
  for (const std::string& name : odd)
    gone.push_back(folder + name + ".tmp-" + std::to_string(ended) + "-Ab12Cd");
  Put(gone);
  EXPECT_EQ(Start(), odd.size());
  for (const std::string& file : gone) EXPECT_FALSE(plat::FileExists(file)) << file;
}

// A note changed by hand: one that is no longer the program's is forgotten and the trace names
// it; the second half of one broken across lines goes with it, so the store holds nothing but
// what the program wrote; and however large the notes, the start reads the store once.
TEST_F(TemporaryPlacesTest, ANoteChangedByHandIsNamedAndTheStoreKeepsOnlyWhatTheProgramWrote) {
  TraceLog_Init(kTraceLogLineLimit, dir_.path() + "/");
  const long ended = EndedProcessId();
  const std::string key = "Software\\Temporaries test\\Temporaries";
  const std::string big(1100 * 1024, 'a');
  const std::string store = dir_ / "registry.ini";
  // One note cut by a line break, one damaged, one of 1.1 MB that is the program's.
  TempDir::Write(store, "[" + key + "]\r\nCopy0=\"" + std::to_string(ended) + "|" + copy_ +
                            "|trel\r\nvix\"\r\nCopy1=\"junk%zz\"\r\nCopy2=\"" +
                            std::to_string(ended) + "|" + copy_ + "|" + big + "\"\r\n");
  FileReads reads(store);
  Start();
  EXPECT_EQ(reads.Take(), 1);
  TraceLog_Close();
  const std::string trace = TempDir::Read(dir_ / kTraceLogFileName);
  EXPECT_NE(trace.find("note the program did not write is forgotten: junk%zz"), std::string::npos)
      << trace;
  const std::string text = TempDir::Read(store);
  EXPECT_EQ(text.find("vix"), std::string::npos) << text.substr(0, 300);
  EXPECT_EQ(text.find("junk"), std::string::npos);
  // What is left is the program's own: sections and quoted values, line by line.
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE((line.front() == '[' && line.back() == ']') ||
                (line.find("=\"") != std::string::npos && line.back() == '"'))
        << line.substr(0, 100);
    start = end + 2;
  }
}

// A value that would break the store's line is refused, and the store stays the program's.
TEST_F(TemporaryPlacesTest, AValueWithALineBreakIsRefusedWhole) {
  const std::string key = "Software\\Temporaries test\\Temporaries";
  NoteTemporaryPlace(dir_ / "image\n[Other]\nx=1.iso");
  NoteTemporaryPlace(dir_ / "image\r.iso");
  EXPECT_FALSE(plat::RegSetString(key, "Place5", "a\rb"));
  std::string value;
  EXPECT_FALSE(plat::RegGetString("Other", "x", value));
  EXPECT_FALSE(plat::RegGetString(key, "Place0", value) && !value.empty());
}

}  // namespace
