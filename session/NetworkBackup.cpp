#include "session/NetworkBackup.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Messages.h"
#include "core/TraceLog.h"
#include "platform/bytes.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/ProgressJobs.h"
#include "session/SessionRecord.h"
#include "session/Socket.h"

namespace nb {

std::string DiskName(unsigned diskNumber) {
  static const char* const kFixed[] = {"MASTER1", "SLAVE1", "MASTER2", "SLAVE2"};
  if (diskNumber < 4) return kFixed[diskNumber];
  char text[16];
  std::snprintf(text, sizeof text, "EXT-%.2u", diskNumber - 3);
  return text;
}

std::vector<unsigned> ListDisks(const DiskMask& mask) {
  std::vector<unsigned> disks;
  for (unsigned b = 0; b < 256; ++b) {
    if (mask[b / 8] & (1u << (b % 8))) disks.push_back(b);
  }
  return disks;
}

int DiskOfPosition(const DiskMask& mask, int position) {
  if (position < 0) return -1;
  const std::vector<unsigned> disks = ListDisks(mask);
  return static_cast<std::size_t>(position) < disks.size()
             ? static_cast<int>(disks[static_cast<std::size_t>(position)])
             : -1;
}

int DiskNumberOfName(const std::string& name) {
  for (unsigned b = 0; b < 4; ++b) {
    if (name == DiskName(b)) return static_cast<int>(b);
  }
  if (name.size() >= 6 && name.compare(0, 4, "EXT-") == 0) {
    int k = 0;
    for (std::size_t i = 4; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9' || k > 1000) return -1;
      k = k * 10 + (name[i] - '0');
    }
    if (k >= 1 && k + 3 < 256 && name == DiskName(static_cast<unsigned>(k + 3))) return k + 3;
  }
  return -1;
}

bool ParseDiskMask(const std::uint8_t* data, std::size_t length, DiskMask& mask) {
  mask.fill(0);
  if (data == nullptr || length < mask.size()) return false;
  std::memcpy(mask.data(), data, mask.size());
  return true;
}

bool RequestDiskMask(const RecorderSession& session, DiskMask& mask) {
  mask.fill(0);
  CCgiRequest request(CGI_GETDVRHDD);
  request.AddCookie(session);
  std::uint8_t reply[1024] = {};
  plat::DWORD length = 0;
  if (!ZududSendCommand(request, nullptr, 0, nullptr, reply, sizeof reply, &length, 15, 15))
    return false;
  return ParseDiskMask(reply, length, mask);
}

std::string BuildBackupRequest(const BackupRequest& r, const RecorderSession& session) {
  const std::string& sessionId = session.Id();
  char query[512];
  std::snprintf(query, sizeof query,
                "/NetworkBk.cgi?Cookie=%s&Year=%d&Month=%d&Day=%d"
                "&Hour=%d&Minute=%d&Second=%d&Num=%d&CH=%d&Size=%d",
                sessionId.c_str(), r.year, r.month, r.day, r.hour, r.minute, r.second, r.hddNumber,
                r.channel, r.sizeMB);
  // The identifier is not cut: a longer one than the buffer holds is refused.
  if (sessionId.size() > 63) return std::string();
  return BuildCommandHead(query, std::strlen(query), false, 0, r.host);
}

std::string PartialBackupFileName(const std::string& path, int k) {
  static constexpr char kExtension[] = ".dvr";
  const std::size_t e = sizeof kExtension - 1;
  const std::string stem = path.size() >= e && path.compare(path.size() - e, e, kExtension) == 0
                               ? path.substr(0, path.size() - e)
                               : path;
  return stem + (k > 1 ? ".partial-" + std::to_string(k) : std::string(".partial")) + kExtension;
}

namespace {

bool NameFree(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

std::string MakeBackupFileName(const std::string& folder, int channel) {
  // Every name tried is as long as the one the loop ends with; a folder too long for it is
  // refused as a whole, never cut to a name the operator did not choose.
  if (folder.empty() || folder.size() > MaxBackupFolderLength(channel)) return std::string();
  char name[32];
  for (int n = 1; n <= 9999; ++n) {
    std::snprintf(name, sizeof name, "/CH%.2d_%.4d.dvr", channel, n);
    const std::string path = folder + name;
    if (NameFree(path) && NameFree(PartialBackupFileName(path))) return path;
  }
  std::snprintf(name, sizeof name, "/CH%.2d_Temp.dvr", channel);
  return folder + name;
}

namespace {

// 1: made (empty, ours); 0: the name is taken; -1: it cannot be made.
int CreateExclusively(const std::string& path) {
  const int fd = plat::OpenRegularFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    ::close(fd);
    return 1;
  }
  return errno == EEXIST ? 0 : -1;
}

}  // namespace

BackupFileResult CreateBackupFile(const std::string& folder, int channel, std::string& path) {
  path.clear();
  if (folder.empty() || folder.size() > MaxBackupFolderLength(channel))
    return BackupFileResult::Failed;
  char name[32];
  for (int n = 1; n <= 9999; ++n) {
    std::snprintf(name, sizeof name, "/CH%.2d_%.4d.dvr", channel, n);
    // A number whose partial file stays (an earlier download that ended early) is passed over.
    if (!NameFree(PartialBackupFileName(folder + name))) continue;
    const int made = CreateExclusively(folder + name);
    if (made < 0) return BackupFileResult::Failed;
    if (made > 0) {
      path = folder + name;
      return BackupFileResult::Created;
    }
  }
  std::snprintf(name, sizeof name, "/CH%.2d_Temp.dvr", channel);
  path = folder + name;
  const int made = CreateExclusively(path);
  return made > 0    ? BackupFileResult::Created
         : made == 0 ? BackupFileResult::TempTaken
                     : BackupFileResult::Failed;
}

bool ReplaceBackupFile(const std::string& path) {
  const int fd = plat::OpenRegularFile(path, O_WRONLY | O_TRUNC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool RemoveUnusedBackupFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISREG(st.st_mode) || st.st_size != 0) return true;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::size_t MaxBackupFolderLength(int channel) {
  char name[32];
  std::snprintf(name, sizeof name, "/CH%.2d_Temp.dvr", channel);
  return kMaxPlayerPath - std::strlen(name);
}

std::uint64_t BackupByteLimit(int sizeMB) {
  return kOverrunFactor * 1048576u * static_cast<std::uint64_t>(sizeMB > 1 ? sizeMB : 1);
}

int BackupPercent(std::uint64_t total, int sizeMB) {
  if (sizeMB <= 0) return 100;
  const std::uint64_t p = (total * 100 / 1048576) / static_cast<std::uint64_t>(sizeMB);
  return p > 100 ? 100 : static_cast<int>(p);
}

namespace {

bool ReceiveExactly(IByteSource& source, std::uint8_t* buffer, std::size_t length) {
  std::size_t got = 0;
  while (got < length) {
    const int n = source.Receive(buffer + got, length - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// Renames `from` to `to` (both in the folder `dir`) only when nothing is at `to`: 1 renamed,
// 0 the name is taken, -1 it cannot be done.
int RenameExclusivelyAt(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno == EEXIST) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  // A file system without that rename: a second link, made exclusively, then the first name goes.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno == EEXIST ? 0 : -1;
  ::unlinkat(dir, from.c_str(), 0);
  return 1;
}

using plat::BaseName;
using plat::FolderOf;

std::string Join(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Where an open descriptor's file or folder is now, as the kernel names it; empty when that
// cannot be told or it was deleted.
std::string PathOfDescriptor(int fd) {
  if (fd < 0) return std::string();
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::string();
  const std::string path(target, static_cast<std::size_t>(n));
  static constexpr char kDeleted[] = " (deleted)";
  const std::size_t d = sizeof kDeleted - 1;
  if (path.front() != '/' || (path.size() > d && path.compare(path.size() - d, d, kDeleted) == 0))
    return std::string();
  return path;
}

// The backup file, open for the whole download with a handle on its folder, so that the file
// is found wherever the folder goes meanwhile; every append is one write.
class BackupFile {
 public:
  ~BackupFile() {
    if (fd_ >= 0) ::close(fd_);
    if (dir_ >= 0) ::close(dir_);
  }
  // Start made the file empty; a file that holds bytes by now is someone else's and stays
  // as it is.
  bool Open(const std::string& path) {
    dir_ = ::open(FolderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    fd_ = plat::OpenRegularFile(path, O_WRONLY | O_CREAT, 0666);
    if (fd_ < 0) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
    path_ = path;
    name_ = BaseName(path);
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return true;
  }
  // Where a download that did not come whole left what arrived.
  struct Kept {
    std::string path;          // empty: nothing stays (no whole chunk, or the file was deleted)
    bool partialName = false;  // under a partial name; otherwise under `path` as it was found
    bool gone = false;         // whole chunks had arrived, but the file was deleted meanwhile
  };
  // Ends a download that did not come whole. The file keeps the whole chunks (a chunk cut
  // short is cut off again) and goes from the backup's name to the first free partial name in
  // its folder, wherever the folder went; one without a whole chunk is removed. Only while the
  // backup's name in that folder still leads to this file: a file put in its place meanwhile
  // stays as it is. A file moved on its own under the backup's name is renamed where it is
  // now; one renamed by someone else, or whose partial name cannot be given, stays where and as
  // it is, and the answer says so.
  Kept KeepPartial() {
    if (path_.empty()) return {};
    if (written_ > whole_ && ::ftruncate(fd_, static_cast<off_t>(whole_)) == 0) written_ = whole_;
    std::string folder;  // where the file is now
    std::string name;    // its name there
    int dir = -1;        // a descriptor of that folder
    int ownDir = -1;     // one opened here, closed on the way out
    struct stat st {};
    if (dir_ >= 0 && ::fstatat(dir_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && Same(st)) {
      dir = dir_;
      name = name_;
      folder = PathOfDescriptor(dir_);
      if (folder.empty()) folder = FolderOf(path_);
    } else {
      // Not in its folder under its name: the open file tells where it is.
      const std::string now = PathOfDescriptor(fd_);
      if (now.empty() || ::lstat(now.c_str(), &st) != 0 || !Same(st)) {
        TraceLog_Append("network backup: " + path_ +
                        " ended early and was deleted or cannot be found; its " +
                        std::to_string(whole_) + " bytes are gone with it");
        Kept lost;
        lost.gone = whole_ > 0;
        return lost;
      }
      folder = FolderOf(now);
      name = BaseName(now);
      if (name != name_) return {now, false};  // renamed by someone: their name stays
      ownDir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      dir = ownDir;
    }
    struct CloseDir {
      int fd;
      ~CloseDir() {
        if (fd >= 0) ::close(fd);
      }
    } closeDir{ownDir};
    if (whole_ == 0) {
      if (dir >= 0) ::unlinkat(dir, name.c_str(), 0);
      return {};
    }
    if (dir >= 0) {
      for (int k = 1; k <= 99; ++k) {
        const std::string partial = BaseName(PartialBackupFileName(name, k));
        const int renamed = RenameExclusivelyAt(dir, name, partial);
        if (renamed > 0) return {Join(folder, partial), true};
        if (renamed < 0) break;
      }
    }
    return {Join(folder, name), false};
  }
  bool Append(const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::write(fd_, data + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) written_ += static_cast<std::uint64_t>(n);
      if (n < 0) full_ = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Every byte written so far belongs to whole chunks.
  void ChunkDone() { whole_ = written_; }
  std::uint64_t WholeBytes() const { return whole_; }
  // The last failed write found the disk full (or the file at the largest size allowed).
  bool DiskFull() const { return full_; }

 private:
  bool Same(const struct stat& st) const { return st.st_dev == device_ && st.st_ino == inode_; }

  int fd_ = -1;
  bool full_ = false;
  int dir_ = -1;  // the folder the file was made in, wherever it goes
  std::string path_;
  std::string name_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::uint64_t written_ = 0;  // bytes in the file
  std::uint64_t whole_ = 0;    // of them, the bytes of whole chunks
};

class FileLockScope {
 public:
  explicit FileLockScope(IBackupPlayer* player) : player_(player) {
    if (player_) player_->LockFile();
  }
  ~FileLockScope() {
    if (player_) player_->UnlockFile();
  }
  FileLockScope(const FileLockScope&) = delete;
  FileLockScope& operator=(const FileLockScope&) = delete;

 private:
  IBackupPlayer* player_;
};

// The status of an HTTP head whose first 8 bytes ("HTTP/1.x") were taken: the next bytes
// " NNN" are read; 0 when they do not come or are no status.
int HeadStatus(IByteSource& source) {
  std::uint8_t rest[4];
  if (!ReceiveExactly(source, rest, sizeof rest) || rest[0] != ' ') return 0;
  int status = 0;
  for (int i = 1; i < 4; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    status = status * 10 + (rest[i] - '0');
  }
  return status;
}

// The stream into the open file; `complete` is set once every byte is in. Answers the final
// status, which only DS_FINISHED (and DS_WRITING_CD before it) reports here: the others are
// reported by the caller once the file's fate is settled, with `detail` (the refusal's HTTP
// status for DS_SEND_FAILED, 0 when unknown).
int ReceiveInto(BackupFile& file, IByteSource& source, int sizeMB, StreamHooks& hooks,
                bool& complete, int& detail) {
  IBackupPlayer* player = hooks.player;
  auto status = [&](int s, int v = 0) {
    if (hooks.status) hooks.status(s, v);
  };
  auto progress = [&](int job, int v = 0) {
    if (hooks.progress) hooks.progress(job, v);
  };
  auto stop = [&] { return hooks.stopRequested && hooks.stopRequested(); };
  auto ready = [&] { return player && player->Ready(); };
  std::uint64_t total = 0, notified = 0;
  // The player hears of every whole chunk's bytes before the download's end (what it is told
  // is what the file keeps).
  auto tellKept = [&] {
    if (ready() && file.WholeBytes() > notified)
      player->Post(msg::WM_PLAYERDATAADDED, 0, file.WholeBytes() - notified);
    notified = file.WholeBytes();
  };
  auto tellStop = [&](std::uint32_t why) {
    tellKept();
    if (player && player->Linked()) player->Post(msg::WM_PLAYERSTOP, 0, why);
  };
  auto endEarly = [&](int s) {
    progress(PROGRESS_JOB_CLEAR);
    return s;
  };

  const std::uint64_t limit = BackupByteLimit(sizeMB);
  bool first = true;
  progress(PROGRESS_JOB_EMPTY);
  progress(PROGRESS_JOB_MAXIMUM, 100);
  std::uint8_t header[8];
  std::uint8_t buffer[kChunkBuffer];
  for (;;) {
    if (stop()) {
      tellKept();
      if (ready()) player->Post(msg::WM_PLAYERDOWNLOADEND, 1, 0);
      return endEarly(0);
    }
    if (!ReceiveExactly(source, header, sizeof header)) {
      tellStop(kPlayerStopNetwork);
      return endEarly(DS_RECEIVE_FAILED);
    }
    // A recorder that refuses the command answers with an HTTP head instead of chunks.
    if (first && std::memcmp(header, "HTTP/", 5) == 0) {
      if (hooks.began) *hooks.began = 0;
      detail = HeadStatus(source);
      tellStop(kPlayerStopNetwork);
      return endEarly(DS_SEND_FAILED);
    }
    first = false;
    if (stop()) {
      { FileLockScope lock(player); }
      tellKept();
      if (ready()) player->Post(msg::WM_PLAYERDOWNLOADEND, 1, 0);
      return endEarly(0);
    }
    std::uint32_t length = 0, type = 0;
    plat::ByteReader chunk(header, sizeof header);
    chunk.U32(length);
    chunk.U32(type);
    if (type == NB_CHUNK_DATA) {
      std::uint32_t left = length;
      while (left > 0) {
        if (total >= limit) {
          // Far more than was asked for: the whole chunks that came so far stay.
          tellStop(kPlayerStopNetwork);
          return endEarly(DS_OVERRUN);
        }
        std::size_t piece = left < kChunkBuffer ? left : kChunkBuffer;
        if (piece > limit - total) piece = static_cast<std::size_t>(limit - total);
        if (!ReceiveExactly(source, buffer, piece)) {
          tellStop(kPlayerStopNetwork);
          return endEarly(DS_RECEIVE_FAILED);
        }
        bool written;
        {
          FileLockScope lock(player);
          written = file.Append(buffer, piece);
        }
        if (!written) {
          tellStop(kPlayerStopFile);
          return endEarly(file.DiskFull() ? DS_DISK_FULL : DS_FILE_FAILED);
        }
        left -= static_cast<std::uint32_t>(piece);
        total += piece;
      }
      file.ChunkDone();
      if (ready() && total > notified + player->BufferBytes()) {
        player->Post(msg::WM_PLAYERDATAADDED, 0, total - notified);
        notified = total;
      }
      const int p = BackupPercent(total, sizeMB);
      status(DS_PROGRESS, p);
      progress(PROGRESS_JOB_VALUE, p);
    } else if (type == NB_CHUNK_END) {
      { FileLockScope lock(player); }
      if (total == 0) {
        if (ready()) player->Post(msg::WM_PLAYERDOWNLOADEND, 1, 0);
        if (hooks.finished) hooks.finished->store(1);
        return endEarly(DS_NO_DATA);
      }
      if (ready() && total > notified) player->Post(msg::WM_PLAYERDATAADDED, 0, total - notified);
      if (ready()) player->Post(msg::WM_PLAYERDOWNLOADEND, 0, 0);
      complete = true;
      if (hooks.finished) hooks.finished->store(1);
      progress(PROGRESS_JOB_CLEAR);
      if (hooks.writeDisc) {
        status(DS_WRITING_CD);
        hooks.writeDisc();
      }
      status(DS_FINISHED);
      return DS_FINISHED;
    } else if (type == NB_CHUNK_ABORT) {
      { FileLockScope lock(player); }
      tellKept();
      if (ready()) player->Post(msg::WM_PLAYERDOWNLOADEND, 1, 0);
      return endEarly(DS_ABORTED);
    }
    // Any other type carries nothing we read: the next 8 bytes are the next header.
  }
}

// What becomes of the file once the stream has ended, however it ended (a cancelled wait
// unwinds through here too): a whole download keeps its name, any other keeps its whole
// chunks under a partial name or, with none, goes.
class BackupOutcome {
 public:
  BackupOutcome(BackupFile& file, StreamHooks& hooks) : file_(file), hooks_(hooks) {}
  ~BackupOutcome() { Settle(); }  // Settle waits for nothing: no cancellation ends it
  BackupOutcome(const BackupOutcome&) = delete;
  BackupOutcome& operator=(const BackupOutcome&) = delete;
  void Settle() {
    if (settled_) return;
    settled_ = true;
    if (complete) return;
    const BackupFile::Kept kept = file_.KeepPartial();
    if (kept.gone && hooks_.partialKept)
      hooks_.partialKept(std::string(), file_.WholeBytes(), false);
    if (kept.path.empty()) return;
    if (kept.partialName) {
      TraceLog_Append("network backup ended early: " + std::to_string(file_.WholeBytes()) +
                      " bytes kept in " + kept.path);
    } else {
      TraceLog_Append("network backup ended early: its " + std::to_string(file_.WholeBytes()) +
                      " bytes stay in " + kept.path +
                      ", which holds only part of the backup (the partial name could not be "
                      "given)");
    }
    if (hooks_.partialKept) hooks_.partialKept(kept.path, file_.WholeBytes(), kept.partialName);
  }
  bool complete = false;

 private:
  BackupFile& file_;
  StreamHooks& hooks_;
  bool settled_ = false;
};

}  // namespace

int ReceiveBackupStream(IByteSource& source, const std::string& filePath, int sizeMB,
                        StreamHooks& hooks) {
  BackupFile file;
  if (!file.Open(filePath)) {
    if (hooks.status) hooks.status(DS_FILE_FAILED, 0);
    if (hooks.player && hooks.player->Linked())
      hooks.player->Post(msg::WM_PLAYERSTOP, 0, kPlayerStopFile);
    return DS_FILE_FAILED;
  }
  BackupOutcome outcome(file, hooks);
  int detail = 0;
  const int result = ReceiveInto(file, source, sizeMB, hooks, outcome.complete, detail);
  {
    // The player reads under the file lock: a chunk cut short is cut off and the file renamed
    // between its reads.
    FileLockScope lock(outcome.complete ? nullptr : hooks.player);
    outcome.Settle();
  }
  if (result != 0 && result != DS_FINISHED && hooks.status) hooks.status(result, detail);
  return result;
}

namespace {

class SocketSource : public IByteSource {
 public:
  explicit SocketSource(CBlockingSocket& socket) : socket_(socket) {}
  int Receive(void* buffer, std::size_t capacity) override {
    return socket_.Receive(buffer, capacity, 10);
  }

 private:
  CBlockingSocket& socket_;
};

}  // namespace

plat::DWORD DownloadFileThread(DownloadContext* context) {
  const plat::HANDLE events[2] = {context->startEvent, context->stopEvent};
  if (plat::WaitForMultipleObjects(2, events, plat::FALSE_, plat::INFINITE) !=
      plat::WAIT_OBJECT_0) {
    RemoveUnusedBackupFile(context->filePath);
    return 0;
  }
  StreamHooks& hooks = context->hooks;
  auto sendFailed = [&] {
    RemoveUnusedBackupFile(context->filePath);
    if (hooks.status) hooks.status(DS_SEND_FAILED, 0);
    if (hooks.player && hooks.player->Linked())
      hooks.player->Post(msg::WM_PLAYERSTOP, 0, kPlayerStopNetwork);
    return 0;
  };
  const std::optional<RecorderSession> session = SessionFor(context->recorder);
  if (!session) {
    // Its recorder not confirmed yet (a cut): the request failed, nothing sent.
    if (WhoAnswers(context->recorder) != RecorderAnswer::Another) return sendFailed();
    RemoveUnusedBackupFile(context->filePath);
    if (hooks.status) hooks.status(DS_OTHER_RECORDER, 0);
    if (hooks.player && hooks.player->Linked())
      hooks.player->Post(msg::WM_PLAYERSTOP, 0, kPlayerStopNetwork);
    return 0;
  }
  CBlockingSocket socket;
  try {
    const std::string request = BuildBackupRequest(context->request, *session);
    if (request.empty()) return sendFailed();
    socket.Create(CBlockingSocket::kStream);
    if (!TieToTheLink(socket)) return sendFailed();  // the operator's LNK holds the link off
    CSockAddr address = context->server.empty() || IsIPAddressString(context->server) != 2
                            ? CBlockingSocket::GetHostByName(context->server.c_str(), context->port)
                            : CSockAddr(context->server.c_str(), context->port);
    socket.Connect(address, 10);
    socket.WriteAll(request.data(), request.size(), 10);
  } catch (const CBlockingSocketException&) {
    socket.Cleanup();
    return sendFailed();
  }
  if (hooks.began) *hooks.began = 1;
  SocketSource source(socket);
  ReceiveBackupStream(source, context->filePath, context->request.sizeMB, hooks);
  socket.Cleanup();
  return 0;
}

}  // namespace nb
