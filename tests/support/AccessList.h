// A file's access list (`system.posix_acl_access`) as the kernel keeps it, for tests of files
// several users share: given and read through the extended attribute itself, in its binary form
// (a version word, then one tag, permission and id for each entry), so no tool is needed.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace access_list {

inline constexpr const char* kName = "system.posix_acl_access";
// A folder's default list, which the kernel gives every file and folder made in it.
inline constexpr const char* kDefaultName = "system.posix_acl_default";

// The list of a file of mode `mode` that names each of `users` and `groups` with read and write:
// its owner's, group's and others' entries from the mode, the mask (where any is named) read and
// write with the group's.
inline std::vector<char> Naming(mode_t mode, const std::vector<uid_t>& users,
                                const std::vector<gid_t>& groups) {
  std::vector<char> bytes;
  auto word = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  auto entry = [&word](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    word(tag, 2);
    word(perm, 2);
    word(id, 4);
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
  word(2, 4);  // the version
  entry(0x01, (mode >> 6) & 7, kNoId);
  for (const uid_t user : users) entry(0x02, 6, user);
  entry(0x04, (mode >> 3) & 7, kNoId);
  for (const gid_t group : groups) entry(0x08, 6, group);
  // A list naming nobody has no mask: it is the mode itself.
  if (!users.empty() || !groups.empty()) entry(0x10, ((mode >> 3) & 7) | 6, kNoId);
  entry(0x20, mode & 7, kNoId);
  return bytes;
}

// The list of a file of mode `mode` that lets each of `users` read and write it as well.
inline std::vector<char> LettingIn(mode_t mode, const std::vector<uid_t>& users) {
  return Naming(mode, users, {});
}

// Gives `path` the access list `acl`; empty when given, otherwise why not ("the file system of
// <path> keeps no access lists" where it has none: the test is skipped with those words).
inline std::string Give(const std::string& path, const std::vector<char>& acl) {
  if (::setxattr(path.c_str(), kName, acl.data(), acl.size(), 0) == 0) return {};
  if (errno == ENOTSUP || errno == EOPNOTSUPP)
    return "the file system of " + path + " keeps no access lists";
  return "the access list of " + path + " could not be given (" + std::strerror(errno) + ")";
}

// Why the file system of `path` (an existing file) keeps no access lists; empty where it keeps
// them. The file is given the list its mode says, which changes nothing.
inline std::string WhyNone(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "no file " + path + " to look at";
  return Give(path, Naming(st.st_mode & 0777, {}, {}));
}

// Gives the folder `folder` the default list `acl` (LettingIn's form); empty when given, otherwise
// why not, as Give.
inline std::string GiveDefault(const std::string& folder, const std::vector<char>& acl) {
  if (::setxattr(folder.c_str(), kDefaultName, acl.data(), acl.size(), 0) == 0) return {};
  if (errno == ENOTSUP || errno == EOPNOTSUPP)
    return "the file system of " + folder + " keeps no access lists";
  return "the default access list of " + folder + " could not be given (" + std::strerror(errno) +
         ")";
}

// The permissions (rwx as 7) of the mask entry of the list `acl`, which bound every named user's
// and group's and the owning group's: -1 where it has none.
inline int MaskOf(const std::vector<char>& acl) {
  for (std::size_t at = 4; at + 8 <= acl.size(); at += 8) {
    const auto tag = static_cast<std::uint16_t>(static_cast<unsigned char>(acl[at]) |
                                                static_cast<unsigned char>(acl[at + 1]) << 8);
    if (tag == 0x10) return static_cast<unsigned char>(acl[at + 2]) & 7;
  }
  return -1;
}

// The access list of `path` as stored; empty when it has none.
inline std::vector<char> Of(const std::string& path) {
  std::vector<char> acl(4096);
  const ssize_t n = ::getxattr(path.c_str(), kName, acl.data(), acl.size());
  acl.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return acl;
}

}  // namespace access_list
