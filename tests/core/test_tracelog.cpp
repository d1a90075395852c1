#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/TraceLog.h"
#include "core/TraceLogForTest.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/filesForTest.h"
#include "tests/support/AccessList.h"
#include "tests/support/FifoWait.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      lines.push_back(text.substr(pos) + "<no CRLF>");
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string NumberedLines(int from, int count) {
  std::string s;
  for (int i = from; i < from + count; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

class TraceLogTest : public ::testing::Test {
 protected:
  void TearDown() override { TraceLog_Close(); }
  std::string LogPath() const { return dir.Folder() + "trace.log"; }
  TempDir dir;
};

TEST_F(TraceLogTest, FirstAppendCreatesTheFile) {
  TraceLog_Init(300, dir.Folder());
  TraceLog_Append("Got start event");
  EXPECT_EQ(TempDir::Read(LogPath()), "Got start event\r\n");
}

TEST_F(TraceLogTest, FolderWithoutSeparator) {
  std::string folder = dir.Folder();
  folder.pop_back();
  TraceLog_Init(300, folder);
  TraceLog_Append("login success");
  EXPECT_EQ(TempDir::Read(LogPath()), "login success\r\n");
}

TEST_F(TraceLogTest, RollsAtTheLimit) {
  struct Case {
    int existing;  // lines already in the file
    int expectFirst;
    int expectCount;
  };
  // With 299 lines the first stays; at 300 one line goes; a file already over the limit
  // is brought back to the limit with the first append.
  const Case cases[] = {{0, -1, 1}, {299, 0, 300}, {300, 1, 300}, {450, 151, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    TempDir::Write(LogPath(), NumberedLines(0, c.existing));
    TraceLog_Init(300, dir.Folder());
    TraceLog_Append("new");
    const auto lines = Lines(TempDir::Read(LogPath()));
    ASSERT_EQ(static_cast<int>(lines.size()), c.expectCount);
    EXPECT_EQ(lines.back(), "new");
    if (c.expectFirst >= 0) {
      EXPECT_EQ(lines.front(), "line " + std::to_string(c.expectFirst));
    }
  }
}

// Below the limit a line is appended to the file in place (same file, no rewrite); only
// reaching the limit replaces it.
TEST_F(TraceLogTest, AppendsInPlaceUntilTheLimit) {
  auto inode = [&] {
    struct stat st {};
    return ::stat(LogPath().c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  TempDir::Write(LogPath(), "a\r\nb\r\n");
  const ino_t first = inode();
  TraceLog_Init(4, dir.Folder());
  TraceLog_Append("c");
  TraceLog_Append("d");
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(TempDir::Read(LogPath()), "a\r\nb\r\nc\r\nd\r\n");
  TraceLog_Append("e");
  EXPECT_EQ(TempDir::Read(LogPath()), "b\r\nc\r\nd\r\ne\r\n");
  // A last line without its end is ended before anything is added behind it.
  TempDir::Write(LogPath(), "x\r\ny");
  TraceLog_Init(4, dir.Folder());
  TraceLog_Append("z");
  EXPECT_EQ(TempDir::Read(LogPath()), "x\r\ny\r\nz\r\n");
  TraceLog_Append("w");
  EXPECT_EQ(TempDir::Read(LogPath()), "x\r\ny\r\nz\r\nw\r\n");
}

TEST_F(TraceLogTest, ShorterLineLeavesNoRemains) {
  TempDir::Write(LogPath(), "a very long first line that is dropped now\r\nb\r\nc\r\n");
  TraceLog_Init(3, dir.Folder());
  TraceLog_Append("d");
  EXPECT_EQ(TempDir::Read(LogPath()), "b\r\nc\r\nd\r\n");
  // Line breaks inside an entry cannot split it.
  TraceLog_Append("e\r\nf");
  EXPECT_EQ(TempDir::Read(LogPath()), "c\r\nd\r\ne  f\r\n");
}

TEST_F(TraceLogTest, TwoWritersProduceWholeLines) {
  // Below the limit every line stays; at a small limit the file rolls all the time while
  // both write, and what is left is the newest lines, whole and in each writer's order.
  constexpr int kPerThread = 150;
  for (int limit : {1000, 40}) {
    SCOPED_TRACE(limit);
    std::remove(LogPath().c_str());
    TraceLog_Init(limit, dir.Folder());
    auto writer = [](char tag) {
      for (int i = 0; i < kPerThread; ++i)
        TraceLog_Append(std::string(1, tag) + " step " + std::to_string(i));
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    a.join();
    b.join();
    const auto lines = Lines(TempDir::Read(LogPath()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(std::min(limit, 2 * kPerThread)));
    const std::regex shape("[AB] step [0-9]+");
    std::set<std::string> unique;
    int next[2] = {-1, -1};
    for (const auto& l : lines) {
      ASSERT_TRUE(std::regex_match(l, shape)) << l;
      unique.insert(l);
      // Each writer's lines are a run of its newest lines, in order.
      int& n = next[l[0] == 'A' ? 0 : 1];
      const int step = std::stoi(l.substr(7));
      if (n >= 0) {
        EXPECT_EQ(step, n) << l;
      } else if (limit > 2 * kPerThread) {
        EXPECT_EQ(step, 0) << l;
      }
      n = step + 1;
    }
    for (int n : next) {
      if (n >= 0) {
        EXPECT_EQ(n, kPerThread);
      }
    }
    EXPECT_EQ(unique.size(), lines.size());
  }
}

TEST_F(TraceLogTest, UnwritableLogNeverFailsTheCaller) {
  TraceLog_Init(300, dir.Folder() + "missing/folder/");
  TraceLog_Append("dropped");  // nothing to assert but that it returns
  EXPECT_FALSE(plat::FileExists(dir.Folder() + "missing/folder/trace.log"));

  // A log that exists but cannot be read is left as it is.
  TempDir::Write(LogPath(), "kept\r\n");
  ::chmod(LogPath().c_str(), 0);
  TraceLog_Init(300, dir.Folder());
  TraceLog_Append("x");
  ::chmod(LogPath().c_str(), 0644);
  if (::geteuid() != 0) {
    EXPECT_EQ(TempDir::Read(LogPath()), "kept\r\n");
  }

  // Before Init and after Close nothing is written.
  TraceLog_Close();
  TraceLog_Append("after close");
  EXPECT_EQ(TempDir::Read(LogPath()).find("after close"), std::string::npos);
}

// A FIFO where a log goes (or its rewrite's temporary) is never opened: each write returns at
// once, the line lost, and the FIFO stays as it was.
TEST_F(TraceLogTest, AFifoAsALogHoldsNoWriter) {
  struct Case {
    const char* fifo;
    int limit;
    const char* before;  // what trace.log holds first ("" for nothing)
    const char* after;   // what trace.log holds then (nullptr: as before)
  } cases[] = {{"trace.log", 300, nullptr, nullptr},
               // A rewrite's temporary is a name of its own: what stands at the old fixed name
               // is no business of it.
               {"trace.log.tmp", 2, "line 1\r\nline 2\r\n", "one\r\ntwo\r\n"},
               {"DebugTrace.log", 0, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    TempDir folder;
    const std::string fifo = folder.Folder() + c.fifo;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    if (c.before) TempDir::Write(folder.Folder() + "trace.log", c.before);
    int opened = -1;
    EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd(fifo, [&] {
      if (c.limit == 0) {
        CDebugTraceLog log;
        opened = log.Open(folder.Folder());
        return;
      }
      TraceLog_Init(c.limit, folder.Folder());
      TraceLog_Append("one");
      TraceLog_Append("two");
      TraceLog_Close();
    }));
    if (c.limit == 0) {
      EXPECT_EQ(opened, 0);
    }
    if (c.before) {
      EXPECT_EQ(TempDir::Read(folder.Folder() + "trace.log"), c.after ? c.after : c.before);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// The list of a file of mode `mode` that lets `reader` read it (and write nothing).
std::vector<char> LettingRead(mode_t mode, uid_t reader) {
  std::vector<char> acl = access_list::Naming(mode, {reader}, {});
  acl[4 + 8 + 2] = 4;  // the named user's entry, second in the list: read only
  acl[4 + 3 * 8 + 2] = static_cast<char>(((mode >> 3) & 7) | 4);  // the mask: the group's and read
  return acl;
}

// The trim rewrites the log as the one rewrite that keeps a file whose it is does: its owner,
// group, mode and exactly its access list stay, in a folder whose default list would let a user
// write a new file too.
TEST_F(TraceLogTest, TheTrimKeepsTheLogsOwnerModeAndExactAccessList) {
  constexpr uid_t kReader = 65532;
  const std::string log = LogPath();
  for (const bool folderDefault : {false, true}) {
    SCOPED_TRACE(folderDefault ? "a folder with a default access list" : "a plain folder");
    TempDir::Write(log, "line 1\r\nline 2\r\n");
    ASSERT_EQ(::chmod(log.c_str(), 0640), 0);
    const std::vector<char> acl = LettingRead(0640, kReader);
    if (const std::string why = access_list::Give(log, acl); !why.empty()) GTEST_SKIP() << why;
    if (folderDefault) {
      const std::string why =
          access_list::GiveDefault(dir.path(), access_list::LettingIn(0770, {kReader}));
      ASSERT_EQ(why, "");
    }
    // As root the log is another user's, as a shared folder's log of another client is.
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(log.c_str(), kReader, kReader), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    TraceLog_Init(2, dir.Folder());
    TraceLog_Append("line 3");
    TraceLog_Close();
    EXPECT_EQ(TempDir::Read(log), "line 2\r\nline 3\r\n");
    struct stat after {};
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(access_list::Of(log), acl) << "nobody gains or loses a way in";
    std::vector<std::string> names;
    ASSERT_TRUE(plat::ReadFolderNames(dir.path(), names));
    EXPECT_EQ(names, std::vector<std::string>{"trace.log"}) << "no temporary stays";
    ASSERT_EQ(::remove(log.c_str()), 0);
  }
}

// A log that is a symbolic link is trimmed where it points: the link stays a link to the same
// file, and that file holds the trimmed log.
TEST_F(TraceLogTest, ALinkedLogStaysALinkAndItsFileIsTrimmed) {
  TempDir elsewhere;
  const std::string target = elsewhere / "kept.log";
  TempDir::Write(target, "line 1\r\nline 2\r\n");
  ASSERT_EQ(::symlink(target.c_str(), LogPath().c_str()), 0);
  TraceLog_Init(2, dir.Folder());
  TraceLog_Append("line 3");
  TraceLog_Append("line 4");
  TraceLog_Close();
  struct stat st {};
  ASSERT_EQ(::lstat(LogPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  char to[4096] = {};
  ASSERT_GT(::readlink(LogPath().c_str(), to, sizeof to - 1), 0);
  EXPECT_EQ(std::string(to), target);
  EXPECT_EQ(TempDir::Read(target), "line 3\r\nline 4\r\n");
}

// Every trim writes a temporary of its own ("trace.log.tmp-<pid>-XXXXXX"), never a name another
// client of the folder trims through at the same time: a file standing at any other name beside
// the log is left as it is.
TEST_F(TraceLogTest, TwoTrimsAtOnceShareNoTemporary) {
  const std::string theirs = LogPath() + ".tmp";
  TempDir::Write(theirs, "another client's trim\r\n");
  TempDir::Write(LogPath(), "line 1\r\nline 2\r\n");
  static std::atomic<int> seen{0};
  static std::string* temporaries = new std::string;
  seen = 0;
  temporaries->clear();
  plat::SetAtomicWriteSeam([](const std::string& temporary) {
    if (seen++ == 0) *temporaries = temporary;
  });
  struct SeamBack {
    ~SeamBack() { plat::SetAtomicWriteSeam(nullptr); }
  } seamBack;
  TraceLog_Init(2, dir.Folder());
  TraceLog_Append("line 3");
  TraceLog_Close();
  EXPECT_EQ(TempDir::Read(LogPath()), "line 2\r\nline 3\r\n");
  EXPECT_EQ(TempDir::Read(theirs), "another client's trim\r\n");
  ASSERT_EQ(seen.load(), 1);
  const std::string mine = plat::TemporaryStem(LogPath());
  EXPECT_EQ(temporaries->rfind(mine, 0), 0u) << *temporaries;
  EXPECT_EQ(temporaries->size(), mine.size() + 6) << *temporaries;
}

// The end's last lines go to a log at its limit too: its trim is not one of the writes the end
// stops once it has removed the temporaries under way (in a child process, which the end's
// removal leaves so).
TEST_F(TraceLogTest, TheEndsLastLineTrimsALogAtItsLimit) {
  TempDir::Write(LogPath(), "line 1\r\nline 2\r\n");
  EXPECT_EXIT(
      {
        TraceLog_Init(2, dir.Folder());
        bool all = false;
        plat::RemoveTemporariesUnderWay(all);
        TraceLog_Append("the last words");
        ::_exit(all && TempDir::Read(LogPath()) == "line 2\r\nthe last words\r\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Another program's lease on the log (a file server sharing the folder, never giving it up): a
// worker thread, which has no bound of its own, traces all the same, each line returning at once
// (long before the kernel takes the lease away, 30 s or more), and the log's lock is free between
// its lines. The lines are kept, at most the limit of them, and come into the file, in order,
// with the first line traced once the lease is gone; at the limit the file is trimmed for them.
TEST_F(TraceLogTest, ALeaseOnTheLogHoldsNoLineAndItsLinesComeOnceItIsGone) {
  struct Case {
    const char* name;
    int limit;
    const char* before;
    int held;  // lines traced while the lease is held
    const char* after;
  } cases[] = {
      {"below the limit", 300, "line 1\r\n", 3,
       "line 1\r\nheld 1\r\nheld 2\r\nheld 3\r\nafter\r\n"},
      {"at the limit", 3, "line 1\r\nline 2\r\nline 3\r\n", 1, "line 3\r\nheld 1\r\nafter\r\n"},
      {"more than the limit", 3, "line 1\r\n", 5, "held 4\r\nheld 5\r\nafter\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string log = folder.Folder() + "trace.log";
    TempDir::Write(log, c.before);
    TraceLog_Init(c.limit, folder.Folder());
    LeaseHolder lease(log, F_RDLCK);
    if (!lease.Held()) GTEST_SKIP() << lease.Why();
    std::atomic<bool> traced{false};
    std::thread worker([&] {
      for (int i = 1; i <= c.held; ++i) TraceLog_Append("held " + std::to_string(i));
      traced = true;
    });
    EXPECT_TRUE(WaitUntil([&] { return traced.load(); }, 20000)) << "a line waited for the lease";
    worker.join();
    EXPECT_TRUE(lease.Breaking());
    EXPECT_EQ(TempDir::Read(log), c.before);
    lease.Release();
    TraceLog_Append("after");
    EXPECT_EQ(TempDir::Read(log), c.after);
    TraceLog_Close();
  }
}

// Lines kept while the log could not be opened go to it at the log's close when it can be then.
TEST_F(TraceLogTest, LinesKeptWhileTheLogIsHeldAreWrittenAtItsClose) {
  TempDir::Write(LogPath(), "line 1\r\n");
  TraceLog_Init(300, dir.Folder());
  {
    LeaseHolder lease(LogPath(), F_RDLCK);
    if (!lease.Held()) GTEST_SKIP() << lease.Why();
    TraceLog_Append("held");
    EXPECT_EQ(TempDir::Read(LogPath()), "line 1\r\n");
  }
  TraceLog_Close();
  EXPECT_EQ(TempDir::Read(LogPath()), "line 1\r\nheld\r\n");
}

// The end's close writes the lines kept while another program holds the log: it tries them again
// until the holder gives the lease up, within what is left of the end's bound on the program's
// clock (the clock stands still here; the holder lets go, or the clock passes the bound, only once
// the close has tried and found the log held). Past the bound the kept lines are lost, and the
// close returns. A log refused for another reason is not waited for, nor is a log's lock held
// past the bound.
TEST_F(TraceLogTest, TheEndsCloseWritesTheKeptLinesOnceTheLeaseIsGoneWithinItsBound) {
  static LeaseHolder* holder = nullptr;
  static std::atomic<int> heldTries{0};
  struct SeamBack {
    ~SeamBack() { TraceLog_SetCloseSeam(nullptr); }
  } seamBack;
  struct Case {
    const char* name;
    void (*atHeld)();  // what happens once the close found the log held
    bool written;
  } cases[] = {
      {"the lease given up within the bound", [] { holder->Release(); }, true},
      {"the lease held past the bound", [] { plat::Advance(1000); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    const std::string log = folder.Folder() + "trace.log";
    TempDir::Write(log, "line 1\r\n");
    ManualClock clock;
    TraceLog_Init(300, folder.Folder());
    LeaseHolder lease(log, F_RDLCK);
    if (!lease.Held()) GTEST_SKIP() << lease.Why();
    holder = &lease;
    TraceLog_Append("the end gave up an entry");
    TraceLog_Append("the end's last line");
    EXPECT_EQ(TempDir::Read(log), "line 1\r\n");
    heldTries = 0;
    static void (*atHeld)();
    atHeld = c.atHeld;
    TraceLog_SetCloseSeam([] {
      if (heldTries++ == 0) atHeld();
    });
    EXPECT_EQ(TraceLog_CloseBy(plat::GetTickCount64() + 1000), c.written);
    EXPECT_GE(heldTries.load(), 1);
    lease.Release();
    EXPECT_EQ(TempDir::Read(log), c.written ? "line 1\r\nthe end gave up an entry\r\n"
                                              "the end's last line\r\n"
                                            : "line 1\r\n");
    TraceLog_Append("after the close");
    EXPECT_EQ(TempDir::Read(log).find("after the close"), std::string::npos);
    holder = nullptr;
  }

  // A log that cannot be opened for another reason (a FIFO in its place) is not waited for: the
  // clock stands still, so a wait would never end.
  {
    TempDir folder;
    ASSERT_EQ(::mkfifo((folder.Folder() + "trace.log").c_str(), 0600), 0);
    ManualClock clock;
    TraceLog_Init(300, folder.Folder());
    TraceLog_Append("kept");
    heldTries = 0;
    std::atomic<int> closed{-1};
    const std::uint64_t bound = plat::GetTickCount64() + 1000;
    std::thread closer([&] { closed = TraceLog_CloseBy(bound); });
    EXPECT_TRUE(WaitUntil([&] { return closed.load() != -1; }, 20000)) << "waited for a FIFO";
    if (closed.load() == -1) plat::Advance(1000);
    closer.join();
    EXPECT_EQ(closed.load(), 0);
    EXPECT_EQ(heldTries.load(), 0);
  }
  // The log's lock held (a writer stuck on its disk): the close gives up at its bound.
  {
    TempDir folder;
    ManualClock clock;
    TraceLog_Init(300, folder.Folder());
    std::unique_lock<std::timed_mutex> stuck(TraceLog_LockForTest());
    std::atomic<int> closed{-1};
    const std::uint64_t bound = plat::GetTickCount64() + 1000;
    std::thread closer([&] { closed = TraceLog_CloseBy(bound); });
    plat::Advance(1000);
    EXPECT_TRUE(WaitUntil([&] { return closed.load() != -1; }, 20000));
    closer.join();
    EXPECT_EQ(closed.load(), 0);
    stuck.unlock();
    TraceLog_Close();
  }
}

TEST_F(TraceLogTest, DebugTraceLogIsCreatedEmpty) {
  TempDir::Write(dir.Folder() + "DebugTrace.log", "old content");
  {
    CDebugTraceLog log;
    EXPECT_EQ(log.m_hFile, -1);
    EXPECT_EQ(log.m_dwLineCount, 0u);
    EXPECT_EQ(log.Open(dir.Folder()), 1);
    EXPECT_NE(log.m_hGuardEvent, 0u);
    EXPECT_EQ(TempDir::Read(dir.Folder() + "DebugTrace.log"), "");
    EXPECT_EQ(log.Open(dir.Folder()), 1);  // a second open keeps the open file
  }
  EXPECT_TRUE(plat::FileExists(dir.Folder() + "DebugTrace.log"));
  CDebugTraceLog bad;
  EXPECT_EQ(bad.Open(dir.Folder() + "no/such/dir"), 0);
}

}  // namespace
