/*
 * Decodes the recorder's configuration sections from their byte blocks into field structs and
 * encodes them back. Each Decode except ONLINE's needs a block of exactly kSize bytes and keeps
 * all of it in `raw`. Each Encode starts from a copy of `raw` and lays only the decoded fields
 * over it, so bytes no struct models go back as they came. Device's model and firmware tests
 * decide which fields a section carries. The sender address spans the SMTP field and, on some
 * recorders, a continuation in SYSTEM or SNTP, chosen by MailFromMoreOf.
 */
#include "session/Sections.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/Model.h"
#include "core/Strings.h"
#include "platform/bytes.h"

namespace sect {

namespace {

// Reads four bytes in stored order, so the first byte becomes the first octet.
Ip4 GetIp(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
void PutIp(std::uint8_t* p, const Ip4& ip) { std::memcpy(p, ip.data(), 4); }

// Stores a text only when it differs from what the field holds, so an unchanged field keeps
// its bytes exactly (including anything behind its terminator).
void PutText(std::uint8_t* field, std::size_t width, const std::string& text, std::size_t limit) {
  if (ReadText(field, width) == text) return;
  WriteText(field, width, text, limit);
}

// Copies the whole block into `raw` so Encode can rebuild it with every unmodelled byte in place;
// a null pointer or any length other than kSize is refused and leaves `out` untouched.
template <class S>
bool TakeRaw(const std::uint8_t* p, std::size_t n, S& out) {
  if (!p || n != S::kSize) return false;
  std::memcpy(out.raw.data(), p, S::kSize);
  return true;
}

}  // namespace

std::uint32_t PackIp4(const Ip4& a) {
  // The octets read as a big-endian word.
  const std::uint8_t reversed[4] = {a[3], a[2], a[1], a[0]};
  std::uint32_t packed = 0;
  plat::ByteReader(reversed, sizeof reversed).U32(packed);
  return packed;
}

// Inverse of PackIp4: 0xC0A8010A gives the octets 192, 168, 1, 10 in that order.
Ip4 UnpackIp4(std::uint32_t packed) {
  std::uint8_t le[4] = {};
  plat::ByteWriter(le, sizeof le).U32(packed);
  return {le[3], le[2], le[1], le[0]};
}

std::string DottedIp4(std::uint32_t packed) {
  const Ip4 a = UnpackIp4(packed);
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

bool Device::IsDvr() const { return IsModelFamilyK41(productId); }
bool Device::IsVideoServer() const {
  return IsModelK40R(productId) || IsModelK47R(productId) || IsModelFamilyK44(productId);
}
bool Device::IsK40R() const { return IsModelK40R(productId); }
// True when the firmware is at or above `threshold`, as the negation of IsFirmwareBelow.
bool Device::From(const char* threshold) const { return !IsFirmwareBelow(threshold, firmware); }
// The firmware at which the PPPoE layout changes depends on the family: DVRs switch at "1052" and
// the others at "1007".
bool Device::NewPppoeLayout() const { return IsDvr() ? From("1052") : From("1007"); }
bool Device::WritesBitRate() const { return IsDvr() && From("3000"); }
bool Device::K40RChannelNames() const { return IsK40R() && From("1010"); }

// K40R is tested before IsVideoServer because IsVideoServer also covers K40R. Checking it later
// would hand a K40R the plain System continuation with its 32-byte width instead of the 16-byte
// one.
MailFromMore MailFromMoreOf(const Device& d) {
  if (d.IsDvr()) return d.From("1027") ? MailFromMore::Sntp : MailFromMore::None;
  if (d.IsK40R()) return d.From("1003") ? MailFromMore::SystemK40R : MailFromMore::None;
  if (d.IsVideoServer()) return d.From("1003") ? MailFromMore::System : MailFromMore::None;
  return MailFromMore::None;
}

// Stops at the first zero byte or at `width`, so a field filled to its width with no terminator
// reads as all `width` characters.
std::string ReadText(const std::uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n]) ++n;
  return std::string(reinterpret_cast<const char*>(field), n);
}

// Worked case: with width 16 and limit 15, a 20-character text stores 15 bytes and leaves byte 15
// zero. With the limit equal to the width, a full text fills the field and leaves no terminator.
void WriteText(std::uint8_t* field, std::size_t width, const std::string& text, std::size_t limit) {
  std::memset(field, 0, width);
  // A text ends at its first zero byte: nothing behind one is stored.
  const std::size_t len =
      std::min({text.size(), std::min(limit, width), std::strlen(text.c_str())});
  std::memcpy(field, text.data(), len);
}

// ---------------------------------------------------------------------------------- INF
bool InfSection::Decode(const std::uint8_t* p, std::size_t n, InfSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  r.U32At(kOffCapability, out.capabilityFlags);
  out.modelName = ReadText(p + kOffModelName, 8);
  return true;
}
// The name is written only if it differs, and up to all 8 bytes, so an 8-character name is kept
// without a terminator.
void InfSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  w.U32At(kOffCapability, capabilityFlags);
  PutText(out + kOffModelName, 8, modelName, 8);
}
// Acts only on a name whose first seven bytes match. It forces the eighth byte to zero and answers
// true only when that byte was not already zero, so a second call returns false.
bool InfSection::FixRvx507ModelName(std::uint8_t* block) {
  static const std::uint8_t fixed[8] = {'R', 'V', 'X', '-', '5', '0', '7', 0};
  if (std::memcmp(block + kOffModelName, "RVX-507", 7) != 0) return false;
  if (std::memcmp(block + kOffModelName, fixed, 8) == 0) return false;
  std::memcpy(block + kOffModelName, fixed, 8);
  return true;
}

// ----------------------------------------------------------------------------------- IP
bool IpSection::Decode(const std::uint8_t* p, std::size_t n, IpSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  out.ipAddress = GetIp(p + kOffIp);
  out.netMask = GetIp(p + kOffMask);
  out.gateway = GetIp(p + kOffGateway);
  r.U16At(kOffWebPort, out.webPort);
  out.ipType = p[kOffIpType];
  out.bitRate = p[kOffBitRate];
  return true;
}
// The bit rate byte is written only when the device writes bit rates (a DVR at firmware "3000" or
// later). Otherwise the stored byte stays as it came, whatever `bitRate` holds.
void IpSection::Encode(std::uint8_t* out, const Device& d) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  PutIp(out + kOffIp, ipAddress);
  PutIp(out + kOffMask, netMask);
  PutIp(out + kOffGateway, gateway);
  w.U16At(kOffWebPort, webPort);
  out[kOffIpType] = ipType;
  if (d.WritesBitRate()) out[kOffBitRate] = bitRate;
}

// ------------------------------------------------------------------------------- SECURE
bool SecureSection::Decode(const std::uint8_t* p, std::size_t n, SecureSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  out.maxUsers = p[kOffMaxUsers];
  for (std::size_t i = 0; i < kSlots; ++i) {
    out.userName[i] = ReadText(p + kOffUserName + kTextWidth * i, kTextWidth);
    out.password[i] = ReadText(p + kOffPassword + kTextWidth * i, kTextWidth);
    out.level[i] = p[kOffLevel + i];
    std::uint32_t lifeTime = 0;
    // The lifetime is read as an unsigned word and then cast, so a stored 0xFFFFFFFF comes out as
    // -1.
    r.U32At(kOffLifeTime + 4 * i, lifeTime);
    out.lifeTime[i] = std::int32_t(lifeTime);
  }
  return true;
}
// An occupied slot writes level and lifetime unconditionally, while its texts go through PutText.
// An unchanged name or password therefore keeps the bytes behind its terminator.
void SecureSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  out[kOffMaxUsers] = maxUsers;
  for (std::size_t i = 0; i < kSlots; ++i) {
    std::uint8_t* name = out + kOffUserName + kTextWidth * i;
    std::uint8_t* pass = out + kOffPassword + kTextWidth * i;
    if (userName[i].empty()) {
      // A free slot: name and password cleared (unless already free), level and life kept.
      if (ReadText(name, kTextWidth).empty()) continue;
      std::memset(name, 0, kTextWidth);
      std::memset(pass, 0, kTextWidth);
      continue;
    }
    PutText(name, kTextWidth, userName[i], kTextWidth);
    PutText(pass, kTextWidth, password[i], kTextWidth);
    out[kOffLevel + i] = level[i];
    w.U32At(kOffLifeTime + 4 * i, std::uint32_t(lifeTime[i]));
  }
}

// ---------------------------------------------------------------------------------- DNS
bool DnsSection::Decode(const std::uint8_t* p, std::size_t n, DnsSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  out.dnsAuto = p[kOffAuto];
  out.dnsServer = GetIp(p + kOffServer);
  return true;
}
// With automatic DNS on, the server bytes are not touched and keep whatever `raw` held.
void DnsSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  out[kOffAuto] = dnsAuto;
  if (!dnsAuto) PutIp(out + kOffServer, dnsServer);
}

// --------------------------------------------------------------------------------- SMTP
bool SmtpSection::Decode(const std::uint8_t* p, std::size_t n, SmtpSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  out.smtpVerify = p[kOffVerify];
  out.ddnsEnable = p[kOffDdnsEnable];
  out.smtpServer = ReadText(p + kOffServer, 64);
  out.mailFrom = ReadText(p + kOffMailFrom, 16);
  out.ddnsProvider = ReadText(p + kOffProvider, 16);
  out.ddnsUser = ReadText(p + kOffDdnsUser, 16);
  out.ddnsPassword = ReadText(p + kOffDdnsPassword, 16);
  for (std::size_t i = 0; i < kRecipients; ++i)
    out.mailTo[i] = ReadText(p + kOffMailTo + kMailToWidth * i, kMailToWidth);
  out.ddnsDomain = ReadText(p + kOffDomain, 48);
  out.smtpUser = ReadText(p + kOffSmtpUser, 32);
  out.smtpPassword = ReadText(p + kOffSmtpPassword, 32);
  return true;
}
// Text limits are one less than each field width, so every stored text keeps a terminator.
void SmtpSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  out[kOffVerify] = smtpVerify;
  out[kOffDdnsEnable] = ddnsEnable;
  PutText(out + kOffServer, 64, smtpServer, 63);
  PutText(out + kOffMailFrom, 16, mailFrom, 15);
  PutText(out + kOffProvider, 16, ddnsProvider, 15);
  PutText(out + kOffDdnsUser, 16, ddnsUser, 15);
  PutText(out + kOffDdnsPassword, 16, ddnsPassword, 15);
  // The recipients are one block: unchanged, it stays; otherwise it is cleared and the
  // recipients stored from entry 0 without gaps.
  bool same = true;
  for (std::size_t i = 0; i < kRecipients; ++i)
    same = same && ReadText(out + kOffMailTo + kMailToWidth * i, kMailToWidth) == mailTo[i];
  // Compaction example: the entries {"a", "", "b"} store "a" in entry 0 and "b" in entry 1, with
  // the rest zeroed. An entry whose first character is a zero byte counts as empty.
  if (!same) {
    std::memset(out + kOffMailTo, 0, kMailToWidth * kRecipients);
    std::size_t k = 0;
    for (std::size_t i = 0; i < kRecipients; ++i)
      if (!mailTo[i].empty() && mailTo[i][0] != '\0')
        WriteText(out + kOffMailTo + kMailToWidth * k++, kMailToWidth, mailTo[i], kMailToWidth - 1);
  }
  PutText(out + kOffDomain, 48, ddnsDomain, 47);
  PutText(out + kOffSmtpUser, 32, smtpUser, 31);
  PutText(out + kOffSmtpPassword, 32, smtpPassword, 31);
}

// ---------------------------------------------------------------------------------- FTP
bool FtpSection::Decode(const std::uint8_t* p, std::size_t n, FtpSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  out.server = ReadText(p + kOffServer, 32);
  out.user = ReadText(p + kOffUser, 16);
  out.password = ReadText(p + kOffPassword, 16);
  out.directory = ReadText(p + kOffDirectory, 32);
  r.U16At(kOffPort, out.port);
  return true;
}
// The port is written on every call, while the texts are written only when they differ.
void FtpSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  PutText(out + kOffServer, 32, server, 31);
  PutText(out + kOffUser, 16, user, 15);
  PutText(out + kOffPassword, 16, password, 15);
  PutText(out + kOffDirectory, 32, directory, 31);
  w.U16At(kOffPort, port);
}

// -------------------------------------------------------------------------------- PPPOE
bool PppoeSection::Decode(const std::uint8_t* p, std::size_t n, bool isNew, PppoeSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  out.newLayout = isNew;
  if (isNew) {
    out.user = ReadText(p + kNewOffUser, kNewWidth);
    out.password = ReadText(p + kNewOffPassword, kNewWidth);
  } else {
    out.user = ReadText(p + kOldOffUser, kOldWidth);
    out.password = ReadText(p + kOldOffPassword, kOldWidth);
  }
  return true;
}
// The old layout's limit equals its width, so a full-width user or password fills the field with
// no terminator. The new layout keeps one byte for a terminator.
void PppoeSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  if (newLayout) {
    PutText(out + kNewOffUser, kNewWidth, user, kNewWidth - 1);
    PutText(out + kNewOffPassword, kNewWidth, password, kNewWidth - 1);
  } else {
    PutText(out + kOldOffUser, kOldWidth, user, kOldWidth);
    PutText(out + kOldOffPassword, kOldWidth, password, kOldWidth);
  }
}

// ------------------------------------------------------------------------------- SYSTEM
bool SystemSection::Decode(const std::uint8_t* p, std::size_t n, SystemSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  out.deviceName = ReadText(p + kOffDeviceName, 16);
  return true;
}
// The device name's character limit, kDeviceNameLimit, comes from the header rather than from the
// field width.
void SystemSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  PutText(out + kOffDeviceName, 16, deviceName, kDeviceNameLimit);
}

// --------------------------------------------------------------------------------- SNTP
bool TimeZoneEntry(int index, TimeZone& out) {
  if (index < 0 || index >= kTimeZoneCount) return false;
  out.stringId = 8448u + unsigned(index);
  out.hours = 0;
  out.minutes = 0;
  // The offset is the one the caption names: "(GMT-03:30) ..." or "(GMT) ...".
  const char* caption = LoadStr(out.stringId);
  char sign = 0;
  int h = 0, m = 0;
  // "(GMT-03:30)" gives -3 hours and -30 minutes, so the minutes carry the sign too. For "(GMT)"
  // the format matches only one field, because ')' is taken as the sign, so the offset stays 0:00.
  if (caption && std::sscanf(caption, "(GMT%c%d:%d)", &sign, &h, &m) == 3 &&
      (sign == '+' || sign == '-')) {
    out.hours = sign == '-' ? -h : h;
    out.minutes = sign == '-' ? -m : m;
  }
  return true;
}

bool SntpSection::Decode(const std::uint8_t* p, std::size_t n, SntpSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  out.zoneHour = std::int8_t(p[kOffZoneHour]);
  out.zoneMinute = std::int8_t(p[kOffZoneMinute]);
  out.zoneIndex = p[kOffZoneIndex];
  out.timeMode = p[kOffTimeMode];
  out.server = ReadText(p + kOffServer, kServerWidth);
  return true;
}
// The stored hour and minute are used unless the zone index differs from the one in `raw` and
// names a table entry. In that case the table's offset replaces them. An unchanged index therefore
// never recomputes the offset.
void SntpSection::Encode(std::uint8_t* out, const Device& d) const {
  std::memcpy(out, raw.data(), kSize);
  out[kOffZoneHour] = std::uint8_t(zoneHour);
  out[kOffZoneMinute] = std::uint8_t(zoneMinute);
  TimeZone tz;
  if (zoneIndex != raw[kOffZoneIndex] && TimeZoneEntry(zoneIndex, tz)) {
    out[kOffZoneHour] = std::uint8_t(std::int8_t(tz.hours));
    out[kOffZoneMinute] = std::uint8_t(std::int8_t(tz.minutes));
  }
  out[kOffZoneIndex] = zoneIndex;
  out[kOffTimeMode] = timeMode;
  // When the server field carries the continuation of the sender address, the SNTP server name is
  // not written, which keeps that continuation intact.
  if (MailFromMoreOf(d) != MailFromMore::Sntp)
    PutText(out + kOffServer, kServerWidth, server, kServerWidth - 1);
}

// ------------------------------------------------------------------------------- ONLINE
bool OnlineSection::Decode(const std::uint8_t* p, std::size_t n, OnlineSection& out) {
  if (!p && n) return false;
  out.raw.fill(0);
  if (n) std::memcpy(out.raw.data(), p, std::min(n, kSize));
  for (std::size_t i = 0; i < kRecords; ++i) {
    // Each record holds a 16-byte user name, four address bytes, then level, channel, resolution
    // and quality bytes at offsets 20 to 23.
    const std::uint8_t* r = out.raw.data() + kRecordSize * i;
    OnlineUser& u = out.users[i];
    u.user = ReadText(r, 16);
    u.ip = GetIp(r + 16);
    u.level = r[20];
    u.channel = r[21];
    u.resolution = r[22];
    u.quality = r[23];
  }
  return true;
}

// -------------------------------------------------------------------------------- RS485
bool Rs485Section::Decode(const std::uint8_t* p, std::size_t n, const Device& d,
                          Rs485Section& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  for (std::size_t c = 0; c < kChannels; ++c) {
    out.deviceId[c] = p[kOffDeviceId + c];
    out.kind[c] = p[kOffKind + c];
    out.protocol[c] = p[kOffProtocol + c];
    r.U32At(kOffBaud + 4 * c, out.baud[c]);
  }
  out.channelName1.clear();
  out.channelName2.clear();
  // Channel names exist only on a K40R from "1010". For every other device both names stay empty.
  if (d.K40RChannelNames()) {
    out.channelName1 = ReadText(p + kOffChannelName1, kChannelNameWidth);
    out.channelName2 = ReadText(p + kOffChannelName2, kChannelNameWidth);
  }
  return true;
}
// On a K40R with channel names, only the two names are written and the function returns, so the
// device ids, kinds, protocols and baud rates keep the bytes of `raw`.
void Rs485Section::Encode(std::uint8_t* out, const Device& d) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  if (d.K40RChannelNames()) {
    if (ReadText(out + kOffChannelName1, kChannelNameWidth) != channelName1 ||
        ReadText(out + kOffChannelName2, kChannelNameWidth) != channelName2) {
      // When either name differs, both fields are cleared and rewritten. A name of four or more
      // characters leaves its field zeroed, and shorter names store at most three characters.
      std::memset(out + kOffChannelName1, 0, 2 * kChannelNameWidth);
      if (channelName1.size() < 4)
        WriteText(out + kOffChannelName1, kChannelNameWidth, channelName1, 3);
      if (channelName2.size() < 4)
        WriteText(out + kOffChannelName2, kChannelNameWidth, channelName2, 3);
    }
    return;
  }
  for (std::size_t c = 0; c < kChannels; ++c) {
    out[kOffDeviceId + c] = deviceId[c];
    out[kOffKind + c] = kind[c];
    out[kOffProtocol + c] = protocol[c];
    w.U32At(kOffBaud + 4 * c, baud[c]);
  }
}
// Answers 0 for a channel out of range or a kind other than 1. Otherwise the answer follows the
// protocol byte alone.
std::uint8_t Rs485Section::DeviceType(std::size_t c) const {
  if (c >= kChannels || kind[c] != 1) return 0;
  return protocol[c] == 1 ? 18 : 11;
}

// -------------------------------------------------------------------------------- ALARM
bool AlarmSection::Decode(const std::uint8_t* p, std::size_t n, const Device& d,
                          AlarmSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  out.postNumber = p[kOffPostNumber];
  out.alarmMethod = p[kOffMethod];
  out.imageSize = p[kOffImageSize];
  r.U16At(kOffDuration, out.duration);
  for (std::size_t c = 0; c < kChannels; ++c) out.inputType[c] = p[kOffInputType + c];
  // The video source is decoded only on a K40R and reads as 0 elsewhere.
  out.videoSource = d.IsK40R() ? p[kOffVideoSource] : 0;
  return true;
}
// The per-channel input types are written only on DVRs and the video source only on a K40R. Any
// other device keeps both as stored.
void AlarmSection::Encode(std::uint8_t* out, const Device& d) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  out[kOffPostNumber] = postNumber;
  out[kOffMethod] = alarmMethod;
  out[kOffImageSize] = imageSize;
  w.U16At(kOffDuration, duration);
  if (d.IsDvr()) {
    for (std::size_t c = 0; c < kChannels; ++c) out[kOffInputType + c] = inputType[c];
  } else if (d.IsK40R()) {
    out[kOffVideoSource] = videoSource;
  }
}
namespace {
const std::uint16_t kServerDurations[] = {3, 15, 30, 60, 1800, 65535};
const std::uint16_t kDvrDurations[] = {5, 10, 20, 40};
}  // namespace
// A duration the list lacks maps to choice 0, so an unknown stored value shows as the list's first
// entry.
int AlarmSection::DurationChoice(const Device& d, std::uint16_t seconds) {
  const std::uint16_t* list = d.IsDvr() ? kDvrDurations : kServerDurations;
  const int n = d.IsDvr() ? 4 : 6;
  for (int i = 0; i < n; ++i)
    if (list[i] == seconds) return i;
  return 0;
}
// A choice outside the list gives the list's first value: 5 on DVRs, 3 otherwise.
std::uint16_t AlarmSection::DurationOfChoice(const Device& d, int choice) {
  if (d.IsDvr()) return (choice >= 0 && choice < 4) ? kDvrDurations[choice] : 5;
  return (choice >= 0 && choice < 6) ? kServerDurations[choice] : 3;
}

// ------------------------------------------------------------------------------ DVRLIVE
bool DvrLiveSection::Decode(const std::uint8_t* p, std::size_t n, DvrLiveSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  for (std::size_t c = 0; c < kChannels; ++c) {
    out.brightness[c] = p[kOffBrightness + c];
    out.contrast[c] = p[kOffContrast + c];
    out.hue[c] = p[kOffHue + c];
    out.saturation[c] = p[kOffSaturation + c];
    out.covert[c] = p[kOffCovert + c];
    out.title[c] = ReadText(p + kOffTitle + kTitleWidth * c, kTitleWidth);
    out.detect[c] = p[kOffDetect + c];
    out.ls[c] = p[kOffLS + c];
    out.ss[c] = p[kOffSS + c];
    out.ts[c] = p[kOffTS + c];
    out.re[c] = p[kOffRE + c];
    std::memcpy(out.area[c], p + kOffArea + kAreaBytes * c, kAreaBytes);
  }
  return true;
}
void DvrLiveSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  for (std::size_t c = 0; c < kChannels; ++c) {
    out[kOffBrightness + c] = brightness[c];
    out[kOffContrast + c] = contrast[c];
    out[kOffHue + c] = hue[c];
    out[kOffSaturation + c] = saturation[c];
    out[kOffCovert + c] = covert[c];
    // The title's limit equals its width, so a six-character title is stored without a terminator.
    PutText(out + kOffTitle + kTitleWidth * c, kTitleWidth, title[c], kTitleWidth);
    out[kOffDetect + c] = detect[c];
    out[kOffLS + c] = ls[c];
    out[kOffSS + c] = ss[c];
    out[kOffTS + c] = ts[c];
    out[kOffRE + c] = re[c];
    std::memcpy(out + kOffArea + kAreaBytes * c, area[c], kAreaBytes);
  }
}
// The area mask is the one big-endian field of the sections: the recorder keeps each row as a
// 16-bit word with its high byte first (columns 8..15 in the row's first byte) and takes the
// 24 bytes back exactly in that form, so the row words are read and written high byte first.
bool DvrLiveSection::AreaCell(const std::uint8_t* mask, int row, int column) {
  if (row < 0 || row >= 12 || column < 0 || column >= 16) return false;
  std::uint16_t word = 0;
  // Example: row 1, column 9 reads bytes 2 and 3 as one word, so the cell is bit 1 of byte 2.
  plat::ByteReader(mask, kAreaBytes).U16BEAt(2 * std::size_t(row), word);
  return (word >> column) & 1u;
}
void DvrLiveSection::SetAreaCell(std::uint8_t* mask, int row, int column, bool on) {
  if (row < 0 || row >= 12 || column < 0 || column >= 16) return;
  plat::ByteReader r(mask, kAreaBytes);
  plat::ByteWriter w(mask, kAreaBytes);
  std::uint16_t word = 0;
  r.U16BEAt(2 * std::size_t(row), word);
  // Only the chosen bit changes. The row's other fifteen cells and the mask's other rows are
  // written back unchanged.
  const auto bit = std::uint16_t(1u << column);
  w.U16BEAt(2 * std::size_t(row), on ? std::uint16_t(word | bit) : std::uint16_t(word & ~bit));
}

// ------------------------------------------------------------------------------- DVRREC
bool DvrRecSection::Decode(const std::uint8_t* p, std::size_t n, DvrRecSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  for (std::size_t c = 0; c < kChannels; ++c) out.recordEnable[c] = p[kOffRecordEnable + c];
  // Each timer slot holds a day byte plus 16-bit start and end words, with the start and end kept
  // as hour * 256 + minute.
  for (std::size_t s = 0; s < kSlots; ++s) {
    out.timerDay[s] = p[kOffTimerDay + s];
    r.U16At(kOffTimerStart + 2 * s, out.timerStart[s]);
    r.U16At(kOffTimerEnd + 2 * s, out.timerEnd[s]);
  }
  return true;
}
void DvrRecSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  for (std::size_t c = 0; c < kChannels; ++c) out[kOffRecordEnable + c] = recordEnable[c];
  for (std::size_t s = 0; s < kSlots; ++s) {
    out[kOffTimerDay + s] = timerDay[s];
    w.U16At(kOffTimerStart + 2 * s, timerStart[s]);
    w.U16At(kOffTimerEnd + 2 * s, timerEnd[s]);
  }
}

// --------------------------------------------------------------------------------- PERI
bool PeriSection::Decode(const std::uint8_t* p, std::size_t n, PeriSection& out) {
  if (!TakeRaw(p, n, out)) return false;
  plat::ByteReader r(p, n);
  for (std::size_t i = 0; i < kDevices; ++i) {
    out.model[i] = p[kOffModel + i];
    r.U32At(kOffBaud + 4 * i, out.baud[i]);
    out.id[i] = p[kOffId + i];
  }
  return true;
}
void PeriSection::Encode(std::uint8_t* out) const {
  std::memcpy(out, raw.data(), kSize);
  plat::ByteWriter w(out, kSize);
  for (std::size_t i = 0; i < kDevices; ++i) {
    out[kOffModel + i] = model[i];
    w.U32At(kOffBaud + 4 * i, baud[i]);
    out[kOffId + i] = id[i];
  }
}

// A rate the table lacks maps to choice 0, as the alarm durations do.
int BaudChoice(std::uint32_t rate) {
  for (int i = 0; i < 7; ++i)
    if (kBaudRates[i] == rate) return i;
  return 0;
}
std::uint32_t BaudOfChoice(int choice) {
  // A choice outside 0..6 gives 2400 rather than a table entry.
  return (choice >= 0 && choice < 7) ? kBaudRates[choice] : 2400;
}

// ----------------------------------------------------------------------- sender address
namespace {
// `width` and `limit` differ because the continuation field is cleared in full but filled with
// fewer characters, leaving room for a terminator except in the 16/16 K40R case.
struct MoreField {
  std::uint8_t* base;
  std::size_t width;  // bytes cleared
  std::size_t limit;  // characters stored
};
}  // namespace

// The continuation counts only when the SMTP part is filled to exactly 15 characters. A shorter
// first part means the address ended there, and any leftover continuation bytes are ignored.
std::string ReadMailFrom(const Device& d, const std::uint8_t* smtp, const std::uint8_t* system,
                         const std::uint8_t* sntp) {
  const std::string first = ReadText(smtp + SmtpSection::kOffMailFrom, 16);
  std::string more;
  switch (MailFromMoreOf(d)) {
    case MailFromMore::None:
      return first.substr(0, 15);
    case MailFromMore::Sntp:
      // The continuation is cut to 27 characters, matching what WriteMailFrom stores in the SNTP
      // server field.
      more = ReadText(sntp + SntpSection::kOffServer, 28).substr(0, 27);
      break;
    case MailFromMore::System:
      more = ReadText(system + SystemSection::kOffMailFromMore, 32).substr(0, 27);
      break;
    case MailFromMore::SystemK40R:
      more = ReadText(system + SystemSection::kOffMailFromMore, 16);
      break;
  }
  if (first.size() == 15 && !more.empty()) return first + more;
  return first;
}

// SMTP is always reported changed, and SYSTEM or SNTP only when it holds the continuation. The
// caller must pass the block that MailFromMoreOf names for this device.
MailFromChanged WriteMailFrom(const Device& d, const std::string& address, std::uint8_t* smtp,
                              std::uint8_t* system, std::uint8_t* sntp) {
  MailFromChanged changed;
  changed.smtp = true;
  std::uint8_t* from = smtp + SmtpSection::kOffMailFrom;
  MoreField more{nullptr, 0, 0};
  switch (MailFromMoreOf(d)) {
    case MailFromMore::None:
      break;
    case MailFromMore::Sntp:
      more = {sntp + SntpSection::kOffServer, 28, 27};
      changed.sntp = true;
      break;
    case MailFromMore::System:
      more = {system + SystemSection::kOffMailFromMore, 32, 27};
      changed.system = true;
      break;
    case MailFromMore::SystemK40R:
      more = {system + SystemSection::kOffMailFromMore, 16, 16};
      changed.system = true;
      break;
  }
  // Characters 0..14 go to SMTP, and the continuation receives everything from character 15 onward
  // up to its limit.
  WriteText(from, 16, address, 15);
  if (more.base) {
    // The continuation is cleared even when the address fits in 15 characters, so a shorter new
    // address leaves no tail from an older one behind.
    std::memset(more.base, 0, more.width);
    if (address.size() > 15) WriteText(more.base, more.width, address.substr(15), more.limit);
  }
  return changed;
}

}  // namespace sect
