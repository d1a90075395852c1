/*
 * Runs a recorder thread that, once a second, looks for one of ten schedule windows holding the
 * present. When it finds one, it opens a new numbered file and sets m_fRecording. From then on
 * HandOverFrame, called by the feeding thread, fills the pending header and releases the ready
 * semaphore. The thread then writes the header and the ring's frames back to a start frame,
 * followed by each new frame. Every 6000 frames it continues in a new file. It stops when the
 * window has passed, on the stop event or the end event, or when a write fails. The free and ready
 * semaphores keep feeder and thread in lock-step, one frame at a time.
 */
#include "record/SchRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/thread.h"
#include "record/OvrFormat.h"
#include "record/RecordFrameRing.h"

using namespace plat;

namespace {
// Used when no ring was given and the host offers none. While it is not allocated,
// WriteFirstFrames and AppendFrame fail and the recording stops.
CRecordFrameRing g_detachedRing;

template <std::size_t N>
void PutU32(std::uint8_t (&buffer)[N], std::size_t offset, std::uint32_t value) {
  plat::ByteWriter(buffer, N).U32At(offset, value);
}

std::uint32_t UpTimeSeconds() { return std::uint32_t(GetTickCount64() / 1000); }

// Every field is printed with two digits, the year modulo 100. For example, hour 9, minute 5 and
// second 7 become "T090507".
std::string SchFileStem(const RecordTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "SCH_MJPEG_%02u%02u%02uT%02u%02u%02u", unsigned(t.wYear % 100),
                unsigned(t.wMonth % 100), unsigned(t.wDay % 100), unsigned(t.wHour % 100),
                unsigned(t.wMinute % 100), unsigned(t.wSecond % 100));
  return buf;
}
}  // namespace

// Marks the header as pending so the first frame handed over fills it.
CSchRecord::CSchRecord() { m_FileHeader[ov4::kOffHeaderPending] = ov4::kHeaderPending; }

// The thread is stopped first so it no longer touches the file; only then is an open file finished
// and the handles closed.
CSchRecord::~CSchRecord() {
  ExitThread();
  if (m_hFile) FinishFile();
  ReleaseResource();
}

IRecordFileSystem& CSchRecord::Files() {
  return m_pFileSystem ? *m_pFileSystem : DefaultRecordFileSystem();
}
IRecorderHost& CSchRecord::Host() { return m_pHost ? *m_pHost : DefaultRecorderHost(); }
CRecordFrameRing& CSchRecord::Ring() {
  if (m_pRing) return *m_pRing;
  CRecordFrameRing* r = Host().FrameRing();
  return r ? *r : g_detachedRing;
}

void CSchRecord::SetRecordFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lk(m_folderLock);
  m_strFolder = folder;
  ovr::EnsureTrailingSeparator(m_strFolder);
}

BOOL CSchRecord::AllocateBuffer() {
  if (!m_lpIndexBuffer)
    m_lpIndexBuffer.reset(new (std::nothrow) std::uint8_t[rec::kIndexBufferBytes]());
  return m_lpIndexBuffer ? 1 : 0;
}

// The index buffer is kept while a file is open, because FinishFile still writes it.
BOOL CSchRecord::FreeBuffer() {
  if (!m_hFile) m_lpIndexBuffer.reset();
  return 1;
}

BOOL CSchRecord::CreateResource() {
  ReleaseResource();
  m_hFreeSem = CreateSemaphore(1, 1);
  m_hReadySem = CreateSemaphore(0, 1);
  m_hStopEvent = CreateEvent(false, false);
  m_hStoppedEvent = CreateEvent(false, false);
  return (m_hFreeSem && m_hReadySem && m_hStopEvent && m_hStoppedEvent) ? 1 : 0;
}

BOOL CSchRecord::ReleaseResource() {
  for (HANDLE* h : {&m_hFreeSem, &m_hReadySem, &m_hStopEvent, &m_hStoppedEvent}) {
    if (*h) CloseHandle(*h);
    *h = 0;
  }
  return 1;
}

// Any earlier thread is stopped before a new one starts.
BOOL CSchRecord::CreateThread(BYTE) {
  ExitThread();
  m_hThread = plat::CreateThread([this] { return ThreadMain(); }, &m_dwThreadId, "sch-record");
  return m_hThread ? 1 : 0;
}

BOOL CSchRecord::ExitThread() {
  if (!m_hThread) return 1;
  StopThread(m_hThread, 10);
  CloseHandle(m_hThread);
  m_hThread = 0;
  return 1;
}

// Waits at most 500 ms for the thread to report that it stopped.
BOOL CSchRecord::Close() {
  if (m_fRecording.load()) {
    SetEvent(m_hStopEvent);
    if (m_hStoppedEvent) WaitForSingleObject(m_hStoppedEvent, 500);
  }
  return 1;
}

// The lock keeps m_fRecording from changing between the check and the semaphore release. When
// nothing is recording, the free semaphore goes straight back so the feeder is not blocked on the
// next frame.
void CSchRecord::HandOverFrame(const RecordFrameInfo& info, const std::string& serverName,
                               BYTE streamState) {
  std::lock_guard<std::mutex> lk(m_handoffLock);
  if (!m_fRecording.load()) {
    ReleaseSemaphore(m_hFreeSem, 1);
    return;
  }
  BYTE mark = 0xFF;
  m_byStartMark.compare_exchange_strong(mark, 0);
  // The header is built once per recording from its first frame: server address at 12, start mark
  // at 16, arrival time at 48, and at 68 a magic chosen by stream state 4.
  if (m_FileHeader[ov4::kOffHeaderPending] == ov4::kHeaderPending) {
    std::memset(m_FileHeader, 0, sizeof m_FileHeader);
    ovr::FileHeader tmp;
    tmp.SetServerAddress(serverName);
    std::memcpy(m_FileHeader + 12, tmp.serverIp, 4);
    m_FileHeader[16] = info.byMark;
    info.stLocalTime.Serialize(m_FileHeader + 48);
    PutU32(m_FileHeader, 68, streamState == 4 ? 0x89ABCDEFu : rec::kFrameInfoMagic);
  }
  ReleaseSemaphore(m_hReadySem, 1);
}

// The folder is copied under its lock because SetRecordFolder may run on another thread.
bool CSchRecord::OpenFile() {
  if (!AllocateBuffer()) return false;
  std::string folder;
  {
    std::lock_guard<std::mutex> lk(m_folderLock);
    folder = m_strFolder;
  }
  std::string path;
  m_hFile = CreateUniqueRecordFile(Files(), folder + SchFileStem(ovr::CurrentLocalTime()),
                                   ov4::kExtension, path);
  m_dwFrameSeq = 0;
  m_dwFileOffset = 0;
  return m_hFile != nullptr;
}

// Writes the 56-byte descriptor and then the picture at m_dwFileOffset. At offset 1000 with 5000
// bytes, the descriptor takes 1000..1055, the picture 1056..6055, and the next offset is 6056. On
// failure the file is cut back so no partial record stays.
bool CSchRecord::AppendFrame(unsigned slot, DWORD marker) {
  CRecordFrameRing& ring = Ring();
  if (!m_hFile || !ring.IsAllocated()) return false;
  RecordFrameInfo info = ring.m_lpFrameInfo[slot];
  info.dwSeq = m_dwFrameSeq + 1;
  info.dwMarker = marker;
  std::uint8_t d[RecordFrameInfo::kSize];
  info.Serialize(d);
  const std::uint32_t at = m_dwFileOffset;
  if (!m_hFile->WriteAt(at, d, sizeof d) ||
      (info.dwLength && !m_hFile->WriteAt(at + sizeof d, ring.Slot(slot), info.dwLength))) {
    m_hFile->Truncate(at);
    return false;
  }
  const std::size_t entry = m_dwFrameSeq;
  // Only 20,000 entries fit; later frames are still written but not indexed.
  if (entry < rec::kIndexBufferBytes / rec::kIndexEntryBytes) {
    // The layout's first entry holds 0; every later one the absolute offset.
    plat::ByteWriter index(m_lpIndexBuffer.get(), rec::kIndexBufferBytes);
    index.U32At(entry * 8, entry == 0 ? 0u : at);
    index.U32At(entry * 8 + 4, ring.m_lpSlotRecords[slot].dwType);
  }
  ++m_dwFrameSeq;
  m_dwFileOffset = at + std::uint32_t(sizeof d) + info.dwLength;
  return true;
}

bool CSchRecord::WriteFirstFrames() {
  CRecordFrameRing& ring = Ring();
  if (!m_hFile || !ring.IsAllocated()) return false;
  const unsigned w = ring.m_wWriteIndex;
  // The recording may start up to 20 frames back, at a frame marked as a start frame.
  unsigned back = 1;
  for (unsigned b = 1; b <= rec::kRingSlots; ++b) {
    if (ring.m_lpSlotRecords[CRecordFrameRing::SlotBefore(w, b)].dwType == 3) {
      back = b;
      break;
    }
  }
  m_FileHeader[ov4::kOffHeaderPending] = 0;
  m_FileHeader[17] = 3;
  const std::uint32_t now = UpTimeSeconds();
  PutU32(m_FileHeader, 4, now);
  PutU32(m_FileHeader, 8, now);
  if (!m_hFile->WriteAt(0, m_FileHeader, sizeof m_FileHeader)) return false;
  m_dwFileOffset = ov4::kHeaderSize;
  for (unsigned b = back; b >= 1; --b)
    if (!AppendFrame(CRecordFrameRing::SlotBefore(w, b), b == back ? 0xFFFFu : 0u)) return false;
  return true;
}

void CSchRecord::FinishFile() {
  if (!m_hFile) return;
  // The count is capped to the indexed entries, so the header, index and trailer agree.
  const std::uint32_t frames =
      std::min<std::uint32_t>(m_dwFrameSeq, rec::kIndexBufferBytes / rec::kIndexEntryBytes);
  PutU32(m_FileHeader, 0, frames);
  PutU32(m_FileHeader, 8, UpTimeSeconds());
  m_hFile->WriteAt(0, m_FileHeader, sizeof m_FileHeader);
  // The index goes after the last frame, followed by a 4-byte count, and the file is cut there. At
  // offset 6056 with 3 frames, the index takes 6056..6079, the count 6080..6083, and the size is
  // 6084.
  if (frames) m_hFile->WriteAt(m_dwFileOffset, m_lpIndexBuffer.get(), std::size_t(frames) * 8);
  std::uint8_t c[4];
  PutU32(c, 0, frames);
  m_hFile->WriteAt(m_dwFileOffset + frames * 8, c, 4);
  m_hFile->Truncate(std::uint64_t(m_dwFileOffset) + frames * 8 + 4);
  m_hFile->Close();
  m_hFile.reset();
}

DWORD CSchRecord::ThreadMain() {
  const HANDLE endEvent = Host().EndOfStreamEvent();
  for (;;) {
    // Step 1: once a second look for a schedule window that holds the present.
    std::vector<HANDLE> tick;
    if (endEvent) tick.push_back(endEvent);
    if (m_hTimerEvent) tick.push_back(m_hTimerEvent);
    if (tick.empty()) {
      Sleep(1000);
    } else {
      const DWORD r = WaitForMultipleObjects(DWORD(tick.size()), tick.data(), 0, 1000);
      // The end event is at index 0 only when it exists. The timer event just ends the one-second
      // wait early.
      if (endEvent && r == WAIT_OBJECT_0) return 0;
      if (r == WAIT_FAILED) return 0;
    }
    const std::time_t now = std::time(nullptr);
    int found = -1;
    // The first in-use window that contains the present wins.
    for (int i = 0; i < 10; ++i)
      if (m_Schedule[i].inUse && m_Schedule[i].start <= now && now <= m_Schedule[i].end) {
        found = i;
        break;
      }
    if (found < 0) continue;

    m_tWindowEnd = m_Schedule[found].end;
    if (m_hFile) FinishFile();
    if (!OpenFile()) {
      MessageBox(0, "Create schedule record file is failed");
      return 0;
    }
    // State 1 waits for the first frame. m_fRecording is set under the hand-off lock, after the
    // header was marked pending.
    m_FileHeader[ov4::kOffHeaderPending] = ov4::kHeaderPending;
    m_byState.store(1);
    m_byStartMark.store(0xFF);
    {
      std::lock_guard<std::mutex> lk(m_handoffLock);
      m_fRecording.store(1);
    }
    std::vector<HANDLE> busy{m_hReadySem, m_hStopEvent};
    if (endEvent) busy.push_back(endEvent);
    bool ended = false;
    while (m_byState.load() != 0) {
      const DWORD r = WaitForMultipleObjects(DWORD(busy.size()), busy.data(), 0, INFINITE);
      const bool gotFrame = r == WAIT_OBJECT_0;
      // The stop event ends this recording only. Anything else that is not a frame, the end event
      // or a failed wait, also ends the thread.
      if (r == WAIT_OBJECT_0 + 1) m_byState.store(3);
      if (!gotFrame && r != WAIT_OBJECT_0 + 1) {
        ended = true;
        m_byState.store(3);
      }
      bool ok = true;
      if (gotFrame && m_byState.load() == 1) {
        ok = WriteFirstFrames();
        m_byState.store(2);
      } else if (gotFrame && m_byState.load() == 2) {
        // In state 2 the frame to write is the one the feeder just stored.
        const unsigned slot = CRecordFrameRing::SlotBefore(Ring().m_wWriteIndex, 1);
        // On a split the new file gets a fresh header with count 0 and new times, and its first
        // frame carries marker 0.
        if (m_dwFrameSeq >= rec::kMaxFramesPerFile) {
          FinishFile();
          std::memset(m_FileHeader + 4, 0, 4);
          ok = OpenFile();
          if (ok) {
            PutU32(m_FileHeader, 0, 0);
            const std::uint32_t t = UpTimeSeconds();
            PutU32(m_FileHeader, 4, t);
            PutU32(m_FileHeader, 8, t);
            ok = m_hFile->WriteAt(0, m_FileHeader, sizeof m_FileHeader);
            m_dwFileOffset = ov4::kHeaderSize;
            ok = ok && AppendFrame(slot, 0);
          }
        } else {
          ok = AppendFrame(slot, 0);
        }
        // The window's end is checked only every 30 frames, so up to 29 frames past it may still
        // be written.
        if (m_dwFrameSeq % 30 == 0 && std::time(nullptr) > m_tWindowEnd) m_byState.store(3);
      }
      if (!ok) m_byState.store(3);
      // m_fRecording is cleared under the lock before the file is finished, so HandOverFrame
      // returns frames as free from then on. The stopped event lets Close go on.
      if (m_byState.load() == 3) {
        {
          std::lock_guard<std::mutex> lk(m_handoffLock);
          m_fRecording.store(0);
        }
        FinishFile();
        m_dwFrameSeq = 0;
        m_FileHeader[ov4::kOffHeaderPending] = ov4::kHeaderPending;
        m_byState.store(0);
        SetEvent(m_hStoppedEvent);
      }
      // After a frame the free semaphore always goes back. Otherwise a frame handed over meanwhile
      // is taken off the ready semaphore and freed, so the feeder is not left waiting.
      if (gotFrame)
        ReleaseSemaphore(m_hFreeSem, 1);
      else if (WaitForSingleObject(m_hReadySem, 0) == WAIT_OBJECT_0)
        ReleaseSemaphore(m_hFreeSem, 1);
    }
    // After a stop the thread goes back to looking for windows; after the end event it returns.
    if (ended) return 0;
  }
}
