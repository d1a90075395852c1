// Another process that holds a lock file (plat::CreateFileLock's whole-file lock), as another
// client of a shared folder holds the alarm list's lock while it rewrites the list, or keeps it
// while it is suspended. The lock is held from construction until Release (or destruction).
// By default the file is opened for reading and writing (made 0600 where it is missing) by this
// process's user; `flags` opens it otherwise (O_RDONLY: a reader's descriptor, which takes the
// lock as well), and `user`, where not -1, is the user (and group, with no supplementary group)
// the holder becomes first, which only root may take (Held() false otherwise).
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

class LockHolder {
 public:
  explicit LockHolder(const std::string& lockPath, int flags = O_RDWR | O_CREAT,
                      uid_t user = static_cast<uid_t>(-1)) {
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
      // Nothing else of the parent's stays open here: another holder's release pipe (which would
      // keep that holder from ending) or a lock the parent held (which would outlive its release).
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready[1] && fd != release[0]) ::close(fd);
      if (user != static_cast<uid_t>(-1) &&
          (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
           ::setresuid(user, user, user) != 0))
        ::_exit(4);
      const int fd = ::open(lockPath.c_str(), flags | O_CLOEXEC, 0600);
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
