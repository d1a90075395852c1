#include "session/Firmware.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Messages.h"
#include "core/Model.h"
#include "core/StringIds.h"
#include "core/Strings.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/fileopen.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/Login.h"
#include "session/Receiver.h"
#include "session/SessionRecord.h"
#include "session/Socket.h"

using plat::DWORD;

namespace fw {

bool IsFolderVariant(Variant v) { return v == Variant::ChunkFolder || v == Variant::RawFolder; }
bool IsRawVariant(Variant v) { return v == Variant::RawFolder || v == Variant::RawPackage; }

bool ChooseVariant(const std::string& productId, const std::string& firmwareVersion, Variant& out) {
  if (IsModelFamilyK41(productId)) {
    out = IsFirmwareBelow(fwgate::kUpgradeFW2DVR, firmwareVersion) ? Variant::ChunkFolder
                                                                   : Variant::RawFolder;
    return true;
  }
  if (IsModelK40R(productId)) {
    out = IsFirmwareBelow(fwgate::kUpgradeFW2K40, firmwareVersion) ? Variant::ChunkPackage
                                                                   : Variant::RawPackage;
    return true;
  }
  if (IsModelFamilyK44(productId) || IsModelK47R(productId)) {
    out = Variant::ChunkPackage;
    return true;
  }
  return false;
}

int SendCancel(Variant v, const RecorderSession& session, plat::WORD boundSec) {
  if (IsRawVariant(v)) {
    CCgiRequest request(CGI_CANCELUPFW);
    request.AddCookie(session);
    return ZududSendCommand(request, nullptr, 0, nullptr, nullptr, 0, nullptr, boundSec, boundSec);
  }
  CCgiRequest request(CGI_UPGRADEFW);
  request.AddParam("Upgrade", "Cancel");
  request.AddCookie(session);
  return ZududSendCommand(request, nullptr, 0, nullptr, nullptr, 0, nullptr, boundSec, boundSec);
}

WhoAnswers AskWhoAnswers(const RecorderIdentity& openedFor, const std::string& user,
                         const std::string& password, plat::WORD boundSec) {
  constexpr std::size_t kReplySize = 1024;
  std::vector<std::uint8_t> reply(kReplySize + 1, 0);
  DWORD length = 0;
  CCgiRequest login(CGI_LOGIN);
  login.AddParam("Username", user);
  login.AddParam("Password", password);
  WhoAnswers out;
  CgiReplyRecord status;
  if (!ZududSendCommand(login, nullptr, 0, &status, reply.data(), kReplySize, &length, boundSec,
                        boundSec)) {
    if (status.dwStatus == 202) out.result = WhoAnswers::Result::Busy;
    return out;
  }
  LoginReplyValues values;
  if (ParseLoginReply(ReplyText(reply.data(), std::min<std::size_t>(length, kReplySize)), values) !=
      LoginParseResult::Ok)
    return out;
  out.answered.sessionId = values.sessionId;
  if (values.mac) out.answered.mac = values.mac->substr(0, 12);
  if (values.productId) out.answered.productId = *values.productId;
  if (values.firmware) out.answered.firmware = *values.firmware;
  if (!values.mac || !values.productId || !values.firmware) return out;
  out.result =
      IsSameRecorder(openedFor, values) ? WhoAnswers::Result::Same : WhoAnswers::Result::Other;
  return out;
}

std::string RefusalText(const WhoAnswers& answer, const RecorderIdentity& openedFor) {
  if (answer.result == WhoAnswers::Result::Other) {
    return "Another recorder than " + openedFor.Text() +
           ", which this dialog was opened for, answers at the address (" +
           RecorderChange(openedFor, answer.answered) +
           "). The firmware was not uploaded: nothing was sent to the recorder.";
  }
  if (answer.result == WhoAnswers::Result::Busy) {
    return "Too many users are logged in to the recorder at the address: it is busy (status "
           "202) and did not take the upload's own login. The firmware was not uploaded: nothing "
           "was sent to the recorder. The upload logs in once more besides the login that opened this window, "
           "so the recorder needs a free place for it: end another user's connection to it, "
           "then press Upgrade again.";
  }
  return "The recorder at the address did not say which recorder it is (its login failed or "
         "named no MAC, model and firmware), so it may not be " +
         openedFor.Text() +
         ". The firmware was not uploaded: nothing was sent to the recorder. Try again.";
}

}  // namespace fw

// ---- package and folder -------------------------------------------------------------------

bool ParseFirmwarePackage(const std::uint8_t* data, std::size_t size, FirmwarePackage& out) {
  out = FirmwarePackage{};
  out.dwFileSize = size;
  plat::ByteReader in(data, size);
  while (in.Remaining() > 0) {
    std::uint32_t header = 0;
    if (!in.U32(header)) return false;  // a header cut short
    const std::uint32_t length = header >> 4;
    if (in.Remaining() < length) return false;  // a payload cut short
    if (out.records.size() == fw::kMaxRecords) return false;
    FirmwareRecord record;
    record.type = static_cast<std::uint8_t>(header & 0xF);
    record.data.resize(length);
    in.Bytes(record.data.data(), length);
    out.records.push_back(std::move(record));
  }
  return !out.records.empty();
}

unsigned ReadFirmwarePackage(const std::string& path, FirmwarePackage& out) {
  out = FirmwarePackage{};
  std::FILE* f = plat::OpenRegularStream(plat::MapPath(path), "rb");
  if (!f) return IDS_OPEN_FIRMWARE_FAILED;
  std::vector<std::uint8_t> bytes;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && static_cast<std::uint64_t>(size) < fw::kMaxPackageSize &&
       std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  if (!ok || !ParseFirmwarePackage(bytes.data(), bytes.size(), out)) {
    out = FirmwarePackage{};
    return IDS_READ_FIRMWARE_FAILED;
  }
  return 0;
}

bool MakeFirmwareFileTable(const std::string& productId, FirmwareFileTable& table) {
  static const char* const kKernel[] = {"KERNEL16.BIN", "KERNEL8.BIN", "KERNEL4.BIN"};
  static const char* const kRest[] = {
      "BOOT.BIN",  "MCU.BIN",   "ZQ087.BIN",  "ZQ008.BIN",  "HTML.BIN",  "LANGU1.GZ",
      "LANGU2.GZ", "LANGU3.GZ", "LANGU4.GZ",  "LANGU5.GZ",  "LANGU6.GZ", "LANGU7.GZ",
      "LANGU8.GZ", "LANGU9.GZ", "LANGU10.GZ", "LANGU11.GZ", "PLAYER.BIN"};
  int model = -1;
  if (productId == "K41R") model = 0;
  if (productId == "K42R") model = 1;
  if (productId == "K43R") model = 2;
  if (model < 0) return false;
  table = FirmwareFileTable{};
  table[0].pszName = kKernel[model];
  for (std::size_t i = 0; i < std::size(kRest); ++i) table[i + 1].pszName = kRest[i];
  return true;
}

void ResetFirmwareFileTable(FirmwareFileTable& table) {
  for (FirmwareFileRow& row : table) {
    row.fLoaded = false;
    row.dwSize = 0;
    std::vector<std::uint8_t>().swap(row.data);
  }
}

namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The folder's file names by their upper-case spelling.
std::vector<std::pair<std::string, std::string>> ListFolder(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> names;
  DIR* dir = ::opendir(plat::MapPath(folder).c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir))
    names.emplace_back(Upper(entry->d_name), entry->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

int LoadFirmwareFolder(const std::string& folder, FirmwareFileTable& table, std::uint64_t& total) {
  ResetFirmwareFileTable(table);
  total = 0;
  int count = 0;
  const auto names = ListFolder(folder);
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (FirmwareFileRow& row : table) {
    if (!row.pszName) break;
    const std::string wanted = row.pszName;
    auto it = std::lower_bound(names.begin(), names.end(), std::make_pair(wanted, std::string()));
    if (it == names.end() || it->first != wanted) continue;
    std::vector<std::uint8_t> bytes;
    if (!plat::ReadWholeFile(base + it->second, bytes, fw::kMaxPackageSize)) continue;
    row.data = std::move(bytes);
    row.dwSize = static_cast<std::uint32_t>(row.data.size());
    row.fLoaded = true;
    total += row.dwSize;
    ++count;
  }
  return count;
}

// ---- the upload threads ------------------------------------------------------------------

namespace {

// One component to send: its bytes and the type it goes under.
struct Component {
  const std::vector<std::uint8_t>* data = nullptr;
  int typeNumber = 0;    // row index (folders) or raw number (raw package)
  std::string typeName;  // chunked package: "BOOT", "KERNEL", "HTML" or the one before
};

std::vector<Component> ComponentsOf(const FirmwareUploadJob& job) {
  std::vector<Component> out;
  if (fw::IsFolderVariant(job.variant)) {
    for (std::size_t i = 0; i < job.table.size(); ++i)
      if (job.table[i].pszName && job.table[i].fLoaded)
        out.push_back({&job.table[i].data, static_cast<int>(i), {}});
    return out;
  }
  // Records of an unnamed type go under the type of the record before them.
  int number = 0;
  std::string name;
  for (const FirmwareRecord& r : job.package.records) {
    switch (r.type) {
      case 0:
        number = 1, name = "BOOT";
        break;
      case 1:
        number = 0, name = "KERNEL";
        break;
      case 4:
        number = 2, name = "HTML";
        break;
      default:
        break;
    }
    out.push_back({&r.data, number, name});
  }
  return out;
}

CSockAddr RecorderAddress() {
  ::CSettingINI& settings = g_lpSession->CSettingINI;
  const std::string server = settings.m_strServerName.Get();
  const plat::WORD port = settings.m_wWebPort.load();
  if (server.empty()) throw CBlockingSocketException("Connect");
  if (IsIPAddressString(server) == 2) return CSockAddr(server.c_str(), port);
  return CBlockingSocket::GetHostByName(server.c_str(), port);
}

enum class Outcome { Done, UploadFailed, KeepAliveFailed, Stopped, Refused, OtherRecorder };

class Upload {
 public:
  explicit Upload(std::unique_ptr<FirmwareUploadJob> job) : job_(std::move(job)) {}

  DWORD Run() {
    const Outcome outcome = Transfer();
    keepAlive_.Cleanup();  // closed on every path
    switch (outcome) {
      case Outcome::Stopped:
        return 0;
      case Outcome::Refused:
      case Outcome::OtherRecorder:
        // Nothing of the upload went out: the dialog says why (and closes for another recorder).
        Progress(0, false);
        FreeData();
        Post(fw::kMsgRefused, 0, outcome == Outcome::OtherRecorder ? 1 : 0);
        Post(WM_UPGRADEEND);
        return 1;
      case Outcome::Done:
        // The recorder took the whole image: from here on the end owes it no cancel, whenever
        // the dialog comes to this box.
        if (job_->sentIn) job_->sentIn->ImageTaken();
        Post(fw::kMsgMessageBox, IDS_OVERWRITE_FLASH_NOW);
        Progress(0, false);
        FreeData();
        Post(WM_UPGRADEEND);
        Post(WM_UPGRADECLOSE);
        plat::Sleep(1000);
        return 0;
      case Outcome::KeepAliveFailed:
        TellFailure(outcome);
        Post(WM_UPGRADEEND);
        Progress(0, false);
        FreeData();
        return 1;
      case Outcome::UploadFailed:
        TellFailure(outcome);
        Post(WM_UPGRADEEND);
        Progress(0, false);
        FreeData();
        // A failed raw package upload leaves the dialog open to try again.
        if (job_->variant == fw::Variant::RawPackage) return 1;
        Post(WM_UPGRADECLOSE);
        plat::Sleep(1000);
        return 1;
    }
    return 1;
  }

 private:
  void Post(unsigned msg, plat::WPARAM w = 0, plat::LPARAM l = 0) {
    plat::PostMessage(job_->dialog, msg, w, l);
  }
  void Progress(int percent, bool shown) {
    Post(fw::kMsgProgress, static_cast<plat::WPARAM>(percent), shown ? 1 : 0);
  }
  // The failure's box: the error and what the reply to the failed request said. A refused
  // chunk says nothing of the session unless the check of its session answered (the upload's
  // own session is not the record's, so mostly none is made); the keep-alive fails before
  // anything of the firmware went out.
  void TellFailure(Outcome outcome) {
    const RecorderAnswer who = ::WhoAnswers(job_->recorder);
    std::string note;
    if (outcome == Outcome::KeepAliveFailed && who != RecorderAnswer::NotConfirmed)
      note =
          "Nothing of the firmware was sent to the recorder: the upload's keep-alive connection "
          "failed before its first part went out.";
    else
      note = OutcomeNote(failedWith_, who, failedStatus_, failedSessionStands_);
    const std::string error = LoadStr(IDS_UPGRADE_FIRMWARE_ERROR);
    const std::string text = note.empty() ? error : error + "\n" + note;
    if (job_->failure) job_->failure->Set(text);
    Post(fw::kMsgFailed);
  }
  // Keeps what became of the request that failed; the upload ends there.
  Outcome Failed(SendOutcome outcome, int status = 0, bool sessionStands = false) {
    failedWith_ = outcome;
    failedStatus_ = status;
    failedSessionStands_ = sessionStands;
    return Outcome::UploadFailed;
  }
  void FreeData() {
    job_->package = FirmwarePackage{};
    ResetFirmwareFileTable(job_->table);
  }
  bool StopRequested() const {
    return fw::IsFolderVariant(job_->variant) && job_->stopEvent &&
           plat::WaitForSingleObject(job_->stopEvent, 0) == plat::WAIT_OBJECT_0;
  }
  void AddSent(std::uint64_t n) {
    sent_ += n;
    const std::uint64_t total = job_->total ? job_->total : 1;
    Progress(static_cast<int>(std::min<std::uint64_t>(sent_ * 100 / total, 100)), true);
  }

  // The session a request of the upload goes out in: the one the recorder handed out when it
  // said who it is, while the record still names the recorder the dialog was opened for;
  // nothing (the upload fails, nothing sent) once another answers.
  std::optional<RecorderSession> Session() const {
    if (!confirmedSession_ || !confirmedSession_->StillConfirmed()) return std::nullopt;
    return confirmedSession_;
  }

  // Asks the recorder at the address who it is before anything of the upload goes out.
  Outcome ConfirmRecorder() {
    using Result = fw::WhoAnswers::Result;
    const RecorderIdentity& openedFor = job_->recorder;
    fw::WhoAnswers answer;  // no answer unless asked
    // The record knows already that another recorder answers, or that none is confirmed since
    // a cut: nothing is asked of whatever answers at the address either.
    if (SessionFor(openedFor)) answer = fw::AskWhoAnswers(openedFor, job_->user, job_->password);
    if (answer.result == Result::Same) {
      confirmedSession_ = SessionHandedOut(openedFor, answer.answered.sessionId);
      if (confirmedSession_) return Outcome::Done;
      answer.result = Result::NoAnswer;  // a cut or another login came meanwhile
    }
    if (answer.result != Result::Other && ::WhoAnswers(openedFor) == RecorderAnswer::Another) {
      answer.result = Result::Other;
      answer.answered = CurrentRecorder();
    }
    if (job_->refusal) job_->refusal->Set(fw::RefusalText(answer, openedFor));
    return answer.result == Result::Other ? Outcome::OtherRecorder : Outcome::Refused;
  }

  bool OpenKeepAlive() {
    failedWith_ = SendOutcome::NotSent;
    const std::optional<RecorderSession> session = Session();
    if (!session) return false;
    try {
      keepAlive_.Create();
      if (!TieToTheLink(keepAlive_)) return false;  // the operator's LNK holds the link off
      if (job_->variant == fw::Variant::RawFolder) {
        const int size = 2048;
        ::setsockopt(keepAlive_.Handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
      }
      keepAlive_.Connect(RecorderAddress(), 10);
      const std::string head = BuildGetVideoRequest(session->Id(), g_strLocalIP.Get(), "&Fake=1");
      if (head.empty()) return false;
      // From here on something of the upload may reach the recorder: its cancel goes in this
      // session.
      if (job_->sentIn) job_->sentIn->Set(*session);
      keepAlive_.WriteAll(head.data(), head.size(), 10);
    } catch (const CBlockingSocketException&) {
      return false;
    }
    return true;
  }

  Outcome Transfer() {
    if (const Outcome asked = ConfirmRecorder(); asked != Outcome::Done) return asked;
    if (!OpenKeepAlive()) return Outcome::KeepAliveFailed;
    if (job_->settleAfterKeepAliveMs) plat::Sleep(job_->settleAfterKeepAliveMs);
    const bool folder = fw::IsFolderVariant(job_->variant);
    if (folder) Post(WM_UPGRADEBEGIN);
    const std::vector<Component> components = ComponentsOf(*job_);
    // The reboot flag rides on the last component that has bytes to send.
    std::size_t lastWithData = components.size();
    for (std::size_t i = 0; i < components.size(); ++i)
      if (!components[i].data->empty()) lastWithData = i;
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (StopRequested()) return Outcome::Stopped;
      if (!folder) Post(WM_UPGRADEBEGIN);
      const Outcome o = fw::IsRawVariant(job_->variant)
                            ? SendRaw(components[i], i == lastWithData)
                            : SendChunked(components[i], i == lastWithData);
      if (o != Outcome::Done) return o;
    }
    return Outcome::Done;
  }

  Outcome SendChunked(const Component& c, bool last) {
    const std::vector<std::uint8_t>& data = *c.data;
    const std::uint64_t size = data.size();
    const DWORD chunk = job_->package.dwChunkSize ? job_->package.dwChunkSize : fw::kChunkSize;
    const std::uint32_t count = static_cast<std::uint32_t>((size + chunk - 1) / chunk);
    std::uint64_t offset = 0;
    for (std::uint32_t index = 0; index < count; ++index) {
      if (StopRequested()) return Outcome::Stopped;
      const std::optional<RecorderSession> session = Session();
      if (!session) return Failed(SendOutcome::NotSent);
      const DWORD n = static_cast<DWORD>(std::min<std::uint64_t>(chunk, size - offset));
      CCgiRequest request(CGI_UPGRADEFW);
      if (index == 0) {
        request.AddParam("Upgrade", "Start");
        request.AddParam("FileSize", std::to_string(size));
        if (job_->variant == fw::Variant::ChunkFolder) request.AddParamInt("Type", c.typeNumber);
      } else if (index == count - 1) {
        request.AddParam("Upgrade", "Finished");
        request.AddParam("Type", job_->variant == fw::Variant::ChunkFolder
                                     ? std::to_string(c.typeNumber)
                                     : c.typeName);
        if (last) request.AddParam("Reboot", "1");
      }
      request.AddCookie(*session);
      CgiReplyRecord reply;
      const std::uint64_t sentBefore = SendCount();
      if (!ZududSendCommand(request, data.data() + offset, n, &reply, nullptr, 0, nullptr, 15,
                            15)) {
        // A last chunk whose connection broke without a status counts as delivered; one whose
        // wait the program's end cut was not answered, and the recorder took nothing whole.
        if (index + 1 < count || reply.dwStatus != 0 || plat::RequestsCut())
          return Failed(OutcomeSince(sentBefore), LastRefusedStatus(), LastSessionCheckTaken());
      }
      offset += n;
      AddSent(n);
    }
    return Outcome::Done;
  }

  Outcome SendRaw(const Component& c, bool last) {
    const std::vector<std::uint8_t>& data = *c.data;
    if (data.empty()) return Outcome::Done;  // nothing to send, no head
    const plat::WORD writeTimeout = job_->variant == fw::Variant::RawFolder ? 40 : 10;
    const std::optional<RecorderSession> session = Session();
    if (!session) return Failed(SendOutcome::NotSent);
    CBlockingSocket up;
    bool begun = false;  // something of this upload's head may have gone out
    try {
      up.Create();
      if (!TieToTheLink(up)) return Failed(SendOutcome::NotSent);
      up.Connect(RecorderAddress(), writeTimeout);
      const std::string target =
          "/UpgradeFW2.cgi?Cookie=" + session->Id() + "&FILESIZE=" + std::to_string(data.size()) +
          "&Type=" + std::to_string(c.typeNumber) + (last ? "&REBOOT=1" : "");
      const std::string head =
          BuildCommandHead(target.data(), target.size(), false, 0, g_strLocalIP.Get());
      if (head.empty()) return Failed(SendOutcome::NotSent);
      begun = true;
      up.WriteAll(head.data(), head.size(), writeTimeout);
      if (job_->settleAfterHeadMs) plat::Sleep(job_->settleAfterHeadMs);
      std::size_t offset = 0;
      while (offset < data.size()) {
        if (StopRequested()) return Outcome::Stopped;
        const std::size_t n = std::min(fw::kRawWriteSize, data.size() - offset);
        up.WriteAll(data.data() + offset, n, writeTimeout);
        offset += n;
        AddSent(n);
      }
    } catch (const CBlockingSocketException&) {
      // The connection failed or broke: no answer came to what went out.
      return Failed(begun ? SendOutcome::Unanswered : SendOutcome::NotSent);
    }
    std::uint8_t answer[512];
    up.Receive(answer, sizeof answer, 15);  // whatever the recorder says is not looked at
    up.Cleanup();
    return Outcome::Done;
  }

  std::unique_ptr<FirmwareUploadJob> job_;
  // Handed out by the recorder that said it is the dialog's.
  std::optional<RecorderSession> confirmedSession_;
  CBlockingSocket keepAlive_;
  std::uint64_t sent_ = 0;
  // What became of the request that failed the upload (its outcome on this thread, the
  // refusal's status, whether a check of its session answered that the session stands).
  SendOutcome failedWith_ = SendOutcome::NotSent;
  int failedStatus_ = 0;
  bool failedSessionStands_ = false;
};

DWORD RunVariant(std::unique_ptr<FirmwareUploadJob> job, fw::Variant variant) {
  if (!job) return 1;
  job->variant = variant;
  Upload upload(std::move(job));
  return upload.Run();
}

}  // namespace

DWORD UpgradeFW_Chunk_Thread(std::unique_ptr<FirmwareUploadJob> job) {
  return RunVariant(std::move(job), fw::Variant::ChunkFolder);
}

DWORD UpgradeFW2_Thread(std::unique_ptr<FirmwareUploadJob> job) {
  if (job) job->settleAfterHeadMs = 3000;
  return RunVariant(std::move(job), fw::Variant::RawFolder);
}

DWORD UpgradeFW_Package_Thread(std::unique_ptr<FirmwareUploadJob> job) {
  return RunVariant(std::move(job), fw::Variant::ChunkPackage);
}

DWORD UpgradeFW2_Package_Thread(std::unique_ptr<FirmwareUploadJob> job) {
  if (job) job->settleAfterKeepAliveMs = job->settleAfterHeadMs = 2000;
  return RunVariant(std::move(job), fw::Variant::RawPackage);
}

plat::HANDLE StartFirmwareUpload(std::unique_ptr<FirmwareUploadJob> job) {
  if (!job) return 0;
  using Body = DWORD (*)(std::unique_ptr<FirmwareUploadJob>);
  Body body = nullptr;
  const char* name = nullptr;
  switch (job->variant) {
    case fw::Variant::ChunkFolder:
      body = &UpgradeFW_Chunk_Thread, name = "fw-chunk";
      break;
    case fw::Variant::RawFolder:
      body = &UpgradeFW2_Thread, name = "fw2-folder";
      break;
    case fw::Variant::ChunkPackage:
      body = &UpgradeFW_Package_Thread, name = "fw-package";
      break;
    case fw::Variant::RawPackage:
      body = &UpgradeFW2_Package_Thread, name = "fw2-package";
      break;
  }
  // The thread owns the job; a shared holder hands it over exactly once.
  auto holder = std::make_shared<std::unique_ptr<FirmwareUploadJob>>(std::move(job));
  return plat::CreateThread([holder, body]() -> DWORD { return body(std::move(*holder)); }, nullptr,
                            name);
}
