// Users of the test's choosing, for files several users share: a child process of a test that
// runs as root takes any user id, group id and supplementary groups (none need exist in the
// system's user database), runs `body` and hands back what it answers. Only root may switch
// users: elsewhere a test that needs this is skipped with NeedsRoot()'s words.
#pragma once

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/OrdinaryUser.h"

namespace user_of_groups {

// Ids no account of an ordinary system uses (user nobody is 65534): a second ordinary user and
// a group the test shares between users.
inline constexpr uid_t kSecondUser = 65533;
inline constexpr gid_t kSharedGroup = 65531;
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNoGroup = 65534;

struct User {
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // supplementary
};

// Why this test process cannot switch to another user (empty when it can).
inline std::string NeedsRoot() {
  return ::geteuid() == 0 ? std::string()
                          : "switching to other users needs root (this test runs as user " +
                                std::to_string(::geteuid()) + ")";
}

// The start of what RunAs answers when the child could not become that user, followed by the
// reason: the test cannot be made and is skipped with those words.
inline constexpr const char* kNotTaken = "the user could not be taken: ";
inline bool NotTaken(const std::string& told) { return told.rfind(kNotTaken, 0) == 0; }

// Runs `body` in a child process as `who` (umask 022) and answers its text; "child failed" when
// the child could not run it, kNotTaken and the reason when it could not become `who`. The
// caller joins its ended threads first: the child inherits their record.
inline std::string RunAs(const User& who, const std::function<std::string()>& body) {
  return ordinary_user::RunInChild(
      [&who] {
        ::umask(022);
        if (::setgroups(who.groups.size(), who.groups.data()) != 0 ||
            ::setresgid(who.gid, who.gid, who.gid) != 0 ||
            ::setresuid(who.uid, who.uid, who.uid) != 0)
          return kNotTaken + std::string(std::strerror(errno));
        return std::string();
      },
      body);
}

// "<uid>:<gid> <mode in octal>" of `path`, or why it could not be looked at.
inline std::string OwnerGroupMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::string("no file (") + std::strerror(errno) + ")";
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + mode;
}

}  // namespace user_of_groups
