// The configuration sheet's section writers: any page values (numbers of any size, texts of
// any length and bytes, channels in and outside the layouts) laid over sections of any
// received bytes. A writer stays inside its section (the guard bytes behind it never change),
// an unchanged page changes nothing, and what the writers answer stays within its bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "session/SectionWriters.h"

namespace {

// The first input byte picks one variant by remainder, so byte 10 picks index 2 (10 % 8), the
// "K43R" "3000" entry, and every device-dependent writer below gets that same variant.
const sect::Device kDevices[] = {{"K41R", "1000"}, {"K42R", "1027"}, {"K43R", "3000"},
                                 {"K40R", "1002"}, {"K40R", "1010"}, {"K47R", "1003"},
                                 {"K44R", "0002"}, {"XXXX", "12"}};

// Takes values from the input in order; past its end every value is zero.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Once the input runs out every read yields zero, so a short input still fills every field and
  // the run stays deterministic.
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t Word() {
    std::uint32_t v = 0;
    // Big-endian: bytes 01 02 03 04 give 0x01020304; bytes missing at the end shift in as zeros.
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return v;
  }
  // The whole word becomes an int, so high words come out negative and writers get numbers of both
  // signs and any size.
  int Int() { return static_cast<int>(Word()); }
  // Only the lowest bit counts, so 0x02 is false and 0x03 is true.
  bool Flag() { return (Byte() & 1) != 0; }
  std::string Text() {
    // A length byte of 200 gives 40 characters; lengths run 0 to 79, and the characters may be any
    // byte, zero included.
    const std::size_t n = Byte() % 80;
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(Byte()));
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Sixteen bytes behind each section are enough to catch a writer running past its end by a small
// margin.
constexpr std::size_t kGuard = 16;

// A received section of `size` bytes followed by guard bytes.
struct Block {
  // All bytes start as 0xA5 and only the first `size` are overwritten from the input, so the guard
  // keeps 0xA5 whatever the input is.
  Block(Input& in, std::size_t size) : bytes(size + kGuard, 0xA5), size_(size) {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = in.Byte();
  }
  std::uint8_t* data() { return bytes.data(); }
  // Any guard byte other than 0xA5 means a writer wrote behind its section.
  void CheckGuard() const {
    for (std::size_t i = size_; i < bytes.size(); ++i) {
      if (bytes[i] != 0xA5) __builtin_trap();
    }
  }
  std::vector<std::uint8_t> bytes;
  std::size_t size_;
};

// Compares the whole vector, guard included, so any change inside or behind the section traps.
void Same(const Block& a, const std::vector<std::uint8_t>& before) {
  if (a.bytes != before) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const sect::Device& d = kDevices[in.Byte() % (sizeof kDevices / sizeof kDevices[0])];
  using namespace sect;

  {  // SECURE
    Block b(in, SecureSection::kSize);
    AccountValues v;
    v.slotsModified = in.Flag();
    for (AccountSlotValues& s : v.accounts)
      s = {in.Flag(), in.Byte(), in.Int(), in.Text(), in.Text()};
    v.maxUsers = in.Word();
    WriteAccountPage(b.data(), v);
    b.CheckGuard();
  }
  {  // SMTP, SYSTEM, SNTP
    Block smtp(in, SmtpSection::kSize), sys(in, SystemSection::kSize), sntp(in, SntpSection::kSize);
    MailValues page, opened;
    // The page and its opened state come from the same reader, so they match only when the input
    // repeats itself.
    for (MailValues* m : {&page, &opened}) {
      m->mailFrom = in.Text();
      m->smtpServer = in.Text();
      m->smtpPassword = in.Text();
      m->smtpUser = in.Text();
      m->smtpVerify = in.Byte();
    }
    page.recipientsChanged = in.Flag();
    for (int i = in.Byte() % 8; i > 0; --i) {
      // A byte of 0 gives -1 and a byte of 6 gives 5.
      const int slot = in.Byte() % 7 - 1;  // -1 (added) to 5 (no such entry)
      const bool edited = in.Flag();
      page.recipients.push_back({slot, edited, in.Text()});
    }
    // Kept so the entries of recipients the operator left can be compared after the write.
    const std::vector<std::uint8_t> received = smtp.bytes;
    WriteMailPage(d, page, opened, smtp.data(), sys.data(), sntp.data());
    // A recipient the operator left keeps its entry's bytes, whatever they are.
    bool claimed[SmtpSection::kRecipients] = {};
    for (const MailRecipient& r : page.recipients) {
      // Slots outside the entries are skipped, and so is any later recipient naming a slot already
      // checked: only the first claim of a slot is compared.
      if (r.slot < 0 || static_cast<std::size_t>(r.slot) >= SmtpSection::kRecipients ||
          claimed[r.slot])
        continue;
      claimed[r.slot] = true;
      // Entries lie back to back from kOffMailTo, so slot 2 starts two entry widths past it.
      const std::size_t at =
          SmtpSection::kOffMailTo + static_cast<std::size_t>(r.slot) * SmtpSection::kMailToWidth;
      // The entry only has to keep its received bytes when the list was changed and this recipient
      // was not edited.
      if (page.recipientsChanged && !r.edited &&
          !std::equal(
              received.begin() + static_cast<std::ptrdiff_t>(at),
              received.begin() + static_cast<std::ptrdiff_t>(at + SmtpSection::kMailToWidth),
              smtp.bytes.begin() + static_cast<std::ptrdiff_t>(at)))
        __builtin_trap();
    }
    smtp.CheckGuard();
    sys.CheckGuard();
    sntp.CheckGuard();
    // The sender is read back from all three blocks the page wrote; at most 43 characters may come
    // out.
    const std::string from = ReadMailFrom(d, smtp.data(), sys.data(), sntp.data());
    if (from.size() > 15 + 28) __builtin_trap();
  }
  {  // FTP
    Block b(in, FtpSection::kSize);
    FtpValues page{in.Text(), in.Text(), in.Text(), in.Text(), in.Word()};
    const auto before = b.bytes;
    // Written over its own opened values, the page must report no change and leave every byte,
    // guard included, as it was.
    if (WriteFtpPage(b.data(), page, page)) __builtin_trap();
    Same(b, before);
    const FtpValues opened{in.Text(), in.Text(), in.Text(), in.Text(), in.Word()};
    // With opened values from the input the writer may change the section; only the guard is
    // checked.
    WriteFtpPage(b.data(), page, opened);
    b.CheckGuard();
  }
  {  // DNS, SMTP
    Block dns(in, DnsSection::kSize), smtp(in, SmtpSection::kSize);
    DnsPageValues page, opened;
    for (DnsPageValues* v : {&page, &opened}) {
      v->dnsServer = in.Word();
      v->autoDns = in.Flag();
      v->ddnsEnable = in.Flag();
      v->ddnsUser = in.Text();
      v->ddnsPassword = in.Text();
      v->ddnsDomain = in.Text();
      v->provider = in.Int();
      v->providerPicked = in.Flag();
    }
    // The byte's remainder picks one of three rules.
    const auto rule = static_cast<DdnsProviderRule>(in.Byte() % 3);
    // The DNS page writes into the SMTP block too, so both guards are checked.
    WriteDnsPage(dns.data(), smtp.data(), page, opened, rule);
    dns.CheckGuard();
    smtp.CheckGuard();
  }
  {  // PPPOE, IP
    Block pppoe(in, PppoeSection::kSize), ip(in, IpSection::kSize);
    const bool newLayout = in.Flag();
    const PppoeValues account{in.Text(), in.Text()};
    const PppoeValues accountOpened{in.Text(), in.Text()};
    WritePppoeAccount(pppoe.data(), newLayout, account, accountOpened);
    pppoe.CheckGuard();
    IpPageValues page, opened;
    for (IpPageValues* v : {&page, &opened}) {
      v->ipAddress = in.Word();
      v->gateway = in.Word();
      v->netMask = in.Word();
      v->webPort = in.Int();
      v->ipType = in.Byte();
      v->bitRate = in.Int();
    }
    const std::string domain = in.Text();
    // The domain from the input is passed alongside the page values, and the result's fields are
    // checked below.
    const IpPageWrite w = WriteIpPage(ip.data(), d, page, opened, domain);
    ip.CheckGuard();
    // A server longer than 15 characters may only be the domain that was passed.
    if (w.newServer.size() > 15 && w.newServer != domain) __builtin_trap();
    // A reported port change must carry a nonzero port and not be refused at once.
    if (w.portChanged && (w.newPort == 0 || w.refused)) __builtin_trap();
  }
  {  // ALARM, RS485, PERI, SYSTEM
    Block alarm(in, AlarmSection::kSize);
    AlarmPageValues page{in.Byte(), in.Byte(), in.Int(), in.Byte(), in.Int()};
    AlarmPageValues opened{in.Byte(), in.Byte(), in.Int(), in.Byte(), in.Int()};
    WriteAlarmPage(alarm.data(), d, page, opened);
    alarm.CheckGuard();

    Block rs(in, Rs485Section::kSize);
    Rs485DeviceValues devices;
    // One kind, id, protocol and baud per channel, the baud taking a whole word.
    for (std::size_t c = 0; c < Rs485Section::kChannels; ++c) {
      devices.kind[c] = in.Byte();
      devices.deviceId[c] = in.Byte();
      devices.protocol[c] = in.Byte();
      devices.baud[c] = in.Word();
    }
    WriteRs485Devices(rs.data(), d, devices);
    rs.CheckGuard();

    Block peri(in, PeriSection::kSize);
    PeriPageValues now, was;
    for (PeriPageValues* v : {&now, &was}) {
      for (PeriDeviceValues& dev : v->device) dev = {in.Int(), in.Int(), in.Int()};
    }
    const PeriPageWrite pw = WritePeriPage(peri.data(), now, was);
    // A changed table without a reported change traps.
    if (pw.tableChanged && !pw.changed) __builtin_trap();
    peri.CheckGuard();

    Block sys(in, SystemSection::kSize);
    const GeneralPageValues general{in.Text(), in.Text(), in.Text()};
    const GeneralPageValues generalOpened{in.Text(), in.Text(), in.Text()};
    const bool fetched = in.Flag();
    // The general page writes into the SYSTEM and RS485 blocks, so both guards are checked after
    // it.
    WriteGeneralPage(sys.data(), rs.data(), d, general, generalOpened, fetched);
    sys.CheckGuard();
    rs.CheckGuard();
  }
  {  // SNTP
    Block b(in, SntpSection::kSize);
    // Values read from the block itself, written over themselves, must report no change and change
    // no byte.
    const SntpPageValues opened = ReadSntpPage(b.data());
    const auto before = b.bytes;
    if (WriteSntpPage(b.data(), opened, opened)) __builtin_trap();
    Same(b, before);
    SntpPageValues page{in.Byte(), in.Int(), in.Byte(), in.Text()};
    WriteSntpPage(b.data(), page, opened);
    WriteSntpSync(b.data(), page);
    b.CheckGuard();
    // A choice written once is written: the second time changes nothing.
    if (WriteSntpSync(b.data(), page)) __builtin_trap();
  }
  {  // DVRREC
    Block b(in, DvrRecSection::kSize);
    TimerSlots timer;
    for (std::size_t i = 0; i < DvrRecSection::kSlots; ++i) {
      timer.day[i] = in.Byte();
      const int hour = in.Int();
      const int minute = in.Int();
      // Hour and minute are any ints; once packed, neither decoded part may exceed 255.
      timer.start[i] = TimerWord(hour, minute);
      // The end word keeps only the low 16 bits of the input word.
      timer.end[i] = static_cast<std::uint16_t>(in.Word());
      if (TimerWordHour(timer.start[i]) > 255 || TimerWordMinute(timer.start[i]) > 255)
        __builtin_trap();
    }
    WriteTimerSlots(b.data(), timer);
    b.CheckGuard();
    // What the slots wrote must read back equal.
    if (!(ReadTimerSlots(b.data()) == timer)) __builtin_trap();
  }
  {  // DVRLIVE, DVRREC, ALARM: one channel of the camera and detection pages
    Block live(in, DvrLiveSection::kSize), rec(in, DvrRecSection::kSize),
        alarm(in, AlarmSection::kSize);
    // Mostly a channel of the layout, sometimes one outside it (negative or past 15).
    const int channel = static_cast<int>(static_cast<std::int8_t>(in.Byte())) % 24;
    // The signed byte taken modulo 24 gives -23 to 23: byte 100 gives 4, byte 0xF0 gives -16; only
    // 0 to kChannels - 1 counts as in the layout.
    const bool inLayout = channel >= 0 && channel < static_cast<int>(DvrLiveSection::kChannels);

    // Reading a channel and writing it back changes nothing.
    const auto liveBefore = live.bytes, recBefore = rec.bytes, alarmBefore = alarm.bytes;
    const CameraChannelValues cameraRead = ReadCameraChannel(live.data(), rec.data(), channel);
    WriteCameraChannel(live.data(), rec.data(), channel, cameraRead);
    const DetectionChannelValues detectionRead =
        ReadDetectionChannel(live.data(), alarm.data(), channel);
    WriteDetectionChannel(live.data(), alarm.data(), channel, detectionRead);
    Same(live, liveBefore);
    Same(rec, recBefore);
    Same(alarm, alarmBefore);
    // A channel outside the layout must read as default-constructed values on both pages.
    if (!inLayout &&
        !(cameraRead == CameraChannelValues{} && detectionRead == DetectionChannelValues{}))
      __builtin_trap();

    CameraChannelValues camera;
    for (std::uint8_t& b : camera.title) b = in.Byte();
    camera.brightness = in.Byte();
    camera.contrast = in.Byte();
    camera.saturation = in.Byte();
    camera.hue = in.Byte();
    camera.covert = in.Byte();
    camera.recordEnable = in.Byte();
    DetectionChannelValues detection;
    detection.detect = in.Byte();
    detection.ls = in.Byte();
    detection.ss = in.Byte();
    detection.ts = in.Byte();
    detection.re = in.Byte();
    for (std::uint8_t& b : detection.area) b = in.Byte();
    detection.alarmInputType = in.Byte();
    const bool withAlarm = in.Flag();
    WriteCameraChannel(live.data(), rec.data(), channel, camera);
    // Without an alarm block the detection page gets a null pointer in its place.
    WriteDetectionChannel(live.data(), withAlarm ? alarm.data() : nullptr, channel, detection);
    live.CheckGuard();
    rec.CheckGuard();
    alarm.CheckGuard();
    // Writes for a channel outside the layout must leave all three blocks unchanged.
    if (!inLayout) {
      Same(live, liveBefore);
      Same(rec, recBefore);
      Same(alarm, alarmBefore);
    } else {
      // The two pages' fields of a channel do not overlap: each reads back what it wrote.
      if (!(ReadCameraChannel(live.data(), rec.data(), channel) == camera)) __builtin_trap();
      DetectionChannelValues back = ReadDetectionChannel(live.data(), alarm.data(), channel);
      if (!withAlarm) {
        if (alarm.bytes != alarmBefore) __builtin_trap();
        // Without an alarm block the alarm input type is excluded from the comparison by copying
        // the written value into what was read back.
        back.alarmInputType = detection.alarmInputType;
      }
      if (!(back == detection)) __builtin_trap();
    }
  }
  {  // the video-setting block
    Block b(in, VideoSettingLayout::kSize);
    const VideoSettingValues page{in.Int(), in.Int(), in.Int(), in.Int()};
    // The two 16-bit fields keep the low halves of their words.
    const VideoSettingOpened opened{static_cast<std::uint16_t>(in.Word()),
                                    static_cast<std::uint16_t>(in.Word()), in.Int(), in.Int(),
                                    in.Int()};
    const bool pal = in.Flag();
    WriteVideoSetting(b.data(), pal, page, opened);
    b.CheckGuard();
    // The rate code stored in the block must map to a bit-rate choice from 0 to 6.
    const int choice = VideoSettingLayout::BitRateChoice(VideoSettingLayout::RateCode(b.data()));
    if (choice < 0 || choice > 6) __builtin_trap();
  }
  return 0;
}
