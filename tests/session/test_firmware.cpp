// Firmware packages and folders, and the four upload threads against the fake recorder: the
// requests and bytes each sends, the notices it posts, and how it fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Messages.h"
#include "core/StringIds.h"
#include "core/Strings.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "session/Firmware.h"
#include "session/RecorderIdentityStore.h"
#include "tests/session/session_fixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSession.h"
#include "tests/support/WaitUntil.h"

namespace {

// Byte i is (i * 7 + seed) cut to eight bits, so payloads with different seeds differ and a
// shifted or cut copy fails a byte comparison. For example, Pattern(3, 2) is {2, 9, 16}.
std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return v;
}

// Copies the bytes into a string so they can be compared with the fake recorder's component bytes,
// which these tests compare as strings.
std::string Text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Whether something takes a connection at 127.0.0.1:`port`.
bool Connects(std::uint16_t port) {
  // Opens a new TCP socket on each call and closes it at once. A socket that cannot be created
  // also counts as "nothing takes it".
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return taken;
}

// Builds a package as the parser reads it: each record is a four-byte little-endian header, then
// its data. The header is the length shifted left four bits, ORed with the type in the low nibble.
// Example: a 1000-byte record of type 1 gives 16000 | 1 = 0x3E81, written as 81 3E 00 00. The type
// must fit in four bits, and the header holds lengths below 2^28.
std::vector<std::uint8_t> PackageBytes(const std::vector<FirmwareRecord>& records) {
  std::vector<std::uint8_t> out;
  for (const FirmwareRecord& r : records) {
    const std::uint32_t header = static_cast<std::uint32_t>(r.data.size() << 4) | r.type;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(header >> (8 * i)));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

// Receives the notices an upload thread posts.
class NoticeSink : public plat::MessageSink {
 public:
  // Registers itself for posted messages on construction, and its handle becomes the job's dialog.
  // The destructor unregisters it, so posts stop reaching a dead object.
  NoticeSink() : hwnd(plat::RegisterMessageSink(this)) {}
  ~NoticeSink() override { plat::UnregisterMessageSink(hwnd); }
  // Runs on the upload thread, hence the lock. Progress posts are not listed: only the last value
  // is kept, plus whether lParam asked to show the bar. A message-box post is listed by the string
  // id in wParam, which is why the expected lists mix message ids with IDS_ values.
  void OnPostedMessage(unsigned msg, plat::WPARAM w, plat::LPARAM l) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (msg == fw::kMsgProgress) {
      lastProgress = static_cast<int>(w);
      progressShown = l != 0;
      return;
    }
    notices.push_back(msg == fw::kMsgMessageBox ? static_cast<unsigned>(w) : msg);
  }
  // Returns a copy taken under the lock, so the test never reads the vector while the thread
  // appends.
  std::vector<unsigned> Notices() {
    std::lock_guard<std::mutex> lock(mutex_);
    return notices;
  }
  const plat::HWND hwnd;
  std::vector<unsigned> notices;  // message ids, and the string ids of the boxes
  // -1 means no progress post arrived. The failure cases expect 0, the reset a failed upload
  // posts.
  int lastProgress = -1;
  bool progressShown = false;

 private:
  std::mutex mutex_;
};

class FirmwareUpload : public RecorderFixture {
 protected:
  // The base fixture must start the fake first. UseSession then gives the app a session before the
  // identity record is written.
  void SetUp() override {
    RecorderFixture::SetUp();
    UseSession();
    // The record names the fake recorder, as its login stored it: the upload asks the fake who
    // it is before it sends anything.
    const fake::Identity id = recorder_.GetIdentity();
    RecorderIdentityStore(*app_).SetRecorder({id.mac, id.productId, id.firmware, id.sessionId});
    plat::SetTimeScale(10);  // the protocol's settling waits pass quickly; socket time-outs shrink
                             // too, so not further
  }
  void TearDown() override {
    plat::SetTimeScale(1);
    RecorderFixture::TearDown();
  }
  // A job for the recorder the record names, asking with the fake's account.
  std::unique_ptr<FirmwareUploadJob> NewJob() {
    // The job is bound to the recorder record current at this moment, which SetUp made the fake's
    // own.
    auto job = std::make_unique<FirmwareUploadJob>(CurrentRecorder());
    job->user = recorder_.GetIdentity().user;
    job->password = recorder_.GetIdentity().password;
    return job;
  }
  // Runs a job to its end; the thread's exit code.
  plat::DWORD Run(std::unique_ptr<FirmwareUploadJob> job) {
    // Without the dialog handle no notice reaches the sink. The wait has no time-out, so a thread
    // that never ends hangs the test.
    job->dialog = sink_.hwnd;
    const plat::HANDLE thread = StartFirmwareUpload(std::move(job));
    EXPECT_NE(thread, plat::HANDLE(0));
    plat::WaitForSingleObject(thread, plat::INFINITE);
    // Preset to 99 so a failed GetExitCodeThread shows as a value no test expects; the thread
    // itself ends with 0 on success and 1 on failure.
    plat::DWORD code = 99;
    plat::GetExitCodeThread(thread, &code);
    plat::CloseHandle(thread);
    return code;
  }
  // Parses the built bytes exactly as a file's bytes would be. The job's total comes from the
  // parsed package, not from the records passed in.
  std::unique_ptr<FirmwareUploadJob> PackageJob(fw::Variant v,
                                                std::vector<FirmwareRecord> records) {
    auto job = NewJob();
    job->variant = v;
    const std::vector<std::uint8_t> bytes = PackageBytes(records);
    EXPECT_TRUE(ParseFirmwarePackage(bytes.data(), bytes.size(), job->package));
    job->total = job->package.dwFileSize;
    return job;
  }
  // Targets (path plus query) of the requests to one path, in the order the fake received them.
  std::vector<std::string> Targets(const char* path) {
    std::vector<std::string> out;
    for (const auto& r : recorder_.Requests())
      if (r.path == path) out.push_back(r.target());
    return out;
  }
  NoticeSink sink_;
};

// Expected in every Cookie parameter, so the fake's session must carry this identifier for these
// expectations to hold.
const std::string kSid = "A1B2C3D4E5F6";
const std::string kFixedLines =
    "Accept: */* \r\nAccept-Language: zh-tw\r\nAccept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322)\r\n"
    "Host: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n";

}  // namespace

TEST(FirmwarePackage, ReadsRecordsOrRefuses) {
  const auto k = Pattern(1000, 1);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool ok;
    std::size_t records;
  } cases[] = {
      {"empty file", {}, false, 0},
      {"two records", PackageBytes({{1, k}, {0, Pattern(10, 2)}}), true, 2},
      {"zero-length record in the middle", PackageBytes({{1, k}, {4, {}}, {0, Pattern(3, 3)}}),
       true, 3},
      {"header cut short", {0x10, 0x00}, false, 0},
      {"payload cut short",
       [&] {
         // Drops the last payload byte, so the header promises 20 bytes and only 19 follow.
         auto b = PackageBytes({{1, Pattern(20, 4)}});
         b.resize(b.size() - 1);
         return b;
       }(),
       false, 0},
      {"255 records", PackageBytes(std::vector<FirmwareRecord>(255, FirmwareRecord{1, {7}})), true,
       255},
      {"256 records", PackageBytes(std::vector<FirmwareRecord>(256, FirmwareRecord{1, {7}})), false,
       0},
  };
  for (const Case& c : cases) {
    FirmwarePackage p;
    EXPECT_EQ(ParseFirmwarePackage(c.bytes.data(), c.bytes.size(), p), c.ok) << c.name;
    // On refusal the count is compared with itself, so only accepted packages have their record
    // count checked.
    EXPECT_EQ(p.Count(), c.ok ? c.records : p.Count()) << c.name;
  }
  // The type is the header's low nibble, the length the rest.
  const std::vector<std::uint8_t> typed = {0x4F, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd'};
  FirmwarePackage p;
  ASSERT_TRUE(ParseFirmwarePackage(typed.data(), typed.size(), p));
  EXPECT_EQ(p.records[0].type, 15);
  EXPECT_EQ(Text(p.records[0].data), "abcd");

  TempDir dir;
  // A missing file gives the open-failure string id. An existing zero-byte file opens but gives
  // the read-failure id.
  EXPECT_EQ(ReadFirmwarePackage(dir.path() + "/KERNEL.BIN", p), IDS_OPEN_FIRMWARE_FAILED);
  std::FILE* f = std::fopen((dir.path() + "/empty.bin").c_str(), "wb");
  std::fclose(f);
  EXPECT_EQ(ReadFirmwarePackage(dir.path() + "/empty.bin", p), IDS_READ_FIRMWARE_FAILED);
}

TEST(FirmwareFolder, LoadsTheNamedFilesInAnyCaseInRowOrder) {
  FirmwareFileTable table;
  // K44R has no file table, and K42R has one whose names end with a null name after eighteen rows.
  EXPECT_FALSE(MakeFirmwareFileTable("K44R", table));
  ASSERT_TRUE(MakeFirmwareFileTable("K42R", table));
  EXPECT_STREQ(table[0].pszName, "KERNEL8.BIN");
  EXPECT_STREQ(table[6].pszName, "LANGU1.GZ");
  EXPECT_STREQ(table[16].pszName, "LANGU11.GZ");
  EXPECT_STREQ(table[17].pszName, "PLAYER.BIN");
  EXPECT_EQ(table[18].pszName, nullptr);

  TempDir dir;
  std::uint64_t total = 0;
  // An empty folder loads nothing.
  EXPECT_EQ(LoadFirmwareFolder(dir.path(), table, total), 0);
  auto write = [&](const char* name, std::size_t size) {
    std::FILE* f = std::fopen((dir.path() + "/" + name).c_str(), "wb");
    const auto bytes = Pattern(size, static_cast<int>(size));
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  // Names in mixed case still match their rows, and a file of no row is skipped. The folder path's
  // trailing slash is accepted too.
  write("player.bin", 30);
  write("Boot.Bin", 20);
  write("unrelated.txt", 5);
  EXPECT_EQ(LoadFirmwareFolder(dir.path() + "/", table, total), 2);
  // 30 + 20: only the two matching files add to the total.
  EXPECT_EQ(total, 50u);
  EXPECT_TRUE(table[1].fLoaded);
  EXPECT_EQ(table[1].data, Pattern(20, 20));
  EXPECT_TRUE(table[17].fLoaded);
  EXPECT_FALSE(table[0].fLoaded);
}

TEST_F(FirmwareUpload, ChunkedPackageSendsStartMiddleAndFinished) {
  struct Case {
    const char* name;
    std::vector<FirmwareRecord> records;
    std::vector<std::string> targets;
  } cases[] = {
      {"kernel and boot",
       {{1, Pattern(1000, 1)}, {0, Pattern(1000, 2)}},
       {"/UpgradeFW.cgi?Upgrade=Start&FileSize=1000&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Finished&Type=KERNEL&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Start&FileSize=1000&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Finished&Type=BOOT&Reboot=1&Cookie=" + kSid}},
      {"900 x 2 bytes",
       {{1, Pattern(1800, 3)}},
       {"/UpgradeFW.cgi?Upgrade=Start&FileSize=1800&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Finished&Type=KERNEL&Reboot=1&Cookie=" + kSid}},
      {"900 x 2 + 1 bytes",
       {{1, Pattern(1801, 4)}},
       {"/UpgradeFW.cgi?Upgrade=Start&FileSize=1801&Cookie=" + kSid,
        "/UpgradeFW.cgi?Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Finished&Type=KERNEL&Reboot=1&Cookie=" + kSid}},
      {"one chunk: Start only",
       {{1, Pattern(900, 5)}},
       {"/UpgradeFW.cgi?Upgrade=Start&FileSize=900&Cookie=" + kSid}},
      {"unnamed type after KERNEL, then as the first record",
       {{2, Pattern(901, 6)}, {1, Pattern(10, 7)}, {2, Pattern(901, 8)}},
       {"/UpgradeFW.cgi?Upgrade=Start&FileSize=901&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Finished&Type=&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Start&FileSize=10&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Start&FileSize=901&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Finished&Type=KERNEL&Reboot=1&Cookie=" + kSid}},
      {"a trailing empty record keeps the reboot on the last data",
       {{1, Pattern(1000, 9)}, {0, {}}},
       {"/UpgradeFW.cgi?Upgrade=Start&FileSize=1000&Cookie=" + kSid,
        "/UpgradeFW.cgi?Upgrade=Finished&Type=KERNEL&Reboot=1&Cookie=" + kSid}},
  };
  for (const Case& c : cases) {
    // The fake keeps requests, components and notices across runs, so each case starts them empty.
    recorder_.ClearRequests();
    recorder_.Firmware().Clear();
    sink_.notices.clear();
    EXPECT_EQ(Run(PackageJob(fw::Variant::ChunkPackage, c.records)), 0u) << c.name;
    EXPECT_EQ(Targets("/UpgradeFW.cgi"), c.targets) << c.name;
    // The recorder holds every record with data, byte for byte.
    std::vector<std::string> expected;
    // Empty records send nothing, so they are left out of the expected components.
    for (const FirmwareRecord& r : c.records)
      if (!r.data.empty()) expected.push_back(Text(r.data));
    std::vector<std::string> got;
    for (const auto& comp : recorder_.Firmware().Components()) got.push_back(comp.bytes);
    EXPECT_EQ(got, expected) << c.name;
    EXPECT_EQ(sink_.Notices().back(), WM_UPGRADECLOSE) << c.name;
  }
}

TEST_F(FirmwareUpload, KeepAliveRunsBesideTheUploadAndClosesAtTheEnd) {
  EXPECT_EQ(
      Run(PackageJob(fw::Variant::ChunkPackage, {{1, Pattern(1000, 1)}, {0, Pattern(1000, 2)}})),
      0u);
  // One keep-alive request for the whole upload, not one per record.
  const auto heads = recorder_.Firmware().KeepAliveHeads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(heads[0], "GET /Getvideo.cgi?Cookie=" + kSid + "&Fake=1 HTTP/1.1\r\n" + kFixedLines);
  EXPECT_TRUE(recorder_.Firmware().WaitKeepAlivesClosed(5000));
  // Begin per record, the flash message, then end and close.
  const std::vector<unsigned> expected = {WM_UPGRADEBEGIN, WM_UPGRADEBEGIN, IDS_OVERWRITE_FLASH_NOW,
                                          WM_UPGRADEEND, WM_UPGRADECLOSE};
  EXPECT_EQ(sink_.Notices(), expected);
  // The progress bar is left hidden when the upload ends.
  EXPECT_FALSE(sink_.progressShown);
}

TEST_F(FirmwareUpload, RawPackageWritesHeadsWithoutLengthThenTheBytes) {
  EXPECT_EQ(
      Run(PackageJob(fw::Variant::RawPackage, {{1, Pattern(1000, 1)}, {0, Pattern(3000, 2)}})), 0u);
  // The raw protocol's Type is not the record's nibble: the kernel record (type 1) goes as Type=0
  // and the boot record (type 0) as Type=1. REBOOT=1 rides on the last record, and no
  // Content-Length line appears in the head.
  const auto requests = recorder_.Requests();
  std::vector<std::string> heads;
  for (const auto& r : requests)
    if (r.path == "/UpgradeFW2.cgi") heads.push_back(r.head);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0], "GET /UpgradeFW2.cgi?Cookie=" + kSid + "&FILESIZE=1000&Type=0 HTTP/1.1\r\n" +
                          kFixedLines);
  EXPECT_EQ(heads[1], "GET /UpgradeFW2.cgi?Cookie=" + kSid +
                          "&FILESIZE=3000&Type=1&REBOOT=1 HTTP/1.1\r\n" + kFixedLines);
  const auto comps = recorder_.Firmware().Components();
  ASSERT_EQ(comps.size(), 2u);
  EXPECT_EQ(comps[0].bytes, Text(Pattern(1000, 1)));
  EXPECT_EQ(comps[1].bytes, Text(Pattern(3000, 2)));
  EXPECT_TRUE(comps[1].reboot);
  EXPECT_TRUE(recorder_.Firmware().WaitKeepAlivesClosed(5000));
}

TEST_F(FirmwareUpload, FolderThreadsSendRowIndexes) {
  FirmwareFileTable table;
  ASSERT_TRUE(MakeFirmwareFileTable("K41R", table));
  // Only rows marked loaded are sent, with the row index as Type.
  table[0].data = Pattern(1000, 1), table[0].dwSize = 1000, table[0].fLoaded = true;
  table[1].data = Pattern(1000, 2), table[1].dwSize = 1000, table[1].fLoaded = true;
  auto job = NewJob();
  job->variant = fw::Variant::ChunkFolder;
  job->table = table;
  job->total = 2000;
  EXPECT_EQ(Run(std::move(job)), 0u);
  // Folder uploads name the type by row index, not by name, and Reboot=1 goes on the last loaded
  // row.
  const std::vector<std::string> chunked = {
      "/UpgradeFW.cgi?Upgrade=Start&FileSize=1000&Type=0&Cookie=" + kSid,
      "/UpgradeFW.cgi?Upgrade=Finished&Type=0&Cookie=" + kSid,
      "/UpgradeFW.cgi?Upgrade=Start&FileSize=1000&Type=1&Cookie=" + kSid,
      "/UpgradeFW.cgi?Upgrade=Finished&Type=1&Reboot=1&Cookie=" + kSid};
  EXPECT_EQ(Targets("/UpgradeFW.cgi"), chunked);
  EXPECT_EQ(sink_.Notices().front(), WM_UPGRADEBEGIN);

  // Only BOOT.BIN, raw: type 1 and the reboot flag on it.
  recorder_.ClearRequests();
  auto raw = NewJob();
  raw->variant = fw::Variant::RawFolder;
  raw->table = table;
  // Row 0 keeps its name but is unloaded, so only row 1 goes out and carries the reboot flag.
  raw->table[0] = FirmwareFileRow{table[0].pszName, false, 0, {}};
  raw->total = 1000;
  EXPECT_EQ(Run(std::move(raw)), 0u);
  EXPECT_EQ(Targets("/UpgradeFW2.cgi"), std::vector<std::string>{"/UpgradeFW2.cgi?Cookie=" + kSid +
                                                                 "&FILESIZE=1000&Type=1&REBOOT=1"});
}

// A failed upload ends with its error and what the reply to the failed request said (read on
// the thread that sent it), and closes as the protocol says. A refused chunk says nothing of
// the session unless the check of its session answered (a 401 in the record's own session); a
// busy recorder (202) is told as busy.
TEST_F(FirmwareUpload, FailuresEndWithTheErrorAndCloseAsTheProtocolSays) {
  using Fault = fake::FakeFirmware::ChunkFault;
  const std::string error = LoadStr(IDS_UPGRADE_FIRMWARE_ERROR);
  const std::string noAnswer =
      error + "\nNo answer came from the recorder: it may have carried this out.";
  struct Case {
    const char* name;
    fw::Variant variant;
    // chunk counts from 1. With 2000 bytes there are three chunks (900 + 900 + 200), so 3 is the
    // last.
    int chunk;
    Fault fault;
    int status;
    bool rawFails;
    bool refuse;
    std::vector<unsigned> notices;
    // The expected notice lists show what the thread posts on each failure. A failed chunk posts
    // kMsgFailed, then end and close. A failed raw write posts no close, and a refused connection
    // posts kMsgRefused and end without begin.
    std::string failure;      // the failure's text ("" when none)
    bool ownSession = false;  // the upload's login hands out a session of its own
  } cases[] = {
      {"refused last chunk",
       fw::Variant::ChunkPackage,
       3,
       Fault::Status,
       500,
       false,
       false,
       {WM_UPGRADEBEGIN, fw::kMsgFailed, WM_UPGRADEEND, WM_UPGRADECLOSE},
       error + "\nThe recorder refused this request (status 500): it was not carried out."},
      {"chunk refused with 403",
       fw::Variant::ChunkPackage,
       2,
       Fault::Status,
       403,
       false,
       false,
       {WM_UPGRADEBEGIN, fw::kMsgFailed, WM_UPGRADEEND, WM_UPGRADECLOSE},
       error + "\nThe recorder refused this request (status 403): it was not carried out."},
      // In the record's own session the 401 is checked, and the check answered.
      {"chunk refused with 401, its session checked",
       fw::Variant::ChunkPackage,
       2,
       Fault::Status,
       401,
       false,
       false,
       {WM_UPGRADEBEGIN, fw::kMsgFailed, WM_UPGRADEEND, WM_UPGRADECLOSE},
       error + "\nThe recorder refused this request (status 401): it was not carried out. The "
               "session stands."},
      // In the upload's own session nothing checks it: nothing is said of the session.
      {"chunk refused with 401 in the upload's own session",
       fw::Variant::ChunkPackage,
       2,
       Fault::Status,
       401,
       false,
       false,
       {WM_UPGRADEBEGIN, fw::kMsgFailed, WM_UPGRADEEND, WM_UPGRADECLOSE},
       error + "\nThe recorder refused this request (status 401): it was not carried out.",
       true},
      {"chunk answered busy",
       fw::Variant::ChunkPackage,
       2,
       Fault::Status,
       202,
       false,
       false,
       {WM_UPGRADEBEGIN, fw::kMsgFailed, WM_UPGRADEEND, WM_UPGRADECLOSE},
       error + "\nThe recorder is busy (status 202): this was not carried out. Try again later."},
      {"dropped last chunk counts delivered",
       fw::Variant::ChunkPackage,
       3,
       Fault::Drop,
       500,
       false,
       false,
       {WM_UPGRADEBEGIN, IDS_OVERWRITE_FLASH_NOW, WM_UPGRADEEND, WM_UPGRADECLOSE},
       ""},
      {"dropped first chunk",
       fw::Variant::ChunkPackage,
       1,
       Fault::Drop,
       500,
       false,
       false,
       {WM_UPGRADEBEGIN, fw::kMsgFailed, WM_UPGRADEEND, WM_UPGRADECLOSE},
       noAnswer},
      {"raw write failure leaves the dialog open",
       fw::Variant::RawPackage,
       0,
       Fault::None,
       500,
       true,
       false,
       {WM_UPGRADEBEGIN, fw::kMsgFailed, WM_UPGRADEEND},
       noAnswer},
      // No connection: the question who answers goes unanswered, so nothing goes out, the
      // keep-alive neither, and the dialog is told why.
      {"refused connections",
       fw::Variant::ChunkPackage,
       0,
       Fault::None,
       500,
       false,
       true,
       {fw::kMsgRefused, WM_UPGRADEEND},
       ""},
  };
  for (const Case& c : cases) {
    recorder_.ClearRequests();
    recorder_.Firmware().Clear();
    sink_.notices.clear();
    // Each case sets every fault knob, so nothing from the previous case carries over.
    recorder_.Firmware().FailChunk(c.chunk, c.fault, c.status);
    recorder_.Firmware().FailRawUploads(c.rawFails);
    recorder_.SetSessionPerLogin(c.ownSession);
    if (c.refuse) recorder_.RefuseConnectionsFor(3000);
    // 4 MiB for the raw failure, because the fake's refusal shows only on a later write; 2000
    // bytes gives the three chunks above.
    const std::size_t size = c.rawFails ? 4u << 20 : 2000;  // a raw failure shows on a later write
    auto job = PackageJob(c.variant, {{1, Pattern(size, 1)}});
    // Taken before the job is moved into the thread, so the failure text can be read after the
    // thread ends.
    const std::shared_ptr<fw::Refusal> failure = job->failure;
    // A case counts as success, exit code 0, exactly when the flash message follows the begin
    // notice; a dropped last chunk is such a case.
    EXPECT_EQ(Run(std::move(job)), c.notices[1] == IDS_OVERWRITE_FLASH_NOW ? 0u : 1u) << c.name;
    EXPECT_EQ(sink_.Notices(), c.notices) << c.name;
    EXPECT_EQ(failure->Text(), c.failure) << c.name;
    // Every failure resets progress to 0 and hides it.
    EXPECT_EQ(sink_.lastProgress, 0) << c.name;
    EXPECT_FALSE(sink_.progressShown) << c.name;
    if (c.refuse) {
      EXPECT_TRUE(Targets("/UpgradeFW.cgi").empty());
    }
    EXPECT_TRUE(recorder_.Firmware().WaitKeepAlivesClosed(5000)) << c.name;
    // Restored here, because refusals lasting 3000 ms would outlast this case and reach the next.
    if (c.refuse) recorder_.RefuseConnectionsFor(0);
  }
}

// The keep-alive goes out before any chunk: when it fails, nothing of the firmware was sent,
// and the failure says so (never that the recorder may have carried something out).
TEST_F(FirmwareUpload, AKeepAliveThatFailsIsToldAsNothingSent) {
  // The upload's own login is held until the recorder no longer takes connections, so the
  // keep-alive that follows it cannot connect.
  recorder_.HoldCommand("/Login.cgi", true);
  auto job = PackageJob(fw::Variant::ChunkPackage, {{1, Pattern(2000, 1)}});
  const std::shared_ptr<fw::Refusal> failure = job->failure;
  job->dialog = sink_.hwnd;
  const plat::HANDLE thread = StartFirmwareUpload(std::move(job));
  ASSERT_NE(thread, plat::HANDLE(0));
  // The login is now held inside the fake, so the thread waits for its reply.
  ASSERT_TRUE(WaitUntil([&] { return recorder_.HeldCommands("/Login.cgi") == 1; }, 10000));
  // Long enough to outlast the thread, and lifted by hand once the thread has ended.
  recorder_.RefuseConnectionsFor(600000);
  const std::uint16_t port = recorder_.Port();
  // Polls until the port really refuses, so the keep-alive after the released login cannot
  // connect.
  ASSERT_TRUE(WaitUntil([&] { return !Connects(port); }, 10000));
  recorder_.HoldCommand("/Login.cgi", false);
  plat::WaitForSingleObject(thread, plat::INFINITE);
  plat::CloseHandle(thread);
  recorder_.RefuseConnectionsFor(0);
  EXPECT_EQ(failure->Text(), std::string(LoadStr(IDS_UPGRADE_FIRMWARE_ERROR)) +
                                 "\nNothing of the firmware was sent to the recorder: the "
                                 "upload's keep-alive connection failed before its first part "
                                 "went out.");
  // No begin notice and no close: the failure is reported before any component starts.
  EXPECT_EQ(sink_.Notices(), (std::vector<unsigned>{fw::kMsgFailed, WM_UPGRADEEND}));
  EXPECT_TRUE(Targets("/UpgradeFW.cgi").empty());
  EXPECT_TRUE(recorder_.Firmware().KeepAliveHeads().empty());
}

// An upload for the recorder the dialog was opened for: while another recorder answers (another
// MAC, the same session identifier) no request of it goes out, neither the keep-alive nor a
// component; the same recorder gets the upload in its session.
TEST_F(FirmwareUpload, AnUploadGoesOnlyToTheRecorderItWasMadeFor) {
  // The record stored here is what the job is opened for, and the fake is set to report the same
  // firmware.
  RecorderIdentityStore(*app_).SetRecorder({"00112233AABB", "K41R", "1100", kSid});
  fake::Identity id = recorder_.GetIdentity();
  id.firmware = "1100";
  recorder_.SetIdentity(id);
  // Kept and given to each job, while only the stored record changes between passes.
  const RecorderIdentity opened = CurrentRecorder();
  for (const fw::Variant v : {fw::Variant::ChunkPackage, fw::Variant::RawPackage}) {
    for (const bool another : {true, false}) {
      SCOPED_TRACE(std::string(v == fw::Variant::RawPackage ? "raw" : "chunked") +
                   (another ? ", another recorder" : ", the same recorder"));
      RecorderIdentityStore(*app_).SetRecorder(
          {another ? "00112233CCDD" : "00112233AABB", "K41R", "1100", kSid});
      recorder_.ClearRequests();
      auto job = PackageJob(v, {{1, Pattern(1000, 1)}});
      job->recorder = opened;
      job->user = id.user;
      job->password = id.password;
      Run(std::move(job));
      if (another) {
        // With the stored record naming another MAC, the thread sends nothing at all, not even the
        // login that asks who answers.
        EXPECT_TRUE(recorder_.Requests().empty());
      } else {
        EXPECT_FALSE(recorder_.Requests().empty());
      }
    }
  }
}

// Before an upload the thread asks who answers (a login) and compares the reply with the recorder
// the dialog was opened for: another recorder at the address with the same session identifier
// and a login of its own, or an answer that names none, gets nothing of the upload, and the
// refusal says what changed.
TEST_F(FirmwareUpload, TheUploadAsksWhoAnswersFirst) {
  // Stores the fake's own identity, so every difference comes only from each case's change.
  const fake::Identity first = recorder_.GetIdentity();
  RecorderIdentityStore(*app_).SetRecorder(
      {first.mac, first.productId, first.firmware, first.sessionId});
  const RecorderIdentity opened = CurrentRecorder();
  struct Case {
    const char* name;
    std::function<void(fake::Identity&)> change;
    bool busy;
    fw::WhoAnswers::Result result;
    const char* told;  // in the refusal
  } cases[] = {
      {"the same recorder", [](fake::Identity&) {}, false, fw::WhoAnswers::Result::Same, ""},
      {"another MAC", [](fake::Identity& id) { id.mac = "00112233CCDD"; }, false,
       fw::WhoAnswers::Result::Other, "(another MAC)"},
      {"another model", [](fake::Identity& id) { id.productId = "K42R"; }, false,
       fw::WhoAnswers::Result::Other, "(another model)"},
      {"another firmware", [](fake::Identity& id) { id.firmware = "1047"; }, false,
       fw::WhoAnswers::Result::Other, "(another firmware)"},
      {"a reply without a MAC", [](fake::Identity& id) { id.mac = ""; }, false,
       fw::WhoAnswers::Result::Other, "(another MAC)"},
      {"too many users", [](fake::Identity&) {}, true, fw::WhoAnswers::Result::Busy,
       "Too many users are logged in"},
      {"a refused login", [](fake::Identity& id) { id.password = "other"; }, false,
       fw::WhoAnswers::Result::NoAnswer, "did not say which recorder it is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Identity now = first;
    c.change(now);
    recorder_.SetIdentity(now);
    recorder_.SetLoginBusy(c.busy);
    recorder_.ClearRequests();
    recorder_.Firmware().Clear();
    sink_.notices.clear();
    auto job = PackageJob(fw::Variant::ChunkPackage, {{1, Pattern(1000, 1)}});
    job->recorder = opened;
    job->user = first.user;
    job->password = first.password;
    // Shared with the job, so the test can read the refusal and the session after the thread ends.
    auto refusal = std::make_shared<fw::Refusal>();
    job->refusal = refusal;
    auto sentIn = std::make_shared<fw::UploadSession>();
    job->sentIn = sentIn;
    // Checks the classification by a direct call first. The requests are cleared afterwards, so
    // only the thread's own requests are counted.
    EXPECT_EQ(fw::AskWhoAnswers(opened, first.user, first.password).result, c.result);
    recorder_.ClearRequests();
    Run(std::move(job));
    if (c.result == fw::WhoAnswers::Result::Same) {
      EXPECT_EQ(recorder_.Firmware().Components().size(), 1u);
      EXPECT_TRUE(refusal->Text().empty());
      // The upload left the session its requests went in, for its cancel.
      ASSERT_TRUE(sentIn->Get().has_value());
      // The upload's session must be the one the fake recorded with the component, since a cancel
      // is sent in it.
      EXPECT_EQ(sentIn->Get()->Id(), recorder_.Firmware().Components()[0].session);
      continue;
    }
    EXPECT_FALSE(sentIn->Get().has_value());  // nothing went out: nothing to cancel
    std::vector<std::string> paths;
    for (const auto& r : recorder_.Requests()) paths.push_back(r.path);
    // On any answer other than the same recorder, the login asking who answers is the only
    // request.
    EXPECT_EQ(paths, std::vector<std::string>{"/Login.cgi"});
    EXPECT_TRUE(recorder_.Firmware().Components().empty());
    const std::vector<unsigned> refused = {fw::kMsgRefused, WM_UPGRADEEND};
    EXPECT_EQ(sink_.Notices(), refused);
    EXPECT_NE(refusal->Text().find(c.told), std::string::npos) << refusal->Text();
    EXPECT_NE(refusal->Text().find("nothing was sent"), std::string::npos) << refusal->Text();
  }
  // Puts the fake back, because later tests in this fixture expect its first identity and a login
  // that is not busy.
  recorder_.SetLoginBusy(false);
  recorder_.SetIdentity(first);
}

TEST_F(FirmwareUpload, CancelRequestsOfBothProtocols) {
  // Chunk variants cancel through UpgradeFW.cgi with Upgrade=Cancel; raw variants use
  // CancelUPFW.cgi. The fake counts both kinds together.
  fw::SendCancel(fw::Variant::ChunkPackage, TestSession(GetSessionId()));
  fw::SendCancel(fw::Variant::RawFolder, TestSession(GetSessionId()));
  EXPECT_EQ(Targets("/UpgradeFW.cgi"),
            std::vector<std::string>{"/UpgradeFW.cgi?Upgrade=Cancel&Cookie=" + kSid});
  EXPECT_EQ(Targets("/CancelUPFW.cgi"), std::vector<std::string>{"/CancelUPFW.cgi?Cookie=" + kSid});
  EXPECT_EQ(recorder_.Firmware().Cancels(), 2);

  struct Choice {
    const char* model;
    const char* firmware;
    fw::Variant variant;
  } choices[] = {
      {"K40R", "1013", fw::Variant::RawPackage},   {"K40R", "1012", fw::Variant::ChunkPackage},
      {"K45R", "1000", fw::Variant::ChunkPackage}, {"K47R", "2000", fw::Variant::ChunkPackage},
      {"K43R", "1070", fw::Variant::RawFolder},    {"K41R", "1069", fw::Variant::ChunkFolder}};
  for (const Choice& c : choices) {
    fw::Variant v;
    ASSERT_TRUE(fw::ChooseVariant(c.model, c.firmware, v)) << c.model;
    EXPECT_EQ(v, c.variant) << c.model << " " << c.firmware;
  }
}
