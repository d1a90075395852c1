// The core shared by the alarm and the manual recorder: the open ".ovr" file with its
// header kept in memory, the record and index buffers, the kernel objects of the frame
// hand-over and the thread. Plain class without virtual functions.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include "platform/types.h"
#include "record/OvrFormat.h"
#include "record/RecordFile.h"
#include "record/RecordTypes.h"
#include "record/RecorderHost.h"

class CRecordFrameRing;

// What became of a recording that failed, for the operator's message.
enum class RecordFailure {
  None,
  NotCreated,        // its file could not be made: nothing was recorded
  NextNotCreated,    // the next file of a long recording could not be made: it stopped there
  Write,             // a write failed: it stopped, its file keeps what was written
  WriteNothingKept,  // a write failed before any picture: it stopped, its file was removed
  Gone,              // its file or folder was deleted or moved: it stopped, a moved file whole
};
struct RecordFailureNote {
  RecordFailure what = RecordFailure::None;
  std::string path;  // the file concerned
  bool empty() const { return what == RecordFailure::None; }
};
// The message for `note`: the failure and its file on the first line, what became of the
// recording on the second. `alarm`: an alarm recording, else a manual one.
std::string RecordFailureText(bool alarm, const RecordFailureNote& note);

// What an insisting signal's last words did to the recordings open then (FinishRecordingsAtOnce).
struct RecordingsAtOnce {
  struct Finished {
    std::string path;
    bool alarm = false;  // an alarm recording: its alarm-list entry is not written
  };
  std::vector<Finished> finished;    // index, count and header written: whole to its last frame
  std::vector<std::string> removed;  // held no picture yet: removed, as a stop removes it
  // A write under way kept the file's lock, or the disk did not take the index, within the
  // bound: left as it is, without its index.
  std::vector<std::string> unfinished;
  bool empty() const { return finished.empty() && removed.empty() && unfinished.empty(); }
};

// Finishes every recording the process has open at once, for an insisting signal's last words
// (the process ends right after): each file under its own lock, taken within `boundMs` on the
// program's clock, gets the index and count of the frames whose records are whole and the
// header's count, and is then closed to every later write and finish (a recorder goes on into
// nothing) and no recorder opens a new file. Each file is finished on a helper of the words
// (plat::RunForTheLastWords: no thread is made, no kernel object used) and waited for within the
// same bound, so a stuck writer or a stalled disk holds the words no longer: that file is
// answered unfinished. Runs once for each recorder. A recorder going meanwhile waits for its
// finish before any of it goes (LetGoOfTheLastWords).
RecordingsAtOnce FinishRecordingsAtOnce(int boundMs);

class CRecordCore {
 public:
  CRecordCore();
  ~CRecordCore();
  CRecordCore(const CRecordCore&) = delete;
  CRecordCore& operator=(const CRecordCore&) = delete;

  // 160,000-byte index buffer; 0 when the allocation fails. FreeBuffer always 1.
  plat::BOOL AllocateBuffer();
  plat::BOOL FreeBuffer();
  // Free (1, 1) and ready (0, 1) semaphores, start/stop/stopped auto-reset events.
  plat::BOOL CreateResource();
  plat::BOOL ReleaseResource();

  // Feed side of the hand-over (the compose thread): after storing a frame, gives it to this
  // recorder when it records (ready) or straight back (free). The decision and the release
  // are one step, so a recorder that stops taking frames never leaves a frame behind.
  void HandOverFrame();

  // Where the recorder writes and whom it asks; defaults: POSIX files, DefaultRecorderHost().
  void SetFileSystem(IRecordFileSystem* fs) { m_pFileSystem = fs; }
  void SetHost(IRecorderHost* host) { m_pHost = host; }
  void SetFrameRing(CRecordFrameRing* ring) { m_pRing = ring; }

  bool IsFileOpen() const;
  // This recorder's failure has been handed to the host to tell, and no new start since.
  bool FailureTold() const { return m_fFailReported.load(); }
  std::string CurrentPath() const;
  // The open file's path, empty when none is open; never waits for a write under way (the end
  // names with it a recording that a stalled disk keeps unfinished).
  std::string OpenPathNow() const;

  // File writing (on the recorder's thread). Each returns false on a failed write.
  bool WriteFileHeader(std::uint8_t kind);          // 90 bytes at the end
  bool SetFirstFrameTime(std::uint32_t timeValue);  // rewrites bytes 0-79
  bool UpdateHeaderAtClose(std::uint32_t frames, std::uint32_t lastTime);
  bool WriteFrameIndex(const std::uint8_t* index, std::size_t bytes, std::uint32_t frames);
  // Writes one frame record (first calls SetFirstFrameTime when its sequence number is 1).
  std::size_t WriteFrame(const RecordFrameInfo& info, const std::uint8_t* jpeg,
                         std::uint32_t length);

  // FinishRecordingsAtOnce's work on this recorder (on a helper of the last words).
  enum class AtOnce { Idle, Finished, Removed, Unfinished };
  AtOnce FinishAtOnce(std::uint64_t deadline, std::string& path, bool& alarm);
  // Takes the recorder out of the last words' reach, waiting for a finish of theirs still on it:
  // the first thing each recorder's destructor does, before any of the recorder goes.
  void LetGoOfTheLastWords();

  ovr::FileHeader m_FileHeader;                      // header of the open file
  plat::DWORD m_dwFlagWord = 0;                      // flag word of the record being built
  std::unique_ptr<std::uint8_t[]> m_lpRecordBuffer;  // one frame record
  std::unique_ptr<std::uint8_t[]> m_lpIndexBuffer;   // the open file's frame index
  std::atomic<plat::HANDLE> m_hThread{0};
  plat::DWORD m_dwThreadId = 0;
  plat::HANDLE m_hFreeSem = 0;
  plat::HANDLE m_hReadySem = 0;
  plat::HANDLE m_hStartEvent = 0;
  plat::HANDLE m_hStopEvent = 0;
  plat::HANDLE m_hStoppedEvent = 0;
  std::unique_ptr<IRecordFile> m_hFile;  // the open recording file, null when none
  plat::DWORD m_dwFrameSeq = 0;          // frames written to the open file
  std::atomic<int> m_fRecording{0};      // the thread is taking frames
  plat::DWORD m_dwFileOffset = 0;        // running end offset of the open file

  IRecordFileSystem& Files() { return m_pFileSystem ? *m_pFileSystem : DefaultRecordFileSystem(); }
  IRecorderHost& Host() { return m_pHost ? *m_pHost : DefaultRecorderHost(); }

 protected:
  CRecordFrameRing& Ring();

  // Creates the file `folder` + stem + ".ovr" (a suffix when the name exists) and remembers
  // the folder for later splits; a new recording also takes the recorder's address and the
  // user name for its headers. False when the file cannot be created.
  bool CreateRecordFile(const std::string& folder, const std::string& stem, bool newRecording);
  // Takes the recorder off the feed: clears m_fRecording and gives back a frame that was
  // handed over meanwhile.
  void StopTakingFrames();
  // Appends a frame with its index entry (index entry n+1 = end offset after frame n+1).
  // On a failed write the partial record is cut off and false is returned.
  bool AppendFrame(const RecordFrameInfo& info, const std::uint8_t* jpeg, std::uint32_t length);
  // Header update with the frames really written, index and count, close. False when a
  // write failed (the file is closed anyway). A file no longer reachable under its name is
  // finished the same way through its descriptor, so a moved one stays whole wherever it
  // went; then false, m_fFileGone is set and m_dwFrameSeq becomes 0 (the recording has no
  // frames under its name).
  bool FinishFile();
  // The closing parts of FinishFile: behind the last whole record the index and count of
  // `frames` (the last frames dropped, `frames` lowered, until they fit), the header with that
  // count. Answers whether the file is whole; `dropped` when frames had to go.
  bool WriteIndexAndHeader(std::uint32_t& frames, bool& dropped);
  // Removes the file at `path` that a failure left without pictures, unless the open file was
  // found gone (the name may lead to another file by now).
  void RemoveEmptyFile(const std::string& path);
  void WaitStopped(plat::DWORD ms);
  void ReportOnce(const std::string& text);

  // Notes (or forgets, with an empty path) the open file's path for OpenPathNow.
  void NoteOpenPath(const std::string& path);

  std::string m_strFolder;             // folder of the recording (with separator)
  std::string m_strPath;               // path of the open file
  std::string m_strServer, m_strUser;  // taken when the recording starts, for its headers
  std::uint32_t m_dwLastTime = 0;      // time value of the last frame written
  std::unique_ptr<std::uint32_t[]> m_lpFrameTimes;  // time value of each frame of the file
  std::atomic<bool> m_fFailReported{false};
  bool m_fFileGone = false;  // the open file was found unreachable under its name
  // The last words finished (or removed) the open file: it writes nothing more, and no new file
  // is made. Under m_fileLock.
  bool m_fEndedAtOnce = false;
  // File state against a finish from another thread (timed: the last words wait for it only
  // within their bound).
  mutable std::timed_mutex m_fileLock;
  std::mutex m_handoffLock;  // m_fRecording against the feed's release

 private:
  IRecordFileSystem* m_pFileSystem = nullptr;
  IRecorderHost* m_pHost = nullptr;
  CRecordFrameRing* m_pRing = nullptr;
  mutable std::mutex m_openPathLock;  // held only for moments, never across a write
  std::string m_openPath;
  int m_nAtOnceUsers = 0;  // FinishRecordingsAtOnce's finishes on this recorder (registry's lock)
  friend RecordingsAtOnce FinishRecordingsAtOnce(int boundMs);
};
