// Transport of the recorder's binary configuration sections: one section (or all of them
// at once) fetched with "/GetSysCfg.cgi" into the application record, one section sent as the
// body of "/SetSysCfg.cgi". The byte layouts inside the sections live in session/Sections.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "session/RecorderIdentity.h"

enum SysCfgOption : std::uint8_t {
  SYSCFG_INF = 0,
  SYSCFG_IP,
  SYSCFG_SECURE,
  SYSCFG_DNS,
  SYSCFG_SMTP,
  SYSCFG_FTP,
  SYSCFG_PPPOE,
  SYSCFG_SYSTEM,
  SYSCFG_SNTP,
  SYSCFG_IMG,
  SYSCFG_RS485,
  SYSCFG_ALARM,
  SYSCFG_ONLINE,
  SYSCFG_DVRLIVE,
  SYSCFG_DVROSD,
  SYSCFG_DVRREC,
  SYSCFG_PERI,
  SYSCFG_ALL,
  SYSCFG_OPTION_COUNT
};

extern const char* const SysCfgOptionNames[SYSCFG_OPTION_COUNT];
// Byte size of each single section (0 for ALL, whose size is the whole reply).
extern const std::size_t SysCfgSectionSizes[SYSCFG_OPTION_COUNT];

// Capacity of the reply of one fetch: the largest ALL reply is 2284 bytes.
constexpr std::size_t kSysCfgReplyCapacity = 4096;
constexpr std::size_t kSysCfgOnlineMax = 240;

// One row of the all-in-one layout: a section at a reply offset.
struct SysCfgAllRow {
  SysCfgOption option;
  std::size_t offset;
  std::size_t size;
};
// The fixed part (everything before ONLINE) of the two orders.
constexpr std::size_t kSysCfgAllFixedVideoServer = 1136;
constexpr std::size_t kSysCfgAllFixedDvr = 2044;
// The rows of the fixed part, in reply order, for the video-server families (K40R, K44R,
// K45R, K46R, K47R) or for every other model; `count` receives the number of rows.
const SysCfgAllRow* SysCfgAllLayout(bool videoServerOrder, std::size_t& count);

// Destination of every block of an ALL reply (null entries are skipped).
struct SysCfgBlocks {
  std::uint8_t* section[SYSCFG_OPTION_COUNT] = {};
};
// Copies an ALL reply into the blocks. A reply shorter than the fixed part fails (false) and
// writes nothing. ONLINE is zeroed, then receives the rest when it is at most 240 bytes.
bool SplitSysCfgAll(const std::uint8_t* reply, std::size_t length, bool videoServerOrder,
                    const SysCfgBlocks& out);

// The video-server order (and the "1007" PPPOE threshold) applies to K40R, K44R, K45R, K46R
// and K47R; every other model code uses the DVR order (and "1052").
bool UsesVideoServerSysCfg(const std::string& productId);
// Whether PPPOE goes to the newer block for this model and firmware.
bool UsesNewPppoeBlock(const std::string& productId, const std::string& firmware);

// Fetches one section into `destination` (`size` bytes). A single section's reply must be
// exactly `size` bytes, else 0 and the destination stays unchanged; ONLINE takes up to
// `size` bytes and zero-fills the rest. For SYSCFG_ALL the destination and size are ignored
// and the blocks of g_lpSession are filled by the layout of the connected model.
int GetSysCfgSection(std::uint8_t option, std::uint8_t* destination, std::uint32_t size);
// A fetch counts as fetched (IsSysCfgSectionFetched) only when it went into the record's own
// block of the section (SectionBlock, or SysCfg_PPPOE_New); a fetch into a caller's copy reads
// the recorder and marks nothing.
//
// Sends one section as the body of "/SetSysCfg.cgi" ("Refresh" only for DNS) in `session`
// (the sheet's, from SessionFor). A section whose record block does not hold the bytes of the
// session's recorder (not fetched into it since a login found another recorder) is never sent
// (0, nothing sent): its bytes would be the client's zeros or another recorder's settings.
int SetSysCfgSection(const RecorderSession& session, std::uint8_t option, const std::uint8_t* data,
                     std::uint32_t length, int refresh);
// Fetches one single section (`size` bytes) into a copy of its own, lets `edit` change it and
// sends the copy when `edit` answers true. 1 when nothing needed sending or the send succeeded,
// 0 when the fetch or the send failed. The record's block and its fetched mark stay as they are.
int EditSysCfgSection(std::uint8_t option, std::uint32_t size,
                      const std::function<bool(std::uint8_t*)>& edit);

// The INF section's capability word, fetched from the recorder; false (flags unchanged) when
// the fetch failed.
bool FetchInfCapabilityFlags(std::uint32_t& flags);
// Fetches the INF section and, when its model name begins with "RVX-507", sends it back with
// the name as "RVX-507" and one zero byte (also when it already reads so).
void SendRvx507ModelName();

// Whether the record's block of a section holds the bytes the connected recorder sent. A login
// that finds another recorder (another MAC, model or firmware; StoreLoginReply) forgets them
// all; a re-login to the same recorder keeps them, so a sheet open across a stream cut still
// sends what it opened with.
bool IsSysCfgSectionFetched(std::uint8_t option);
void ForgetFetchedSysCfgSections();
