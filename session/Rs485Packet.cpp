// The RS-485 packet of a template: pure byte work, no application state.
#include <algorithm>

#include "session/Rs485.h"

namespace {

// Indexed by access mode; row 2 is the guest's row, so any mode from 4 up gets level 4.
constexpr std::uint8_t kAccessLevels[4] = {60, 40, 4, 20};
constexpr std::uint8_t kGuestAccessMode = 2;

// The packet under construction: bytes from offset 1 on enter the running sums.
class PacketWriter {
 public:
  // Writing starts at offset 1 because the caller puts the count N at offset 0, so byte 0 never
  // enters either sum.
  explicit PacketWriter(std::uint8_t* buffer) : p_(buffer) {}
  bool Full() const { return pos_ >= kRs485PacketSize; }
  std::size_t Pos() const { return pos_; }
  // Places one byte at the next offset (1 on); `sum2` says whether it enters the offset-2 sum.
  void Place(std::uint8_t v, bool sum2 = true) {
    // Bytes past kRs485PacketSize are dropped without notice, so the packet buffer cannot overrun,
    // but the count at offset 0 is not adjusted.
    if (Full()) return;
    p_[pos_] = v;
    sum1_ += v;
    // Sum1 takes every placed byte from offset 1, Sum2 only from offset 2 and only when sum2 is
    // true; placing 0x10 at offset 1 and 0x20 at offset 2 gives Sum1 0x30 and Sum2 0x20.
    if (sum2 && pos_ >= 2) sum2_ += v;
    ++pos_;
  }
  // Only the low 8 bits are kept: placed bytes 0xF0 and 0x20 total 0x110 and give 0x10.
  std::uint8_t Sum1() const { return static_cast<std::uint8_t>(sum1_); }
  std::uint8_t Sum2() const { return static_cast<std::uint8_t>(sum2_); }

 private:
  std::uint8_t* p_;
  std::size_t pos_ = 1;
  unsigned sum1_ = 0;
  unsigned sum2_ = 0;
};

// The value of a substitution code that means the same in every template kind; false for
// the others.
bool CommonCode(std::uint8_t code, const Rs485Values& values, const PacketWriter& w,
                std::uint8_t& out) {
  switch (code) {
    case RC_VIDEO_DEVICE:
      out = values.videoDeviceId;
      return true;
    case RC_ACCESS_LEVEL:
      out = values.accessLevel;
      return true;
    case RC_SUM_FROM_1:
      // A sum code takes the sums of the bytes placed so far, so a checksum covers only what
      // stands before it in the packet.
      out = w.Sum1();
      return true;
    case RC_SUM_FROM_2:
      out = w.Sum2();
      return true;
    case RC_BUS_DEVICE:
      out = values.busDeviceId;
      return true;
    default:
      return false;
  }
}

// Byte 1 of a variable template is the packet's count N, and the walk starts at index 2; the end
// is byCount, capped at the bytes actually held.
void BuildVariable(const CtrlCommandSlot& slot, const Rs485Values& values, std::uint8_t* packet) {
  const std::size_t count = std::min<std::size_t>(slot.byCount, slot.bytes.size());
  const std::uint8_t n = slot.bytes[1];
  packet[0] = n;
  PacketWriter w(packet);
  std::size_t i = 2;
  while (i < count && !w.Full()) {
    const std::uint8_t b = slot.bytes[i];
    // A zero byte at an index above N ends the template; zeros at or below N are copied as data.
    if (b == 0 && i > n) break;
    if (!slot.IsSubst(i)) {
      w.Place(b);
      ++i;
      continue;
    }
    std::uint8_t v = 0;
    if (CommonCode(b, values, w, v)) {
      w.Place(v);
      ++i;
    } else if (b == RC_LITERAL_NEXT || b == RC_LITERAL_LAST) {
      if (i + 1 >= count) break;  // nothing left to copy
      // A literal byte enters Sum1 but not Sum2.
      w.Place(slot.bytes[i + 1], false);
      i += 2;
      if (b == RC_LITERAL_LAST) break;
    } else {
      // Any other code in a variable template becomes 0; byParam is not read here.
      w.Place(0);
      ++i;
    }
  }
}

}  // namespace

Rs485Build BuildRs485Packet(const CtrlCommandSlot& slot, std::uint8_t repeat, bool presetMode,
                            const Rs485Values& values, std::vector<std::uint8_t>& body) {
  body.clear();
  if (slot.byCount == 0 || slot.bytes.empty()) return Rs485Build::Empty;
  // Zero-filled, so any offset the writer never reaches goes out as 0.
  std::uint8_t packet[kRs485PacketSize] = {};
  std::size_t n;
  if (GetTemplateKind(slot) == TemplateKind::Variable) {
    if (!IsTemplateSendable(slot)) return Rs485Build::Bad;
    BuildVariable(slot, values, packet);
    // The body length comes from the template's count byte, not from how many bytes the writer
    // placed.
    n = packet[0];
  } else {
    std::size_t start = 0;
    // Finds the start index and length n of the command list for presetMode; no list makes the
    // template Bad.
    if (!FindCommandList(slot, presetMode, start, n)) return Rs485Build::Bad;
    packet[0] = static_cast<std::uint8_t>(n);
    PacketWriter w(packet);
    const CtrlDeviceRecord* owner = slot.pOwner;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = start + k;
      std::uint8_t v = slot.bytes[i];
      if (slot.IsSubst(i)) {
        const std::uint8_t code = v;
        if (!CommonCode(code, values, w, v))
          v = (owner && code < kCtrlParamCount) ? owner->byParam[code] : 0;
      }
      w.Place(v);
    }
    // Repeat and interval follow the n command bytes directly and stay out of the sums; with n = 5
    // they sit at offsets 6 and 7 and the body is 8 bytes.
    packet[n + 1] = repeat;
    packet[n + 2] = kRs485RepeatInterval;
  }
  body.assign(packet, packet + n + 3);
  return Rs485Build::Ok;
}

std::uint8_t Rs485AccessLevel(std::uint8_t accessMode) {
  return kAccessLevels[accessMode < 4 ? accessMode : kGuestAccessMode];
}
