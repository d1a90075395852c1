// The manual recorder: started and stopped by the record button; files are split every 6000
// frames; a recording survives a reconnection to the same recorder in the same file (Resume),
// and goes on in a new file when another recorder answers (ContinueInNewFile).
#pragma once
#include <atomic>
#include <string>
#include "record/RecordCore.h"

class CUserRecord : public CRecordCore {
 public:
  CUserRecord();
  ~CUserRecord();  // finishes a recording that is still open

  plat::BOOL CreateThread(plat::BYTE streamState = 0);
  plat::BOOL ExitThread();

  // Creates "USER_MJPEG_yymmddThhmmss_UR.ovr" in `folder`; 0 when a recording is already
  // open or the file cannot be created.
  plat::BOOL StartRecord(std::string& folder, plat::BYTE unused = 0);
  // When a file is open: signal stop and wait at most 500 ms; a file left open by a thread
  // that is gone is finished here. A file that holds no picture is removed, not finished.
  plat::BOOL StopRecord();
  // After a reconnection: when a file is still open, go on writing into it; 1, else 0.
  plat::BOOL Resume();
  // Another recorder answers after a reconnection: a recording still open is finished with its
  // index, as the operator's stop finishes it, and goes on in a new file in the same folder, so
  // no file holds two recorders' pictures. 1 when a recording was open: `finished` is its file
  // (empty when it ended without a picture and was removed), `next` the new one, which holds no
  // picture yet (empty when none could be made: the recording has ended); else 0.
  plat::BOOL ContinueInNewFile(std::string& finished, std::string& next);

  plat::WORD m_wIndexCount = 0;          // index entries of the open file
  std::atomic<plat::BYTE> m_byState{0};  // 2 write each frame, 3 close
  std::atomic<int> m_fNewFile{0};        // the created file's header is still to be written
  // The last recording ended without a picture: its file was removed.
  std::atomic<bool> m_fEndedEmpty{false};

 private:
  plat::DWORD ThreadMain();
  plat::DWORD RecordLoop();
  bool ThreadAlive() const;
  // Writes the frame just stored (header first for a new file); false with what failed. A
  // file whose header cannot be written is removed.
  bool TakeFrame(RecordFailureNote& failure);
  // Header update, index, close, counters cleared; `takePending` writes a frame handed over
  // just before. Answers what failed (`failure` as the caller found it, made more exact here),
  // nothing when all went well. A file that holds no picture is removed (m_fEndedEmpty says so).
  RecordFailureNote EndRecording(bool takePending, RecordFailureNote failure = {});
  // Closes and removes the open file (m_fileLock held); what became of it for the message.
  RecordFailure DropFile();
  // A failure ends up in the status line; one that ended the recording by itself, or a file
  // that went away, is told the operator through the host's UserRecordingEnded. Nothing for
  // an empty note.
  void ReportFailure(const RecordFailureNote& failure, bool endedByItself);
};
