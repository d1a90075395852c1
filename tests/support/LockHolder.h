// Another process that holds a lock file (plat::CreateFileLock's whole-file lock), as another
// client of a shared folder holds the alarm list's lock while it rewrites the list, or keeps it
// while it is suspended. The lock is held from construction until Release (or destruction).
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class LockHolder {
 public:
  explicit LockHolder(const std::string& lockPath) {
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe in the child of a process with threads. Its copy of the
      // release pipe's write end goes, or the pipe would never end.
      ::close(release[1]);
      ::close(ready[0]);
      const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(3);
      while (::read(release[0], &c, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Held() const { return held_; }
  // Ends the process, which frees its lock.
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    held_ = false;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};
