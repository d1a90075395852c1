#include "record/AlarmRecord.h"

#include <algorithm>
#include <vector>

#include "core/SystemConfig.h"
#include "core/TraceLog.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/thread.h"
#include "record/RecordFrameRing.h"

using namespace plat;

bool AlarmListCanName(const std::string& path) { return path.size() < kAlarmDBFileNameSize; }

std::string AlarmNotListedText(const std::string& path) {
  return "The alarm recording " + path + " is not listed in the alarm list: its path is " +
         std::to_string(path.size()) + " bytes, and an entry holds at most " +
         std::to_string(kAlarmDBFileNameSize - 1) +
         ".\nThe recording is kept whole. Later alarm recordings whose paths do not fit are not "
         "listed either (the trace names each); a shorter record folder lists them again.";
}

CAlarmRecord::CAlarmRecord() = default;

CAlarmRecord::~CAlarmRecord() {
  LetGoOfTheLastWords();
  ExitThread();
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  if (m_hFile) FinishFile();
}

BOOL CAlarmRecord::CreateThread(BYTE) {
  ExitThread();
  // A recording whose thread ended before it could finish the file (an alarm started just as
  // the stream went down) is finished here, with its alarm-list entry.
  bool leftover = false;
  {
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    if (m_hFile) {
      if (m_dwFileOffset == 0) WriteFileHeader(ovr::kKindAlarm);
      const std::uint32_t before = m_dwFrameSeq;
      const std::string path = m_strPath;
      FinishFile();
      m_dwAlarmFrames -= before - m_dwFrameSeq;
      if (m_dwFrameSeq == 0) RemoveEmptyFile(path);  // a file without frames is no recording
      leftover = true;
    }
  }
  if (leftover && m_dwAlarmFrames > 0 && ListedFileExists())
    Host().AlarmListAddItem(m_dwAlarmFrames, Host().ServerName());
  m_dwAlarmFrames = 0;
  m_dwFrameSeq = 0;
  m_fRecording.store(0);
  m_fFileOpen.store(0);
  m_wRingFill.store(0);
  m_dwFileOffset = 0;
  m_fQuit.store(0);
  Host().ClearAlarmWord();
  m_hThread = plat::CreateThread([this] { return ThreadMain(); }, &m_dwThreadId, "alarm-record");
  return m_hThread ? 1 : 0;
}

BOOL CAlarmRecord::ExitThread() {
  if (!m_hThread) return 1;
  StopThread(m_hThread, 10);
  CloseHandle(m_hThread);
  m_hThread = 0;
  return 1;
}

BOOL CAlarmRecord::StartRecord(std::string& folder, int) {
  if (m_fQuit.load() || m_fFileOpen.load()) return 0;
  DWORD code = 0;
  if (!m_hThread || !GetExitCodeThread(m_hThread, &code) || code != STILL_ACTIVE) return 0;
  ovr::EnsureTrailingSeparator(folder);
  if (!RetryAllowed(folder)) {
    if (!m_fSkipTraced.exchange(true))
      TraceLog_Append("Alarm recording: alarms are skipped, not recorded, while the record disk " +
                      std::string(m_fShortOfRoom.load() ? "stays full" : "keeps failing") + " (" +
                      folder + "); tried again every " + std::to_string(kRetryPauseMs / 1000) +
                      " s or once room comes back");
    return 0;
  }
  const std::string stem = ovr::AlarmFileStem(ovr::CurrentLocalTime(), Host().SessionId());
  std::string path;
  {
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    if (!CreateRecordFile(folder, stem, true)) {
      path.clear();
    } else {
      path = m_strPath;
    }
  }
  if (path.empty()) {
    ReportFailure({RecordFailure::NotCreated, folder + stem + ovr::kExtension});
    return 0;
  }
  // The list's entry holds the path in a fixed field: a path too long for it is recorded all
  // the same but not listed, since a cut path would name a file that does not exist.
  if (AlarmListCanName(path)) {
    m_strListedPath = path;
    Host().AlarmListSetFileName(path);
    m_fNotListedTold.store(false);
  } else {
    m_strListedPath.clear();
    TraceLog_Append("Alarm list: the recording " + path + " is not listed (its path is " +
                    std::to_string(path.size()) + " bytes)");
    if (!m_fNotListedTold.exchange(true)) Host().AlarmRecordingNotListed(AlarmNotListedText(path));
  }
  // A stop left from the recording before (given while its thread was still finishing it) is
  // not this recording's.
  ResetEvent(m_hStopEvent);
  // The recording takes the next frame fed, however late its thread wakes: the frame that
  // started the alarm is its first, after the pre-alarm frames ahead of it.
  m_byStartMark.store(0xFF);
  {
    std::lock_guard<std::mutex> lk(m_handoffLock);
    m_fRecording.store(1);
  }
  m_fFileOpen.store(1);
  SetEvent(m_hStartEvent);
  return 1;
}

BOOL CAlarmRecord::StopRecord() {
  if (m_fFileOpen.load()) {
    SetEvent(m_hStopEvent);
    // A recording that ended by itself (a failed write) left its stopped signal behind: the
    // wait goes on until this recording's file is closed, within the same bound.
    const std::uint64_t end = GetTickCount64() + 500;
    for (std::uint64_t now = GetTickCount64(); m_fFileOpen.load() && now < end;
         now = GetTickCount64())
      WaitStopped(DWORD(end - now));
  }
  return 1;
}

BOOL CAlarmRecord::Close() {
  m_fQuit.store(1);
  StopRecord();
  Host().ClearAlarmWord();
  Host().ClearAlarmChannelText();
  return 1;
}

void CAlarmRecord::WritePreAlarmFrames() {
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  if (!WriteFileHeader(ovr::kKindAlarm)) {
    m_fWriteFailed = true;
    return;
  }
  CRecordFrameRing& ring = Ring();
  if (!ring.IsAllocated()) return;
  const unsigned k = std::min<unsigned>(m_wRingFill.load(), rec::kRingSlots);
  const unsigned w = ring.m_wWriteIndex;
  for (unsigned back = k; back >= 1; --back) {
    if (!AppendRingSlot(ring, CRecordFrameRing::SlotBefore(w, back))) return;
  }
}

bool CAlarmRecord::AppendRingSlot(CRecordFrameRing& ring, unsigned slot) {
  RecordFrameInfo info = ring.m_lpFrameInfo[slot];
  info.dwSeq = m_dwFrameSeq + 1;
  if (!AppendFrame(info, ring.Slot(slot), info.dwLength)) {
    m_fWriteFailed = true;
    return false;
  }
  ++m_dwFrameSeq;
  ++m_dwAlarmFrames;
  return true;
}

void CAlarmRecord::WriteCurrentFrame() {
  if (m_dwFrameSeq >= rec::kMaxFramesPerFile) {
    SplitFile();
    return;
  }
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  CRecordFrameRing& ring = Ring();
  if (!ring.IsAllocated()) return;
  AppendRingSlot(ring, CRecordFrameRing::SlotBefore(ring.m_wWriteIndex, 1));
}

void CAlarmRecord::SplitFile() {
  RecordFailureNote failed;
  {
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    const std::string oldPath = m_strPath;
    const std::uint32_t before = m_dwFrameSeq;
    if (!FinishFile()) failed = {m_fFileGone ? RecordFailure::Gone : RecordFailure::Write, oldPath};
    m_dwAlarmFrames -= before - m_dwFrameSeq;  // frames dropped to fit the index (all when gone)
    m_dwFrameSeq = 0;
    m_dwFileOffset = 0;
    const std::string stem = ovr::AlarmFileStem(ovr::CurrentLocalTime(), Host().SessionId());
    if (failed.empty() && !CreateRecordFile(m_strFolder, stem, false))
      failed = {RecordFailure::NextNotCreated, m_strFolder + stem + ovr::kExtension};
  }
  if (!failed.empty()) {
    m_fWriteFailed = true;
    ReportFailure(failed);
    return;
  }
  // The frame just stored becomes frame 1 of the new file.
  {
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    if (!WriteFileHeader(ovr::kKindAlarm)) {
      m_fWriteFailed = true;
      return;
    }
  }
  WriteCurrentFrame();
}

void CAlarmRecord::TakeFrame(int& state) {
  if (state == 1) {
    WritePreAlarmFrames();
    state = 2;
  } else {
    WriteCurrentFrame();
  }
}

void CAlarmRecord::EndRecording(int state) {
  {
    std::lock_guard<std::mutex> lk(m_handoffLock);
    m_fRecording.store(0);
  }
  // A frame handed over just before the stop still belongs to the recording.
  if (m_hReadySem && WaitForSingleObject(m_hReadySem, 0) == WAIT_OBJECT_0) {
    if (!m_fWriteFailed) TakeFrame(state);
    ReleaseSemaphore(m_hFreeSem, 1);
  }
  bool failed = m_fWriteFailed;
  std::string path, folder;
  RecordFailure what = RecordFailure::Write;
  {
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    path = m_strPath;
    folder = m_strFolder;
    if (m_hFile) {
      if (m_dwFileOffset == 0) WriteFileHeader(ovr::kKindAlarm);  // stopped before any frame
      const std::uint32_t before = m_dwFrameSeq;
      if (!FinishFile()) failed = true;
      m_dwAlarmFrames -= before - m_dwFrameSeq;  // frames dropped to fit the index (all when gone)
      // A file without frames (empty or the header only: a failed write, the stream's end
      // before the first frame) is no recording.
      if (m_fFileGone) {
        what = RecordFailure::Gone;
      } else if (m_dwFrameSeq == 0) {
        RemoveEmptyFile(path);
        if (failed) what = RecordFailure::WriteNothingKept;
      }
    } else if (m_fFileGone) {
      what = RecordFailure::Gone;
    }
    m_dwFrameSeq = 0;
    m_dwFileOffset = 0;
  }
  if (failed) {
    HoldOffRetries(folder);
    ReportFailure({what, path});
  } else {
    m_qwRetryAt.store(0);
    m_fFailReported.store(false);
    m_fSkipTraced.store(false);
  }
  // An alarm whose files hold frames is listed; one left with none is not, nor one whose
  // first file, the one the entry names, is no longer there. The entry is handed over: this
  // thread waits for no other client of the list.
  if (m_dwAlarmFrames > 0 && ListedFileExists())
    Host().AlarmListAddItem(m_dwAlarmFrames, Host().ServerName());
  m_dwAlarmFrames = 0;
  Host().ClearAlarmWord();
  m_fFileOpen.store(0);
  SetEvent(m_hStoppedEvent);
}

void CAlarmRecord::ReportFailure(const RecordFailureNote& note) {
  if (m_fFailReported.exchange(true)) return;
  Host().AlarmRecordingFailed(RecordFailureText(true, note));
}

bool CAlarmRecord::ListedFileExists() {
  return !m_strListedPath.empty() && Files().Exists(m_strListedPath);
}

void CAlarmRecord::HoldOffRetries(const std::string& folder) {
  const std::int64_t free = Files().FreeBytes(folder);
  m_fShortOfRoom.store(free >= 0 && free < kRoomToRetry);
  m_qwRetryAt.store(GetTickCount64() + kRetryPauseMs);
}

bool CAlarmRecord::RetryAllowed(const std::string& folder) {
  const std::uint64_t at = m_qwRetryAt.load();
  if (at == 0) return true;
  // Room again where there was none: the disk was cleared. No need to wait for the pause, and
  // the failure is over: when the disk fills again, the operator is told again.
  if (m_fShortOfRoom.load() && Files().FreeBytes(folder) >= kRoomToRetry) {
    m_fShortOfRoom.store(false);
    m_qwRetryAt.store(0);
    m_fFailReported.store(false);
    m_fSkipTraced.store(false);
    return true;
  }
  return GetTickCount64() >= at;
}

DWORD CAlarmRecord::ThreadMain() {
  try {
    for (;;) {
      const HANDLE endEvent = Host().EndOfStreamEvent();
      std::vector<HANDLE> idle{m_hStartEvent};
      if (endEvent) idle.push_back(endEvent);
      if (WaitForMultipleObjects(DWORD(idle.size()), idle.data(), 0, INFINITE) != WAIT_OBJECT_0) {
        // A recording started just as the stream ended takes no frames: the feed never waits
        // for a thread that is gone.
        StopTakingFrames();
        return 0;
      }

      // A recording starts with the pre-alarm frames of the ring (StartRecord marked it as
      // taking frames).
      m_dwAlarmFrames = 0;
      m_fWriteFailed = false;
      int state = 1;
      bool stopAsked = false;
      std::vector<HANDLE> busy{m_hReadySem, m_hStopEvent};
      if (endEvent) busy.push_back(endEvent);
      while (IsFileOpen()) {
        // A frame already handed over comes before a stop (the wait takes the lowest index).
        const DWORD r = WaitForMultipleObjects(DWORD(busy.size()), busy.data(), 0, INFINITE);
        if (r == WAIT_OBJECT_0) {
          TakeFrame(state);
          ReleaseSemaphore(m_hFreeSem, 1);
          if (stopAsked) state = 3;
        } else if (r == WAIT_OBJECT_0 + 1 && state == 1 && !m_fQuit.load()) {
          // An alarm stopped before its first frame ends with that frame (and the pre-alarm
          // frames before it), not with a file of none; the stream's end or the program's
          // close end it at once.
          stopAsked = true;
        } else {
          state = 3;
        }
        if (state == 3 || m_fWriteFailed) {
          EndRecording(state);
          break;
        }
      }
      if (m_fQuit.load()) return 0;
      if (endEvent && WaitForSingleObject(endEvent, 0) == WAIT_OBJECT_0) return 0;
    }
  } catch (const ThreadCancelled&) {
    // Cancelled while recording: the file is still finished so it stays readable.
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    if (m_hFile) {
      const std::string path = m_strPath;
      if (m_dwFileOffset == 0) WriteFileHeader(ovr::kKindAlarm);
      FinishFile();
      if (m_dwFrameSeq == 0) RemoveEmptyFile(path);
      m_dwFrameSeq = 0;
      m_dwFileOffset = 0;
    }
    m_fRecording.store(0);
    m_fFileOpen.store(0);
    throw;
  }
}
