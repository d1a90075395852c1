/*
 * Reads and writes a recorder's system configuration, one named section at a time or all sections
 * in one reply. GetSysCfgSection fetches over CGI_GETSYSCFG in the current recorder's session, or
 * else the pending login's, and copies the bytes under the record's mtx_SysCfg. When the bytes
 * land in the record's own block, it marks that section as fetched from that recorder.
 * SetSysCfgSection sends over CGI_SETSYSCFG only when that mark matches the session's recorder.
 * EditSysCfgSection reads a fresh copy, edits it and sends it back in the session that was current
 * before the read.
 */
#include "session/SysCfg.h"

#include <atomic>

#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "core/Model.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"
#include "session/RecorderIdentityStore.h"
#include "session/Sections.h"
#include "session/SessionRecord.h"

// Indexed by SysCfgOption; the text is the Option parameter sent with each request.
const char* const SysCfgOptionNames[SYSCFG_OPTION_COUNT] = {
    "INF", "IP",    "SECURE", "DNS",    "SMTP",    "FTP",    "PPPOE",  "SYSTEM", "SNTP",
    "IMG", "RS485", "ALARM",  "ONLINE", "DVRLIVE", "DVROSD", "DVRREC", "PERI",   "ALL"};

// Each section's byte size, in the same order; ALL has 0 here.
const std::size_t SysCfgSectionSizes[SYSCFG_OPTION_COUNT] = {
    44, 24, 196, 12, 440, 104, 68, 36, 36, 12, 124, 24, 240, 772, 20, 132, 16, 0};

namespace {

// Each row gives a section's offset and size within an ALL reply, every offset being the one
// before plus its size: IP at 44 follows INF's 44 bytes. Video servers end with PERI, DVRs with
// DVRLIVE, DVROSD and DVRREC.
constexpr SysCfgAllRow kVideoServerRows[] = {
    {SYSCFG_INF, 0, 44},     {SYSCFG_IP, 44, 24},      {SYSCFG_SECURE, 68, 196},
    {SYSCFG_DNS, 264, 12},   {SYSCFG_SMTP, 276, 440},  {SYSCFG_FTP, 716, 104},
    {SYSCFG_PPPOE, 820, 68}, {SYSCFG_SYSTEM, 888, 36}, {SYSCFG_SNTP, 924, 36},
    {SYSCFG_IMG, 960, 12},   {SYSCFG_RS485, 972, 124}, {SYSCFG_ALARM, 1096, 24},
    {SYSCFG_PERI, 1120, 16},
};
constexpr SysCfgAllRow kDvrRows[] = {
    {SYSCFG_INF, 0, 44},         {SYSCFG_IP, 44, 24},       {SYSCFG_SECURE, 68, 196},
    {SYSCFG_DNS, 264, 12},       {SYSCFG_SMTP, 276, 440},   {SYSCFG_FTP, 716, 104},
    {SYSCFG_PPPOE, 820, 68},     {SYSCFG_SYSTEM, 888, 36},  {SYSCFG_SNTP, 924, 36},
    {SYSCFG_IMG, 960, 12},       {SYSCFG_RS485, 972, 124},  {SYSCFG_ALARM, 1096, 24},
    {SYSCFG_DVRLIVE, 1120, 772}, {SYSCFG_DVROSD, 1892, 20}, {SYSCFG_DVRREC, 1912, 132},
};

}  // namespace

const SysCfgAllRow* SysCfgAllLayout(bool videoServerOrder, std::size_t& count) {
  if (videoServerOrder) {
    count = sizeof kVideoServerRows / sizeof kVideoServerRows[0];
    return kVideoServerRows;
  }
  count = sizeof kDvrRows / sizeof kDvrRows[0];
  return kDvrRows;
}

bool SplitSysCfgAll(const std::uint8_t* reply, std::size_t length, bool videoServerOrder,
                    const SysCfgBlocks& out) {
  const std::size_t fixed = videoServerOrder ? kSysCfgAllFixedVideoServer : kSysCfgAllFixedDvr;
  // A reply shorter than the fixed part is refused before anything is copied.
  if (reply == nullptr || length < fixed) return false;
  std::size_t count = 0;
  const SysCfgAllRow* rows = SysCfgAllLayout(videoServerOrder, count);
  for (std::size_t i = 0; i < count; ++i) {
    // A null block skips its section, so a caller may take only some of them.
    if (out.section[rows[i].option] != nullptr) {
      std::memcpy(out.section[rows[i].option], reply + rows[i].offset, rows[i].size);
    }
  }
  // The online section is whatever follows the fixed part; it is zeroed first and stays all zero
  // when that rest exceeds kSysCfgOnlineMax.
  if (std::uint8_t* online = out.section[SYSCFG_ONLINE]) {
    std::memset(online, 0, kSysCfgOnlineMax);
    const std::size_t rest = length - fixed;
    if (rest <= kSysCfgOnlineMax) std::memcpy(online, reply + fixed, rest);
  }
  return true;
}

bool UsesVideoServerSysCfg(const std::string& productId) { return IsVideoServerFamily(productId); }

bool UsesNewPppoeBlock(const std::string& productId, const std::string& firmware) {
  const char* threshold =
      UsesVideoServerSysCfg(productId) ? fwgate::kNewPppoeVS : fwgate::kNewPppoeDVR;
  // The new PPPoE block is used unless CompareVersionString answers 2 for the threshold against
  // the firmware.
  return CompareVersionString(threshold, firmware) != 2;
}

namespace {
// The sections the record's blocks hold, and the recorder they came from: one mark per
// option, valid only while that recorder answers.
struct FetchedSections {
  std::mutex mutex;
  // Bit n set means option n's block holds bytes from `from`; all 18 options fit in the 32 bits.
  std::uint32_t mask = 0;
  RecorderIdentity from;
};
FetchedSections& Fetched() {
  static FetchedSections fetched;
  return fetched;
}
// Marks `option` as fetched from `from` (the recorder whose session fetched it); marks of
// another recorder go.
void MarkFetched(std::uint8_t option, const RecorderIdentity& from) {
  FetchedSections& f = Fetched();
  std::lock_guard<std::mutex> lock(f.mutex);
  // A different recorder clears every earlier mark, so marks never mix two recorders.
  if (!f.from.SameRecorderAs(from)) f.mask = 0;
  f.from = from;
  f.mask |= 1u << option;
}
// Whether `option` holds the bytes of recorder `now`.
bool FetchedFrom(std::uint8_t option, const RecorderIdentity& now) {
  if (option >= SYSCFG_OPTION_COUNT) return false;
  FetchedSections& f = Fetched();
  std::lock_guard<std::mutex> lock(f.mutex);
  return (f.mask & (1u << option)) != 0 && f.from.SameRecorderAs(now);
}

// Whether `destination` is the record's own block of the section: only a fetch into it counts
// as fetched, since only those bytes are the ones a later send takes.
bool IsRecordBlock(std::uint8_t option, const std::uint8_t* destination) {
  SessionRecord& app = *g_lpSession;
  // PPPoE has a second, new block that is checked first; for every option the section's own block
  // also counts.
  if (option == SYSCFG_PPPOE && destination == app.SysCfg_PPPOE_New) return true;
  return destination == app.SectionBlock(static_cast<SysCfgOption>(option)).data();
}

int SendSectionInSession(std::uint8_t option, const std::uint8_t* data, std::uint32_t length,
                         int refresh, const RecorderSession& session) {
  CCgiRequest request(CGI_SETSYSCFG);
  request.AddParam("Option", SysCfgOptionNames[option]);
  // Only DNS takes the Refresh flag.
  if (option == SYSCFG_DNS) request.AddParam("Refresh", refresh ? "True" : "False");
  request.AddCookie(session);
  return ZududSendCommand(request, data, length, nullptr, nullptr, 0, nullptr, 15, 15);
}
}  // namespace

bool IsSysCfgSectionFetched(std::uint8_t option) { return FetchedFrom(option, CurrentRecorder()); }

void ForgetFetchedSysCfgSections() {
  FetchedSections& f = Fetched();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.mask = 0;
}

int GetSysCfgSection(std::uint8_t option, std::uint8_t* destination, std::uint32_t size) {
  if (option >= SYSCFG_OPTION_COUNT || g_lpSession == nullptr) return 0;
  if (option != SYSCFG_ALL && (destination == nullptr || size == 0)) return 0;
  // The recorder asked: its bytes are marked as its own, in its session. It is the confirmed
  // recorder, or the one whose login reply waits for its device information (the login's own
  // reads); after a cut nothing is asked of whatever answers.
  std::optional<RecorderSession> session = SessionFor(CurrentRecorder());
  // Without a confirmed recorder the login's session is tried; with neither, nothing is asked and
  // 0 is returned.
  if (!session) session = RecorderIdentityStore(*g_lpSession).LoginSession();
  if (!session) return 0;
  const RecorderIdentity asked = session->Recorder();
  CCgiRequest request(CGI_GETSYSCFG);
  request.AddParam("Option", SysCfgOptionNames[option]);
  request.AddParam("Size", std::to_string(size));
  request.AddCookie(*session);

  std::vector<std::uint8_t> reply(kSysCfgReplyCapacity);
  plat::DWORD length = 0;
  // A failed command returns 0 and leaves the destination untouched.
  if (ZududSendCommand(request, nullptr, 0, nullptr, reply.data(), reply.size(), &length, 45, 45) ==
      0)
    return 0;

  // The online section may come back shorter than asked: 100 bytes into a 240-byte block copies
  // 100 and zeroes the other 140.
  if (option == SYSCFG_ONLINE) {
    const std::size_t n = length < size ? length : size;
    std::lock_guard<std::mutex> lock(g_lpSession->mtx_SysCfg);
    std::memcpy(destination, reply.data(), n);
    std::memset(destination + n, 0, size - n);
    if (IsRecordBlock(option, destination)) MarkFetched(option, asked);
    return 1;
  }
  if (option != SYSCFG_ALL) {
    // Every other single section must come back at exactly the asked size, or nothing is copied.
    if (length != size) return 0;
    std::lock_guard<std::mutex> lock(g_lpSession->mtx_SysCfg);
    std::memcpy(destination, reply.data(), size);
    if (IsRecordBlock(option, destination)) MarkFetched(option, asked);
    return 1;
  }

  // ALL uses neither destination nor size for the copy; it fills the record's own blocks and marks
  // them fetched.
  SessionRecord& app = *g_lpSession;
  const std::string product = app.GetProductID();
  const bool videoServer = UsesVideoServerSysCfg(product);
  SysCfgBlocks blocks;
  for (int o = 0; o < SYSCFG_ALL; ++o)
    blocks.section[o] = app.SectionBlock(static_cast<SysCfgOption>(o)).data();
  if (UsesNewPppoeBlock(product, app.GetFWVersion()))
    blocks.section[SYSCFG_PPPOE] = app.SysCfg_PPPOE_New;
  // The lock covers the whole split, so no reader holding it sees a half-filled set of blocks.
  std::lock_guard<std::mutex> lock(app.mtx_SysCfg);
  if (!SplitSysCfgAll(reply.data(), length, videoServer, blocks)) return 0;
  std::size_t rows = 0;
  const SysCfgAllRow* layout = SysCfgAllLayout(videoServer, rows);
  // Marks follow the layout that was used, so DVR-only sections are not marked after a video
  // server's reply.
  for (std::size_t i = 0; i < rows; ++i) MarkFetched(layout[i].option, asked);
  MarkFetched(SYSCFG_ONLINE, asked);
  return 1;
}

int SetSysCfgSection(const RecorderSession& session, std::uint8_t option, const std::uint8_t* data,
                     std::uint32_t length, int refresh) {
  if (option >= SYSCFG_OPTION_COUNT || data == nullptr) return 0;
  // The section goes only in the session of the recorder whose bytes the record holds.
  if (!FetchedFrom(option, session.Recorder())) return 0;
  return SendSectionInSession(option, data, length, refresh, session);
}

int EditSysCfgSection(std::uint8_t option, std::uint32_t size,
                      const std::function<bool(std::uint8_t*)>& edit) {
  // ALL cannot be edited, and the size must fit the reply buffer.
  if (option >= SYSCFG_ALL || size == 0 || size > kSysCfgReplyCapacity) return 0;
  // The copy goes back in the session it was read in at the latest: after a new login the
  // recorder refuses it rather than take another recorder's bytes.
  const std::optional<RecorderSession> session = SessionFor(CurrentRecorder());
  if (!session) return 0;
  std::vector<std::uint8_t> copy(size);
  // The copy is not the record's block, so this read marks nothing.
  if (!GetSysCfgSection(option, copy.data(), size)) return 0;
  // An edit that declines sends nothing and still counts as success (1).
  if (!edit(copy.data())) return 1;
  return SendSectionInSession(option, copy.data(), size, 0, *session);
}

bool FetchInfCapabilityFlags(std::uint32_t& flags) {
  std::uint8_t inf[kSysCfgSizeINF] = {};
  sect::InfSection decoded;
  // Both the fetch and the decode must succeed before flags is written.
  if (!GetSysCfgSection(SYSCFG_INF, inf, sizeof inf) ||
      !sect::InfSection::Decode(inf, sizeof inf, decoded))
    return false;
  flags = decoded.capabilityFlags;
  return true;
}

void SendRvx507ModelName() {
  constexpr std::size_t kName = sect::InfSection::kOffModelName;
  EditSysCfgSection(SYSCFG_INF, kSysCfgSizeINF, [](std::uint8_t* inf) {
    // Only a model name beginning with RVX-507 is rewritten and sent; any other leaves the
    // recorder unchanged.
    if (std::memcmp(inf + kName, "RVX-507", 7) != 0) return false;
    sect::InfSection::FixRvx507ModelName(inf);
    return true;
  });
}
