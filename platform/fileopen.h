// The one way the program opens a file by name. A name may stand for something that is not a
// file at all: a FIFO (whose open waits until another process opens its other end), a folder, a
// device, a socket. The name is first held by its inode alone (O_PATH, which opens nothing and
// never waits, not even on a FIFO), and only a regular file is then opened, through that inode
// (its /proc/self/fd name): anything else is refused at once, errno kNotARegularFileError
// (EINVAL), in the words "<file> is not a regular file". The one thing such an open waits for is
// a lease another process holds on the file (a file server sharing the folder): it waits for the
// lease's break only within its waiter's own bound, whichever ends first:
//   - the kernel's lease-break-time (/proc/sys/fs/lease-break-time, 45 s by default, in real
//     time: the kernel takes the lease away then);
//   - the calling thread's own bound (SetThreadLeaseWait: the window's thread waits a moment,
//     kLeaseMomentMs), on the program's clock;
//   - the bound of the step under way on the calling thread (LeaseWaitBound: a worker's step),
//     on the program's clock;
//   - the calling thread's stop (its cancel token: refused with ECANCELED);
//   - the program's end (refused at once once it has begun).
// Past its bound the open is refused with EWOULDBLOCK, in the words "another program holds it".
// The descriptor answered does ordinary blocking I/O and is closed on exec.
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace plat {

// errno of an open refused because something other than a regular file stands at the name.
inline constexpr int kNotARegularFileError = EINVAL;

// How long the window's thread waits for another program's lease on a file it opens: a file
// server gives a lease up within milliseconds of its break (it answers the kernel's signal at
// once), and a window that stands still for 200 ms is not yet seen as frozen.
inline constexpr int kLeaseMomentMs = 200;

// The calling thread's own bound of every lease wait from now on, `ms` from the wait's start
// (the window's thread: kLeaseMomentMs); a negative `ms` leaves the kernel's bound alone.
void SetThreadLeaseWait(int ms);

// While it lives, the calling thread's opens wait for a lease no later than the tick `until`
// (plat::GetTickCount64), nor past a bound of an enclosing LeaseWaitBound. Made and destroyed on
// one thread, innermost last.
class LeaseWaitBound {
 public:
  explicit LeaseWaitBound(std::uint64_t until);
  ~LeaseWaitBound();
  LeaseWaitBound(const LeaseWaitBound&) = delete;
  LeaseWaitBound& operator=(const LeaseWaitBound&) = delete;

 private:
  std::uint64_t outer_;
};

// The words for errno `error` of an open or a write: "another program holds it" for the
// EWOULDBLOCK of a lease waited for past its bound, strerror's words for any other.
std::string ReasonText(int error);

// Opens `path` with `flags` (the access mode and any of O_CREAT, O_EXCL, O_TRUNC, O_APPEND,
// O_NOFOLLOW; O_CLOEXEC and O_NOCTTY are always added) and `mode` for a file made (as open()
// makes it: `mode` less the umask, or the folder's default access list; give 0666 unless the
// file's meaning asks for less). Something other than a regular file at `path` (a link to one
// included) is refused without being opened; O_TRUNC cuts the file only once it is known to be a
// regular file. Answers the
// descriptor, or -1 with errno set and, when `why` is given, the operator's words naming the file:
// "<path> is not a regular file", "<path> could not be opened (<reason>)" (ReasonText's).
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0,
                    std::string* why = nullptr);
// The same for `name` in the folder held open as `dir` (openat's).
int OpenRegularFileAt(int dir, const std::string& name, int flags, mode_t mode = 0,
                      std::string* why = nullptr);
// A stdio stream over OpenRegularFile for the modes "rb" (read), "wb" (made or cut, then
// written) and "ab" (made or appended to); null with errno (and `why`) as OpenRegularFile's.
std::FILE* OpenRegularStream(const std::string& path, const char* mode, std::string* why = nullptr);

// The words for a refusal of OpenRegularFile with errno `error` at `path`.
std::string OpenFailureText(const std::string& path, int error);
// The words for a whole read of `path` (ReadWholeFile) that failed with errno `error`:
// "<path> is not a regular file", "<path> could not be read (<reason>)".
std::string ReadFailureText(const std::string& path, int error);

}  // namespace plat
