// A file the operator made read-only, as an ordinary user finds it: root writes into any file,
// so a test that runs as root plays the ordinary user in a child process of its own (user and
// group nobody, no supplementary groups). The child runs `body` and hands back what it answers;
// nothing else of the test runs there.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/fsuid.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

namespace ordinary_user {

inline constexpr uid_t kNobody = 65534;

// A folder open to every user (mode 0777, under /tmp, which every user may reach whatever the
// test's own folders are), removed with what it holds.
class OpenFolder {
 public:
  OpenFolder() {
    std::string pattern = "/tmp/ordinary-user-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    ::chmod(path_.c_str(), 0777);
  }
  ~OpenFolder() {
    std::error_code ec;
    // A folder a test closed to its user is opened again, so that it goes whoever runs the test.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0777);
    }
    ec.clear();
    std::filesystem::remove_all(path_, ec);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  // The path with a trailing '/'.
  std::string Folder() const { return path_ + "/"; }

 private:
  std::string path_;
};

// Makes the whole process an ordinary user's for good (user and group nobody, no supplementary
// groups, when it runs as root; nothing otherwise); false when it could not.
inline bool Become() {
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setresgid(kNobody, kNobody, kNobody) == 0 &&
          ::setresuid(kNobody, kNobody, kNobody) == 0);
}

// For as long as it lives, the calling thread's file accesses are an ordinary user's (user and
// group nobody when the test runs as root, the test's own user otherwise): for a test whose body
// runs windows, which a child process of a test cannot. Only the file system sees that user, and
// only on this thread. Where that user cannot be taken (a user namespace without user nobody,
// file permissions overridden whoever asks), Taken() is false and Why() says why: the test
// cannot be made and is skipped with those words, never run as root.
class FileAccessOnThisThread {
 public:
  FileAccessOnThisThread() : asRoot_(::geteuid() == 0) {
    if (asRoot_) {
      // Both answer the ids they replace, whether or not they changed them; asked again with -1
      // (which changes nothing) they answer the ids now in force.
      ::setfsgid(kNobody);
      ::setfsuid(kNobody);
      const int gid = ::setfsgid(static_cast<gid_t>(-1));
      const int uid = ::setfsuid(static_cast<uid_t>(-1));
      if (uid != static_cast<int>(kNobody) || gid != static_cast<int>(kNobody)) {
        why_ = "user nobody (" + std::to_string(kNobody) +
               ") could not be taken for the file accesses (the file system's user is " +
               std::to_string(uid) + ", its group " + std::to_string(gid) + ")";
        return;
      }
    }
    why_ = NotAnOrdinaryUsersAccess();
    if (!why_.empty()) return;
    taken_ = true;
  }
  ~FileAccessOnThisThread() {
    if (!asRoot_) return;
    ::setfsuid(0);
    ::setfsgid(0);
  }
  FileAccessOnThisThread(const FileAccessOnThisThread&) = delete;
  FileAccessOnThisThread& operator=(const FileAccessOnThisThread&) = delete;

  bool Taken() const { return taken_; }
  const std::string& Why() const { return why_; }

 private:
  // Why this thread's file accesses are not an ordinary user's whatever the user: a file of mode 0
  // it made (in /tmp) opens, as only overridden permissions (root's) allow. Empty when they are.
  static std::string NotAnOrdinaryUsersAccess() {
    std::string probe = "/tmp/ordinary-user-probe-XXXXXX";
    const int made = ::mkstemp(probe.data());
    if (made < 0)
      return "no file could be made in /tmp to look (" + std::string(std::strerror(errno)) + ")";
    const bool closed = ::fchmod(made, 0) == 0;
    ::close(made);
    const int fd = closed ? ::open(probe.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd >= 0) ::close(fd);
    ::unlink(probe.c_str());
    if (!closed) return "a file could not be closed to all in /tmp to look";
    return fd >= 0 ? "a file nobody may read could be read: this thread's file accesses are not "
                     "an ordinary user's"
                   : "";
  }

  const bool asRoot_;
  bool taken_ = false;
  std::string why_;
};

// Why a test that needs a user other than its own (a file of root's the ordinary user may not
// open, a lock file another user made) cannot be made here; empty when it can. Only root can
// play another user: a test run by anyone else has no user to switch to, and where root cannot
// take user nobody (a user namespace without it, permissions overridden whoever asks) there is
// none either. The test is then skipped with these words.
inline std::string WhyNoOtherUser() {
  if (::geteuid() != 0)
    return "the test runs as user " + std::to_string(::geteuid()) +
           ", not as root: no other user can be made to own its files";
  const FileAccessOnThisThread probe;
  return probe.Taken() ? std::string() : probe.Why();
}

// The start of what Run answers when the child could not become the ordinary user (a user
// namespace without user nobody), followed by the reason: the test cannot be made as that user
// and is skipped with those words.
inline constexpr const char* kNotTaken = "the ordinary user could not be taken: ";
inline bool NotTaken(const std::string& told) { return told.rfind(kNotTaken, 0) == 0; }

// Runs `body` in a child process once `become` has made the child another user, and answers
// the body's text; "child failed" when the child could not run it, and `become`'s text (a
// reason that starts with the caller's "not taken" words) when it could not become that user.
// The caller joins its ended threads first: the child inherits their record.
inline std::string RunInChild(const std::function<std::string()>& become,
                              const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "child failed";
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return "child failed";
  }
  if (pid == 0) {
    ::close(fds[0]);
    const std::string notTaken = become();
    const std::string text = notTaken.empty() ? body() : notTaken;
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) ::_exit(3);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(notTaken.empty() ? 0 : 2);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 2)) return text;
  return "child failed";
}

// Runs `body` in a child process as an ordinary user (as user nobody when the test runs as
// root, as the test's own user otherwise) and answers its text; "child failed" when the child
// could not run it, kNotTaken and the reason when it could not become that user. The folders `body`
// uses must be open to that user.
inline std::string Run(const std::function<std::string()>& body) {
  return RunInChild(
      [] { return Become() ? std::string() : kNotTaken + std::string(std::strerror(errno)); },
      body);
}

}  // namespace ordinary_user
