// Firmware for the recorder: the package file (typed records back to back), the component
// files of a recorder's firmware folder, and the four upload threads that carry them to the
// recorder (chunked /UpgradeFW.cgi requests or raw /UpgradeFW2.cgi uploads, each beside a
// silent keep-alive /Getvideo.cgi connection).
//
// A thread never touches a window: it posts its progress, its message boxes and the
// begin/end/close notices to the dialog's window handle. It owns the data it uploads.
//
// Before it sends anything of an upload the thread asks the recorder at the address who it is
// (a login with the dialog's account) and compares the answer with the recorder the dialog was
// opened for: another recorder, or no answer that names one, and nothing is uploaded. The
// upload then goes out in the session that answer handed out, and so does its cancel: the
// thread leaves that session to the dialog (fw::UploadSession) before the first request of the
// upload goes out, and without it the dialog sends no cancel.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/types.h"
#include "session/RecorderIdentity.h"

namespace fw {

constexpr plat::DWORD kChunkSize = 900;                   // one /UpgradeFW.cgi body
constexpr std::size_t kRawWriteSize = 1300;               // one write of a raw upload
constexpr std::size_t kMaxRecords = 255;                  // the record count is a byte
constexpr std::uint64_t kMaxPackageSize = 0xFFFFFFFFull;  // sizes are 32-bit

// Posted to the dialog besides WM_UPGRADEBEGIN/END/CLOSE.
constexpr unsigned kMsgProgress = 0x1428;    // wParam: percent, lParam: 1 shown, 0 hidden
constexpr unsigned kMsgMessageBox = 0x1429;  // wParam: string id
// The upload was refused before anything of it was sent; the text is the job's refusal.
// lParam 1: another recorder answered (the dialog closes), 0: no answer said who answers, or
// too many users were logged in.
constexpr unsigned kMsgRefused = 0x142A;
// The upload failed once it had begun (a chunk, a raw upload or the keep-alive); the text is the
// job's failure: the error with what the reply to the failed request said, read on the thread
// that sent it.
constexpr unsigned kMsgFailed = 0x142B;

// The text of a refusal or a failure, written by the upload thread before it posts kMsgRefused
// or kMsgFailed and read by the dialog; both hold it.
class Refusal {
 public:
  void Set(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
  }
  std::string Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The session an upload's requests go in, left by the upload thread just before the first of
// them goes out and read by the dialog for the upload's cancel: empty while nothing of an
// upload went out. A later upload that sends something leaves its own. Both hold it.
// It also keeps whether the program's end owes the recorder that upload's cancel: from the
// upload's first request on, until the upload thread found the whole image taken (the last
// chunk answered, or its connection broken without a status while the end had not cut its
// wait; a raw upload written whole) or the dialog settled it (sent the cancel itself, or let
// the upload go without one before the end began). A failed upload still owes it: only the
// dialog's close outside the end lets it go.
class UploadSession {
 public:
  // A new upload's first request goes out in `session`: its cancel is owed from now on.
  void Set(const RecorderSession& session) {
    std::lock_guard<std::mutex> lock(mutex_);
    session_ = session;
    owed_ = true;
  }
  std::optional<RecorderSession> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return session_;
  }
  // The recorder took the whole image: the end owes it no cancel.
  void ImageTaken() { Settle(); }
  // No cancel is owed any more: the dialog sent it, or let the upload go without one.
  void Settle() {
    std::lock_guard<std::mutex> lock(mutex_);
    owed_ = false;
  }
  bool Owed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return owed_ && session_.has_value();
  }
  // The session of the cancel still owed, which is owed no more from then on (so it goes at
  // most once); empty when none is owed.
  std::optional<RecorderSession> TakeOwed() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!owed_ || !session_) return std::nullopt;
    owed_ = false;
    return session_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<RecorderSession> session_;
  bool owed_ = false;
};

// Who answers at the address: the recorder a login reply names.
struct WhoAnswers {
  enum class Result {
    Same,      // the recorder asked about: its MAC, model and firmware
    Other,     // another recorder
    Busy,      // the login was refused with 202: too many users are logged in
    NoAnswer,  // no login reply, a refused one, or one that does not name MAC, model and firmware
  } result = Result::NoAnswer;
  RecorderIdentity answered;  // what the reply named, with the session it handed out
};
// Logs in with the account given (`boundSec` to send and to read) and compares the reply with
// `openedFor`. Nothing is stored in the record: the answer is the caller's.
WhoAnswers AskWhoAnswers(const RecorderIdentity& openedFor, const std::string& user,
                         const std::string& password, plat::WORD boundSec = 15);
// The message of an upload refused by that answer (not for Same).
std::string RefusalText(const WhoAnswers& answer, const RecorderIdentity& openedFor);

enum class Variant {
  ChunkFolder,   // UpgradeFW_Chunk_Thread
  RawFolder,     // UpgradeFW2_Thread
  ChunkPackage,  // UpgradeFW_Package_Thread
  RawPackage,    // UpgradeFW2_Package_Thread
};

bool IsFolderVariant(Variant v);
bool IsRawVariant(Variant v);
// The variant of a model family and firmware version; false for a model that cannot be
// upgraded over the network.
bool ChooseVariant(const std::string& productId, const std::string& firmwareVersion, Variant& out);

// Sends the cancel request the variant's protocol has (/CancelUPFW.cgi for raw uploads,
// /UpgradeFW.cgi with Upgrade=Cancel for chunked ones). The request function's result.
// `boundSec` bounds the send and each read of the reply. In the session given: the upload's
// own (UploadSession), the one its requests went in.
int SendCancel(Variant v, const RecorderSession& session, plat::WORD boundSec = 15);

}  // namespace fw

struct FirmwareRecord {
  std::uint8_t type = 0;  // the header's low nibble
  std::vector<std::uint8_t> data;
};

// A loaded package: the records in file order.
struct FirmwarePackage {
  std::vector<FirmwareRecord> records;
  plat::DWORD dwChunkSize = fw::kChunkSize;
  std::uint64_t dwFileSize = 0;
  std::size_t Count() const { return records.size(); }
};

// Parses a whole package file. False (the caller shows 4057) for no record, a header or a
// payload cut short by the end of the data, or more than 255 records.
bool ParseFirmwarePackage(const std::uint8_t* data, std::size_t size, FirmwarePackage& out);
// Reads and parses a package file: 0 on success, 4047 when it cannot be opened, 4057 when it
// cannot be read, is 4 GiB or more, or does not parse.
unsigned ReadFirmwarePackage(const std::string& path, FirmwarePackage& out);

struct FirmwareFileRow {
  const char* pszName = nullptr;  // null in the row that ends the table
  bool fLoaded = false;
  std::uint32_t dwSize = 0;
  std::vector<std::uint8_t> data;
};
// The component files of a recorder's firmware folder; a row's index is its type number.
using FirmwareFileTable = std::array<FirmwareFileRow, 19>;

// The table of a recorder of the DVR family (K41R, K42R, K43R); false for other models.
bool MakeFirmwareFileTable(const std::string& productId, FirmwareFileTable& table);
void ResetFirmwareFileTable(FirmwareFileTable& table);
// Loads every named file found in `folder` (names matched in any case), in row order; a file
// that cannot be opened or read is skipped. The number of files loaded; `total` their bytes.
int LoadFirmwareFolder(const std::string& folder, FirmwareFileTable& table, std::uint64_t& total);

// One upload: what a thread carries and where it reports.
struct FirmwareUploadJob {
  // An upload is made for the recorder the dialog was opened for: there is none without one.
  explicit FirmwareUploadJob(RecorderIdentity to) : recorder(std::move(to)) {}
  fw::Variant variant = fw::Variant::ChunkPackage;
  plat::HWND dialog = 0;       // receives the posted notices
  plat::HANDLE stopEvent = 0;  // folder threads: set to stop before the next component or chunk
  FirmwarePackage package;     // package threads
  FirmwareFileTable table{};   // folder threads: the loaded rows
  std::uint64_t total = 0;     // progress denominator: file size or loaded bytes
  plat::DWORD settleAfterKeepAliveMs = 0;  // raw package uploads wait after the keep-alive
  plat::DWORD settleAfterHeadMs = 0;       // raw uploads wait after each head
  // The recorder the dialog was opened for: the thread asks the recorder at the address who it
  // is before it sends anything, and every request goes only while that recorder answers,
  // confirmed, in the session it handed out to that question; another recorder, or none
  // confirmed, fails the upload with nothing sent to it.
  RecorderIdentity recorder;
  // The account the thread asks with, where it leaves the text of a refusal and of a failure,
  // and where the session its requests go in.
  std::string user;
  std::string password;
  std::shared_ptr<fw::Refusal> refusal;
  std::shared_ptr<fw::Refusal> failure = std::make_shared<fw::Refusal>();
  std::shared_ptr<fw::UploadSession> sentIn;
};

// The thread bodies; each owns its job and frees it when it ends.
plat::DWORD UpgradeFW_Chunk_Thread(std::unique_ptr<FirmwareUploadJob> job);
plat::DWORD UpgradeFW2_Thread(std::unique_ptr<FirmwareUploadJob> job);
plat::DWORD UpgradeFW_Package_Thread(std::unique_ptr<FirmwareUploadJob> job);
plat::DWORD UpgradeFW2_Package_Thread(std::unique_ptr<FirmwareUploadJob> job);

// Starts the job's thread (its variant decides which); 0 when it cannot be started.
plat::HANDLE StartFirmwareUpload(std::unique_ptr<FirmwareUploadJob> job);
