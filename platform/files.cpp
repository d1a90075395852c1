// Files and paths.
#include "platform/files.h"
#include "platform/filesForTest.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/fileopen.h"

namespace plat {
namespace {

std::mutex g_folderMutex;
std::string* g_folderOverride = nullptr;  // never freed: read during exit by late workers

std::string WithSlash(std::string s) {
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

std::string ExecutableFolder() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  buf.resize(static_cast<std::size_t>(n));
  auto slash = buf.rfind('/');
  if (slash == std::string::npos) return "./";
  return buf.substr(0, slash + 1);
}

// The entry of `dir` whose name equals `name` ignoring ASCII case ("" when none). An exact
// match wins; among several case-variants the alphabetically first is taken so the answer
// does not depend on the directory's order.
std::string FindCaseInsensitive(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == name) {
      best = entry;
      break;
    }
    if (::strcasecmp(entry.c_str(), name.c_str()) == 0 && (best.empty() || entry < best))
      best = entry;
  }
  ::closedir(d);
  return best;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string ProgramFolder() {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  if (g_folderOverride) return *g_folderOverride;
  // Never destroyed: workers map their paths to the end of the process.
  static const std::string& folder = *new std::string(ExecutableFolder());
  return folder;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  if (folder.empty()) {
    delete g_folderOverride;
    g_folderOverride = nullptr;
    return;
  }
  if (!g_folderOverride) g_folderOverride = new std::string;
  *g_folderOverride = WithSlash(folder);
}

std::string MapPath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty()) return ProgramFolder();
  if (p[0] != '/') p = ProgramFolder() + p;

  // Walk the components; once one is missing the rest keep their spelling.
  std::string out;
  std::size_t pos = 1;
  bool resolving = true;
  out = "/";
  while (pos <= p.size()) {
    std::size_t end = p.find('/', pos);
    if (end == std::string::npos) end = p.size();
    std::string comp = p.substr(pos, end - pos);
    pos = end + 1;
    if (comp.empty()) continue;  // doubled or trailing '/'
    if (resolving && comp != "." && comp != ".." && !Exists(out + comp)) {
      std::string found = FindCaseInsensitive(out, comp);
      if (found.empty()) {
        resolving = false;
      } else {
        comp = found;
      }
    }
    out += comp;
    out += '/';
  }
  if (p.back() != '/' && out.size() > 1) out.pop_back();
  return out;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return DirectoryExists(path);
}

namespace {

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

bool StampFile(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modifiedNs = Nanoseconds(st.st_mtim);
  stamp.changedNs = Nanoseconds(st.st_ctim);
  return true;
}

std::int64_t WallClockNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxSize) {
  out.clear();
  // Only a regular file is read, and its open never waits (a FIFO, a folder, a device refused).
  int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  int refused = 0;  // errno's reason when the file is not read at all
  if (::fstat(fd, &st) != 0)
    refused = errno;
  else if (static_cast<std::uint64_t>(st.st_size) > maxSize)
    refused = EFBIG;
  if (refused != 0) {
    ::close(fd);
    errno = refused;
    return false;
  }
  // Read until the end rather than trusting the size: the file may change meanwhile. The first
  // read asks for the size found and a byte more (a file grown since shows at once), so a small
  // file takes a buffer of its own size; what follows comes in chunks growing to 64 KiB.
  std::size_t chunk = static_cast<std::size_t>(st.st_size) + 1;
  std::size_t nextChunk = 4 * 1024;
  bool ok = true;
  for (;;) {
    std::size_t have = out.size();
    // One byte more than allowed shows "too large".
    std::size_t room = maxSize - have;
    std::size_t want = room < chunk ? room + 1 : chunk;
    out.resize(have + want);
    ssize_t n = ::read(fd, out.data() + have, want);
    if (n < 0) {
      if (errno == EINTR) {
        out.resize(have);
        continue;
      }
      ok = false;
      out.resize(have);
      break;
    }
    out.resize(have + static_cast<std::size_t>(n));
    if (n == 0) break;
    if (out.size() > maxSize) {
      errno = EFBIG;
      ok = false;
      break;
    }
    chunk = nextChunk;
    nextChunk = std::min<std::size_t>(nextChunk * 2, 64 * 1024);
  }
  const int error = errno;
  ::close(fd);
  if (!ok) {
    out.clear();
    errno = error;
  }
  return ok;
}

namespace {

// The temporaries WriteFileAtomic has made and not yet renamed or removed. Made once and never
// destroyed: a write left running at the process's end still finds it.
struct TemporariesUnderWay {
  // Held while a temporary is made and noted, and while the list is taken: a temporary made is
  // always on the list before the list can be taken.
  std::mutex mutex;
  struct Temporary {
    std::string name;
    std::string writtenFor;  // the name the write was asked for (a link's own, through one)
  };
  std::vector<Temporary> names;
  bool taken = false;  // the process ends at once: no write makes a temporary any more
};

TemporariesUnderWay& UnderWay() {
  static TemporariesUnderWay* underWay = new TemporariesUnderWay;
  return *underWay;
}

void Forget(const std::string& tmp) {
  TemporariesUnderWay& underWay = UnderWay();
  std::lock_guard<std::mutex> lock(underWay.mutex);
  std::erase_if(underWay.names,
                [&tmp](const TemporariesUnderWay::Temporary& t) { return t.name == tmp; });
}

// The access list of a file (and of a folder). A folder's default list
// (`system.posix_acl_default`) is the kernel's to apply to what is made in it; it is never copied.
constexpr const char* kAccessListName = "system.posix_acl_access";
// The words for a write refused because something other than a regular file stands at the name.
constexpr const char* kNotARegularFileWords = "it is not a regular file";

std::atomic<void (*)(const std::string&)> g_writeSeam{nullptr};
std::atomic<int (*)(const std::string&, const char*)> g_inPlaceFlushSeam{nullptr};

// Why this thread's last WriteFileAtomic failed, whether the file refused it, and whether the
// file may hold the new bytes all the same (a rewrite in place that failed once it had begun to
// overwrite the old ones).
thread_local std::string t_writeFailure;
thread_local bool t_writeRefused = false;
thread_local bool t_writeMayHold = false;
thread_local bool t_writeExisted = false;
thread_local bool t_writeHeldBack = false;

// Asks the write's BeforeCommit (when there is one) whether it may commit; false, with its words
// as this thread's write failure, where it holds the write back.
bool MayCommit(const BeforeCommit* before, const std::string& temporary) {
  if (!before || !*before) return true;
  const std::string why = (*before)(temporary);
  if (why.empty()) return true;
  t_writeFailure = why;
  t_writeHeldBack = true;
  return false;
}

// Gives the temporary `tmp` the name `path` only where no file holds it: false (errno EEXIST)
// where one does. Where the file system cannot rename without replacing, the temporary is given
// the name as a second one (which never replaces either), and its own is removed.
bool RenameNoReplace(const std::string& tmp, const std::string& path) {
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(tmp.c_str(), path.c_str()) != 0) return false;
  ::unlink(tmp.c_str());
  return true;
}

// Notes `what` with errno's reason as this thread's last write failure; answers false.
bool NoteWriteFailure(const char* what) {
  const int error = errno;
  t_writeFailure = std::string(what) + " (" + ReasonText(error) + ")";
  return false;
}

// Whether this process may write the file at `path`, as a write into it would be allowed or
// refused: a file the operator made read-only (or one of another user's) is not replaced by a
// rename, which only the folder's permissions would govern. A missing file may be made. The
// open neither truncates nor blocks, and only a regular file is opened.
bool MayReplace(const std::string& path) {
  const int fd = OpenRegularFile(path, O_WRONLY);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  if (errno == ENOENT) return true;
  if (errno == kNotARegularFileError) {
    t_writeFailure = kNotARegularFileWords;
    return false;
  }
  t_writeRefused = true;
  return NoteWriteFailure("the file may not be written");
}

// Writes the temporary file `tmp` (already open as `fd` with the mode `path` gets), flushes it
// (a `record`'s) and renames it over `path`; removes it on failure. `renameRefused` (when given)
// tells whether the rename alone was refused (EPERM: a sticky folder's file of another user).
bool WriteThenRename(int fd, const std::string& tmp, const std::string& path, const void* data,
                     std::size_t size, bool record, bool* renameRefused = nullptr,
                     const BeforeCommit* before = nullptr, bool noReplace = false) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t done = 0;
  bool ok = true;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!ok) NoteWriteFailure("the write failed");
  if (void (*seam)(const std::string&) = g_writeSeam.load()) seam(tmp);
  if (ok && record && ::fsync(fd) != 0) ok = NoteWriteFailure("the write failed");
  if (::close(fd) != 0 && ok) ok = NoteWriteFailure("the write failed");
  // The file may have been made read-only while its replacement was written.
  if (ok && !noReplace && !MayReplace(path)) ok = false;
  if (ok && !MayCommit(before, tmp)) ok = false;
  if (ok && noReplace && !RenameNoReplace(tmp, path)) {
    t_writeExisted = errno == EEXIST;
    ok = NoteWriteFailure(t_writeExisted ? "another file took its name" : "the rename failed");
  } else if (ok && !noReplace && ::rename(tmp.c_str(), path.c_str()) != 0) {
    if (renameRefused) *renameRefused = errno == EPERM;
    ok = NoteWriteFailure("the rename failed");
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (!record) return true;
  // Make the rename itself durable; failing here loses nothing already written.
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// The mode a rewrite of `path` keeps: the file's own (0 for a missing one, which is made as open()
// makes a file); false when something other than a file stands there.
bool ModeForRewrite(const std::string& path, mode_t& mode) {
  mode = 0;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    mode = st.st_mode & 07777;
  }
  return true;
}

// Makes the temporary `tmp` (its last six characters "XXXXXX", replaced by random letters) as a
// new file alone, with `mode` as open() gives it: less the umask, or the folder's default access
// list. The descriptor (write only, closed on exec), or -1 with errno.
int MakeTemporary(std::string& tmp, mode_t mode) {
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::size_t at = tmp.size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
      // No entropy yet (early boot): the time and the thread make the name; O_EXCL keeps it new.
      const auto mix =
          static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
          (static_cast<std::uint64_t>(::gettid()) << 32) ^
          static_cast<std::uint64_t>(attempt) * 0x9E3779B97F4A7C15ull;
      for (int i = 0; i < 6; ++i) random[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    for (int i = 0; i < 6; ++i) tmp[at + i] = kLetters[random[i] % (sizeof kLetters - 1)];
    int fd;
    do {
      fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Gives the new file `fd` exactly the access list `acl` (none where it is empty), after the
// permission bits `mode`: a list the folder's default gave the file when it was made goes where
// the file it replaces had none. False (errno set) where it cannot.
bool GiveAccessList(int fd, mode_t mode, const std::vector<char>& acl) {
  if (acl.empty() && ::fremovexattr(fd, kAccessListName) != 0 && errno != ENODATA &&
      errno != ENOTSUP)
    return false;
  // The list after the mode: its mask is the group's bits the mode gave.
  if (::fchmod(fd, mode) != 0) return false;
  return acl.empty() || ::fsetxattr(fd, kAccessListName, acl.data(), acl.size(), 0) == 0;
}

// The file the link at `link` names, a relative one taken from the link's own folder; false
// (errno set) when it cannot be read.
bool LinkStep(const std::string& link, std::string& to) {
  to.assign(4096, '\0');
  const ssize_t n = ::readlink(link.c_str(), to.data(), to.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= to.size()) {
    if (n >= 0) errno = ENAMETOOLONG;
    return false;
  }
  to.resize(static_cast<std::size_t>(n));
  if (to[0] != '/') {
    const std::size_t slash = link.rfind('/');
    to = (slash == std::string::npos ? std::string() : link.substr(0, slash + 1)) + to;
  }
  return true;
}

// The words for a failure `why` at `target`, where the link being written or read points.
std::string AtTheLinksTarget(const std::string& target, const std::string& why) {
  return "it is a link to " + target + ", where " + why;
}

}  // namespace

bool WriteTargetOf(const std::string& path, std::string& target) {
  target = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    if (links == 40) {
      errno = ELOOP;
      return false;
    }
    std::string to;
    if (!LinkStep(target, to)) return false;
    target = std::move(to);
  }
}

std::string WhereItFailed(const std::string& named, const std::string& why) {
  struct stat st;
  if (::lstat(named.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return why;
  std::string target;
  if (!WriteTargetOf(named, target) && !LinkStep(named, target)) return why;
  return AtTheLinksTarget(target, why);
}

namespace {

enum class Written { Yes, No, ProgramEnding };

// Writes all of `data` at `offset` of `fd`; false (errno set) when some could not be written.
bool WriteAllAt(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Gives the temporary `fd` the owner and group of `old`, the file it is to replace, where they
// differ from its own; false where this process may not (only root gives a file away, and an
// owner only a group it is in).
bool GiveOwnerOf(int fd, const struct stat& old) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_uid == old.st_uid && st.st_gid == old.st_gid) return true;
  return ::fchown(fd, st.st_uid == old.st_uid ? static_cast<uid_t>(-1) : old.st_uid,
                  st.st_gid == old.st_gid ? static_cast<gid_t>(-1) : old.st_gid) == 0;
}

// Rewrites the file `path` in place through a descriptor of its own, so that it stays whose it
// is, with every name and every entry of its access list: first what lies past its present end (a
// failure there, a full disk or a size limit, cuts it back to its old length: the file as it was),
// then the bytes over its old ones, then it is cut to the new length and flushed. A failure once
// the overwrite has begun (the overwrite itself, the cut, the flush, the close) leaves a file that
// may hold the new bytes, part or whole: told so (LastWriteMayHoldChange). Only a crash during
// the overwrite leaves it part new, part old. A file that is not a `record` (a help: the trace
// log) is not flushed, and is rewritten even once the end has taken the temporaries' list (the
// end's own last lines go to it).
Written RewriteInPlace(const std::string& path, const void* data, std::size_t size, bool record,
                       const BeforeCommit* before = nullptr) {
  const int fd = OpenRegularFile(path, O_WRONLY | O_NOFOLLOW);
  if (fd < 0 && errno == kNotARegularFileError) {
    t_writeFailure = kNotARegularFileWords;
    return Written::No;
  }
  if (fd < 0) {
    t_writeRefused = errno == EACCES || errno == EPERM || errno == EROFS;
    NoteWriteFailure("the file may not be written");
    return Written::No;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    NoteWriteFailure("the file may not be written");
    ::close(fd);
    return Written::No;
  }
  if (!MayCommit(before, std::string())) {
    ::close(fd);
    return Written::No;
  }
  // A test's fault at one of the steps after the overwrite: the errno it answers (0: none).
  auto injected = [&path](const char* step) {
    int (*seam)(const std::string&, const char*) = g_inPlaceFlushSeam.load();
    const int error = seam ? seam(path, step) : 0;
    if (error != 0) errno = error;
    return error != 0;
  };
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  const auto had = static_cast<std::size_t>(st.st_size);
  bool ok = true;
  {
    // The end waits for a rewrite under way (as for a temporary being made) and none begins
    // once it has begun: an end at once never cuts the file in the middle.
    TemporariesUnderWay& underWay = UnderWay();
    std::lock_guard<std::mutex> lock(underWay.mutex);
    if (underWay.taken && record) {
      ::close(fd);
      t_writeFailure = "the program is ending";
      return Written::ProgramEnding;
    }
    if (size > had && !WriteAllAt(fd, bytes + had, size - had, static_cast<off_t>(had))) {
      ok = NoteWriteFailure("the write failed");
      while (::ftruncate(fd, static_cast<off_t>(had)) != 0 && errno == EINTR) {
      }
    }
    if (ok) {
      // From here on a failure may leave the new bytes in the file.
      t_writeMayHold = true;
      if (!WriteAllAt(fd, bytes, std::min(size, had), 0)) ok = NoteWriteFailure("the write failed");
    }
    if (ok && size < had &&
        (injected("ftruncate") || ::ftruncate(fd, static_cast<off_t>(size)) != 0))
      ok = NoteWriteFailure("its cut to the new length failed");
  }
  if (ok && record && (injected("fsync") || ::fsync(fd) != 0))
    ok = NoteWriteFailure("its flush failed");
  const bool closeFailed = injected("close");
  if ((::close(fd) != 0 || closeFailed) && ok) ok = NoteWriteFailure("its flush failed");
  if (ok) t_writeMayHold = false;
  return ok ? Written::Yes : Written::No;
}

// The access list (`system.posix_acl_access`) of the file `path` into `acl`: empty where it has
// none (its mode alone decides). False where it cannot be read (errno set).
bool AccessListOf(const std::string& path, std::vector<char>& acl) {
  acl.clear();
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t n = ::getxattr(path.c_str(), kAccessListName, nullptr, 0);
    if (n < 0) return errno == ENODATA || errno == ENOTSUP;
    acl.resize(static_cast<std::size_t>(n));
    const ssize_t got = ::getxattr(path.c_str(), kAccessListName, acl.data(), acl.size());
    if (got >= 0) {
      acl.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return errno == ENODATA || errno == ENOTSUP;
  }
  errno = ERANGE;
  return false;
}

// Gives the new file `fd` as much as this process may of the shape of `like`, a file that stood
// where it goes: its owner and group (root), or its group alone (one this user is in), then its
// permission bits and its access list. What it may not give is left as a new file of its own has
// it.
void GiveShapeOf(int fd, const struct stat& like, const std::vector<char>& acl) {
  if (::fchown(fd, like.st_uid, like.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), like.st_gid) != 0)
    errno = 0;
  if (!GiveAccessList(fd, like.st_mode & 0777, acl)) errno = 0;
}

// WriteFileAtomic's write of `named` into `path`, the file it lands in (`named` itself or where
// its link points). A failure's words are the file's own; WriteFileAtomic names the link's target.
// With `keepOwner`, an existing file keeps its owner, group, mode, access list and every name it
// has: the temporary gets them before the rename, or, where this process may not give them (or
// may not rename over the file), or the file has other names (hard links), the file is rewritten
// in place. `like` (when not empty) names a file whose shape a new file at `path` takes, as far
// as this process may give it (WriteNewFileLike). Without `record`, a help (WriteLogKeepingOwner):
// nothing flushed, and written after the end took the temporaries' list too.
Written WriteAtomicAt(const std::string& named, const std::string& path, const void* data,
                      std::size_t size, bool keepOwner, const std::string& like = {},
                      bool record = true, const BeforeCommit* before = nullptr,
                      bool noReplace = false) {
  struct stat standing {};
  if (noReplace && ::lstat(path.c_str(), &standing) == 0) {
    t_writeExisted = true;
    t_writeFailure = "another file took its name";
    return Written::No;
  }
  mode_t mode;
  if (!ModeForRewrite(path, mode)) {
    t_writeFailure = kNotARegularFileWords;
    return Written::No;
  }
  if (!MayReplace(path)) return Written::No;
  struct stat old {};
  const bool existing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const bool keeping = keepOwner && existing;
  // A file with more than one name stays one file: a new one renamed over this name would part
  // it from the others.
  if (keeping && old.st_nlink > 1) return RewriteInPlace(path, data, size, record, before);
  // The new file ends with exactly the access list the old one had, none where it had none. The
  // users a list lets in keep their way in: where it cannot be read, a file kept whose it is is
  // rewritten in place, keeping it.
  std::vector<char> acl;
  if (existing && !AccessListOf(path, acl)) {
    if (keeping) return RewriteInPlace(path, data, size, record, before);
    acl.clear();
  }
  struct stat likeSt {};
  std::vector<char> likeAcl;
  const bool shaping = !keeping && !like.empty() && ::stat(like.c_str(), &likeSt) == 0 &&
                       S_ISREG(likeSt.st_mode) && !FileExists(path);
  if (shaping && !AccessListOf(like, likeAcl)) likeAcl.clear();
  std::string tmp = TemporaryStem(path) + "XXXXXX";
  int fd;
  {
    TemporariesUnderWay& underWay = UnderWay();
    std::lock_guard<std::mutex> lock(underWay.mutex);
    if (underWay.taken && record) {
      t_writeFailure = "the program is ending";
      return Written::ProgramEnding;
    }
    // A new file is made as open() makes one (0666 less the umask, or the folder's default access
    // list); one that replaces a file or takes another's shape is its owner's alone until it is
    // given that shape.
    fd = MakeTemporary(tmp, existing || shaping ? 0600 : 0666);
    // A help's temporary made once the end took the list is not listed: one its end cuts short
    // is left to RemoveStaleTemporaries.
    if (fd >= 0 && !underWay.taken) underWay.names.push_back({tmp, named});
  }
  if (fd < 0) {
    // A folder this user may not add to (its owner's alone) holding a file this user may write:
    // the file is rewritten where it is.
    if (keeping && (errno == EACCES || errno == EPERM))
      return RewriteInPlace(path, data, size, record, before);
    NoteWriteFailure("its temporary file could not be made");
    return Written::No;
  }
  auto giveUp = [&]() {
    ::close(fd);
    ::unlink(tmp.c_str());
    Forget(tmp);
  };
  if (keeping && !GiveOwnerOf(fd, old)) {
    giveUp();
    return RewriteInPlace(path, data, size, record, before);
  }
  // A file replaced: its mode and exactly its access list (after the owner: a change of owner
  // clears the set-id bits). Where the list cannot be given, a file kept whose it is is rewritten
  // in place.
  if (shaping) {
    GiveShapeOf(fd, likeSt, likeAcl);
  } else if (existing && !GiveAccessList(fd, mode, acl)) {
    const int error = errno;
    giveUp();
    if (keeping) return RewriteInPlace(path, data, size, record, before);
    errno = error;
    NoteWriteFailure("its temporary file could not be given the file's permissions");
    return Written::No;
  }
  bool renameRefused = false;
  const bool written =
      WriteThenRename(fd, tmp, path, data, size, record, &renameRefused, before, noReplace);
  Forget(tmp);
  if (!written && keeping && renameRefused) {
    t_writeFailure.clear();
    return RewriteInPlace(path, data, size, record, before);
  }
  return written ? Written::Yes : Written::No;
}

}  // namespace

namespace {

bool WriteFileAt(const std::string& named, const void* data, std::size_t size, bool keepOwner,
                 const std::string& like = {}, bool record = true,
                 const BeforeCommit* before = nullptr, bool noReplace = false) {
  t_writeFailure.clear();
  t_writeRefused = false;
  t_writeMayHold = false;
  t_writeExisted = false;
  t_writeHeldBack = false;
  if (named.empty() || (size > 0 && !data)) {
    t_writeFailure = "nothing to write to";
    return false;
  }
  // A link is written where it points: the temporary beside the target, renamed over it. A
  // failure there names the target, where the operator finds what refused.
  std::string path;
  if (!WriteTargetOf(named, path)) {
    NoteWriteFailure("no file can be reached");
    t_writeFailure = WhereItFailed(named, t_writeFailure);
    return false;
  }
  const Written written =
      WriteAtomicAt(named, path, data, size, keepOwner, like, record, before, noReplace);
  if (written == Written::No && path != named && !t_writeHeldBack)
    t_writeFailure = t_writeFailure == kNotARegularFileWords
                         ? "it is a link to " + path + ", which is not a regular file"
                         : AtTheLinksTarget(path, t_writeFailure);
  return written == Written::Yes;
}

}  // namespace

bool WriteFileAtomic(const std::string& named, const void* data, std::size_t size) {
  return WriteFileAt(named, data, size, false);
}

bool WriteFileKeepingOwner(const std::string& named, const void* data, std::size_t size) {
  return WriteFileAt(named, data, size, true);
}

bool WriteFileKeepingOwner(const std::string& named, const void* data, std::size_t size,
                           const BeforeCommit& beforeCommit) {
  return WriteFileAt(named, data, size, true, {}, true, &beforeCommit);
}

bool WriteFileIfMissing(const std::string& named, const void* data, std::size_t size,
                        const std::string& like, const BeforeCommit& beforeCommit) {
  return WriteFileAt(named, data, size, false, like, true, &beforeCommit, true);
}

bool LastWriteExisted() { return t_writeExisted; }

bool LastWriteHeldBack() { return t_writeHeldBack; }

bool WriteNewFileLike(const std::string& named, const void* data, std::size_t size,
                      const std::string& like) {
  return WriteFileAt(named, data, size, true, like);
}

bool WriteLogKeepingOwner(const std::string& named, const void* data, std::size_t size) {
  return WriteFileAt(named, data, size, true, {}, false);
}

const std::string& LastWriteFailure() { return t_writeFailure; }

bool LastWriteRefused() { return t_writeRefused; }

bool LastWriteMayHoldChange() { return t_writeMayHold; }

void SetLastWriteFailure(const std::string& why) {
  t_writeFailure = why;
  t_writeRefused = false;
  t_writeMayHold = false;
}

namespace {

// Takes the list of temporaries under way, its lock tried a real millisecond apart until it is had
// or `over()` says the time is up (`all` false then, and nothing is removed), so that no write
// makes one any more, and removes them.
template <typename Over>
std::vector<std::string> RemoveTakenTemporaries(bool& all, std::vector<std::string>* writtenFor,
                                                Over over) {
  TemporariesUnderWay& underWay = UnderWay();
  std::vector<TemporariesUnderWay::Temporary> names;
  std::vector<std::string> removed;
  if (writtenFor) writtenFor->clear();
  all = true;
  while (!underWay.mutex.try_lock()) {
    if (over()) {
      all = false;
      return removed;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  underWay.taken = true;
  names.swap(underWay.names);
  underWay.mutex.unlock();
  // A write that renamed its temporary meanwhile has left nothing here to remove; one that
  // renames it later finds it gone and fails, the file as it was.
  for (const TemporariesUnderWay::Temporary& t : names) {
    if (::unlink(t.name.c_str()) != 0) continue;
    removed.push_back(t.name);
    if (writtenFor) writtenFor->push_back(t.writtenFor);
  }
  return removed;
}

}  // namespace

std::vector<std::string> RemoveTemporariesUnderWay(bool& all) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kTemporariesLockBoundMs);
  return RemoveTakenTemporaries(all, nullptr,
                                [until] { return std::chrono::steady_clock::now() >= until; });
}

std::vector<std::string> RemoveTemporariesUnderWayBy(bool& all, std::uint64_t tick,
                                                     std::vector<std::string>* writtenFor) {
  // The bound runs on the program's clock.
  return RemoveTakenTemporaries(all, writtenFor, [tick] { return GetTickCount64() >= tick; });
}

void SetAtomicWriteSeam(void (*seam)(const std::string& temporary)) { g_writeSeam = seam; }

void SetInPlaceFlushSeam(int (*seam)(const std::string& path, const char* step)) {
  g_inPlaceFlushSeam = seam;
}

namespace {

// This host's name for a file name: letters, digits, '.', '_' and '-' kept, anything else '_'.
std::string HostForNames() {
  char name[256] = {};
  std::string host;
  if (::gethostname(name, sizeof name - 1) == 0) host = name;
  if (host.empty()) {
    utsname uts{};
    if (::uname(&uts) == 0) host = uts.nodename;
  }
  if (host.size() > 64) host.resize(64);
  for (char& c : host) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '_' || c == '-'))
      c = '_';
  }
  return host;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsLetterOrDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The place is read once: a process keeps its host and its PID namespace.
struct Place {
  std::string text;
  bool known = false;
};

const Place& ThisPlace() {
  static const Place place = [] {
    Place p;
    const std::string host = HostForNames();
    struct stat ns {};
    const bool nsKnown = ::stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino != 0;
    p.known = !host.empty() && nsKnown;
    p.text = (host.empty() ? std::string("unknown-host") : host) + "-" +
             std::to_string(nsKnown ? static_cast<unsigned long long>(ns.st_ino) : 0ull);
    return p;
  }();
  return place;
}

// The writer of a temporary named "<base>.tmp-<tail>" (a save's) or "<base>.part-<tail>" (a
// burn's image); false when the name is not one of those of `base`.
bool WriterOfTemporary(const std::string& name, const std::string& base, TemporaryForm form,
                       TemporaryWriter& writer) {
  for (const char* kind : {".tmp-", ".part-"}) {
    if ((form == TemporaryForm::Save && kind[1] != 't') ||
        (form == TemporaryForm::BurnPart && kind[1] != 'p'))
      continue;
    const std::string prefix = base + kind;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
      return ReadTemporaryTail(std::string_view(name).substr(prefix.size()), writer);
  }
  return false;
}

}  // namespace

const std::string& TemporaryPlace() { return ThisPlace().text; }

std::string TemporaryStem(const std::string& path) {
  return path + ".tmp-" + TemporaryPlace() + "-" + std::to_string(::getpid()) + "-";
}

bool ReadTemporaryTail(std::string_view tail, TemporaryWriter& writer) {
  writer = {};
  // Read from its end: six random characters, the pid, then (where placed) the namespace and the
  // host, which may hold '-' itself.
  constexpr std::size_t kRandom = 6;
  if (tail.size() < kRandom + 2) return false;
  for (std::size_t i = tail.size() - kRandom; i < tail.size(); ++i)
    if (!IsLetterOrDigit(tail[i])) return false;
  std::size_t end = tail.size() - kRandom - 1;
  if (tail[end] != '-') return false;
  std::size_t at = end;
  while (at > 0 && IsDigit(tail[at - 1]) && end - at < 8) --at;
  if (at == end || end - at > 7) return false;
  long long pid = 0;
  for (std::size_t i = at; i < end; ++i) pid = pid * 10 + (tail[i] - '0');
  if (pid <= 0 || pid > 4194304) return false;
  writer.pid = static_cast<long>(pid);
  if (at == 0) return true;  // an earlier version's "<pid>-XXXXXX"
  if (tail[at - 1] != '-') return false;
  end = at - 1;
  at = end;
  while (at > 0 && IsDigit(tail[at - 1]) && end - at < 21) --at;
  if (at == end || end - at > 20 || at < 2 || tail[at - 1] != '-') return false;
  const std::string_view host = tail.substr(0, at - 1);
  if (host.size() > 64 || std::any_of(host.begin(), host.end(), [](char c) {
        return !(IsLetterOrDigit(c) || c == '.' || c == '_' || c == '-');
      }))
    return false;
  writer.placed = true;
  writer.place = std::string(tail.substr(0, end));
  return true;
}

bool TemporaryIsDead(const TemporaryWriter& writer, const struct stat& st) {
  // Its process is one of this host's and this PID namespace's: the pid decides.
  if (writer.placed && ThisPlace().known && writer.place == ThisPlace().text)
    return !ProcessRuns(writer.pid);
  // An earlier version's name whose pid runs here may be this host's writer under way.
  if (!writer.placed && ProcessRuns(writer.pid)) return false;
  const auto age = std::chrono::system_clock::now() -
                   std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  return age >= kStaleTemporaryAge;
}

bool ProcessRuns(long pid) {
  if (pid <= 0 || pid > 4194304) return false;
  const auto id = static_cast<pid_t>(pid);
  return id == ::getpid() || ::kill(id, 0) == 0 || errno != ESRCH;
}

bool ReadFolderNames(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(d);
  return true;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// Removes the temporaries of `form` beside `path` that are dead (TemporaryIsDead) and that
// `mayGo` lets go (given each one's lstat); only regular files. Answers how many were removed.
template <typename MayGo>
std::size_t RemoveDeadTemporariesOf(const std::string& path, TemporaryForm form, MayGo mayGo) {
  const std::string dir = FolderOf(path);
  const std::string base = BaseName(path);
  std::vector<std::string> names;
  if (base.empty() || !ReadFolderNames(dir, names)) return 0;
  std::size_t removed = 0;
  for (const std::string& name : names) {
    TemporaryWriter writer;
    if (!WriterOfTemporary(name, base, form, writer)) continue;
    const std::string file = (dir == "/" ? std::string() : dir) + "/" + name;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !mayGo(st)) continue;
    if (!TemporaryIsDead(writer, st)) continue;
    if (::unlink(file.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t RemoveStaleTemporaries(const std::string& path, TemporaryForm form) {
  std::size_t removed =
      RemoveDeadTemporariesOf(path, form, [](const struct stat&) { return true; });
  // A save through a link leaves its temporaries beside the file the link names.
  std::string target;
  if (form != TemporaryForm::BurnPart && WriteTargetOf(path, target) && target != path)
    removed += RemoveStaleTemporaries(target, TemporaryForm::Save);
  return removed;
}

std::size_t RemoveDeadTemporaries(const std::string& path) {
  return RemoveDeadTemporariesOf(path, TemporaryForm::Save,
                                 [](const struct stat& st) { return st.st_uid == ::geteuid(); });
}

bool HasTemporaries(const std::string& path, TemporaryForm form) {
  const auto slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return false;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = ::readdir(d)) {
    TemporaryWriter writer;
    if (WriterOfTemporary(e->d_name, base, form, writer)) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace plat
