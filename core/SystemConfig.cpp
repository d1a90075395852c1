#include "core/SystemConfig.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/AlarmListLock.h"
#include "core/RecordState.h"
#include "core/TraceLog.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/filelock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "platform/thread.h"

using namespace plat;

SystemConfig g_SystemConfig;

namespace {

constexpr std::size_t kMaxRecordsInHeader = 0xFFFF;
constexpr std::size_t kMaxFileBytes = kAlarmDBHeaderSize + kMaxRecordsInHeader * kAlarmDBItemSize;

enum class ReadResult { Ok, Missing, Unreadable };

// Reads at most kMaxFileBytes of the list (more can never be part of it). The list may be reached
// through a link, but only a regular file is read, and its open never blocks (a FIFO where the list
// goes would hold a blocking open until someone opened its other end). `why`, when given, receives
// why a list that is there could not be read: "could not be read (<reason>)" or "is not a regular
// file".
ReadResult ReadList(const std::string& path, std::vector<std::uint8_t>& out,
                    std::string* why = nullptr) {
  out.clear();
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0 && errno == ENOENT) return ReadResult::Missing;
  auto unreadable = [why](const std::string& what) {
    if (why) *why = what;
    return ReadResult::Unreadable;
  };
  auto failed = [&unreadable](int error) {
    return unreadable(std::string("could not be read (") + ReasonText(error) + ")");
  };
  if (fd < 0 && errno == kNotARegularFileError) return unreadable("is not a regular file");
  if (fd < 0) return failed(errno);
  std::uint8_t chunk[65536];
  int error = 0;
  while (out.size() < kMaxFileBytes) {
    const std::size_t want = std::min(sizeof chunk, kMaxFileBytes - out.size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  ::close(fd);
  if (error != 0) {
    out.clear();
    return failed(error);
  }
  return ReadResult::Ok;
}

// Whether two entries are one: the same recording, start time, recorder and frames (the running
// number and the page's flags aside).
bool SameEntry(const AlarmDBItem& a, const AlarmDBItem& b) {
  return std::strncmp(a.szFileName, b.szFileName, kAlarmDBFileNameSize) == 0 &&
         std::memcmp(a.stStartTime, b.stStartTime, sizeof a.stStartTime) == 0 &&
         std::strncmp(a.szServerIP, b.szServerIP, kAlarmDBServerIPSize) == 0 &&
         a.dwFrames == b.dwFrames;
}

bool Holds(const std::vector<AlarmDBItem>& items, const AlarmDBItem& entry) {
  return std::any_of(items.begin(), items.end(),
                     [&entry](const AlarmDBItem& item) { return SameEntry(item, entry); });
}

// "The alarm recording <a> is" / "The alarm recordings <a>, <b> are".
std::string Recordings(const std::vector<std::string>& names) {
  std::string text = names.size() == 1 ? "The alarm recording " : "The alarm recordings ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
  return text + (names.size() == 1 ? " is" : " are");
}

// Moves `file` whole to the first of "<file>.bad", "<file>.bad.1", "<file>.bad.2", ... that no
// file holds, never replacing one (another client setting a file aside at the same moment takes
// another name, and an earlier set-aside, the operator's or the program's own, stays). Answers the
// name it went to; empty, with `why`, when it could not be moved.
std::string SetAside(const std::string& file, std::string& why) {
  constexpr int kNames = 1000;
  auto failed = [&why](const char* what, int error) {
    why = std::string(what) + " (" + ReasonText(error) + ")";
    return std::string();
  };
  for (int n = 0; n < kNames; ++n) {
    const std::string aside = file + ".bad" + (n == 0 ? std::string() : "." + std::to_string(n));
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return aside;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return failed("it could not be set aside", errno);
    // The file system cannot rename without replacing: the name is first taken by an empty file
    // made here alone, which the rename then replaces.
    const int fd =
        ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return failed("it could not be set aside", errno);
    }
    ::close(fd);
    if (::rename(file.c_str(), aside.c_str()) == 0) return aside;
    const int error = errno;
    ::unlink(aside.c_str());
    return failed("it could not be set aside", error);
  }
  why = "it could not be set aside (every name from " + file + ".bad to " + file + ".bad." +
        std::to_string(kNames - 1) + " is taken)";
  return {};
}

// The file beside the list's name where this user's ends keep the entries the list could not take
// (AlarmDBKeptFileName), under its own flock: an end takes it to add entries, the writer of this
// user's next start to list them and remove the file. A symbolic link there is followed, as the
// list's is: the file it names is read, written, set aside and removed, and a link to nothing makes
// the file where it points. Whoever holds it holds it for moments (a read, a write of a few
// entries, an unlink), and looks after locking whether the name still leads to the file it locked
// (through a link, the file the link names): a start that removed it meanwhile leaves the end to
// make a new one. Every try is within the step's bound.
class KeptFile {
 public:
  // Foreign: something other than a regular file stands there (why() says so).
  enum class Take { Held, Missing, Busy, Failed, Foreign };

  explicit KeptFile(std::string path) : path_(std::move(path)) {}
  ~KeptFile() { Close(); }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

  // Opens (`make`: for writing, made for this user alone where it is missing; otherwise for
  // reading, which is all a start that lists and removes it needs) and locks it, trying again for
  // another holder no later than the tick `until` (`atOnce`: not at all, the lock only if it is
  // free at once). Busy, Failed and Foreign: why() says why.
  Take Open(bool make, std::uint64_t until, bool atOnce = false) {
    bool lockHeld = false;  // the last try found its lock held (not the name changed)
    for (bool first = true;; first = false) {
      if (!first) {
        if ((atOnce && lockHeld) || GetTickCount64() >= until) {
          why_ = atOnce ? "another program holds its lock"
                        : "another program held its lock past the step's bound";
          return Take::Busy;
        }
        CheckCancel();
        ::poll(nullptr, 0, 1);
      }
      fd_ = OpenRegularFile(path_, make ? O_RDWR | O_CREAT : O_RDONLY, 0600);
      if (fd_ < 0) {
        const int error = errno;
        if (error == ENOENT && !make) return Take::Missing;
        if (error == EWOULDBLOCK) {  // another program's lease past the bound
          why_ = "another program holds it";
          return Take::Busy;
        }
        if (error == kNotARegularFileError) {
          why_ = "it is not a regular file";
          return Take::Foreign;
        }
        why_ = std::string("it could not be opened (") + ReasonText(error) + ")";
        return Take::Failed;
      }
      int rc;
      while ((rc = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
      }
      if (rc != 0) {
        const int error = errno;
        Close();
        if (error != EWOULDBLOCK) {
          why_ = std::string("it could not be locked (") + ReasonText(error) + ")";
          return Take::Failed;
        }
        lockHeld = true;
        continue;
      }
      // The file locked is compared with the one the name leads to now (through a link, the file
      // it names): removed or replaced by its holder before, the name is looked at again.
      struct stat locked {
      }, named{};
      const bool there = ::stat(path_.c_str(), &named) == 0;
      const int error = errno;
      if (::fstat(fd_, &locked) == 0 && there && locked.st_dev == named.st_dev &&
          locked.st_ino == named.st_ino) {
        size_ = static_cast<std::size_t>(locked.st_size);
        return Take::Held;
      }
      Close();
      lockHeld = false;
      if (!there && error == ENOENT && !make) return Take::Missing;
    }
  }

  // Reads the entries it holds: every whole entry, and in torn() the number of bytes past the
  // last whole one (an end cut short while it wrote). False (why() set) for a file that cannot be
  // read as such entries, which is never taken for them.
  bool Read(std::vector<AlarmDBItem>& entries) {
    entries.clear();
    torn_ = 0;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        why_ = std::string("it could not be read (") + ReasonText(errno) + ")";
        return false;
      }
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
      at += n;
      if (bytes.size() > kMaxRecordsInHeader * kAlarmDBItemSize) {
        why_ = "it is damaged (larger than any alarm list)";
        return false;
      }
    }
    torn_ = bytes.size() % kAlarmDBItemSize;
    size_ = bytes.size() - torn_;
    for (std::size_t at = 0; at < size_; at += kAlarmDBItemSize) {
      const std::uint8_t* e = bytes.data() + at;
      // As the end writes each entry: the zero byte and no flags, a recording's name, both
      // texts ending in zeros within their fields.
      if (e[2] != 0 || e[3] != 0 || e[20] == 0 || e[20 + kAlarmDBFileNameSize - 1] != 0 ||
          e[284 + kAlarmDBServerIPSize - 1] != 0) {
        why_ = "it is damaged (its entry " + std::to_string(at / kAlarmDBItemSize + 1) +
               " is no alarm-list entry)";
        entries.clear();
        return false;
      }
      entries.push_back(ReadAlarmDBItem(e));
    }
    if (entries.empty() && torn_ != 0) {
      why_ = "it is damaged (" + std::to_string(torn_) + " bytes, not one whole alarm-list entry)";
      return false;
    }
    return true;
  }

  // Appends the entries after the whole ones it holds, each as the list holds it, flushed; on a
  // failure the file is cut back to what it held (no part of an entry stays) and why() says why.
  bool Append(const std::vector<AlarmDBItem>& entries) {
    if (entries.empty()) return true;
    std::vector<std::uint8_t> bytes(entries.size() * kAlarmDBItemSize);
    for (std::size_t i = 0; i < entries.size(); ++i)
      WriteAlarmDBItem(entries[i], bytes.data() + i * kAlarmDBItemSize);
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(size_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd_) != 0) error = errno;
    if (error == 0) {
      size_ += bytes.size();
      return true;
    }
    why_ = std::string("it could not be written (") + ReasonText(error) + ")";
    // Cut back to what it held; a cut that fails too leaves a file the next start sets aside.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
      why_ += " and could not be cut back (" + ReasonText(errno) + ")";
    return false;
  }

  // Removes it, while it is held (a later holder finds the name gone and makes a new one); through
  // a link, the file the link names goes and the link stays.
  bool Remove() {
    const std::string file = Target();
    if (::unlink(file.c_str()) == 0) return true;
    why_ = std::string("it could not be removed (") + ReasonText(errno) + ")";
    return false;
  }

  // Sets the file whole aside as "<file>.bad", ... (through a link, the file the link names; the
  // link stays): answers where it went, or empty with why() saying why not.
  std::string PutAside() {
    std::string why;
    const std::string aside = SetAside(Target(), why);
    if (aside.empty()) why_ = why;
    return aside;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);  // frees its lock
    fd_ = -1;
  }

  // The file the name leads to (through a link, the file it names).
  std::string Target() const {
    std::string target;
    if (!WriteTargetOf(path_, target)) target = path_;
    return target;
  }
  const std::string& Path() const { return path_; }
  const std::string& Why() const { return why_; }
  std::size_t Torn() const { return torn_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::size_t torn_ = 0;
  std::string why_;
};

// Whether this user may remove `file` from its folder: write and search on the folder, and in a
// folder whose sticky bit is set, the file's or the folder's owner, or root.
bool MayRemove(const std::string& file) {
  const std::size_t slash = file.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? "/"
                                                        : file.substr(0, slash);
  struct stat dir {
  }, st{};
  if (::access(folder.c_str(), W_OK | X_OK) != 0 || ::stat(folder.c_str(), &dir) != 0 ||
      ::lstat(file.c_str(), &st) != 0)
    return false;
  if ((dir.st_mode & S_ISVTX) == 0) return true;
  const uid_t me = ::geteuid();
  return me == 0 || st.st_uid == me || dir.st_uid == me;
}

// Keeps `entries` in this user's kept file `path` for the next start, after the entries it holds,
// each one it does not hold already, no later than the tick `until` (`atOnce`: its lock only if
// free at once). A file there that cannot be read as kept entries, or that ends in a torn entry, is
// set aside whole ("<file>.bad", ...; `aside` names it) and a new file started with its whole
// entries: an earlier file never costs an entry. Empty when they are kept; otherwise why not.
std::string KeepInFile(const std::string& path, std::vector<AlarmDBItem> entries,
                       std::uint64_t until, bool atOnce, std::string& aside) {
  const LeaseWaitBound lease(until);
  for (int round = 0;; ++round) {
    KeptFile kept(path);
    const KeptFile::Take take = kept.Open(true, until, atOnce);
    if (take == KeptFile::Take::Busy) return kept.Why();
    std::vector<AlarmDBItem> there;
    std::string damaged;
    if (take == KeptFile::Take::Held) {
      if (!kept.Read(there)) {
        damaged = kept.Why();
      } else if (kept.Torn() != 0) {
        damaged = "it ends in " + std::to_string(kept.Torn()) + " bytes of no whole entry";
      }
      if (damaged.empty()) {
        std::vector<AlarmDBItem> added;
        for (const AlarmDBItem& e : entries)
          if (!Holds(there, e) && !Holds(added, e)) added.push_back(e);
        return kept.Append(added) ? std::string() : kept.Why();
      }
    } else {
      damaged = kept.Why();
      struct stat st {};
      // Nothing stands there (a folder that cannot take it): nothing to set aside.
      if (take == KeptFile::Take::Failed && ::stat(kept.Target().c_str(), &st) != 0) return damaged;
    }
    if (round == 2) return damaged;
    const std::string put = kept.PutAside();
    if (put.empty()) return damaged + ", and " + kept.Why();
    aside += (aside.empty() ? "" : ", ") + put + " (" + damaged + ")";
    // Its whole entries go to the new file, before the ones kept now.
    entries.insert(entries.begin(), there.begin(), there.end());
  }
}

// "Alarm list: <n> kept entry written" / "... entries written", for the trace.
std::string KeptWrittenLine(std::size_t n) {
  return "Alarm list: " + std::to_string(n) + (n == 1 ? " kept entry" : " kept entries") +
         " written";
}

// A recording counts as found when it exists and can be read (a read-only copy on a disc or a
// share plays as well as any other). Only a regular file counts, and the look never waits: a FIFO
// or a device named as a recording shows as missing. One that another program holds (a lease
// whose break outlasted the opener's bound) is there: it is marked held, not missing.
BYTE RecordingFlags(const char* path) {
  if (path[0] == '\0') return ALARMDB_FILE_MISSING;
  const int fd = OpenRegularFile(MapPath(path), O_RDONLY);
  if (fd < 0) return errno == EWOULDBLOCK ? ALARMDB_FILE_HELD : ALARMDB_FILE_MISSING;
  ::close(fd);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Layout

void CopyAlarmDBText(char* field, std::size_t size, const std::string& text) {
  std::memset(field, 0, size);
  const std::size_t n = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), n);
}

void WriteAlarmDBHeader(const AlarmDBHeader& h, std::uint8_t* out) {
  ByteWriter w(out, kAlarmDBHeaderSize);
  w.U16(h.wMagic);
  w.U16(h.wCount);
}

AlarmDBHeader ReadAlarmDBHeader(const std::uint8_t* in) {
  AlarmDBHeader h;
  ByteReader r(in, kAlarmDBHeaderSize);
  r.U16(h.wMagic);
  r.U16(h.wCount);
  return h;
}

void WriteAlarmDBItem(const AlarmDBItem& item, std::uint8_t* out) {
  std::memset(out, 0, kAlarmDBItemSize);
  ByteWriter w(out, kAlarmDBItemSize);
  w.U16(item.wIndex);
  w.U8(0);
  w.U8(item.byFlags);
  for (WORD v : item.stStartTime) w.U16(v);
  // The texts are written up to their zero; the rest of each field stays zero.
  const std::size_t nameLen = strnlen(item.szFileName, kAlarmDBFileNameSize - 1);
  std::memcpy(out + 20, item.szFileName, nameLen);
  w.U32At(280, item.dwFrames);
  const std::size_t ipLen = strnlen(item.szServerIP, kAlarmDBServerIPSize - 1);
  std::memcpy(out + 284, item.szServerIP, ipLen);
}

AlarmDBItem ReadAlarmDBItem(const std::uint8_t* in) {
  AlarmDBItem item;
  ByteReader r(in, kAlarmDBItemSize);
  r.U16(item.wIndex);
  r.U8(item.byReserved);
  r.U8(item.byFlags);
  for (WORD& v : item.stStartTime) r.U16(v);
  std::memcpy(item.szFileName, in + 20, kAlarmDBFileNameSize);
  item.szFileName[kAlarmDBFileNameSize - 1] = '\0';
  r.U32At(280, item.dwFrames);
  std::memcpy(item.szServerIP, in + 284, kAlarmDBServerIPSize);
  item.szServerIP[kAlarmDBServerIPSize - 1] = '\0';
  return item;
}

AlarmDBParse ParseAlarmDB(const std::uint8_t* data, std::size_t size, AlarmDBHeader& header,
                          std::vector<AlarmDBItem>& items) {
  items.clear();
  header = AlarmDBHeader{};
  if (data == nullptr || size < kAlarmDBHeaderSize) return AlarmDBParse::TooShort;
  header = ReadAlarmDBHeader(data);
  if (header.wMagic != kAlarmDBMagic) return AlarmDBParse::BadMagic;
  const std::size_t present = (size - kAlarmDBHeaderSize) / kAlarmDBItemSize;
  const std::size_t n = std::min<std::size_t>(header.wCount, present);
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    items.push_back(ReadAlarmDBItem(data + kAlarmDBHeaderSize + i * kAlarmDBItemSize));
  }
  return AlarmDBParse::Ok;
}

std::vector<std::uint8_t> BuildAlarmDB(const std::vector<AlarmDBItem>& items) {
  const std::size_t n = std::min(items.size(), kMaxRecordsInHeader);
  std::vector<std::uint8_t> image(kAlarmDBHeaderSize + n * kAlarmDBItemSize);
  WriteAlarmDBHeader({kAlarmDBMagic, static_cast<WORD>(n)}, image.data());
  for (std::size_t i = 0; i < n; ++i) {
    WriteAlarmDBItem(items[i], image.data() + kAlarmDBHeaderSize + i * kAlarmDBItemSize);
  }
  return image;
}

std::string AlarmListNotWrittenText(const std::string& file, const std::string& why) {
  return "The alarm list " + file + " could not be written: " + why + ".";
}

std::string AlarmListRefusedText(const std::string& file, const std::string& why,
                                 const std::string& recording) {
  return AlarmListNotWrittenText(file, why) + "\nThe alarm recording " + recording +
         " is kept but not listed.";
}

std::string AlarmListMayHoldText(const std::string& file, const std::string& why) {
  return "The alarm list " + file + " may hold the change: " + why + ".";
}

std::string AlarmListWrittenAfterAllText(const std::string& file,
                                         const std::vector<std::string>& recordings) {
  std::string names;
  for (std::size_t i = 0; i < recordings.size(); ++i) names += (i == 0 ? "" : ", ") + recordings[i];
  return "The alarm list " + file + " was written after all.\nThe alarm recording" +
         (recordings.size() == 1 ? " " + names + " is" : "s " + names + " are") + " listed.";
}

std::string AlarmDBKeptFileName(const std::string& list) {
  return list + kAlarmDBKeptSuffix + "." + std::to_string(::getuid());
}

std::string AlarmListKeptFileUnreadText(const std::string& kept, const std::string& why,
                                        const std::string& aside, const std::string& whyLeft) {
  const std::string text = "The alarm-list entries an earlier end of the program kept in " + kept +
                           " could not be taken: " + why + ". Nothing of it is listed";
  if (aside.empty()) return text + ", and it is left as it is: " + whyLeft + ".";
  return text + ": it is kept whole as " + aside + ", and the next end starts a new one.";
}

std::string AlarmListKeptFileTornText(const std::string& kept, std::size_t tornBytes,
                                      const std::string& aside, const std::string& whyLeft) {
  const std::string text = "The file " + kept +
                           " of alarm-list entries an earlier end of the program kept ends in " +
                           std::to_string(tornBytes) +
                           " bytes of no whole entry (an end cut short): its whole entries are "
                           "listed, and ";
  if (aside.empty()) return text + "it is left as it is: " + whyLeft + ".";
  return text + "it is kept whole as " + aside + ".";
}

std::string AlarmListSetAsideText(const AlarmDBSetAside& setAside, bool unreadable) {
  std::string text = "The file " + setAside.file;
  if (setAside.file != setAside.list)
    text += ", where the alarm list " + setAside.list + " points,";
  text += unreadable ? " could not be read as an alarm list" : " is not an alarm list";
  if (setAside.aside.empty()) return text + ". It is left as it is: " + setAside.why + ".";
  return text + ": it is kept whole as " + setAside.aside +
         ", and an empty list is started in its place.";
}

std::string AlarmListUnreadableText(const AlarmDBSetAside& unread) {
  std::string text =
      unread.file == unread.list
          ? "The alarm list " + unread.file
          : "The file " + unread.file + ", where the alarm list " + unread.list + " points,";
  return text + " " + unread.why + ": it is left as it is.";
}

// ---------------------------------------------------------------------------------------
// SystemConfig

SystemConfig::SystemConfig() = default;
SystemConfig::~SystemConfig() { StopWriter(); }

std::string SystemConfig::DefaultFileName() {
  const ICoreRecord* r = CoreRecord();
  std::string folder = r ? r->ProgramPath() : std::string();
  if (folder.empty()) folder = ProgramFolder();
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + kAlarmDBFileName;
}

std::string SystemConfig::GetFileName() const {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  return m_strFileName;
}

void SystemConfig::SetFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  m_strFileName = path;
}

AlarmDBHeader SystemConfig::GetHeader() const {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  return m_AlarmDBHeader;
}

AlarmDBItem SystemConfig::GetPendingItem() const {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  return m_PendingItem;
}

BOOL SystemConfig::AlarmDB_SetFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  m_PendingItem = AlarmDBItem{};
  CopyAlarmDBText(m_PendingItem.szFileName, kAlarmDBFileNameSize, path);
  return 1;
}

void SystemConfig::AlarmDB_SetStartTime(const WORD (&t)[8]) {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  for (int i = 0; i < 8; ++i) m_PendingItem.stStartTime[i] = t[i];
  m_PendingItem.stStartTime[2] = 0;  // day of week
  m_PendingItem.stStartTime[7] = 0;  // milliseconds
}

std::uint64_t SystemConfig::KeepPendingLocked(DWORD frames, const std::string& serverAddress) {
  m_PendingItem.wIndex = m_AlarmDBHeader.wCount;
  m_AlarmDBHeader.wCount = static_cast<WORD>(m_AlarmDBHeader.wCount + 1);
  m_PendingItem.dwFrames = frames;
  CopyAlarmDBText(m_PendingItem.szServerIP, kAlarmDBServerIPSize, serverAddress);
  if (m_Unwritten.size() >= kAlarmDBMaxItems) {
    TraceLog_Append(std::string("Alarm list: the kept entry of ") +
                    m_Unwritten.front().item.szFileName + " is dropped as the list's oldest");
    m_Unwritten.erase(m_Unwritten.begin());
  }
  const std::uint64_t seq = m_nextSeq++;
  m_Unwritten.push_back({seq, m_PendingItem});
  return seq;
}

std::string SystemConfig::WriteKept(std::size_t& written, bool& lockKept, std::string* mayHold,
                                    std::uint64_t boundMs) {
  written = 0;
  if (mayHold) mayHold->clear();
  lockKept = false;
  std::vector<KeptEntry> batch;
  std::string path;
  bool fromKeptFile = false;
  {
    std::lock_guard<std::mutex> state(m_hLockSem);
    if (m_Unwritten.empty() && !m_keptFileWaiting) return {};
    m_strFileName = DefaultFileName();
    path = m_strFileName;
  }
  // Another client's lock is waited for before the program's own file operation is taken: the
  // page's load and delete never wait behind this wait.
  AlarmListLock shared(path, AlarmListLock::Waiter::Writer, boundMs);
  if (!shared.Failure().empty()) return shared.Failure();
  if (!shared.Held()) {
    lockKept = true;
    return shared.HeldWords();
  }
  std::unique_lock<std::mutex> fileOp(m_fileOpLock);
  {
    // What is kept now, those handed off during the wait among them.
    std::lock_guard<std::mutex> state(m_hLockSem);
    if (m_Unwritten.empty() && !m_keptFileWaiting) return {};
    batch = m_Unwritten;
    fromKeptFile = m_keptFileWaiting;
  }
  // The entries this user's earlier ends kept beside the list come first, in their order, held
  // under each file's own lock until the list holds them and the file is gone: this user's kept
  // file, then one under the earlier name that this user may remove. A file that cannot be read as
  // kept entries is set aside whole and told, and nothing of it is listed.
  std::vector<std::unique_ptr<KeptFile>> keptFiles;
  std::vector<AlarmDBItem> keptBefore;
  bool keptBusy = false;
  if (fromKeptFile) {
    std::vector<std::string> names{AlarmDBKeptFileName(path)};
    const std::string earlier = path + kAlarmDBKeptSuffix;
    if (MayRemove(earlier) && ::access(earlier.c_str(), R_OK) == 0) names.push_back(earlier);
    const LeaseWaitBound lease(GetTickCount64() + kAlarmListEndKeepMs);
    for (const std::string& name : names) {
      auto file = std::make_unique<KeptFile>(name);
      const KeptFile::Take take = file->Open(false, GetTickCount64() + kAlarmListEndKeepMs);
      std::vector<AlarmDBItem> entries;
      if (take == KeptFile::Take::Missing) continue;
      if (take == KeptFile::Take::Busy) {
        keptBusy = true;  // an end adds to it: a later step lists it
        continue;
      }
      if (take == KeptFile::Take::Held && file->Read(entries)) {
        keptBefore.insert(keptBefore.end(), entries.begin(), entries.end());
        keptFiles.push_back(std::move(file));
        continue;
      }
      const std::string unread = file->Why();
      const std::string aside = file->PutAside();
      file->Close();
      const std::string text =
          AlarmListKeptFileUnreadText(name, unread, aside, aside.empty() ? file->Why() : "");
      TraceLog_Append(text);
      if (void (*report)(const std::string&) = m_refusalReport.load()) report(text);
    }
    fromKeptFile = !keptFiles.empty();
    if (!keptBusy) {
      std::lock_guard<std::mutex> state(m_hLockSem);
      m_keptFileWaiting = fromKeptFile;
    }
  }
  {
    std::lock_guard<std::mutex> state(m_hLockSem);
    m_keptFileRecordings.clear();
    for (const AlarmDBItem& entry : keptBefore) m_keptFileRecordings.emplace_back(entry.szFileName);
  }
  if (batch.empty() && !fromKeptFile) return {};
  ReadResult rr = ReadResult::Missing;
  std::vector<AlarmDBItem> items;
  // The recordings this step added to the list: from the kept files, and handed off.
  std::vector<std::string> addedKept, addedHanded;
  // The list read, the entries merged, the list written; done again from the read where the list
  // changed under the step (AlarmListLock::Commit::Again).
  AlarmListLock::Commit commit = AlarmListLock::Commit::Again;
  for (bool first = true; commit == AlarmListLock::Commit::Again; first = false) {
    if (!first) {
      // The lock the rule now says is taken with no lock of the program's own held.
      fileOp.unlock();
      const bool held = shared.Retake();
      fileOp.lock();
      if (!shared.Failure().empty()) return shared.Failure();
      if (!held) {
        lockKept = true;
        return shared.HeldWords();
      }
    }
    std::vector<std::uint8_t> image;
    std::string unreadable;
    rr = ReadList(path, image, &unreadable);
    if (rr == ReadResult::Unreadable) return WhereItFailed(path, "the list " + unreadable);
    items.clear();
    if (rr == ReadResult::Ok) {
      AlarmDBHeader header;
      // Not an alarm list (or too short to say): leave the file exactly as it is. Through a link,
      // the words name the file the link points to.
      if (ParseAlarmDB(image.data(), image.size(), header, items) != AlarmDBParse::Ok)
        return WhereItFailed(path, "the file is not an alarm list");
    }
    // Each entry drops the oldest of a full list, as one addition at a time would. An entry the
    // list holds already (written by a rewrite whose flush then failed, or listed from the kept
    // file by a start that could not remove it) is not added again.
    std::size_t added = 0;
    addedKept.clear();
    addedHanded.clear();
    for (const AlarmDBItem& entry : keptBefore) {
      if (Holds(items, entry)) continue;
      if (items.size() >= kAlarmDBMaxItems) items.erase(items.begin());
      items.push_back(entry);
      addedKept.emplace_back(entry.szFileName);
      ++added;
    }
    for (const KeptEntry& kept : batch) {
      if (Holds(items, kept.item)) continue;
      if (items.size() >= kAlarmDBMaxItems) items.erase(items.begin());
      items.push_back(kept.item);
      addedHanded.emplace_back(kept.item.szFileName);
      ++added;
    }
    commit = added > 0 ? shared.Write(BuildAlarmDB(items)) : AlarmListLock::Commit::Written;
  }
  // Why the rewrite failed, as the write says it (the file's mode, its folder, the temporary).
  if (commit == AlarmListLock::Commit::Failed) {
    const std::string failure = plat::LastWriteFailure();
    const std::string why =
        failure.empty() ? std::string("the list could not be rewritten") : failure;
    if (!plat::LastWriteMayHoldChange()) return why;
    // The list was overwritten, but not flushed to the end: what it holds is read again, and the
    // entries it lists are written; the others stay kept.
    std::vector<std::uint8_t> again;
    std::vector<AlarmDBItem> now;
    AlarmDBHeader header;
    const bool read = ReadList(path, again) == ReadResult::Ok &&
                      ParseAlarmDB(again.data(), again.size(), header, now) == AlarmDBParse::Ok;
    std::vector<std::string> listedNames, keptNames;
    std::string text;
    {
      std::lock_guard<std::mutex> state(m_hLockSem);
      for (const KeptEntry& kept : batch) {
        if (read && Holds(now, kept.item)) {
          listedNames.emplace_back(kept.item.szFileName);
          std::erase_if(m_Unwritten, [&kept](const KeptEntry& e) { return e.seq == kept.seq; });
        } else {
          keptNames.emplace_back(kept.item.szFileName);
        }
      }
      written = listedNames.size();
      text = AlarmListMayHoldText(m_strFileName, why);
      if (!listedNames.empty()) text += "\n" + Recordings(listedNames) + " listed in it.";
      if (!keptNames.empty())
        text += "\n" + Recordings(keptNames) +
                " kept, and listed at the next write unless the list " +
                (keptNames.size() == 1 ? "holds it" : "holds them") + " already.";
      // A later write of the entries kept says they are listed after all.
      m_refusalTold = !keptNames.empty();
      m_refusalText = m_refusalTold ? text : std::string();
    }
    TraceLog_Append(text);
    if (mayHold) *mayHold = text;
    return keptNames.empty() ? std::string() : why;
  }
  // The kept files' entries are listed: each goes (one that cannot be removed is looked at again
  // by the next start, which adds none of them twice). One that ends in a torn entry is set aside
  // whole instead, and told.
  std::vector<std::string> notRemoved, torn;
  for (const std::unique_ptr<KeptFile>& file : keptFiles) {
    if (file->Torn() != 0) {
      const std::string aside = file->PutAside();
      torn.push_back(AlarmListKeptFileTornText(file->Path(), file->Torn(), aside,
                                               aside.empty() ? file->Why() : ""));
    } else if (!file->Remove()) {
      notRemoved.push_back("Alarm list: the entries kept in " + file->Path() + " are listed, but " +
                           file->Why() + "; the next start looks at it again");
    }
    file->Close();
  }
  // Entries handed off meanwhile stay kept, after the ones written.
  std::string refused, listed;
  {
    std::lock_guard<std::mutex> state(m_hLockSem);
    if (!batch.empty()) {
      const std::uint64_t last = batch.back().seq;
      m_Unwritten.erase(std::remove_if(m_Unwritten.begin(), m_Unwritten.end(),
                                       [last](const KeptEntry& e) { return e.seq <= last; }),
                        m_Unwritten.end());
    }
    if (rr == ReadResult::Missing)
      m_AlarmDBHeader = {kAlarmDBMagic, static_cast<WORD>(items.size() + m_Unwritten.size())};
    written = batch.size() + keptBefore.size();
    if (fromKeptFile && !keptBusy) m_keptFileWaiting = false;
    m_keptFileRecordings.clear();
    // The operator was told these entries are kept but not listed (at this run, or at the end
    // of an earlier one, which kept them beside the list): now they are. Only those this step
    // added are told; one the list held already was listed before.
    std::vector<std::string> names = addedKept;
    if (m_refusalTold) {
      names.insert(names.end(), addedHanded.begin(), addedHanded.end());
      refused.swap(m_refusalText);
    }
    if (!names.empty()) listed = AlarmListWrittenAfterAllText(m_strFileName, names);
    m_refusalTold = false;
  }
  fileOp.unlock();
  for (const std::string& line : notRemoved) TraceLog_Append(line);
  for (const std::string& text : torn) {
    TraceLog_Append(text);
    if (void (*report)(const std::string&) = m_refusalReport.load()) report(text);
  }
  if (!listed.empty()) {
    TraceLog_Append(listed);
    if (void (*report)(const std::string&, const std::string&) = m_listedReport.load())
      report(refused, listed);
  }
  return {};
}

BOOL SystemConfig::AlarmDB_AddItem(DWORD frames, const std::string& serverAddress) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    KeepPendingLocked(frames, serverAddress);
    name = m_PendingItem.szFileName;
  }
  std::size_t written = 0;
  bool lockKept = false;
  if (const std::string why = WriteKept(written, lockKept); !why.empty()) {
    TraceLog_Append("Alarm list: the entry of " + name + " is kept to be written later (" + why +
                    "; " + std::to_string(AlarmDB_PendingCount()) + " kept)");
    return 0;
  }
  if (written > 1) {
    TraceLog_Append(KeptWrittenLine(written - 1));
  }
  return 1;
}

void SystemConfig::AlarmDB_HandOffItem(DWORD frames, const std::string& serverAddress) {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  KeepPendingLocked(frames, serverAddress);
  StartWriterLocked(std::string("the entry of ") + m_PendingItem.szFileName + " is");
}

void SystemConfig::AlarmDB_ListKeptAtStart() {
  const std::string list = DefaultFileName();
  const std::string kept = AlarmDBKeptFileName(list);
  const std::string earlier = list + kAlarmDBKeptSuffix;
  // Looked at without opening them: the writer opens them.
  struct stat st {};
  const bool mine = ::lstat(kept.c_str(), &st) == 0;
  if (!mine && !(MayRemove(earlier) && ::access(earlier.c_str(), R_OK) == 0)) return;
  std::lock_guard<std::mutex> lock(m_hLockSem);
  m_keptFileWaiting = true;
  StartWriterLocked("the entries kept in " + (mine ? kept : earlier) + " are");
}

std::string SystemConfig::AlarmDB_ListKeptNow() {
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    m_keptFileWaiting = true;
  }
  std::size_t written = 0;
  bool lockKept = false;
  return WriteKept(written, lockKept);
}

void SystemConfig::StartWriterLocked(const std::string& traced) {
  ++m_handOffs;
  if (m_writerId != 0) {
    // The running writer takes it up before it ends, at once when it waits to try again.
    if (m_hWriterWake) SetEvent(m_hWriterWake);
    return;
  }
  if (!m_hWriterWake) m_hWriterWake = CreateEvent(false, false);
  const std::uint64_t id = ++m_writersMade;
  m_writerId = id;
  m_hWriter = plat::CreateThread([this, id] { return WriterMain(id); }, nullptr, "alarm-list");
  if (!m_hWriter) {
    m_writerId = 0;
    TraceLog_Append("Alarm list: " + traced +
                    " kept to be written later (no writer could be started; " +
                    std::to_string(m_Unwritten.size()) + " kept)");
  }
}

DWORD SystemConfig::WriterMain(std::uint64_t id) {
  // Entries the list could not take stay kept and are tried again every kKeptRetryMs, each try
  // waiting for the lock within its bound, until they are written or a flush takes the writer
  // over: a lock freed by another client is used within seconds, not at the next alarm.
  bool keptLeft = false;
  std::string lastWhy;
  std::size_t lastKept = 0;
  HANDLE wake = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_hLockSem);
      if (m_writerId != id) return 0;  // a flush took the writer over
      wake = m_hWriterWake;
      if (keptLeft && m_Unwritten.empty() && !m_keptFileWaiting) keptLeft = false;
      if (m_handOffsTried == m_handOffs && !keptLeft) {
        // Every hand-off is tried and nothing is kept: the writer ends and lets its handle go.
        if (m_hWriter) CloseHandle(m_hWriter);
        m_hWriter = 0;
        m_writerId = 0;
        return 0;
      }
      m_handOffsTried = m_handOffs;
    }
    {
      std::size_t written = 0;
      bool lockKept = false;
      std::string mayHold;
      const std::string why = WriteKept(written, lockKept, &mayHold);
      std::size_t kept = 0;
      bool keptFileUnread = false;  // an earlier end's entries wait, not read yet
      {
        std::lock_guard<std::mutex> lock(m_hLockSem);
        kept = m_Unwritten.size() + m_keptFileRecordings.size();
        keptFileUnread = m_keptFileWaiting && m_keptFileRecordings.empty();
      }
      // A list that may hold the change is told so, with what it holds, at once.
      if (!mayHold.empty()) {
        if (void (*report)(const std::string&) = m_refusalReport.load()) report(mayHold);
      }
      if (!why.empty()) {
        // Whatever keeps the list from being written, another program's lock kept past the bound
        // among them, is told at once (and tried again).
        if (mayHold.empty()) TellRefusal(why);
        // Traced once for each reason and number kept, not at every try.
        if (!keptLeft || lastWhy != why || lastKept != kept) {
          std::string what;
          if (kept > 0 || !keptFileUnread)
            what = std::to_string(kept) + (kept == 1 ? " entry kept" : " entries kept");
          if (keptFileUnread)
            what += what.empty() ? "the entries an earlier end kept are"
                                 : ", and the entries an earlier end kept,";
          TraceLog_Append("Alarm list: " + what + " to be written later (" + why +
                          "; tried again every " + std::to_string(kKeptRetryMs / 1000) + " s)");
        }
        keptLeft = true;
        lastWhy = why;
        lastKept = kept;
      } else {
        if (written > 1 || (keptLeft && written > 0)) TraceLog_Append(KeptWrittenLine(written));
        // The file of an earlier end that another client held is looked at again.
        std::lock_guard<std::mutex> lock(m_hLockSem);
        keptLeft = m_keptFileWaiting;
      }
    }
    // Cancellable: a flush stops the writer here at once; a new hand-off wakes it.
    if (keptLeft) {
      if (wake) {
        WaitForSingleObject(wake, kKeptRetryMs);
      } else {
        Sleep(kKeptRetryMs);
      }
    }
  }
}

void SystemConfig::StopWriter() {
  HANDLE writer = 0;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    writer = m_hWriter;
    m_hWriter = 0;
    m_writerId = 0;
    m_handOffsTried = m_handOffs;
  }
  if (!writer) return;
  // Its wait for the list's lock ends at once; a rewrite under way is finished first.
  StopThread(writer, 0);
  CloseHandle(writer);
}

std::size_t SystemConfig::AlarmDB_PendingCount() const {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  return m_Unwritten.size();
}

std::vector<std::string> SystemConfig::AlarmDB_KeptRecordings() const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(m_hLockSem);
  names.reserve(m_Unwritten.size());
  for (const KeptEntry& e : m_Unwritten) names.emplace_back(e.item.szFileName);
  return names;
}

bool SystemConfig::AlarmDB_Writing() const {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  return m_writerId != 0;
}

void SystemConfig::AlarmDB_SetRefusalReport(void (*report)(const std::string& text)) {
  m_refusalReport = report;
}

void SystemConfig::AlarmDB_SetListedReport(void (*report)(const std::string& refused,
                                                          const std::string& text)) {
  m_listedReport = report;
}

void SystemConfig::TellRefusal(const std::string& why) {
  std::string text;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    // An entry handed off, else one an earlier end kept (a start whose list refuses them).
    const std::string recording = !m_Unwritten.empty() ? m_Unwritten.front().item.szFileName
                                  : !m_keptFileRecordings.empty() ? m_keptFileRecordings.front()
                                                                  : std::string();
    if (m_refusalTold || (recording.empty() && !m_keptFileWaiting)) return;
    m_refusalTold = true;
    if (!recording.empty()) {
      text = AlarmListRefusedText(m_strFileName, why, recording);
    } else {
      // The kept files not read yet (the list's lock was not taken): told by the file, this
      // user's, else the earlier version's.
      std::string keptFile = AlarmDBKeptFileName(m_strFileName);
      struct stat st {};
      if (::lstat(keptFile.c_str(), &st) != 0) keptFile = m_strFileName + kAlarmDBKeptSuffix;
      text = AlarmListNotWrittenText(m_strFileName, why) +
             "\nThe alarm-list entries an earlier end of the program kept in " + keptFile +
             " are kept but not listed.";
    }
    m_refusalText = text;
  }
  if (void (*report)(const std::string&) = m_refusalReport.load()) report(text);
}

std::vector<std::string> SystemConfig::AlarmDB_FlushPending(std::string* failure,
                                                            std::string* keptIn,
                                                            std::string* givenUp) {
  StopWriter();
  if (keptIn) keptIn->clear();
  if (givenUp) givenUp->clear();
  std::vector<std::string> unlisted;
  const std::uint64_t stepEnd = GetTickCount64() + kAlarmListEndBoundMs;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    if (m_Unwritten.empty() && !m_keptFileWaiting) return unlisted;
  }
  std::size_t written = 0;
  bool lockKept = false;
  std::string mayHold;
  const std::string wrote =
      WriteKept(written, lockKept, &mayHold, kAlarmListEndBoundMs - kAlarmListEndKeepMs);
  // An entry handed off while the end wrote the list (none should be: the recordings are closed
  // before) is kept as those the list refused.
  const std::string why = wrote.empty() ? "it was handed off after the end's write" : wrote;
  std::vector<AlarmDBItem> entries;
  std::string keptPath;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    if (m_Unwritten.empty()) {
      if (written > 0) TraceLog_Append(KeptWrittenLine(written));
      return unlisted;
    }
    for (const KeptEntry& e : m_Unwritten) entries.push_back(e.item);
    keptPath = AlarmDBKeptFileName(m_strFileName);
  }
  // What the list still cannot take is kept in this user's kept file for the next start, in what
  // is left of the step: after the entries it holds, each one it does not hold already.
  std::string aside;
  const std::string notKept = KeepInFile(keptPath, entries, stepEnd, false, aside);
  if (!aside.empty())
    TraceLog_Append("Alarm list: the earlier file " + keptPath +
                    " could not be taken for kept entries and is kept whole as " + aside +
                    "; a new one is started");
  std::lock_guard<std::mutex> lock(m_hLockSem);
  if (failure)
    *failure = mayHold.empty() ? AlarmListNotWrittenText(m_strFileName, why)
                               : AlarmListMayHoldText(m_strFileName, why);
  if (keptIn && notKept.empty()) *keptIn = keptPath;
  if (givenUp && !notKept.empty()) *givenUp = keptPath + " could not be written: " + notKept;
  for (const KeptEntry& e : m_Unwritten) {
    unlisted.emplace_back(e.item.szFileName);
    TraceLog_Append(std::string("Alarm list: the recording ") + e.item.szFileName +
                    " is not listed (" + why + "); " +
                    (notKept.empty()
                         ? "kept in " + keptPath + " and listed at the next start"
                         : "given up: " + keptPath + " could not be written: " + notKept));
  }
  m_Unwritten.clear();
  // The entries are kept for the next start or given up, and the answer tells of them: a later
  // alarm is told anew.
  m_refusalTold = false;
  m_refusalText.clear();
  return unlisted;
}

std::vector<std::string> SystemConfig::AlarmDB_KeepAtOnce(std::uint64_t until, std::string& keptIn,
                                                          std::string& givenUp) {
  keptIn.clear();
  givenUp.clear();
  std::vector<AlarmDBItem> entries;
  std::vector<std::string> recordings;
  std::string list;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    for (const KeptEntry& e : m_Unwritten) {
      entries.push_back(e.item);
      recordings.emplace_back(e.item.szFileName);
    }
    list = m_strFileName.empty() ? DefaultFileName() : m_strFileName;
  }
  if (entries.empty()) return recordings;
  const std::string keptPath = AlarmDBKeptFileName(list);
  std::string aside;
  const std::string notKept = KeepInFile(keptPath, entries, until, true, aside);
  if (notKept.empty()) {
    keptIn = keptPath;
  } else {
    givenUp = keptPath + " could not be written: " + notKept;
  }
  if (!aside.empty()) {
    (notKept.empty() ? keptIn : givenUp) +=
        " (the earlier file, which could not be taken for kept entries, is kept whole as " + aside +
        ")";
  }
  return recordings;
}

BOOL SystemConfig::AlarmDB_AllocateBuffer() {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  m_nLoadedCount = m_AlarmDBHeader.wCount;
  m_lpAlarmDBItem_Struct.reset(m_nLoadedCount ? new AlarmDBItem[m_nLoadedCount]() : nullptr);
  return 1;
}

BOOL SystemConfig::AlarmDB_FreeBuffer() {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  m_lpAlarmDBItem_Struct.reset();
  m_nLoadedCount = 0;
  return 1;
}

BOOL SystemConfig::AlarmDB_CloseFile() {
  m_hFile = 0;
  return 1;
}

BOOL SystemConfig::AlarmDB_RemoveMarkedItems(std::string* why) {
  std::vector<AlarmDBItem> loaded;
  std::string path;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    if (m_fDeletePending.load() == 0) return 1;
    if (m_strFileName.empty()) m_strFileName = DefaultFileName();
    path = m_strFileName;
    loaded.assign(m_lpAlarmDBItem_Struct.get(), m_lpAlarmDBItem_Struct.get() + m_nLoadedCount);
  }
  auto markedName = [&](const char* name) {
    for (const AlarmDBItem& item : loaded) {
      if ((item.byFlags & ALARMDB_MARKED_DELETE) != 0 && std::strcmp(item.szFileName, name) == 0)
        return true;
    }
    return false;
  };

  std::vector<AlarmDBItem> kept;
  // Another client's lock first, then the program's own file operation (never the other way:
  // the wait for another client never holds the program's lock).
  auto refused = [&](const std::string& reason) {
    if (why) *why = AlarmListNotWrittenText(path, reason) + "\n" + kAlarmListNothingDeleted;
    return 0;
  };
  AlarmListLock shared(path, AlarmListLock::Waiter::Page);
  if (shared.Cut()) return 0;
  if (!shared.Held())
    return refused(!shared.Failure().empty() ? shared.Failure() : shared.HeldWords());
  std::unique_lock<std::mutex> fileOp(m_fileOpLock);
  // Done again from the read where the list changed under the step.
  AlarmListLock::Commit commit = AlarmListLock::Commit::Again;
  for (bool first = true; commit == AlarmListLock::Commit::Again; first = false) {
    if (!first) {
      // The lock the rule now says is taken with no lock of the program's own held.
      fileOp.unlock();
      const bool held = shared.Retake();
      if (shared.Cut()) return 0;
      if (!held) return refused(!shared.Failure().empty() ? shared.Failure() : shared.HeldWords());
      fileOp.lock();
    }
    kept.clear();
    std::vector<std::uint8_t> image;
    std::string unread;
    const ReadResult rr = ReadList(path, image, &unread);
    if (rr == ReadResult::Unreadable) return refused(WhereItFailed(path, "the file " + unread));
    if (rr == ReadResult::Missing) {
      for (AlarmDBItem item : loaded) {
        if ((item.byFlags & ALARMDB_MARKED_DELETE) != 0) continue;
        item.byFlags = static_cast<BYTE>(item.byFlags & ~ALARMDB_FILE_HELD);  // the page's own mark
        kept.push_back(item);
      }
    } else {
      AlarmDBHeader header;
      std::vector<AlarmDBItem> items;
      // Something that is not an alarm list is not rewritten as one.
      if (ParseAlarmDB(image.data(), image.size(), header, items) != AlarmDBParse::Ok)
        return refused(WhereItFailed(path, "the file is not an alarm list"));
      for (const AlarmDBItem& item : items) {
        if (!markedName(item.szFileName)) kept.push_back(item);
      }
    }
    commit = shared.Write(BuildAlarmDB(kept));
  }
  if (commit == AlarmListLock::Commit::Failed) {
    if (!LastWriteMayHoldChange()) return refused(LastWriteFailure());
    // The list was overwritten but not flushed to the end: it is read again, and the words say
    // what it holds.
    std::string text = AlarmListMayHoldText(path, LastWriteFailure());
    std::vector<std::uint8_t> again;
    std::string unreadAgain;
    AlarmDBHeader header;
    std::vector<AlarmDBItem> now;
    if (ReadList(path, again, &unreadAgain) != ReadResult::Ok) {
      text += "\nRead again, it " + (unreadAgain.empty() ? "is missing" : unreadAgain) + ".";
    } else if (ParseAlarmDB(again.data(), again.size(), header, now) != AlarmDBParse::Ok) {
      text += "\nRead again, it is not an alarm list.";
    } else {
      std::vector<std::string> still;
      for (const AlarmDBItem& item : now) {
        if (markedName(item.szFileName) &&
            std::find(still.begin(), still.end(), item.szFileName) == still.end())
          still.emplace_back(item.szFileName);
      }
      std::string names;
      for (std::size_t i = 0; i < still.size(); ++i) names += (i == 0 ? "" : ", ") + still[i];
      text += still.empty() ? "\nRead again, it lists none of the recordings deleted: the delete "
                              "was carried out."
                            : "\nRead again, it still lists " + names + ": " +
                                  (still.size() == 1 ? "it was" : "they were") + " not deleted.";
    }
    TraceLog_Append(text);
    if (why) *why = text;
    std::lock_guard<std::mutex> lock(m_hLockSem);
    m_fDeletePending.store(0);
    return 0;
  }
  std::lock_guard<std::mutex> lock(m_hLockSem);
  m_fDeletePending.store(0);
  m_lpAlarmDBItem_Struct.reset();
  m_nLoadedCount = 0;
  return 1;
}

AlarmDBLoad SystemConfig::AlarmDB_LoadFile(AlarmDBSetAside* setAside, bool mayReplace) {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    m_strFileName = DefaultFileName();
    path = m_strFileName;
    m_lpAlarmDBItem_Struct.reset();
    m_nLoadedCount = 0;
  }
  auto startEmpty = [this] {
    std::lock_guard<std::mutex> lock(m_hLockSem);
    m_AlarmDBHeader = {kAlarmDBMagic, 0};
  };

  // A list that could not be read is no foreign file: it is left where it is, nothing written,
  // and told with the file and the reason.
  std::string unreadable;
  auto leftUnread = [&] {
    AlarmDBSetAside told;
    told.list = path;
    told.why = unreadable;
    if (!WriteTargetOf(path, told.file)) told.file = path;
    TraceLog_Append(AlarmListUnreadableText(told));
    if (setAside) *setAside = std::move(told);
    return AlarmDBLoad::Unreadable;
  };

  // A rewrite cut short (a client crashed or was killed while it wrote) left its temporary file.
  plat::RemoveStaleTemporaries(path);
  // A list is read without its lock: the load waits for nobody (another client's lock, the
  // list's writer waiting for it). A rewrite replaces the list whole, or, by a user who may not
  // give a new file its owner, overwrites it in place: a read in the middle of that may take a
  // list part new and part old, shown until the next load, or one that cannot be read as a list.
  // Only a missing list or a foreign one read whole is replaced here, under the lock as any
  // rewrite, read again there (so a list caught in the middle of a rewrite is read whole).
  std::vector<std::uint8_t> image;
  ReadResult rr = ReadList(path, image, &unreadable);
  if (rr == ReadResult::Unreadable) return leftUnread();
  AlarmDBHeader header;
  std::vector<AlarmDBItem> items;
  AlarmDBParse pr = rr == ReadResult::Ok ? ParseAlarmDB(image.data(), image.size(), header, items)
                                         : AlarmDBParse::TooShort;
  // Behind a refused delete a file that is not an alarm list stays where it is, as the delete's
  // words said ("the list stays as it was"), and nothing is written in its place.
  auto leftForTheDelete = [&](const std::string& file) {
    AlarmDBSetAside told;
    told.list = path;
    told.file = file;
    told.why = "a delete was refused on it just before";
    TraceLog_Append(AlarmListSetAsideText(told, pr == AlarmDBParse::TooShort));
    if (setAside) *setAside = std::move(told);
    startEmpty();
    return pr == AlarmDBParse::BadMagic ? AlarmDBLoad::BadMagic : AlarmDBLoad::ReadFailed;
  };
  if (pr != AlarmDBParse::Ok && rr == ReadResult::Ok && !mayReplace) {
    std::string file;
    if (!WriteTargetOf(path, file)) file = path;
    return leftForTheDelete(file);
  }
  std::optional<AlarmListLock> shared;
  std::unique_lock<std::mutex> fileOp(m_fileOpLock, std::defer_lock);
  if (pr != AlarmDBParse::Ok) {
    shared.emplace(path, AlarmListLock::Waiter::Page);
    // The end began while the load waited for another client: the list stays as it is.
    if (shared->Cut()) return AlarmDBLoad::Cut;
    fileOp.lock();
    items.clear();
    rr = ReadList(path, image, &unreadable);
    if (rr == ReadResult::Unreadable) return leftUnread();
    pr = rr == ReadResult::Ok ? ParseAlarmDB(image.data(), image.size(), header, items)
                              : AlarmDBParse::TooShort;
  }
  if (rr == ReadResult::Missing) {
    // Made whole where none stands; one another writer made meanwhile stays as it is.
    if (shared->Held()) shared->Write(BuildAlarmDB({}));
    startEmpty();
    return AlarmDBLoad::Created;
  }
  // Read again under the lock it is still no list: it stays all the same.
  if (pr != AlarmDBParse::Ok && !mayReplace) return leftForTheDelete(shared->Target());
  if (pr != AlarmDBParse::Ok) {
    // Not an alarm list (or a cut one): set aside whole for the operator under a name no file
    // holds, nothing removed to make room, and an empty list started in its place. The file the
    // list is written to is set aside: a link stays, and names the new list.
    AlarmDBSetAside told;
    told.list = path;
    told.file = shared->Target();
    if (shared->Held()) {
      told.aside = SetAside(told.file, told.why);
      // The new list is whose the file set aside was, as far as this user may give it.
      if (!told.aside.empty()) shared->Write(BuildAlarmDB({}), told.aside);
    } else {
      told.why = !shared->Failure().empty() ? shared->Failure() : shared->HeldWords();
    }
    TraceLog_Append(AlarmListSetAsideText(told, pr == AlarmDBParse::TooShort));
    if (setAside) *setAside = std::move(told);
    startEmpty();
    return pr == AlarmDBParse::BadMagic ? AlarmDBLoad::BadMagic : AlarmDBLoad::ReadFailed;
  }
  for (AlarmDBItem& it : items) it.byFlags = RecordingFlags(it.szFileName);
  std::lock_guard<std::mutex> lock(m_hLockSem);
  // The running number continues from the records the file really holds, not from a count
  // its header may overstate.
  m_AlarmDBHeader = {header.wMagic, static_cast<WORD>(items.size())};
  m_nLoadedCount = items.size();
  if (m_nLoadedCount != 0) {
    m_lpAlarmDBItem_Struct.reset(new AlarmDBItem[m_nLoadedCount]());
    for (std::size_t i = 0; i < m_nLoadedCount; ++i) m_lpAlarmDBItem_Struct[i] = items[i];
  }
  return AlarmDBLoad::Loaded;
}

std::vector<AlarmDBItem> SystemConfig::AlarmDB_LoadedItems() const {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  std::vector<AlarmDBItem> out;
  for (std::size_t i = 0; i < m_nLoadedCount; ++i) out.push_back(m_lpAlarmDBItem_Struct[i]);
  return out;
}

std::size_t SystemConfig::AlarmDB_LoadedCount() const {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  return m_nLoadedCount;
}

bool SystemConfig::AlarmDB_SetItemFlags(std::size_t index, BYTE flags) {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  if (index >= m_nLoadedCount) return false;
  m_lpAlarmDBItem_Struct[index].byFlags = flags;
  return true;
}

bool SystemConfig::AlarmDB_MarkAllForDeletion() {
  std::lock_guard<std::mutex> lock(m_hLockSem);
  for (std::size_t i = 0; i < m_nLoadedCount; ++i)
    m_lpAlarmDBItem_Struct[i].byFlags = ALARMDB_MARKED_DELETE;
  return m_nLoadedCount != 0;
}
