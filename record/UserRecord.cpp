#include "record/UserRecord.h"

#include <vector>

#include "platform/kernel.h"
#include "platform/thread.h"
#include "record/RecordFrameRing.h"

using namespace plat;

CUserRecord::CUserRecord() = default;

CUserRecord::~CUserRecord() {
  LetGoOfTheLastWords();
  ExitThread();
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  if (m_hFile) {
    if (m_fNewFile.load()) WriteFileHeader(ovr::kKindManual);
    const std::string path = m_strPath;
    FinishFile();
    if (m_dwFrameSeq == 0) RemoveEmptyFile(path);  // a file without a picture is no recording
  }
}

BOOL CUserRecord::CreateThread(BYTE) {
  ExitThread();
  m_hThread = plat::CreateThread([this] { return ThreadMain(); }, &m_dwThreadId, "user-record");
  return m_hThread ? 1 : 0;
}

BOOL CUserRecord::ExitThread() {
  if (!m_hThread) return 1;
  StopThread(m_hThread, 10);
  CloseHandle(m_hThread);
  m_hThread = 0;
  return 1;
}

bool CUserRecord::ThreadAlive() const {
  DWORD code = 0;
  return m_hThread && GetExitCodeThread(m_hThread, &code) && code == STILL_ACTIVE;
}

BOOL CUserRecord::StartRecord(std::string& folder, BYTE) {
  if (IsFileOpen()) return 0;
  ovr::EnsureTrailingSeparator(folder);
  const std::string stem = ovr::UserFileStem(ovr::CurrentLocalTime());
  {
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    if (!CreateRecordFile(folder, stem, true)) {
      m_fNewFile.store(0);
      return 0;
    }
    m_dwFrameSeq = 0;
    m_wIndexCount = 0;
    m_dwFileOffset = 0;
    m_fNewFile.store(1);
  }
  m_fFailReported.store(false);  // each recording reports its own failure once
  m_byState.store(2);
  SetEvent(m_hStartEvent);
  return 1;
}

BOOL CUserRecord::StopRecord() {
  if (!IsFileOpen()) return 1;
  if (ThreadAlive()) {
    SetEvent(m_hStopEvent);
    WaitStopped(500);
    // A thread that ended meanwhile (the stream went down) left the file to us.
    if (ThreadAlive() || !IsFileOpen()) return 1;
  }
  // No thread to finish it (the stream is down): finish the file here.
  ReportFailure(EndRecording(false), false);
  return 1;
}

BOOL CUserRecord::Resume() {
  if (!IsFileOpen()) return 0;
  m_byState.store(2);
  SetEvent(m_hStartEvent);
  return 1;
}

BOOL CUserRecord::ContinueInNewFile(std::string& finished, std::string& next) {
  finished.clear();
  next.clear();
  if (!IsFileOpen()) return 0;
  const std::string open = CurrentPath();
  std::string folder;
  {
    std::lock_guard<std::timed_mutex> lk(m_fileLock);
    folder = m_strFolder;
  }
  StopRecord();
  // A thread still finishing the file (a slow disk) is given the time the stop takes again.
  for (int i = 0; i < 10 && IsFileOpen(); ++i) WaitStopped(500);
  if (IsFileOpen()) {
    finished = open;
    return 1;  // still not finished: no second file is opened beside it
  }
  // A file that ended without a picture was removed: it is no recording to name.
  if (!m_fEndedEmpty.load()) finished = open;
  if (StartRecord(folder)) next = CurrentPath();
  return 1;
}

RecordFailure CUserRecord::DropFile() {
  if (!m_hFile) return RecordFailure::WriteNothingKept;
  const bool reachable = m_hFile->Reachable(true);
  if (!reachable) m_fFileGone = true;
  m_hFile->Close();
  m_hFile.reset();
  NoteOpenPath("");
  if (!reachable) return RecordFailure::Gone;
  if (!m_fEndedAtOnce) Files().Remove(m_strPath);  // else the last words' to keep or remove
  return RecordFailure::WriteNothingKept;
}

bool CUserRecord::TakeFrame(RecordFailureNote& failure) {
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  if (!m_hFile) return true;
  if (m_fNewFile.exchange(0) && !WriteFileHeader(ovr::kKindManual)) {
    failure = {DropFile(), m_strPath};  // a file without its header is no recording
    return false;
  }
  if (m_wIndexCount >= rec::kMaxFramesPerFile) {
    // Split: finish this file and go on in a new one with this frame as frame 1.
    const std::string oldPath = m_strPath;
    const bool ok = FinishFile();
    m_dwFrameSeq = 0;
    m_wIndexCount = 0;
    m_dwFileOffset = 0;
    const std::string stem = ovr::UserFileStem(ovr::CurrentLocalTime());
    if (!ok) {
      failure = {m_fFileGone ? RecordFailure::Gone : RecordFailure::Write, oldPath};
      return false;
    }
    if (!CreateRecordFile(m_strFolder, stem, false)) {
      failure = {RecordFailure::NextNotCreated, m_strFolder + stem + ovr::kExtension};
      return false;
    }
    if (!WriteFileHeader(ovr::kKindManual)) {
      failure = {DropFile(), m_strPath};
      return false;
    }
  }
  CRecordFrameRing& ring = Ring();
  if (!ring.IsAllocated()) return true;
  const unsigned slot = CRecordFrameRing::SlotBefore(ring.m_wWriteIndex, 1);
  RecordFrameInfo info = ring.m_lpFrameInfo[slot];
  info.dwSeq = m_dwFrameSeq + 1;
  if (AppendFrame(info, ring.Slot(slot), info.dwLength)) {
    ++m_dwFrameSeq;
    m_wIndexCount = WORD(m_dwFrameSeq);
    return true;
  }
  failure = {m_fFileGone ? RecordFailure::Gone : RecordFailure::Write, m_strPath};
  return false;
}

RecordFailureNote CUserRecord::EndRecording(bool takePending, RecordFailureNote failure) {
  {
    std::lock_guard<std::mutex> lk(m_handoffLock);
    m_fRecording.store(0);
  }
  // A frame handed over just before the stop still belongs to the recording.
  if (m_hReadySem && WaitForSingleObject(m_hReadySem, 0) == WAIT_OBJECT_0) {
    if (takePending) TakeFrame(failure);
    ReleaseSemaphore(m_hFreeSem, 1);
  }
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  const std::string path = m_strPath;
  if (m_hFile && m_fNewFile.exchange(0) && !WriteFileHeader(ovr::kKindManual)) {
    const RecordFailure what = DropFile();
    if (failure.empty()) failure = {what, path};
  }
  bool endedEmpty = false;
  if (m_hFile) {
    const bool ok = FinishFile();
    if (m_fFileGone) {
      failure = {RecordFailure::Gone, path};
    } else {
      if (!ok && failure.empty()) failure = {RecordFailure::Write, path};
      // A recording that ends before its first picture (stopped, failed, cut by another
      // recorder's answer or the program's end) leaves no file behind, as an alarm's does.
      if (m_dwFrameSeq == 0) {
        RemoveEmptyFile(path);
        endedEmpty = true;
        if (failure.what == RecordFailure::Write && failure.path == path)
          failure.what = RecordFailure::WriteNothingKept;
      }
    }
  }
  m_fEndedEmpty.store(endedEmpty);
  m_dwFrameSeq = 0;
  m_dwFileOffset = 0;
  m_wIndexCount = 0;
  return failure;
}

void CUserRecord::ReportFailure(const RecordFailureNote& failure, bool endedByItself) {
  if (failure.empty()) return;
  const std::string text = RecordFailureText(false, failure);
  // A recording whose file went away under its name (moved, with what was recorded, or
  // deleted) ended there even when the operator stopped it later: that is told as loudly as a
  // recording that ended by itself.
  if (!endedByItself && failure.what != RecordFailure::Gone) {
    ReportOnce(text);
    return;
  }
  m_fFailReported.store(true);
  Host().UserRecordingEnded(text);
}

DWORD CUserRecord::ThreadMain() {
  try {
    return RecordLoop();
  } catch (const ThreadCancelled&) {
    // Cancelled (the stream's teardown): the file stays open for Resume, but no frame may be
    // handed to a thread that is gone.
    std::lock_guard<std::mutex> lk(m_handoffLock);
    m_fRecording.store(0);
    throw;
  }
}

DWORD CUserRecord::RecordLoop() {
  const HANDLE endEvent = Host().EndOfStreamEvent();
  for (;;) {
    std::vector<HANDLE> idle{m_hStartEvent, m_hStopEvent};
    if (endEvent) idle.push_back(endEvent);
    const DWORD w = WaitForMultipleObjects(DWORD(idle.size()), idle.data(), 0, INFINITE);
    if (w == WAIT_OBJECT_0 + 1) {  // stop while idle: a recording left open is finished
      ReportFailure(EndRecording(false), false);
      SetEvent(m_hStoppedEvent);
      continue;
    }
    if (w != WAIT_OBJECT_0) return 0;
    if (!IsFileOpen()) continue;

    {
      std::lock_guard<std::mutex> lk(m_handoffLock);
      m_fRecording.store(1);
    }
    std::vector<HANDLE> busy{m_hReadySem, m_hStopEvent};
    if (endEvent) busy.push_back(endEvent);
    for (;;) {
      // A frame already handed over comes before a stop (the wait takes the lowest index).
      const DWORD r = WaitForMultipleObjects(DWORD(busy.size()), busy.data(), 0, INFINITE);
      if (r == WAIT_OBJECT_0 + 1) {
        ReportFailure(EndRecording(true), false);
        SetEvent(m_hStoppedEvent);
        break;
      }
      if (r != WAIT_OBJECT_0) {
        // The stream ends: the file stays open so the recording goes on after the reconnection.
        StopTakingFrames();
        return 0;
      }
      RecordFailureNote failure;
      const bool ok = TakeFrame(failure);
      ReleaseSemaphore(m_hFreeSem, 1);
      if (!ok) {
        // The recording ends by itself: the file is finished (or removed) first, then the
        // operator is told, so the record button finds the recorder idle.
        ReportFailure(EndRecording(false, failure), true);
        break;
      }
    }
  }
}
