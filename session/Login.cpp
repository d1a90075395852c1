/*
 * Reads the recorder's key/value replies and the login procedure built on them. FindReplyValue and
 * ReplyDecimal pull single values out of a reply. ParseLoginReply and ParseDeviceInfoReply turn
 * whole replies into value sets with optional fields. StoreLoginReply and StoreDeviceInfo write
 * those into the global session record; device-table changes are collected as ops and applied in
 * order. A device-info request goes in the session the login stored, and a non-empty answer to it
 * confirms that session. Login_Thread runs this sequence once: login, store, device info, confirm,
 * store. It then posts WM_LOGINFINISHED to its owner.
 */
#include "session/Login.h"
#include "session/Sections.h"
#include "session/SysCfg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "core/Messages.h"
#include "core/Model.h"
#include "core/Strings.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "session/CgiRequest.h"
#include "session/Command.h"
#include "session/ControlDeviceTable.h"
#include "session/RecorderIdentityStore.h"
#include "session/SessionRecord.h"

using plat::DWORD;

namespace {

// A key is recognised only at the start of the reply or right after one of these characters, so
// "XMID" never matches "MID".
bool IsKeyBoundary(char c) { return c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters that continue a key's name: a separator after the name must not be one of them.
bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

constexpr std::int32_t kRetrDeviceFlag = 2;  // video device
constexpr std::int32_t kReportedBaud = 2400;

bool HexNibble(char c, std::uint8_t& v) {
  if (c >= '0' && c <= '9')
    v = static_cast<std::uint8_t>(c - '0');
  else if (c >= 'a' && c <= 'f')
    v = static_cast<std::uint8_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    v = static_cast<std::uint8_t>(c - 'A' + 10);
  else
    return false;
  return true;
}

// Exactly twelve hexadecimal digits (':' ignored) give six bytes.
bool MacTextToSixBytes(const std::string& text, std::array<std::uint8_t, 6>& out) {
  std::string digits;
  for (char c : text) {
    if (c != ':') digits += c;
  }
  if (digits.size() != 12) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    std::uint8_t hi = 0, lo = 0;
    if (!HexNibble(digits[2 * i], hi) || !HexNibble(digits[2 * i + 1], lo)) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return true;
}

bool AtOrAbove(const char* threshold, const std::string& firmware) {
  return CompareVersionString(threshold, firmware) != 2;
}

}  // namespace

// The text stops at the first zero inside `capacity`, or runs the whole capacity when there is
// none. Null gives an empty view.
std::string_view ReplyText(const void* buffer, std::size_t capacity) {
  if (buffer == nullptr) return {};
  const char* p = static_cast<const char*>(buffer);
  const void* zero = std::memchr(p, 0, capacity);
  return std::string_view(
      p, zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : capacity);
}

// Searches from `from`. On a hit, `value` holds up to kReplyValueMax characters before the next
// ';' or the end. `next` gets that ';' position, so a later search from it finds the next
// occurrence.
bool FindReplyValue(std::string_view reply, std::string_view key, bool keyHasEquals,
                    std::size_t from, std::string& value, std::size_t* next) {
  if (key.empty()) return false;
  std::size_t pos = from;
  while (pos < reply.size()) {
    const std::size_t hit = reply.find(key, pos);
    if (hit == std::string_view::npos) return false;
    // Restarting one character past a rejected hit keeps overlapping occurrences in reach.
    pos = hit + 1;
    if (hit > 0 && !IsKeyBoundary(reply[hit - 1])) continue;
    std::size_t start = hit + key.size();
    if (!keyHasEquals) {
      // One separator character after the name, which must not continue the name.
      if (start >= reply.size() || IsNameChar(reply[start])) continue;
      ++start;
    }
    std::size_t end = reply.find(';', start);
    if (end == std::string_view::npos) end = reply.size();
    value.assign(reply.substr(start, std::min(end - start, kReplyValueMax)));
    if (next) *next = end;
    return true;
  }
  return false;
}

// Skips leading spaces and tabs, takes one sign and reads digits up to the first other character,
// so "12ab" gives 12 and "x" gives 0.
std::int32_t ReplyDecimal(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    // Capping at 2^31 while reading keeps a long digit run from overflowing. "99999999999" gives
    // 2147483647, and "-2147483648" stays exact.
    if (n > 0x80000000LL) n = 0x80000000LL;
  }
  if (negative) n = -n;
  n = std::clamp<long long>(n, std::numeric_limits<std::int32_t>::min(),
                            std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(n);
}

// Only Session-ID is required, and an over-long one is rejected. Each other field stays empty when
// its key is absent. These keys include '=', so no separator is skipped.
LoginParseResult ParseLoginReply(std::string_view reply, LoginReplyValues& out) {
  out = LoginReplyValues{};
  std::string v;
  if (!FindReplyValue(reply, "Session-ID=", true, 0, v)) return LoginParseResult::NoSession;
  if (v.size() > kSessionIdMax) return LoginParseResult::SessionTooLong;
  out.sessionId = v;
  if (FindReplyValue(reply, "Firmware-Version=", true, 0, v)) out.firmware = v;
  if (FindReplyValue(reply, "Product-ID=", true, 0, v)) out.productId = v;
  if (FindReplyValue(reply, "MAC-Address=", true, 0, v)) out.mac = v;
  if (FindReplyValue(reply, "Host-Name=", true, 0, v)) out.hostName = v;
  return LoginParseResult::Ok;
}

// Exact, case-sensitive match against the eight codes.
bool IsAcceptedModelCode(const std::string& p) {
  static const char* const kCodes[] = {"K41R", "K40R", "K42R", "K43R",
                                       "K44R", "K45R", "K46R", "K47R"};
  for (const char* c : kCodes) {
    if (p == c) return true;
  }
  return false;
}

// Needs MAC, model and firmware in the reply and a held MAC. The reply's MAC is cut to 12
// characters, the way StoreLoginReply stores it.
bool IsSameRecorder(const RecorderIdentity& held, const LoginReplyValues& values) {
  return values.mac && values.productId && values.firmware && !held.mac.empty() &&
         held.SameRecorderAs(
             RecorderIdentity{std::string(std::string_view(*values.mac).substr(0, 12)),
                              *values.productId,
                              *values.firmware,
                              {}});
}

// Without a session record, only the fetched sections are forgotten and the session id is kept
// apart from any record.
void StoreLoginReply(const LoginReplyValues& values, bool storeMacWords) {
  if (g_lpSession == nullptr) {
    ForgetFetchedSysCfgSections();
    SetSessionIdOfNoRecord(values.sessionId);
    return;
  }
  SessionRecord& app = *g_lpSession;
  const RecorderIdentity held = app.Recorder();
  // A new session of another recorder (or of other firmware): the sections fetched before are
  // not its own. The same recorder again (a stream cut) keeps them. The marks go before the
  // new identity is stored, so a send that takes the new session sees them forgotten.
  if (!IsSameRecorder(held, values)) ForgetFetchedSysCfgSections();
  RecorderIdentity next = held;
  next.sessionId = values.sessionId;
  if (values.firmware) next.firmware = *values.firmware;
  if (values.productId) next.productId = *values.productId;
  if (values.mac) {
    next.mac = std::string(std::string_view(*values.mac).substr(0, 12));
    std::array<std::uint8_t, 6> bytes{};
    // Only bytes 4 and 5 of the MAC are kept, and only when asked and the first 12 characters are
    // exactly 12 hex digits.
    if (storeMacWords && MacTextToSixBytes(values.mac->substr(0, 12), bytes)) {
      app.CSettingINI.m_wLastMAC1 = bytes[4];
      app.CSettingINI.m_wLastMAC2 = bytes[5];
    }
  }
  // One store: MAC, model, firmware and session are read together from here on, unconfirmed
  // until the device information answers in this session.
  RecorderIdentityStore(app).StoreLoginReply(next);
  // The host name is stored after the identity and only when the reply had one. An absent one
  // leaves the old name.
  if (values.hostName) app.strHostName.Set(*values.hostName);
}

// Example: linked type 20 gives 22. Without LINKDEVICE, model K42R gives the same 22. 0 means no
// recorder entry.
std::uint8_t RecorderEntryType(std::string_view productId,
                               const std::optional<std::int32_t>& linkDevice,
                               std::uint8_t linkedType) {
  // The linked type names the recorder when the reply has one; without it the model code does
  // (a recorder that reports both gives the same type either way).
  if (linkDevice) {
    switch (linkedType) {
      case 14:
        return 19;
      case 20:
        return 22;
      case 21:
        return 23;
      default:
        return 0;
    }
  }
  if (productId == "K41R") return 19;
  if (productId == "K42R") return 22;
  if (productId == "K43R") return 23;
  return 0;
}

// Worker scope reads only the lifetime, link device, video mode, user level and the three version
// texts. Full scope also reads the channel count and builds the device-table ops.
void ParseDeviceInfoReply(std::string_view reply, DeviceInfoScope scope, bool retrApplies,
                          std::string_view productId, DeviceInfoValues& out) {
  out = DeviceInfoValues{};
  std::string v;
  const bool full = scope == DeviceInfoScope::Full;
  auto readInt = [&](std::string_view key, std::optional<std::int32_t>& slot) {
    if (FindReplyValue(reply, key, false, 0, v)) slot = ReplyDecimal(v);
  };
  auto readText = [&](std::string_view key, std::optional<std::string>& slot) {
    if (FindReplyValue(reply, key, false, 0, v)) slot = v;
  };

  readInt("LIFETIME", out.lifeTime);
  if (full) readInt("MULTICH", out.multiChannel);

  readInt("LINKDEVICE", out.linkDevice);
  if (out.linkDevice) {
    // Only the low byte of the link value is kept as the linked type.
    out.linkedType = static_cast<std::uint8_t>(*out.linkDevice);
    if (full) out.ops.push_back({DeviceTableOp::Add, 0, 0, out.linkedType, kRetrDeviceFlag, 0});
  } else if (full) {
    std::size_t pos = 0;
    // Only without a link device. The master count is the low byte of its value.
    if (FindReplyValue(reply, "MASTERNUM", false, 0, v, &pos)) {
      const auto count = static_cast<std::uint8_t>(ReplyDecimal(v));
      std::uint8_t address = 0, type = 0;
      // Each MID and MTYPE is searched from where the last one ended. A missing key keeps the
      // previous value, so that master's entry repeats the address or type before it.
      for (unsigned i = 0; i < count; ++i) {
        std::size_t next = 0;
        if (FindReplyValue(reply, "MID", false, pos, v, &next)) {
          address = static_cast<std::uint8_t>(ReplyDecimal(v));
          pos = next;
        }
        if (FindReplyValue(reply, "MTYPE", false, pos, v, &next)) {
          type = static_cast<std::uint8_t>(ReplyDecimal(v));
          if (type == 1) type = 11;  // PTZ slave
          pos = next;
        }
        out.ops.push_back({DeviceTableOp::Add, kReportedBaud, address, type, kRetrDeviceFlag, 0});
        // The linked type ends as the last master's type, which RecorderEntryType uses for the
        // RETR entry.
        out.linkedType = type;
      }
    }
  }

  if (full) {
    readInt("RETR", out.retr);
    // The ops run in list order, so this Reset comes after any link or master entry listed above.
    // The recorder entry and the RETR state follow it.
    if (out.retr && retrApplies) {
      out.ops.push_back({DeviceTableOp::Reset, 0, 0, 0, 0, 0});
      const std::uint8_t recorderType =
          RecorderEntryType(productId, out.linkDevice, out.linkedType);
      if (recorderType != 0)
        out.ops.push_back({DeviceTableOp::Add, 0, 0, recorderType, kRetrDeviceFlag, 0});
      out.ops.push_back({DeviceTableOp::SetRetr, 0, 0, 0, 0, static_cast<std::uint8_t>(*out.retr)});
    }
  }

  readInt("VIDEOMODE", out.videoMode);
  readInt("USERLEVEL", out.userLevel);
  readText("Boot-Version", out.bootVersion);
  readText("2041-Version", out.version2041);
  readText("FPGA-Version", out.fpgaVersion);

  if (full) {
    std::size_t pos = 0;
    if (FindReplyValue(reply, "SLAVENUM", false, 0, v, &pos)) {
      const auto count = static_cast<std::uint8_t>(ReplyDecimal(v));
      // Slaves get flag 2 when the channel count's low byte is non-zero, else 4.
      const std::uint16_t flag = (out.multiChannel.value_or(0) & 0xFF) != 0 ? 2 : 4;
      std::uint8_t address = 0, type = 0, protocol = 0;
      for (unsigned i = 0; i < count; ++i) {
        std::size_t next = 0;
        if (FindReplyValue(reply, "SID", false, pos, v, &next)) {
          address = static_cast<std::uint8_t>(ReplyDecimal(v));
          pos = next;
        }
        if (FindReplyValue(reply, "STYPE", false, pos, v, &next)) {
          type = static_cast<std::uint8_t>(ReplyDecimal(v));
          if (type == 1) type = 11;  // PTZ slave
          pos = next;
        }
        if (FindReplyValue(reply, "SPROTOCOL", false, pos, v, &next)) {
          protocol = static_cast<std::uint8_t>(ReplyDecimal(v));
          pos = next;
        }
        // Example: STYPE=1 and SPROTOCOL=1 map 1 to 11 and then to 18. STYPE=1 with SPROTOCOL=0
        // stays 11.
        const std::uint8_t entryType = (type == 11 && protocol == 1) ? 18 : type;  // PTZ Pelco
        out.ops.push_back({DeviceTableOp::Add, kReportedBaud, address, entryType, flag, 0});
      }
    }
  }
}

// Only the K41 family at or past the capability gate depends on bit 0 of the flags. Every other
// model and firmware always applies RETR.
bool RetrKeyApplies(const std::string& productId, const std::string& firmware,
                    std::uint32_t featureFlags) {
  if (IsModelFamilyK41(productId) && AtOrAbove(fwgate::kCapabilityDVR, firmware))
    return (featureFlags & 0x1u) != 0;
  return true;
}

// The K41 family and K40R depend on their firmware gates, K47R always, and every other model
// never.
bool WantsNewHeader(const std::string& productId, const std::string& firmware) {
  if (IsModelFamilyK41(productId)) return AtOrAbove(fwgate::kNewHeaderDVR, firmware);
  if (IsModelK40R(productId)) return AtOrAbove(fwgate::kNewHeaderK40, firmware);
  return IsModelK47R(productId);
}

namespace {
// The device information goes in the session of the login reply just stored (or, once
// confirmed, in the confirmed one: the main window's first read after the login window's).
void AddDeviceInfoCookie(CCgiRequest& info) {
  // The login's stored session comes first. The current recorder's session is used only when that
  // gives none, and with neither the request goes without a cookie.
  SessionRecord* app = g_lpSession;
  if (!app) return;
  std::optional<RecorderSession> session = RecorderIdentityStore(*app).LoginSession();
  if (!session) session = SessionFor(CurrentRecorder());
  if (session) info.AddCookie(*session);
}
// Its answer confirms who answers: the recorder the login reply named.
void ConfirmByDeviceInfo(const CCgiRequest& info) {
  // Nothing is confirmed for a request that carried no session.
  if (g_lpSession && info.Session()) RecorderIdentityStore(*g_lpSession).Confirm(*info.Session());
}
}  // namespace

// Uses the session record's current model and firmware. The new-header choice is also stored in
// f_NewHeader, next to the request that asks for it.
CCgiRequest MakeDeviceInfoRequest(std::uint8_t channel) {
  SessionRecord* app = g_lpSession;
  CCgiRequest info(CGI_GETDEVICEINFO);
  AddDeviceInfoCookie(info);
  info.AddParamInt("RES", app->CSettingINI.m_nImageResolution.load());
  info.AddParamInt("QUA", app->CSettingINI.m_nAlarmTriggerQuality.load());
  info.AddParamInt("CH", channel);
  const bool newHeader = WantsNewHeader(app->GetProductID(), app->GetFWVersion());
  if (newHeader) info.AddParamInt("NEWHR", 1);
  app->m_RTPH_Struct.f_NewHeader = newHeader ? 1 : 0;
  return info;
}

// Goes in the given session and takes the new-header choice from that session's recorder, not the
// record's. f_NewHeader is left as it is.
CCgiRequest SessionCheckRequest(const RecorderSession& session) {
  CCgiRequest info(CGI_GETDEVICEINFO);
  info.AddCookie(session);
  SessionRecord* app = g_lpSession;
  if (!app) return info;
  info.AddParamInt("RES", app->CSettingINI.m_nImageResolution.load());
  info.AddParamInt("QUA", app->CSettingINI.m_nAlarmTriggerQuality.load());
  info.AddParamInt("CH", app->CSettingINI.m_bySelectedChannel.load());
  if (WantsNewHeader(session.Recorder().productId, session.Recorder().firmware))
    info.AddParamInt("NEWHR", 1);
  return info;
}

// Only the K41 family and K40R give a name. False also when the SYSTEM section cannot be fetched
// or decoded.
bool ReadRecorderName(const std::string& productId, std::string& name) {
  if (!IsModelFamilyK41(productId) && !IsModelK40R(productId)) return false;
  std::uint8_t sys[kSysCfgSizeSYSTEM] = {};
  sect::SystemSection section;
  if (!GetSysCfgSection(SYSCFG_SYSTEM, sys, sizeof sys) ||
      !sect::SystemSection::Decode(sys, sizeof sys, section))
    return false;
  name = section.deviceName;
  return true;
}

int RequestDeviceInfo(std::uint8_t channel, std::uint8_t* reply, std::size_t capacity,
                      plat::DWORD* length, plat::WORD timeoutSec) {
  const CCgiRequest info = MakeDeviceInfoRequest(channel);
  const int sent =
      ZududSendCommand(info, nullptr, 0, nullptr, reply, capacity, length, timeoutSec, timeoutSec);
  // A send with an empty reply confirms nothing. The send result is returned either way.
  if (sent && length && *length > 0) ConfirmByDeviceInfo(info);
  return sent;
}

void ApplyDeviceTableOps(const std::vector<DeviceTableOp>& ops, CControlDeviceTable& table) {
  for (const DeviceTableOp& op : ops) {
    switch (op.kind) {
      case DeviceTableOp::Add:
        table.Add(op.baud, op.id, op.type, op.flags);
        break;
      case DeviceTableOp::Reset:
        table.Reset();
        break;
      case DeviceTableOp::SetRetr:
        table.SetRetrState(op.value);
        break;
    }
  }
}

// Absent values leave the record's fields as they were. In Full scope the channel count is written
// as 0 when absent, and the table ops are applied.
void StoreDeviceInfo(const DeviceInfoValues& values, DeviceInfoScope scope) {
  if (g_lpSession == nullptr) return;
  SessionRecord& app = *g_lpSession;
  if (values.lifeTime) app.dw_LifeTime = *values.lifeTime;
  if (scope == DeviceInfoScope::Full) {
    app.by_MultiChannel = static_cast<std::uint8_t>(values.multiChannel.value_or(0));
    ApplyDeviceTableOps(values.ops, app.C_ControlD);
  }
  if (values.videoMode) app.by_VideoMode = static_cast<std::uint8_t>(*values.videoMode);
  if (values.userLevel) app.w_UserLevel = static_cast<std::uint16_t>(*values.userLevel);
  if (values.bootVersion) app.strBootVersion.Set(*values.bootVersion);
  if (values.version2041) app.str2041Version.Set(*values.version2041);
  if (values.fpgaVersion) app.strFPGAVersion.Set(*values.fpgaVersion);
}

// ---- the login worker -----------------------------------------------------------------------

Login* g_pLogin = nullptr;

Login::Login() = default;

Login::~Login() { ExitThread(); }

// Any thread still running is stopped first, so one login worker runs at a time.
plat::BOOL Login::CreateThread() {
  ExitThread();
  m_hThread = plat::CreateThread([this]() -> DWORD { return Login_Thread(this); }, &m_dwThreadId,
                                 "Login_Thread");
  return m_hThread != 0 ? 1 : 0;
}

int Login::ExitThread() {
  if (m_hThread != 0) {
    plat::StopThread(m_hThread, 10);
    plat::CloseHandle(m_hThread);
    m_hThread = 0;
  }
  return 1;
}

int CreateLoginObject() {
  // Repeated calls keep the one object already made.
  if (g_pLogin == nullptr) g_pLogin = new Login();
  return 1;
}

void DestroyLoginObject() {
  delete g_pLogin;
  g_pLogin = nullptr;
}

DWORD Login_Thread(Login* login) {
  const plat::HWND owner = login->m_pOwner;
  // An empty account ends here with only the message box; no WM_LOGINFINISHED is posted.
  if (login->m_strUser.empty() || login->m_strPassword.empty()) {
    MessageBoxById(owner, IDS_USERNAME_OR_PASSWORD_WRONG);
    return 0;
  }
  auto fail = [owner]() -> DWORD {
    plat::PostMessage(owner, WM_LOGINFINISHED, 0, -1);
    MessageBoxById(owner, IDS_LOGIN_ERROR);
    return 0;
  };
  if (g_lpSession == nullptr) return fail();
  SessionRecord& app = *g_lpSession;
  app.CSettingINI.m_strServerName = login->m_strServer;
  // The port text is read like a reply number. "80" gives 80, and non-numeric text gives 0.
  app.CSettingINI.m_wWebPort = static_cast<std::uint16_t>(ReplyDecimal(login->m_strPort));

  constexpr std::size_t kReplySize = 1024;
  std::vector<std::uint8_t> reply(kReplySize);
  DWORD length = 0;
  CCgiRequest loginRequest(CGI_LOGIN);
  loginRequest.AddParam("Username", login->m_strUser);
  loginRequest.AddParam("Password", login->m_strPassword);
  // The held identity and cookie are dropped before the login, so it goes out in no earlier
  // session.
  RecorderIdentityStore(app).Cut("a login begun");
  g_szSessionCookie.Clear();
  if (!ZududSendCommand(loginRequest, nullptr, 0, nullptr, reply.data(), reply.size(), &length, 15,
                        15) ||
      length == 0) {
    return fail();
  }
  LoginReplyValues loginValues;
  if (ParseLoginReply(ReplyText(reply.data(), length), loginValues) != LoginParseResult::Ok)
    return fail();
  StoreLoginReply(loginValues, false);

  CCgiRequest infoRequest(CGI_GETDEVICEINFO);
  // The device information goes in the session this login just stored, through
  // AddDeviceInfoCookie.
  AddDeviceInfoCookie(infoRequest);
  infoRequest.AddParamInt("RES", app.CSettingINI.m_nImageResolution.load());
  infoRequest.AddParamInt("QUA", app.CSettingINI.m_nAlarmTriggerQuality.load());
  // The login reply's bytes are cleared so none of them stay behind the device-info reply.
  std::fill(reply.begin(), reply.end(), 0);
  length = 0;
  if (!ZududSendCommand(infoRequest, nullptr, 0, nullptr, reply.data(), reply.size(), &length, 15,
                        15) ||
      length == 0) {
    return fail();
  }
  ConfirmByDeviceInfo(infoRequest);
  DeviceInfoValues info;
  // Worker scope with RETR off and no model, so no device-table ops are built here.
  ParseDeviceInfoReply(ReplyText(reply.data(), length), DeviceInfoScope::Worker, false,
                       std::string_view(), info);
  StoreDeviceInfo(info, DeviceInfoScope::Worker);
  // lParam 1 reports success; the fail path posts -1.
  plat::PostMessage(owner, WM_LOGINFINISHED, 0, 1);
  return 1;
}
