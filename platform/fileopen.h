// The one way the program opens a file by name. A name may stand for something that is not a
// file at all: a FIFO (whose open waits until another process opens its other end), a folder, a
// device, a socket. The name is first held by its inode alone (O_PATH, which opens nothing and
// never waits, not even on a FIFO), and only a regular file is then opened, through that inode
// (its /proc/self/fd name): anything else is refused at once, errno kNotARegularFileError
// (EINVAL), in the words "<file> is not a regular file". The one thing such an open waits for is
// a lease another process holds on the file (a file server sharing the folder): it waits for the
// lease's break as a blocking open would, at most the kernel's lease-break-time
// (/proc/sys/fs/lease-break-time, 45 s by default: the kernel takes the lease away then), and
// not at all once the end has begun (it is refused then with EWOULDBLOCK). The descriptor
// answered does ordinary blocking I/O and is closed on exec.
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace plat {

// errno of an open refused because something other than a regular file stands at the name.
inline constexpr int kNotARegularFileError = EINVAL;

// Opens `path` with `flags` (the access mode and any of O_CREAT, O_EXCL, O_TRUNC, O_APPEND,
// O_NOFOLLOW; O_CLOEXEC and O_NOCTTY are always added) and `mode` for a file made (as open()
// makes it: `mode` less the umask, or the folder's default access list; give 0666 unless the
// file's meaning asks for less). Something other than a regular file at `path` (a link to one
// included) is refused without being opened; O_TRUNC cuts the file only once it is known to be a
// regular file. Answers the
// descriptor, or -1 with errno set and, when `why` is given, the operator's words naming the file:
// "<path> is not a regular file", "<path> could not be opened (<reason>)".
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
