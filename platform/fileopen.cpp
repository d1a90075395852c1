// The one way the program opens a file by name.
#include "platform/fileopen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace plat {
namespace {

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

}  // namespace

std::string OpenFailureText(const std::string& path, int error) {
  if (error == kNotARegularFileError) return path + " is not a regular file";
  return path + " could not be opened (" + std::strerror(error) + ")";
}

std::string ReadFailureText(const std::string& path, int error) {
  if (error == kNotARegularFileError) return path + " is not a regular file";
  return path + " could not be read (" + std::strerror(error) + ")";
}

int OpenRegularFileAt(int dir, const std::string& name, int flags, mode_t mode, std::string* why) {
  // A new file alone (O_CREAT | O_EXCL) is refused by the open whatever stands there (EEXIST).
  const bool exclusive = (flags & O_CREAT) != 0 && (flags & O_EXCL) != 0;
  const bool follow = (flags & O_NOFOLLOW) == 0 && !exclusive;
  // A device or a FIFO is not opened at all where it is seen beforehand (opening some devices
  // does something); a link is looked at where it points.
  const mode_t before = exclusive ? 0 : TypeAt(dir, name, follow);
  if (before != 0 && before != S_IFREG && !(before == S_IFLNK && !follow))
    return Refuse(name, kNotARegularFileError, why);
  const bool truncate = (flags & O_TRUNC) != 0;
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    // A FIFO without a reader refuses a writer (ENXIO), a socket every open (ENXIO), a folder a
    // writer (EISDIR): something put there since it was looked at is told as what it is.
    const mode_t now = error == ENOENT || exclusive ? 0 : TypeAt(dir, name, follow);
    return Refuse(
        name, now != 0 && now != S_IFREG && now != S_IFLNK ? kNotARegularFileError : error, why);
  }
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : kNotARegularFileError;
  if (error == 0) {
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0 && truncate && st.st_size != 0) {
    while (::ftruncate(fd, 0) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  if (error == 0) return fd;
  ::close(fd);
  return Refuse(name, error, why);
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
  const int fd = OpenRegularFile(path, flags, 0644, why);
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
