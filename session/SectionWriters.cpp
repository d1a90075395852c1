/*
 * Turns the values of the settings pages into bytes of the recorder's configuration sections, and
 * reads a few of those sections back into page values. Most writers compare each page value with
 * the snapshot taken when the page opened and change only the fields that differ, so bytes the
 * operator left alone keep what the recorder sent. They report through a bool or a small result
 * struct which sections now need sending. Some sections are decoded into a struct, edited and
 * encoded again, while others are patched in place at fixed offsets. The timer and per-channel
 * layouts are listed once in templates that serve both a ByteReader and a ByteWriter.
 */
#include "session/SectionWriters.h"

#include <cstring>

#include "core/Model.h"
#include "platform/bytes.h"

namespace sect {

namespace {

// A picture size and the two codes the video-setting block stores for it.
struct SizeCode {
  // The picture dimension this row matches; the second field is the code to store, and the first
  // field's meaning depends on the table (resolution code for widths, field flag for heights).
  int size;
  std::uint8_t first, second;
};
// The codes of `size`, or `fallback` when the table does not hold it.
template <std::size_t N>
SizeCode FindSizeCode(const SizeCode (&table)[N], int size, SizeCode fallback) {
  // Linear scan: the first row with an equal size wins, so a table with duplicate sizes would only
  // ever answer its earlier row.
  for (const SizeCode& row : table) {
    if (row.size == size) return row;
  }
  return fallback;
}

void PutPackedIp4(std::uint8_t* section, std::size_t size, std::size_t offset,
                  std::uint32_t packed) {
  const Ip4 a = UnpackIp4(packed);
  plat::ByteWriter w(section, size);
  // The four address bytes are written only when the offset can be reached inside `size`;
  // otherwise the section is left untouched.
  if (w.Seek(offset)) w.Bytes(a.data(), a.size());
}

// Writes a text only when the field does not hold it already, so the same text keeps the
// field's bytes (including any behind its terminator).
void WriteChangedText(std::uint8_t* field, std::size_t width, const std::string& text,
                      std::size_t limit) {
  if (ReadText(field, width) != text) WriteText(field, width, text, limit);
}

}  // namespace

// ---------------------------------------------------------------------------- SECURE
bool WriteAccountPage(std::uint8_t* block, const AccountValues& page) {
  SecureSection secure;
  // Decoding first keeps every field of the section that this page does not edit, so Encode below
  // reproduces them.
  SecureSection::Decode(block, SecureSection::kSize, secure);
  bool changed = false;
  if (page.slotsModified) {
    for (std::size_t n = 0; n < SecureSection::kSlots; ++n) {
      const AccountSlotValues& slot = page.accounts[n];
      // A freed slot loses only its name and password; its level and life time stay as decoded.
      if (slot.inUse) {
        secure.level[n] = slot.level;
        secure.lifeTime[n] = slot.lifeTime;
        secure.userName[n] = slot.user;
        secure.password[n] = slot.password;
      } else {
        secure.userName[n].clear();
        secure.password[n].clear();
      }
    }
    // Any edit of the slot table counts as a change here; the byte comparison below decides
    // whether anything really moved.
    changed = true;
  }
  if (page.maxUsers != secure.maxUsers) {
    // The page's count is narrowed to one byte, so a value above 255 is stored modulo 256.
    secure.maxUsers = static_cast<std::uint8_t>(page.maxUsers);
    changed = true;
  }
  if (!changed) return false;
  // Accounts edited back to what they were leave the section as it came: nothing to send.
  std::uint8_t written[SecureSection::kSize];
  secure.Encode(written);
  // Encoding can give back the very bytes that came in, for example when a user was renamed and
  // then renamed back; in that case the block is left alone and false is returned.
  if (std::memcmp(written, block, SecureSection::kSize) == 0) return false;
  std::memcpy(block, written, SecureSection::kSize);
  return true;
}

// ------------------------------------------------------------------------------ SMTP
MailFromChanged WriteMailPage(const Device& d, const MailValues& page, const MailValues& opened,
                              std::uint8_t* smtp, std::uint8_t* system, std::uint8_t* sntp) {
  using S = SmtpSection;
  MailFromChanged marked;
  // The sender address can touch three sections, so its writer's flags become the starting result
  // that the SMTP fields below add to.
  if (page.mailFrom != opened.mailFrom)
    marked = WriteMailFrom(d, page.mailFrom, smtp, system, sntp);
  if (page.smtpServer != opened.smtpServer) {
    WriteText(smtp + S::kOffServer, 64, page.smtpServer, 63);
    marked.smtp = true;
  }
  if (page.smtpPassword != opened.smtpPassword) {
    WriteText(smtp + S::kOffSmtpPassword, 32, page.smtpPassword, 31);
    marked.smtp = true;
  }
  if (page.smtpUser != opened.smtpUser) {
    WriteText(smtp + S::kOffSmtpUser, 32, page.smtpUser, 31);
    marked.smtp = true;
  }
  if (page.smtpVerify != opened.smtpVerify) {
    smtp[S::kOffVerify] = page.smtpVerify;
    marked.smtp = true;
  }
  if (page.recipientsChanged) {
    // A copy of the whole recipient area, so the final comparison can tell whether the three
    // passes below changed any byte.
    std::uint8_t before[S::kRecipients * S::kMailToWidth];
    std::memcpy(before, smtp + S::kOffMailTo, sizeof before);
    auto entry = [&](std::size_t i) { return smtp + S::kOffMailTo + i * S::kMailToWidth; };
    auto own = [](int slot) {
      return slot >= 0 && static_cast<std::size_t>(slot) < S::kRecipients;
    };
    // The editor refuses what does not fit; an entry never runs into the next one.
    bool held[S::kRecipients] = {};
    // Marks the recipients that kept their own slot in the first pass; the others wait for a free
    // slot in the third pass.
    std::vector<bool> placed(page.recipients.size());
    for (std::size_t k = 0; k < page.recipients.size(); ++k) {
      const MailRecipient& r = page.recipients[k];
      // A slot outside the table, or one already claimed by an earlier recipient, leaves the
      // recipient unplaced. Example: A and B both claim slot 0, and C is new with slot -1; A keeps
      // slot 0, while B and C are placed later.
      if (!own(r.slot) || held[r.slot]) continue;
      held[r.slot] = placed[k] = true;
      // An unedited recipient that keeps its slot keeps its stored bytes exactly.
      if (r.edited)
        WriteText(entry(static_cast<std::size_t>(r.slot)), S::kMailToWidth, r.stored, kMailToLimit);
    }
    // A listed entry no recipient holds any more was deleted; an entry that was never listed
    // (it begins with a zero) keeps its bytes until an added recipient takes it.
    for (std::size_t i = 0; i < S::kRecipients; ++i) {
      // Clears a slot only when it is free and not already empty; slots that already begin with a
      // zero are skipped.
      if (!held[i] && entry(i)[0] != 0) std::memset(entry(i), 0, S::kMailToWidth);
    }
    std::size_t next = 0;
    for (std::size_t k = 0; k < page.recipients.size(); ++k) {
      if (placed[k]) continue;
      while (next < S::kRecipients && held[next]) ++next;
      // When no slot is left, the remaining unplaced recipients are dropped.
      if (next == S::kRecipients) break;
      held[next] = true;
      WriteText(entry(next), S::kMailToWidth, page.recipients[k].stored, kMailToLimit);
    }
    // Recipients edited back to what the section holds change nothing.
    if (std::memcmp(before, smtp + S::kOffMailTo, sizeof before) != 0) marked.smtp = true;
  }
  return marked;
}

// ------------------------------------------------------------------------------- FTP
bool WriteFtpPage(std::uint8_t* block, const FtpValues& page, const FtpValues& opened) {
  using F = FtpSection;
  bool changed = false;
  auto text = [&](const std::string& value, const std::string& orig, std::size_t offset,
                  std::size_t width) {
    // A text is written only when it differs from the snapshot and leaves room for the terminator.
    // Example: the server field is 32 bytes wide, so at most 31 characters are written; a longer
    // text is skipped without counting as a change.
    if (value != orig && value.size() < width) {
      WriteText(block + offset, width, value, width - 1);
      changed = true;
    }
  };
  text(page.server, opened.server, F::kOffServer, 32);
  text(page.user, opened.user, F::kOffUser, 16);
  text(page.password, opened.password, F::kOffPassword, 16);
  text(page.directory, opened.directory, F::kOffDirectory, 32);
  if (page.port != opened.port) {
    // The port is narrowed to 16 bits without a range check here.
    plat::ByteWriter(block, F::kSize).U16At(F::kOffPort, static_cast<std::uint16_t>(page.port));
    changed = true;
  }
  return changed;
}

// ------------------------------------------------------------------------ DNS, DDNS
DnsPageWrite WriteDnsPage(std::uint8_t* dns, std::uint8_t* smtp, const DnsPageValues& page,
                          const DnsPageValues& opened, DdnsProviderRule rule) {
  using S = SmtpSection;
  DnsPageWrite out;
  // The server address and the automatic flag are written together whenever either one changed, so
  // both always go out as a pair.
  if (page.dnsServer != opened.dnsServer || page.autoDns != opened.autoDns) {
    PutPackedIp4(dns, DnsSection::kSize, DnsSection::kOffServer, page.dnsServer);
    dns[DnsSection::kOffAuto] = page.autoDns ? 1 : 0;
    out.dns = true;
  }
  // A stored provider the list does not hold counts as unchanged until the operator picks one.
  const bool providerKnown = opened.provider >= 0 || page.providerPicked;
  // An opened provider of -1 is one the list does not hold. It counts as changed only once the
  // operator picks an entry; a listed provider counts as changed when the index differs.
  const bool providerChanged =
      opened.provider >= 0 ? page.provider != opened.provider : page.providerPicked;
  if (page.ddnsEnable != opened.ddnsEnable || page.ddnsUser != opened.ddnsUser ||
      page.ddnsPassword != opened.ddnsPassword || page.ddnsDomain != opened.ddnsDomain ||
      providerChanged) {
    // The enable flag is rewritten whenever any DDNS field or the provider changed, not only when
    // the flag itself changed.
    smtp[S::kOffDdnsEnable] = page.ddnsEnable ? 1 : 0;
    // A text the operator left alone keeps its bytes.
    if (page.ddnsUser != opened.ddnsUser) WriteText(smtp + S::kOffDdnsUser, 16, page.ddnsUser, 15);
    if (page.ddnsPassword != opened.ddnsPassword)
      WriteText(smtp + S::kOffDdnsPassword, 16, page.ddnsPassword, 15);
    if (page.ddnsDomain != opened.ddnsDomain)
      WriteText(smtp + S::kOffDomain, 48, page.ddnsDomain, 47);
    // The customer variants register with their own provider; the others with the chosen
    // one, and an unknown stored name the operator left alone stays as it is.
    if (rule == DdnsProviderRule::Variant2) {
      // For this variant the fixed provider name is written even when the operator did not touch
      // the provider, whenever this block runs.
      WriteChangedText(smtp + S::kOffProvider, 16, "corbelmanifold", 15);
    } else if (rule == DdnsProviderRule::Variant1) {
      WriteChangedText(smtp + S::kOffProvider, 16, "quembrite", 15);
    } else if (providerKnown) {
      // Once the provider is known, an index outside 0..3 stores an empty name instead of indexing
      // past the four entries of kDdnsProviders.
      const bool listed = page.provider >= 0 && page.provider < 4;
      WriteChangedText(smtp + S::kOffProvider, 16, listed ? kDdnsProviders[page.provider] : "", 15);
    }
    out.smtp = true;
  }
  return out;
}

// ------------------------------------------------------------------------- PPPOE, IP
bool WritePppoeAccount(std::uint8_t* block, bool newLayout, const PppoeValues& page,
                       const PppoeValues& opened) {
  using P = PppoeSection;
  // The two layouts differ in both offset and width, so the user and the password are capped at
  // width - 1 characters for whichever layout the block has.
  const std::size_t width = newLayout ? P::kNewWidth : P::kOldWidth;
  bool changed = false;
  if (page.user != opened.user) {
    WriteText(block + (newLayout ? P::kNewOffUser : P::kOldOffUser), width, page.user, width - 1);
    changed = true;
  }
  if (page.password != opened.password) {
    WriteText(block + (newLayout ? P::kNewOffPassword : P::kOldOffPassword), width, page.password,
              width - 1);
    changed = true;
  }
  return changed;
}

IpPageWrite WriteIpPage(std::uint8_t* block, const Device& d, const IpPageValues& page,
                        const IpPageValues& opened, const std::string& ddnsDomain) {
  using I = IpSection;
  IpPageWrite out;
  // The address, gateway, mask and web port are grouped, so that a change to any of them marks the
  // IP section and the network as changed.
  if (page.ipAddress != opened.ipAddress || page.gateway != opened.gateway ||
      page.netMask != opened.netMask || page.webPort != opened.webPort) {
    if (page.ipAddress != opened.ipAddress) {
      PutPackedIp4(block, I::kSize, I::kOffIp, page.ipAddress);
      // The new address becomes the server the client should reach next, in dotted form.
      out.newServer = DottedIp4(page.ipAddress);
      out.serverChanged = true;
    }
    if (page.gateway != opened.gateway) PutPackedIp4(block, I::kSize, I::kOffGateway, page.gateway);
    if (page.netMask != opened.netMask) PutPackedIp4(block, I::kSize, I::kOffMask, page.netMask);
    if (page.webPort != opened.webPort) {
      // A port outside 1..65535 sets refused and returns at once, before the change flags are set;
      // the address, gateway and mask written above remain in the block.
      if (page.webPort < 1 || page.webPort > 65535) {
        out.refused = true;
        return out;
      }
      plat::ByteWriter(block, I::kSize)
          .U16At(I::kOffWebPort, static_cast<std::uint16_t>(page.webPort));
      out.newPort = static_cast<std::uint16_t>(page.webPort);
      out.portChanged = true;
    }
    out.ipChanged = out.networkChanged = true;
  }
  if (page.ipType != opened.ipType) {
    block[I::kOffIpType] = page.ipType;
    out.ipChanged = out.networkChanged = true;
    // This branch runs after the address write above, so the bytes read back from the block
    // already hold any address the operator just entered.
    if (page.ipType == 0) {
      const Ip4 stored{block[I::kOffIp], block[I::kOffIp + 1], block[I::kOffIp + 2],
                       block[I::kOffIp + 3]};
      out.newServer = DottedIp4(PackIp4(stored));
      out.serverChanged = true;
    } else if (!ddnsDomain.empty()) {
      out.newServer = ddnsDomain;
      out.serverChanged = true;
    } else {
      // Without a domain the client cannot name the recorder: it stays where it is.
      out.serverChanged = false;
    }
  }
  // Only this model family, on firmware at or above the fwgate::kIpByte23DVR gate, has the
  // bit-rate byte. A negative choice leaves the byte as it is.
  if (IsModelFamilyK41(d.productId) && !IsFirmwareBelow(fwgate::kIpByte23DVR, d.firmware)) {
    if (page.bitRate != opened.bitRate && page.bitRate >= 0)
      block[I::kOffBitRate] = static_cast<std::uint8_t>(page.bitRate);
    out.ipChanged = true;
  }
  return out;
}

// ----------------------------------------------------------------------------- ALARM
bool WriteAlarmPage(std::uint8_t* block, const Device& d, const AlarmPageValues& page,
                    const AlarmPageValues& opened) {
  AlarmSection alarm;
  AlarmSection::Decode(block, AlarmSection::kSize, d, alarm);
  bool changed = false;
  if (page.alarmMethod != opened.alarmMethod) {
    alarm.alarmMethod = page.alarmMethod;
    changed = true;
  }
  if (page.imageSize != opened.imageSize) {
    alarm.imageSize = page.imageSize;
    changed = true;
  }
  // A list without a choice leaves the stored value.
  if (page.postNumber >= 0 && page.postNumber != opened.postNumber) {
    // The stored number is the list choice plus one. Example: choice 0 is stored as 1, and choice
    // 4 as 5.
    alarm.postNumber = static_cast<std::uint8_t>(static_cast<unsigned>(page.postNumber) + 1u);
    changed = true;
  }
  // Only a K40R device takes the video source from this page; on other devices an edit of it is
  // ignored.
  if (page.videoSource != opened.videoSource && d.IsK40R()) {
    alarm.videoSource = page.videoSource;
    changed = true;
  }
  if (page.duration >= 0 && page.duration != opened.duration) {
    // A duration choice is a list index; DurationOfChoice turns it into the stored value for this
    // device.
    alarm.duration = AlarmSection::DurationOfChoice(d, page.duration);
    changed = true;
  }
  // Encode runs only after an edit, so an unchanged page returns false and leaves the block
  // byte-for-byte as it came.
  if (changed) alarm.Encode(block, d);
  return changed;
}

// ----------------------------------------------------------------------------- RS485
void WriteRs485Devices(std::uint8_t* block, const Device& d, const Rs485DeviceValues& page) {
  Rs485Section rs;
  Rs485Section::Decode(block, Rs485Section::kSize, d, rs);
  // Every channel is copied from the page with no snapshot comparison, and the section is always
  // encoded again.
  for (std::size_t c = 0; c < Rs485Section::kChannels; ++c) {
    rs.kind[c] = page.kind[c];
    rs.deviceId[c] = page.deviceId[c];
    rs.protocol[c] = page.protocol[c];
    rs.baud[c] = page.baud[c];
  }
  rs.Encode(block, d);
}

// ------------------------------------------------------------------------------ PERI
PeriPageWrite WritePeriPage(std::uint8_t* block, const PeriPageValues& page,
                            const PeriPageValues& opened) {
  PeriSection peri;
  PeriSection::Decode(block, PeriSection::kSize, peri);
  PeriPageWrite out;
  for (std::size_t i = 0; i < PeriSection::kDevices; ++i) {
    const PeriDeviceValues& now = page.device[i];
    const PeriDeviceValues& was = opened.device[i];
    // An id is taken only inside 0..255, the range of its byte. A change to the id or the model
    // marks the table as changed, while a baud change marks only `changed`.
    if (now.id != was.id && now.id >= 0 && now.id <= 255) {
      peri.id[i] = static_cast<std::uint8_t>(now.id);
      out.tableChanged = out.changed = true;
    }
    // A list without a choice leaves the stored value.
    if (now.model >= 0 && now.model != was.model) {
      // The list position is turned into the stored model value by IndexToValue11.
      peri.model[i] = IndexToValue11(static_cast<std::uint8_t>(now.model));
      out.tableChanged = out.changed = true;
    }
    if (now.baud >= 0 && now.baud != was.baud) {
      peri.baud[i] = BaudOfChoice(now.baud);
      out.changed = true;
    }
  }
  // The section is encoded only when some device changed, so an untouched page leaves the block as
  // it came.
  if (out.changed) peri.Encode(block);
  return out;
}

// ------------------------------------------------------------------- SYSTEM, RS485
GeneralPageWrite WriteGeneralPage(std::uint8_t* system, std::uint8_t* rs485, const Device& d,
                                  const GeneralPageValues& page, const GeneralPageValues& opened,
                                  bool systemFetched) {
  GeneralPageWrite out;
  // A title edit is dropped when the system section was never fetched, because encoding would then
  // start from a buffer that does not hold the recorder's values.
  if (page.title != opened.title && systemFetched) {
    SystemSection s;
    SystemSection::Decode(system, SystemSection::kSize, s);
    s.deviceName = page.title;
    s.Encode(system);
    out.system = true;
  }
  // Channel names live in the RS485 section only on devices whose K40RChannelNames() is true.
  if (d.K40RChannelNames() &&
      (page.channelName1 != opened.channelName1 || page.channelName2 != opened.channelName2)) {
    Rs485Section r;
    Rs485Section::Decode(rs485, Rs485Section::kSize, d, r);
    r.channelName1 = page.channelName1;
    r.channelName2 = page.channelName2;
    r.Encode(rs485, d);
    out.rs485 = true;
  }
  return out;
}

// ------------------------------------------------------------------------------ SNTP
bool WriteSntpChoice(std::uint8_t* sntp, std::uint8_t timeMode, int zone, bool serverChanged,
                     std::uint8_t serverMode, const std::string& server) {
  using S = SntpSection;
  std::uint8_t before[S::kSize];
  // The whole section is copied first; the final comparison against it decides the result, so a
  // write of an equal value still returns false.
  std::memcpy(before, sntp, S::kSize);
  if (serverChanged) {
    // The server field is cleared in full before any new text. In mode 1 it stays empty, which
    // ReadSntpPage reads back as mode 1.
    std::memset(sntp + S::kOffServer, 0, S::kServerWidth);
    if (serverMode == 0)
      WriteText(sntp + S::kOffServer, S::kServerWidth, server, S::kServerWidth - 1);
  }
  TimeZone tz;
  // The zone is written only when TimeZoneEntry fills `tz` for the index and the stored index
  // differs. WriteSntpPage passes -1 for a zone the operator left alone.
  if (TimeZoneEntry(zone, tz) && sntp[S::kOffZoneIndex] != zone) {
    sntp[S::kOffZoneIndex] = static_cast<std::uint8_t>(zone);
    // Offsets are stored as signed bytes. Example: -5 hours is stored as 0xFB, and +9 as 0x09.
    sntp[S::kOffZoneHour] = static_cast<std::uint8_t>(static_cast<std::int8_t>(tz.hours));
    sntp[S::kOffZoneMinute] = static_cast<std::uint8_t>(static_cast<std::int8_t>(tz.minutes));
  }
  if (sntp[S::kOffTimeMode] != timeMode) sntp[S::kOffTimeMode] = timeMode;
  return std::memcmp(before, sntp, S::kSize) != 0;
}

bool WriteSntpPage(std::uint8_t* sntp, const SntpPageValues& page, const SntpPageValues& opened) {
  const bool serverModeChanged = page.serverMode != opened.serverMode;
  // A change of mode alone also rewrites the server field, so switching to mode 1 clears the name.
  const bool serverChanged = serverModeChanged || page.server != opened.server;
  // Only what the operator changed against the snapshot is written.
  const int zone = page.zoneIndex != opened.zoneIndex ? page.zoneIndex : -1;
  const std::uint8_t mode =
      page.timeMode != opened.timeMode ? page.timeMode : sntp[SntpSection::kOffTimeMode];
  return WriteSntpChoice(sntp, mode, zone, serverChanged, page.serverMode, page.server);
}

bool WriteSntpSync(std::uint8_t* sntp, const SntpPageValues& page) {
  const std::string stored = ReadText(sntp + SntpSection::kOffServer, SntpSection::kServerWidth);
  // A sync checks the page against the block, not against the snapshot: in mode 1 any stored name
  // counts as changed, and in mode 0 any difference from the page's text counts.
  const bool serverChanged = page.serverMode == 1 ? !stored.empty() : stored != page.server;
  return WriteSntpChoice(sntp, page.timeMode, page.zoneIndex, serverChanged, page.serverMode,
                         page.server);
}

SntpPageValues ReadSntpPage(const std::uint8_t* sntp) {
  SntpPageValues v;
  // On K40R and K47R bytes 8 to 35 of SNTP are the time server's name only.
  v.server = ReadText(sntp + SntpSection::kOffServer, SntpSection::kServerWidth);
  v.zoneIndex = sntp[SntpSection::kOffZoneIndex];
  v.timeMode = sntp[SntpSection::kOffTimeMode];
  // The mode is not stored; an empty server field reads as mode 1, and any name reads as mode 0.
  v.serverMode = v.server.empty() ? 1 : 0;
  return v;
}

// ---------------------------------------------------------------------------- DVRREC
namespace {

// The slot table's fields, once for both directions: `io` is a ByteReader filling `timer` or a
// ByteWriter storing it, so the read and the write of a layout cannot drift apart.
template <class Io, class Slots>
void TimerSlotFields(Io& io, Slots& timer) {
  for (std::size_t i = 0; i < DvrRecSection::kSlots; ++i) {
    // Each slot has one day byte at its own index, and two 16-bit words at twice that index for
    // the start and end times.
    io.U8At(DvrRecSection::kOffTimerDay + i, timer.day[i]);
    io.U16At(DvrRecSection::kOffTimerStart + 2 * i, timer.start[i]);
    io.U16At(DvrRecSection::kOffTimerEnd + 2 * i, timer.end[i]);
  }
}

}  // namespace

TimerSlots ReadTimerSlots(const std::uint8_t* block) {
  TimerSlots timer;
  plat::ByteReader r(block, DvrRecSection::kSize);
  // The same field list as WriteTimerSlots, run with a reader.
  TimerSlotFields(r, timer);
  return timer;
}

void WriteTimerSlots(std::uint8_t* block, const TimerSlots& timer) {
  plat::ByteWriter w(block, DvrRecSection::kSize);
  TimerSlotFields(w, timer);
}

// The hour goes into the high byte and the minute into the low byte, each cut to 8 bits. Example:
// 13:30 gives 0x0D1E (3358), and TimerWordHour and TimerWordMinute take back 13 and 30.
std::uint16_t TimerWord(int hour, int minute) {
  return static_cast<std::uint16_t>((static_cast<unsigned>(hour) & 0xFFu) << 8 |
                                    (static_cast<unsigned>(minute) & 0xFFu));
}
int TimerWordHour(std::uint16_t word) { return word >> 8; }
int TimerWordMinute(std::uint16_t word) { return word & 0xFF; }

// ------------------------------------------------------------ DVRLIVE, DVRREC, ALARM
namespace {

// Every per-channel table of these layouts has one entry for each of their 16 channels.
static_assert(DvrLiveSection::kChannels == DvrRecSection::kChannels &&
              DvrLiveSection::kChannels == AlarmSection::kChannels);

bool ChannelInLayout(int channel) {
  // Bounds the channel to the 16 entries that the static_assert above proves all three layouts
  // share.
  return channel >= 0 && static_cast<std::size_t>(channel) < DvrLiveSection::kChannels;
}

// As for the timer slots: each layout's per-channel fields are listed once, for a ByteReader
// filling the values and a ByteWriter storing them.
template <class Io, class Values>
void CameraLiveFields(Io& io, Values& v, std::size_t c) {
  // The title is a fixed-width block for each channel, copied only when its start can be reached
  // inside the section.
  if (io.Seek(DvrLiveSection::kOffTitle + DvrLiveSection::kTitleWidth * c))
    io.Bytes(v.title.data(), v.title.size());
  io.U8At(DvrLiveSection::kOffBrightness + c, v.brightness);
  io.U8At(DvrLiveSection::kOffContrast + c, v.contrast);
  io.U8At(DvrLiveSection::kOffSaturation + c, v.saturation);
  io.U8At(DvrLiveSection::kOffHue + c, v.hue);
  io.U8At(DvrLiveSection::kOffCovert + c, v.covert);
}

template <class Io, class Values>
void DetectionLiveFields(Io& io, Values& v, std::size_t c) {
  io.U8At(DvrLiveSection::kOffDetect + c, v.detect);
  io.U8At(DvrLiveSection::kOffLS + c, v.ls);
  io.U8At(DvrLiveSection::kOffSS + c, v.ss);
  io.U8At(DvrLiveSection::kOffTS + c, v.ts);
  io.U8At(DvrLiveSection::kOffRE + c, v.re);
  // Each channel's area bytes sit at their own kAreaBytes stride, copied whole like the title.
  if (io.Seek(DvrLiveSection::kOffArea + DvrLiveSection::kAreaBytes * c))
    io.Bytes(v.area.data(), v.area.size());
}

}  // namespace

CameraChannelValues ReadCameraChannel(const std::uint8_t* live, const std::uint8_t* rec,
                                      int channel) {
  CameraChannelValues v;
  // A channel outside the layout answers default values and reads nothing.
  if (!ChannelInLayout(channel)) return v;
  const auto c = static_cast<std::size_t>(channel);
  // A null section pointer skips that section, so the matching fields keep their defaults.
  if (live) {
    plat::ByteReader r(live, DvrLiveSection::kSize);
    CameraLiveFields(r, v, c);
  }
  if (rec)
    plat::ByteReader(rec, DvrRecSection::kSize)
        .U8At(DvrRecSection::kOffRecordEnable + c, v.recordEnable);
  return v;
}

void WriteCameraChannel(std::uint8_t* live, std::uint8_t* rec, int channel,
                        const CameraChannelValues& v) {
  // A channel outside the layout writes nothing, and a null section pointer skips that section.
  if (!ChannelInLayout(channel)) return;
  const auto c = static_cast<std::size_t>(channel);
  if (live) {
    plat::ByteWriter w(live, DvrLiveSection::kSize);
    CameraLiveFields(w, v, c);
  }
  if (rec)
    plat::ByteWriter(rec, DvrRecSection::kSize)
        .U8At(DvrRecSection::kOffRecordEnable + c, v.recordEnable);
}

DetectionChannelValues ReadDetectionChannel(const std::uint8_t* live, const std::uint8_t* alarm,
                                            int channel) {
  DetectionChannelValues v;
  // The same guards as ReadCameraChannel: out-of-range channels and null sections leave default
  // values.
  if (!ChannelInLayout(channel)) return v;
  const auto c = static_cast<std::size_t>(channel);
  if (live) {
    plat::ByteReader r(live, DvrLiveSection::kSize);
    DetectionLiveFields(r, v, c);
  }
  if (alarm)
    plat::ByteReader(alarm, AlarmSection::kSize)
        .U8At(AlarmSection::kOffInputType + c, v.alarmInputType);
  return v;
}

void WriteDetectionChannel(std::uint8_t* live, std::uint8_t* alarm, int channel,
                           const DetectionChannelValues& v) {
  // Out-of-range channels and null sections write nothing, as in WriteCameraChannel.
  if (!ChannelInLayout(channel)) return;
  const auto c = static_cast<std::size_t>(channel);
  if (live) {
    plat::ByteWriter w(live, DvrLiveSection::kSize);
    DetectionLiveFields(w, v, c);
  }
  if (alarm)
    plat::ByteWriter(alarm, AlarmSection::kSize)
        .U8At(AlarmSection::kOffInputType + c, v.alarmInputType);
}

// ------------------------------------------------------------- ALARM video source
bool WriteDefaultVideoSource(std::uint8_t* alarm) {
  std::uint8_t source = 0;
  // A default is written only when the byte could be read and is still 0; any source already set
  // is kept, and false is returned.
  if (!plat::ByteReader(alarm, AlarmSection::kSize).U8At(AlarmSection::kOffVideoSource, source) ||
      source != 0) {
    return false;
  }
  // Returns whether the writer could store the byte.
  return plat::ByteWriter(alarm, AlarmSection::kSize).U8At(AlarmSection::kOffVideoSource, 0x0C);
}

// --------------------------------------------------------------- video-setting block
std::uint16_t VideoSettingLayout::RateCode(const std::uint8_t* block) {
  std::uint16_t code = 0;
  plat::ByteReader(block, kSize).U16At(kOffRate, code);
  return code;
}

VideoSettingFields ReadVideoSetting(const std::uint8_t* block) {
  using V = VideoSettingLayout;
  VideoSettingFields f;
  plat::ByteReader r(block, V::kSize);
  r.U8At(V::kOffType, f.videoType);
  r.U8At(V::kOffQuality, f.quality);
  r.U16At(V::kOffRate, f.rateCode);
  return f;
}

// Maps a stored quality to a list position: 1..49 gives 0, 50..69 gives 1, 70..100 gives 2.
// Example: 65 gives 1. A value of 0 or above 100 gives -1, which matches no choice.
int VideoSettingLayout::QualityChoice(int q) {
  if (q >= 1 && q < 50) return 0;
  if (q >= 50 && q < 70) return 1;
  if (q >= 70 && q <= 100) return 2;
  return -1;
}

// Answers the highest index in 1..6 whose kRateCodes entry the code reaches, and 0 when it reaches
// none.
int VideoSettingLayout::BitRateChoice(int r) {
  int choice = 0;
  for (int i = 1; i < 7; ++i) {
    if (r >= kRateCodes[i]) choice = i;
  }
  return choice;
}

VideoSettingWrite WriteVideoSetting(std::uint8_t* b, bool pal, const VideoSettingValues& page,
                                    const VideoSettingOpened& opened) {
  using V = VideoSettingLayout;
  VideoSettingWrite out;
  int width = 0, height = 0;
  // The resolution choice fixes both dimensions, and the height depends on the video standard.
  // Example: choice 1 on PAL gives 352x288, and on NTSC 352x240.
  switch (page.resolution) {
    case 0:
      width = 704, height = pal ? 576 : 480;
      break;
    case 1:
      width = 352, height = pal ? 288 : 240;
      break;
    case 2:
      width = 176, height = pal ? 144 : 112;
      break;
    default:
      break;
  }
  // Width codes are written only when the width differs from the frame as opened. Example: 352
  // stores resolution code 2 and width code 22. The 176-wide flag is 1 only for width 176.
  if (width != 0 && width != opened.frameWidth) {
    // Width: resolution code, width code.
    static const SizeCode kWidths[] = {{176, 4, 11}, {320, 3, 20}, {352, 2, 22},
                                       {640, 1, 40}, {704, 0, 44}, {720, 0, 45}};
    // All three widths that the switch produces are in the table, so the fallback is not reached
    // from here.
    const SizeCode c = FindSizeCode(kWidths, width, {320, 3, 20});
    b[V::kOffResolution] = c.first;
    b[V::kOffWidthCode] = c.second;
    b[V::kOff176Wide] = width == 176 ? 1 : 0;
    out.sizeChanged = true;
  }
  if (height != 0 && height != opened.frameHeight) {
    // Height: field flag, height code.
    static const SizeCode kHeights[] = {{112, 1, 7},  {144, 1, 9},  {240, 1, 15},
                                        {288, 1, 18}, {480, 0, 30}, {576, 0, 36}};
    // Example: 288 stores field flag 1 and height code 18, and 480 stores 0 and 30. Every height
    // the switch produces is in the table.
    const SizeCode c = FindSizeCode(kHeights, height, {240, 1, 15});
    b[V::kOffField] = c.first;
    b[V::kOffHeightCode] = c.second;
    out.sizeChanged = true;
  }
  // The snapshot of the rate is the block's rate code as the sheet opened.
  if (page.bitRate >= 0 && page.bitRate < 7 && page.bitRate != V::BitRateChoice(opened.rateCode)) {
    plat::ByteWriter(b, V::kSize).U16At(V::kOffRate, V::kRateCodes[page.bitRate]);
  }
  if (page.videoType == 0 || page.videoType == 1) {
    // Page choice 0 stores type 0, and choice 1 stores type 4; any other choice leaves the type
    // byte as it is.
    const int type = page.videoType == 0 ? 0 : 4;
    if (type != opened.videoType) {
      b[V::kOffType] = static_cast<std::uint8_t>(type);
      out.typeChanged = true;
    }
  }
  // Rate and quality writes set no flag in the result; only size and type changes are reported.
  if (page.quality >= 0 && page.quality < 3 && page.quality != V::QualityChoice(opened.quality)) {
    b[V::kOffQuality] = V::kQualityValues[page.quality];
  }
  return out;
}

}  // namespace sect
