// The one open of a file by name: a regular file only, waiting for nothing but a lease's break.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "tests/support/FifoWait.h"
#include "tests/support/LeaseHolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/manual_clock.h"

namespace {

// A Unix socket bound at `path` (kept while the object lives).
struct BoundSocket {
  explicit BoundSocket(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof at.sun_path) return;
    std::memcpy(at.sun_path, path.c_str(), path.size() + 1);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~BoundSocket() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  bool bound = false;
};

// Every kind of name in every mode: a regular file opens (and O_TRUNC cuts it), anything else is
// refused at once with kNotARegularFileError and words naming it, and stays what it was.
TEST(FileOpen, OnlyARegularFileOpensAndNothingWaits) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(fifo.c_str(), (dir / "to-fifo").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
  BoundSocket socket(dir / "socket");
  ASSERT_TRUE(socket.bound);
  struct Mode {
    const char* name;
    int flags;
  } modes[] = {{"read", O_RDONLY},
               {"write", O_WRONLY},
               {"read and write", O_RDWR},
               {"make or cut", O_WRONLY | O_CREAT | O_TRUNC},
               {"append", O_WRONLY | O_CREAT | O_APPEND}};
  struct Case {
    const char* name;
    std::string path;
    int error;  // 0: opens
  } cases[] = {{"a regular file", dir / "file", 0},
               {"a FIFO with no writer or reader", fifo, plat::kNotARegularFileError},
               {"a link to a FIFO", dir / "to-fifo", plat::kNotARegularFileError},
               {"a folder", dir / "folder", plat::kNotARegularFileError},
               {"a device", "/dev/null", plat::kNotARegularFileError},
               {"a socket", dir / "socket", plat::kNotARegularFileError},
               {"a missing file", dir / "missing", ENOENT}};
  for (const Mode& m : modes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + m.name);
      TempDir::Write(dir / "file", "content");
      ::unlink((dir / "missing").c_str());
      const bool makes = (m.flags & O_CREAT) != 0;
      int fd = -2;
      int error = 0;
      std::string why;
      EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd(fifo, [&] {
        fd = plat::OpenRegularFile(c.path, m.flags, 0600, &why);
        error = errno;
      }));
      const bool opens = c.error == 0 || (c.error == ENOENT && makes);
      if (opens) {
        ASSERT_GE(fd, 0) << why;
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        ::close(fd);
        const bool cuts = (m.flags & O_TRUNC) != 0 && c.error == 0;
        EXPECT_EQ(TempDir::Read(c.path), cuts || c.error == ENOENT ? "" : "content");
        continue;
      }
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(why, c.error == plat::kNotARegularFileError
                         ? c.path + " is not a regular file"
                         : c.path + " could not be opened (" + std::strerror(c.error) + ")");
    }
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat((dir / "socket").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
}

// The whole read and the stream open go the same way: a FIFO is refused at once, and a regular
// file is read or written.
TEST(FileOpen, WholeReadsAndStreamsRefuseAFifoAtOnce) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::uint8_t> bytes{1};
  bool read = true;
  int error = 0;
  EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd(fifo, [&] {
    read = plat::ReadWholeFile(fifo, bytes);
    error = errno;
  }));
  EXPECT_FALSE(read);
  EXPECT_EQ(error, plat::kNotARegularFileError);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(plat::ReadFailureText(fifo, error), fifo + " is not a regular file");

  for (const char* mode : {"rb", "wb", "ab"}) {
    SCOPED_TRACE(mode);
    std::FILE* f = reinterpret_cast<std::FILE*>(1);
    std::string why;
    EXPECT_TRUE(ReturnsWithNobodyAtTheOtherEnd(
        fifo, [&] { f = plat::OpenRegularStream(fifo, mode, &why); }));
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(why, fifo + " is not a regular file");
  }
  std::FILE* f = plat::OpenRegularStream(dir / "made", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_GE(std::fputs("made", f), 0);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(TempDir::Read(dir / "made"), "made");
}

// A lease's holder is told of its break by SIGIO, which would end this test process: ignored
// while the object lives.
struct SigioIgnored {
  SigioIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &was);
  }
  ~SigioIgnored() { ::sigaction(SIGIO, &was, nullptr); }
  struct sigaction was {};
};

// An open of a file another open holds a lease on (a file server sharing the folder) waits for
// the lease's break as a blocking open would, and opens the file once the holder gives it up,
// instead of being refused at once; the program's end begun meanwhile ends the wait at once.
TEST(FileOpen, AnOpenMeetingALeaseWaitsForItsBreak) {
  struct Case {
    const char* name;
    int lease;
    int flags;
    bool endBegins;  // while the open waits
  } cases[] = {{"a read lease, an open for writing", F_RDLCK, O_WRONLY, false},
               {"a write lease, an open for reading", F_WRLCK, O_RDONLY, false},
               {"a write lease, an open that cuts", F_WRLCK, O_WRONLY | O_CREAT | O_TRUNC, false},
               {"a read lease, the end begun", F_RDLCK, O_WRONLY, true}};
  const SigioIgnored sigio;
  TempDir dir;
  const std::string file = dir / "shared";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir::Write(file, "content");
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    if (::fcntl(holder, F_SETLEASE, c.lease) != 0) {
      const int error = errno;
      ::close(holder);
      GTEST_SKIP() << "a lease cannot be taken on " << file << " (" << std::strerror(error) << ")";
    }
    std::atomic<bool> done{false};
    int fd = -2;
    std::string why;
    std::thread opener([&] {
      fd = plat::OpenRegularFile(file, c.flags, 0666, &why);
      done = true;
    });
    // The open begins the lease's break; the open is still under way while the holder has it.
    EXPECT_TRUE(WaitUntil([&] { return ::fcntl(holder, F_GETLEASE) != c.lease; }, 60000));
    EXPECT_FALSE(done.load());
    if (c.endBegins) {
      plat::BeginTheEnd(plat::EndCause::Signal);
      EXPECT_TRUE(WaitUntil([&] { return done.load(); }, 60000));
    }
    ASSERT_EQ(::fcntl(holder, F_SETLEASE, F_UNLCK), 0);
    opener.join();
    ::close(holder);
    if (c.endBegins) {
      plat::ForgetTheEnd();
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(why, file + " could not be opened (another program holds it)");
      continue;
    }
    ASSERT_GE(fd, 0) << why;
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
  }
}

// A lease never given up is waited for only within the waiter's own bound: the window's thread's
// moment, a worker's step, the worker's stop. Past the bound (on the program's clock) the open
// fails in words saying that another program holds the file; at the stop it fails at once.
TEST(FileOpen, ALeaseIsWaitedForOnlyWithinTheWaitersBound) {
  struct Case {
    const char* name;
    int threadMs;  // the thread's own bound (SetThreadLeaseWait), -1 for none
    int stepMs;    // a step's bound (LeaseWaitBound), -1 for none
    bool stopped;  // the thread is cancelled while it waits
  } cases[] = {{"the window's thread", plat::kLeaseMomentMs, -1, false},
               {"a worker's step of 10 s", -1, 10000, false},
               {"a step's bound inside a longer one", 10000, 3000, false},
               {"a worker stopped", -1, -1, true}};
  TempDir dir;
  const std::string file = dir / "Setting.ini";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir::Write(file, "content");
    LeaseHolder lease(file, F_RDLCK);
    if (!lease.Held()) GTEST_SKIP() << lease.Why();
    const ManualClock clock;
    const std::uint64_t start = plat::GetTickCount64();
    struct Result {
      int fd = -2;
      int error = 0;
      std::string why;
      std::uint64_t endedAt = 0;
    };
    auto result = std::make_shared<Result>();
    std::atomic<bool> done{false};
    const plat::HANDLE opener = plat::CreateThread(
        [&c, &file, &done, result]() -> plat::DWORD {
          if (c.threadMs >= 0) plat::SetThreadLeaseWait(c.threadMs);
          std::unique_ptr<plat::LeaseWaitBound> step;
          if (c.stepMs >= 0)
            step = std::make_unique<plat::LeaseWaitBound>(plat::GetTickCount64() + c.stepMs);
          result->fd = plat::OpenRegularFile(file, O_WRONLY, 0, &result->why);
          result->error = errno;
          result->endedAt = plat::GetTickCount64();
          done = true;
          return 0;
        },
        nullptr, "lease-opener");
    ASSERT_NE(opener, 0);
    ASSERT_TRUE(WaitUntil([&] { return lease.Breaking(); }, 30000));
    EXPECT_FALSE(done.load()) << "the open did not wait while the clock stood";
    if (c.stopped) {
      plat::CancelThread(opener);
      EXPECT_EQ(plat::WaitForSingleObject(opener, 30000), plat::WAIT_OBJECT_0);
    } else {
      // The program's clock is carried on until the open gives up.
      EXPECT_TRUE(WaitUntil(
          [&] {
            plat::Advance(50);
            return done.load();
          },
          30000));
      EXPECT_EQ(plat::WaitForSingleObject(opener, 30000), plat::WAIT_OBJECT_0);
      const int bound = c.threadMs >= 0 && c.stepMs >= 0 ? std::min(c.threadMs, c.stepMs)
                                                         : std::max(c.threadMs, c.stepMs);
      EXPECT_GE(result->endedAt - start, static_cast<std::uint64_t>(bound));
    }
    plat::CloseHandle(opener);
    ASSERT_TRUE(done.load());
    EXPECT_EQ(result->fd, -1);
    if (result->fd >= 0) ::close(result->fd);
    if (c.stopped) {
      EXPECT_EQ(result->error, ECANCELED);
    } else {
      EXPECT_EQ(result->error, EWOULDBLOCK);
      EXPECT_EQ(result->why, file + " could not be opened (another program holds it)");
    }
    // The holder still has its lease: the open gave up, the lease was not taken away.
    EXPECT_TRUE(lease.Held());
  }
}

}  // namespace
