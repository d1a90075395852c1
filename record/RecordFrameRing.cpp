#include "record/RecordFrameRing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/jpeg.h"

using namespace plat;

BOOL CRecordFrameRing::AllocateBuffer() {
  if (!m_lpSlots)
    m_lpSlots.reset(new (std::nothrow) std::uint8_t[rec::kRingSlots * rec::kSlotBytes]());
  if (!m_lpFrameInfo) m_lpFrameInfo.reset(new (std::nothrow) RecordFrameInfo[rec::kRingSlots]());
  if (!m_lpSlotRecords)
    m_lpSlotRecords.reset(new (std::nothrow) RecordSlotRecord[rec::kRingSlots]());
  return IsAllocated() ? 1 : 0;
}

BOOL CRecordFrameRing::FreeBuffer() {
  m_lpSlots.reset();
  m_lpFrameInfo.reset();
  m_lpSlotRecords.reset();
  return 1;
}

int CRecordFrameRing::StoreFrame(const std::uint8_t* jpeg, std::uint32_t length,
                                 const RecordFrameInfo& info) {
  if (!IsAllocated()) return -1;
  const unsigned i = m_wWriteIndex % rec::kRingSlots;
  std::uint32_t n = 0;
  WORD width = info.wWidth, height = info.wHeight;
  if (jpeg) {
    n = std::min<std::uint32_t>(length, rec::kSlotBytes);
    if (n) std::memcpy(Slot(i), jpeg, n);
  } else if (info.dwNoImage & 1u) {
    const unsigned before = SlotBefore(i, 1);
    n = std::min<std::uint32_t>(m_lpFrameInfo[before].dwLength, rec::kSlotBytes);
    if (n) {
      std::memcpy(Slot(i), Slot(before), n);
      // The record describes the picture it holds, not the black one the window shows.
      width = m_lpFrameInfo[before].wWidth;
      height = m_lpFrameInfo[before].wHeight;
    } else {
      // Nothing to repeat yet (the stream began without picture): the black picture the
      // window shows for it.
      const std::vector<std::uint8_t>& black = BlackPicture(info.wWidth, info.wHeight);
      if (!black.empty() && black.size() <= rec::kSlotBytes) {
        n = std::uint32_t(black.size());
        std::memcpy(Slot(i), black.data(), n);
      }
    }
  }
  m_lpFrameInfo[i] = info;
  m_lpFrameInfo[i].dwLength = n;
  m_lpFrameInfo[i].wWidth = width;
  m_lpFrameInfo[i].wHeight = height;
  m_wWriteIndex = WORD((i + 1) % rec::kRingSlots);
  return int(i);
}

const std::vector<std::uint8_t>& CRecordFrameRing::BlackPicture(WORD width, WORD height) {
  if (width != m_wBlackWidth || height != m_wBlackHeight) {
    m_blackPicture.clear();
    m_wBlackWidth = width;
    m_wBlackHeight = height;
    // The window's black pictures are at most 640 x 276: a size past the bound is not made,
    // so a wrong size never costs a large buffer.
    constexpr std::size_t kMaxBlackPixels = std::size_t(2048) * 2048;
    if (width && height && std::size_t(width) * height <= kMaxBlackPixels) {
      const std::vector<std::uint8_t> bgr(std::size_t(width) * height * 3, 0);
      if (!plat::JpegEncodeBgrBottomUp(bgr.data(), width, height, 0, 50, m_blackPicture))
        m_blackPicture.clear();
    }
  }
  return m_blackPicture;
}

unsigned CRecordFrameRing::SlotBefore(unsigned writeIndex, unsigned back) {
  const unsigned n = rec::kRingSlots;
  return (writeIndex % n + n - (back % n)) % n;
}
