// A lease on a file held by this process, as a file server sharing the folder holds one: the
// holder's descriptor is its own open file, so an open of the program's breaks it as another
// program's open would. The kernel tells the holder of a break by SIGIO, which would end the test
// process: it is ignored while the holder lives. The lease is never given up before Release (or
// the holder's end), as a holder that does not answer its break.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

class LeaseHolder {
 public:
  // `type`: F_RDLCK (broken by an open for writing) or F_WRLCK (by any open).
  LeaseHolder(const std::string& file, int type) : type_(type) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGIO, &ignore, &sigio_);
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      why_ = file + " could not be opened (" + std::strerror(errno) + ")";
      return;
    }
    if (::fcntl(fd_, F_SETLEASE, type_) != 0) {
      why_ = "a lease cannot be taken on " + file + " (" + std::strerror(errno) + ")";
      return;
    }
    // A kernel that takes a lease away within the test's own waits could not keep it held.
    const long breakTime = LeaseBreakSeconds();
    if (breakTime < 30) {
      why_ = "the kernel takes a lease away after " + std::to_string(breakTime) +
             " s (/proc/sys/fs/lease-break-time), too soon to hold one through the test";
      Release();
      return;
    }
    held_ = true;
  }
  ~LeaseHolder() {
    Release();
    if (fd_ >= 0) ::close(fd_);
    ::sigaction(SIGIO, &sigio_, nullptr);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;

  // Whether the lease is held; Why() says why not (the test is skipped with those words).
  bool Held() const { return held_; }
  const std::string& Why() const { return why_; }
  // Whether an open has begun the lease's break (the holder still has it until Release).
  bool Breaking() const { return held_ && ::fcntl(fd_, F_GETLEASE) != type_; }
  // Gives the lease up.
  void Release() {
    if (fd_ >= 0) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
  }

  static long LeaseBreakSeconds() {
    long seconds = 45;
    if (FILE* f = std::fopen("/proc/sys/fs/lease-break-time", "re")) {
      if (std::fscanf(f, "%ld", &seconds) != 1) seconds = 45;
      std::fclose(f);
    }
    return seconds;
  }

 private:
  int type_;
  int fd_ = -1;
  bool held_ = false;
  std::string why_;
  struct sigaction sigio_ {};
};
