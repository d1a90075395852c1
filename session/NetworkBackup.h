// Network backup: the recorder's disk list, the /NetworkBk.cgi request, the chunk stream of
// its reply and the download thread that appends the data chunks to a local ".dvr" file while
// it keeps a linked player informed.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "session/RecorderIdentity.h"

namespace nb {

// ---- disk presence mask (/GetDvrHDD.cgi) ---------------------------------------------------
using DiskMask = std::array<std::uint8_t, 32>;

// "MASTER1", "SLAVE1", "MASTER2", "SLAVE2", then "EXT-%.2d" of b - 3.
std::string DiskName(unsigned diskNumber);
// Disk numbers of the set bits, ascending.
std::vector<unsigned> ListDisks(const DiskMask& mask);
// The disk number of list position `position` (the position-th set bit); -1 when none.
int DiskOfPosition(const DiskMask& mask, int position);
// The disk number a listed name stands for; -1 for any other text.
int DiskNumberOfName(const std::string& name);
// Reads the mask from a reply: false (mask cleared) when fewer than 32 bytes came.
bool ParseDiskMask(const std::uint8_t* data, std::size_t length, DiskMask& mask);
// Sends /GetDvrHDD.cgi (15 s / 15 s) in `session` and parses the reply; false on any failure.
bool RequestDiskMask(const RecorderSession& session, DiskMask& mask);

// ---- the request ----------------------------------------------------------------------------
struct BackupRequest {
  std::string host;  // the PC's own address text
  int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int hddNumber = 0;
  int channel = 0;  // 0-based
  int sizeMB = 0;
};
// The whole request text in `session`; empty when the session identifier or host would split
// the head.
std::string BuildBackupRequest(const BackupRequest& r, const RecorderSession& session);

// ---- file names -------------------------------------------------------------------------------
// "<folder>/CH%.2d_%.4d.dvr" with the first number whose file and partial file (see
// PartialBackupFileName) do not exist, else "<folder>/CH%.2d_Temp.dvr". The folder has no trailing
// separator. Empty when the folder is empty or longer than MaxBackupFolderLength (the name is never
// cut).
std::string MakeBackupFileName(const std::string& folder, int channel);
// How Start's file came out.
enum class BackupFileResult {
  Created,    // a new, empty file under `path`
  TempTaken,  // every number is taken and so is the "_Temp" name: replaced only when asked
  Failed,     // no folder, a folder too long, or a file that cannot be made there
};
// Makes the backup file at Start: "<folder>/CH%.2d_%.4d.dvr" with the first number free now
// (neither its file nor its partial file exists), created exclusively, so that a file another
// window or program made under a name meanwhile is passed over, never emptied; with every number
// taken, "<folder>/CH%.2d_Temp.dvr" when it does not exist. `path` receives the name made (or the
// "_Temp" name that is taken).
BackupFileResult CreateBackupFile(const std::string& folder, int channel, std::string& path);
// Empties an existing backup file the operator agreed to replace; false when it cannot.
bool ReplaceBackupFile(const std::string& path);
// Removes the file Start made when no download is going to write into it (the start went no
// further, or the request could not be sent): only an empty file, so that bytes anyone wrote
// there stay. Answers whether no such empty file is left.
bool RemoveUnusedBackupFile(const std::string& path);
// The name a download that ended early keeps what arrived under: "<name>.partial.dvr" for
// "<name>.dvr", with `k` > 1 "<name>.partial-<k>.dvr" (when the first is taken).
std::string PartialBackupFileName(const std::string& path, int k = 1);
// The longest path the player's 1024-byte path block carries (with its terminating zero).
constexpr std::size_t kMaxPlayerPath = 1023;
// The longest folder whose backup file names stay within kMaxPlayerPath.
std::size_t MaxBackupFolderLength(int channel);

// Percentage of `total` bytes against `sizeMB`, clamped to 100.
int BackupPercent(std::uint64_t total, int sizeMB);

// ---- the chunk stream -------------------------------------------------------------------------
enum NetworkBkChunkType : std::uint32_t { NB_CHUNK_END = 1, NB_CHUNK_DATA = 3, NB_CHUNK_ABORT = 6 };
constexpr std::size_t kChunkBuffer = 2048;

// Statuses the thread reports (wParam of WM_DOWNLOADSTATUS; lParam of DS_SEND_FAILED is the HTTP
// status the recorder refused the download with, 0 when none came).
enum DownloadStatus : int {
  DS_SEND_FAILED = 1,
  DS_FILE_FAILED = 2,
  DS_RECEIVE_FAILED = 3,
  DS_NO_DATA = 4,
  DS_FINISHED = 5,
  DS_PROGRESS = 6,
  DS_ABORTED = 7,
  DS_WRITING_CD = 8,
  DS_OVERRUN = 9,          // stopped far past the requested size
  DS_OTHER_RECORDER = 10,  // another recorder answers than the backup's: nothing asked of it
  DS_DISK_FULL = 11,       // the download's disk is full: a write failed for want of room
};
// A stream is stopped when it brings this many times the requested size (a faulty recorder
// must not fill the disk).
constexpr std::uint64_t kOverrunFactor = 4;
// The most bytes a stream for `sizeMB` may bring (at least one megabyte's worth).
std::uint64_t BackupByteLimit(int sizeMB);
// The lParam of WM_PLAYERSTOP sent to the player after a failure.
constexpr std::uint32_t kPlayerStopNetwork = 0xF0000002u;
constexpr std::uint32_t kPlayerStopFile = 0xF0000003u;

// Where the stream's bytes come from: one receive of 1..capacity bytes, -1 on failure.
class IByteSource {
 public:
  virtual ~IByteSource() = default;
  virtual int Receive(void* buffer, std::size_t capacity) = 0;
};

// What the download thread needs of the player link.
class IBackupPlayer {
 public:
  virtual ~IBackupPlayer() = default;
  virtual bool Linked() const = 0;  // a player window is known
  virtual bool Ready() const = 0;   // acknowledged and not stopped
  virtual std::uint32_t BufferBytes() const = 0;
  virtual void Post(unsigned msg, std::uint64_t wParam, std::uint64_t lParam) = 0;
  // The file lock shared with the player (nothing when there is none); Lock is cancellable.
  virtual void LockFile() = 0;
  virtual void UnlockFile() = 0;
};

struct StreamHooks {
  std::function<void(int status, int value)> status;  // statuses and percentages
  std::function<void(int job, int value)> progress;   // the sheet's progress bar
  std::function<bool()> stopRequested;
  // Told (from the download thread, before its final status; also when it was stopped or
  // cancelled) where a download that ended early kept what arrived (the file's path now, in
  // the folder wherever it went) and how many bytes; `partialName` false: the file keeps the
  // name it was found under, as its partial name could not be given. An empty path: the file
  // that held `bytes` whole bytes was deleted (its folder with it), nothing stays.
  std::function<void(const std::string& path, std::uint64_t bytes, bool partialName)> partialKept;
  IBackupPlayer* player = nullptr;
  std::function<void()> writeDisc;  // set when the file goes to disc after a full download
  std::atomic<int>* finished = nullptr;
  // Set once the request went out whole and cleared when the recorder answers it with a
  // refusal (an HTTP head instead of the stream): a backup refused or never sent left nothing on
  // the recorder to cancel; one sent and not refused may run there, answered or not yet.
  std::atomic<int>* began = nullptr;
};

// Opens the file (made when missing, never emptied: a file that already holds bytes is not
// written, DS_FILE_FAILED) and appends the stream's data chunks to it until an end, abort,
// failure, stop or BackupByteLimit bytes (DS_OVERRUN). Answers the final status (or 0 after a
// stop). Only a download whose every byte came keeps the backup's name. One that ended before
// the recorder's end chunk (stopped by the operator's Cancel or the program's end, also through
// a cancelled wait, aborted by the recorder, cut by the network, silent past the receive bound,
// closed without its end, stopped past its size, a failed write) keeps every whole chunk that
// arrived, byte for byte, under PartialBackupFileName (renamed exclusively, so it replaces
// nothing; hooks.partialKept is told); one that stored no whole chunk removes its file. The
// player is told of every whole chunk's bytes before the end; a file it has open stays open
// across the rename. The file is kept through a handle on its folder taken when it is opened,
// so the partial name is given in the folder wherever it was moved meanwhile (a file moved on
// its own is renamed where it is); a file that cannot be renamed stays under the name it has,
// and the hook and the trace say where. The final status follows the file's fate.
int ReceiveBackupStream(IByteSource& source, const std::string& filePath, int sizeMB,
                        StreamHooks& hooks);

// ---- the thread ------------------------------------------------------------------------------
struct DownloadContext {
  // A download is made for the recorder the backup is of: there is none without one.
  explicit DownloadContext(RecorderIdentity of) : recorder(std::move(of)) {}
  std::string server;  // dotted address
  plat::WORD port = 80;
  BackupRequest request;
  std::string filePath;
  plat::HANDLE startEvent = 0;
  plat::HANDLE stopEvent = 0;
  StreamHooks hooks;
  // The recorder the backup is of: the request goes out only while it answers, confirmed, in
  // its current session (SessionFor, read just before the send); another recorder, or one not
  // confirmed yet, gets nothing.
  RecorderIdentity recorder;
};
// The download thread: waits for start or stop, connects, sends, receives. Returns 0.
plat::DWORD DownloadFileThread(DownloadContext* context);

}  // namespace nb
