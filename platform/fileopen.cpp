// The one way the program opens a file by name.
#include "platform/fileopen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/clock.h"
#include "platform/signals.h"
#include "platform/thread.h"

namespace plat {
namespace {

constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();
// The calling thread's own bound of a lease wait (negative: none) and the tick its steps' bounds
// end at (LeaseWaitBound).
thread_local int t_leaseWaitMs = -1;
thread_local std::uint64_t t_leaseUntil = kNoBound;

int Refuse(const std::string& path, int error, std::string* why) {
  if (why) *why = OpenFailureText(path, error);
  errno = error;
  return -1;
}

// What stands at `name` (in `dir`), looked at without opening it; 0 when nothing can be seen
// there (missing, or not to be looked at: the open then tells).
mode_t TypeAt(int dir, const std::string& name, bool follow) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return 0;
  return st.st_mode & S_IFMT;
}

// The kernel's bound of a lease's break (/proc/sys/fs/lease-break-time, in seconds; 45 when it
// cannot be read): a holder that does not give its lease up by then loses it.
std::chrono::seconds LeaseBreakTime() {
  const int fd = ::open("/proc/sys/fs/lease-break-time", O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  long seconds = 45;
  if (fd >= 0) {
    char text[32] = {};
    if (::read(fd, text, sizeof text - 1) > 0) seconds = std::strtol(text, nullptr, 10);
    ::close(fd);
  }
  return std::chrono::seconds(std::clamp(seconds, 0L, 3600L));
}

// Finishes a descriptor opened with O_NONBLOCK: only a regular file is kept, and it does
// ordinary blocking I/O. 0, or the errno it is refused with (`fd` closed then).
int Finish(int fd) {
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : kNotARegularFileError;
  if (error == 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) ::close(fd);
  return error;
}

// Opens the file held by `held` (an O_PATH descriptor of a regular file) again for `flags`,
// through its name in /proc, which reaches that very file whatever stands at its name now: the
// open cannot meet a FIFO or a device, and nothing but a lease (another process's, say a file
// server's sharing the folder) can hold it. A lease is waited for as a blocking open waits, within
// the waiter's bound: the first open starts its break and answers at once (O_NONBLOCK), and the
// open is tried again until the holder gives the lease up, at most until the first of the
// kernel's lease-break-time (after which the kernel takes the lease away itself), the thread's
// own bound and its step's (on the program's clock), and no longer once the thread is cancelled
// (ECANCELED) or the end has begun (TheEndHasBegun). Where /proc is not there, the name is opened
// again without blocking. The descriptor, or -1 with errno.
int OpenHeld(int held, int dir, const std::string& name, int flags) {
  const std::string self = "/proc/self/fd/" + std::to_string(held);
  const int reopen = (flags & ~(O_CREAT | O_EXCL)) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // Both set at the first lease met: the waiter's bound on the program's clock, the kernel's on
  // the real one (the kernel takes the lease away in real time, whatever a test's clock does).
  bool leaseMet = false;
  std::uint64_t until = 0;
  std::chrono::steady_clock::time_point kernelUntil{};
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int fd = ::open(self.c_str(), reopen & ~O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) fd = ::openat(dir, name.c_str(), reopen);
    if (fd >= 0) {
      const int error = Finish(fd);
      if (error == 0) return fd;
      errno = error;
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || TheEndHasBegun()) return -1;
    if (IsCancelRequested()) {
      errno = ECANCELED;
      return -1;
    }
    const std::uint64_t now = GetTickCount64();
    const auto realNow = std::chrono::steady_clock::now();
    if (!leaseMet) {
      leaseMet = true;
      kernelUntil = realNow + LeaseBreakTime() + std::chrono::seconds(1);
      until = t_leaseUntil;
      if (t_leaseWaitMs >= 0)
        until = std::min(until, now + static_cast<std::uint64_t>(t_leaseWaitMs));
    }
    if (now >= until || realNow >= kernelUntil) {
      errno = EWOULDBLOCK;
      return -1;
    }
    // Looked at again every few real milliseconds: a stop or the end is seen within the pause.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

void SetThreadLeaseWait(int ms) { t_leaseWaitMs = ms; }

LeaseWaitBound::LeaseWaitBound(std::uint64_t until) : outer_(t_leaseUntil) {
  t_leaseUntil = std::min(outer_, until);
}

LeaseWaitBound::~LeaseWaitBound() { t_leaseUntil = outer_; }

std::string ReasonText(int error) {
  if (error == EWOULDBLOCK) return "another program holds it";
  return std::strerror(error);
}

std::string OpenFailureText(const std::string& path, int error) {
  if (error == kNotARegularFileError) return path + " is not a regular file";
  return path + " could not be opened (" + ReasonText(error) + ")";
}

std::string ReadFailureText(const std::string& path, int error) {
  if (error == kNotARegularFileError) return path + " is not a regular file";
  return path + " could not be read (" + ReasonText(error) + ")";
}

int OpenRegularFileAt(int dir, const std::string& name, int flags, mode_t mode, std::string* why) {
  const bool create = (flags & O_CREAT) != 0;
  const bool follow = (flags & O_NOFOLLOW) == 0;
  if (create && (flags & O_EXCL) != 0) {
    // A new file alone: the open refuses whatever stands there (EEXIST), a link included, so it
    // opens nothing but the regular file it makes, and waits for nothing.
    int fd;
    do {
      fd = ::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Refuse(name, errno, why);
    const int error = Finish(fd);
    return error == 0 ? fd : Refuse(name, error, why);
  }
  // The name is first held by its inode (O_PATH: no open of the file itself, so a FIFO or a
  // device is never opened and nothing waits), and only a regular file is opened through it.
  for (int attempt = 0;; ++attempt) {
    const int held = ::openat(dir, name.c_str(), O_PATH | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (held < 0 && errno == EINTR) continue;
    if (held < 0 && errno == ENOENT && create) {
      // Nothing there (or a link to nothing): made as a new file would be, without blocking. A
      // FIFO without a reader refuses a writer (ENXIO), a socket every open (ENXIO), a folder a
      // writer (EISDIR): something put there meanwhile is told as what it is.
      const int fd =
          ::openat(dir, name.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
      if (fd < 0) {
        const int error = errno;
        // A file someone made meanwhile under a lease: opened as one that stood there.
        if (error == EWOULDBLOCK && attempt < 3) continue;
        const mode_t now = error == ENOENT ? 0 : TypeAt(dir, name, follow);
        return Refuse(name,
                      now != 0 && now != S_IFREG && now != S_IFLNK ? kNotARegularFileError : error,
                      why);
      }
      const int error = Finish(fd);
      if (error != 0) return Refuse(name, error, why);
      if ((flags & O_TRUNC) != 0 && ::ftruncate(fd, 0) != 0) {
        const int cut = errno;
        ::close(fd);
        return Refuse(name, cut, why);
      }
      return fd;
    }
    if (held < 0) return Refuse(name, errno, why);
    struct stat st {};
    int error = ::fstat(held, &st) != 0 ? errno
                : S_ISLNK(st.st_mode)   ? ELOOP  // O_NOFOLLOW's answer for a link
                : S_ISREG(st.st_mode)   ? 0
                                        : kNotARegularFileError;
    int fd = -1;
    if (error == 0) {
      fd = OpenHeld(held, dir, name, flags);
      if (fd < 0) error = errno;
    }
    ::close(held);
    return fd >= 0 ? fd : Refuse(name, error, why);
  }
}

int OpenRegularFile(const std::string& path, int flags, mode_t mode, std::string* why) {
  return OpenRegularFileAt(AT_FDCWD, path, flags, mode, why);
}

std::FILE* OpenRegularStream(const std::string& path, const char* mode, std::string* why) {
  int flags;
  const char* fmode;
  switch (mode ? mode[0] : '\0') {
    case 'r':
      flags = O_RDONLY;
      fmode = "rb";
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      fmode = "wb";
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      fmode = "ab";
      break;
    default:
      errno = EINVAL;
      if (why) *why = path + " could not be opened (" + std::strerror(EINVAL) + ")";
      return nullptr;
  }
  // Made as fopen makes a file: 0666 less the umask (the folder's default access list applied).
  const int fd = OpenRegularFile(path, flags, 0666, why);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, fmode);
  if (!f) {
    const int error = errno;
    ::close(fd);
    errno = error;
    if (why) *why = OpenFailureText(path, error);
  }
  return f;
}

}  // namespace plat
