// The alarm recorder: started and stopped by the frame-header parser; each alarm file begins
// with up to 20 pre-alarm frames from the ring; files are split every 6000 frames; one
// alarm-list entry per alarm, handed to the list without waiting for it (none for an alarm
// left without frames, whose file is removed, nor for one whose first file went away, nor for
// one whose first file's path does not fit the entry: that one is recorded whole and the
// operator is told it is not listed).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include "record/RecordCore.h"

// Whether the alarm list's entry can hold `path` whole (with its terminating zero).
bool AlarmListCanName(const std::string& path);
// The message for an alarm recording that is not listed because its path does not fit: the
// recording on the first line, what became of it and of later ones on the second.
std::string AlarmNotListedText(const std::string& path);

class CAlarmRecord : public CRecordCore {
 public:
  CAlarmRecord();
  ~CAlarmRecord();

  // Resets the counters and flags, clears the parser's alarm word and starts the thread;
  // 0 when the thread cannot be started. The argument is not read.
  plat::BOOL CreateThread(plat::BYTE streamState = 0);
  // Ends the thread (bounded wait, then cancellation) and closes its handle.
  plat::BOOL ExitThread();

  // Creates "ALARM_MJPEG_yymmddThhmmss_ssss.ovr" in `folder` (given a trailing separator,
  // kept in the caller's string) and starts the recording; 0 while quitting, while a file is
  // open, or when the file cannot be created. After a recording that failed on a write (a
  // full disk), 0 until kRetryPauseMs have passed or the folder has kRoomToRetry bytes free
  // again when it had not at the failure; with that room back, a new failure is told anew.
  plat::BOOL StartRecord(std::string& folder, int unused = 0);
  // When a file is open: signal stop and wait at most 500 ms for the thread to finish it
  // (until m_fFileOpen is 0). A recording stopped before its first frame ends with that frame
  // (written with the pre-alarm frames), or at the stream's end or a Close without a file.
  plat::BOOL StopRecord();
  // Shut-down form: sets the quit flag, stops like StopRecord, clears the alarm word and the
  // main window's alarm-input text.
  plat::BOOL Close();

  std::atomic<int> m_fFileOpen{0};         // from StartRecord until the file is closed
  std::atomic<plat::WORD> m_wRingFill{0};  // frames stored since the thread was created (<= 21)
  std::atomic<int> m_fQuit{0};
  std::atomic<plat::BYTE> m_byStartMark{0};  // 0xFF: the feed writes the alarm's start time

  static constexpr std::uint64_t kRetryPauseMs = 5000;
  static constexpr std::int64_t kRoomToRetry = 1 << 20;

 private:
  plat::DWORD ThreadMain();
  void WritePreAlarmFrames();
  void WriteCurrentFrame();
  // Appends one ring slot to the open file; false (and the write marked failed) when it fails.
  bool AppendRingSlot(CRecordFrameRing& ring, unsigned slot);
  void SplitFile();
  void TakeFrame(int& state);
  // Finishes the file. After a failed write a file left without frames is removed and an
  // alarm that stored no frame gets no alarm-list entry; the failure is told once and new
  // recordings wait (RetryAllowed).
  void EndRecording(int state);
  // The operator is told of a failure once, until an alarm records again or the folder has
  // room again.
  void ReportFailure(const RecordFailureNote& note);
  // The alarm's first file, which its alarm-list entry names, is still there.
  bool ListedFileExists();
  void HoldOffRetries(const std::string& folder);
  bool RetryAllowed(const std::string& folder);

  std::uint32_t m_dwAlarmFrames = 0;  // frames of the whole alarm over all its files
  std::string m_strListedPath;        // the alarm's first file (its list entry names it)
  bool m_fWriteFailed = false;
  std::atomic<std::uint64_t> m_qwRetryAt{0};  // tick count before which no new recording starts
  std::atomic<bool> m_fShortOfRoom{false};    // the folder lacked room at the last failure
  // An alarm skipped while retries are held off was traced; cleared when one records again or
  // room comes back, so the trace has one line for each stretch of skipped alarms.
  std::atomic<bool> m_fSkipTraced{false};
  // An alarm recording not listed (its path too long) was told; a listed one clears it.
  std::atomic<bool> m_fNotListedTold{false};
};
