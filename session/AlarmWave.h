// The alarm sound: the loaded WAV file and the playback block that the sound thread streams
// through the wave output, eight buffers of 8000 bytes refilled as the device returns them.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include "platform/types.h"
#include "platform/wave.h"

constexpr int kAlarmWaveBufferCount = 8;
constexpr plat::DWORD kAlarmWaveBufferSize = 8000;

// The playback block of one loaded sound. It belongs to the CAlarmWave that loaded it and is
// shared with the sound thread that plays it, so it stays valid until the device that thread
// opened has returned every buffer and been closed, even when a new load replaces it.
struct AlarmWaveBlock {
  plat::HWAVEOUT hWaveOut = nullptr;
  plat::HANDLE hBufferDoneEvent = 0;        // set by the device callback for every returned buffer
  plat::WaveFormat wfx;                     // from the file; extra size 0
  std::unique_ptr<plat::BYTE[]> lpSamples;  // the data chunk's sample bytes
  plat::DWORD dwPlayPos = 0;                // next sample byte to copy into a buffer
  plat::DWORD dwDataSize = 0;               // number of sample bytes
  plat::WaveHeader aHeader[kAlarmWaveBufferCount];
  plat::BYTE aBuffer[kAlarmWaveBufferCount][kAlarmWaveBufferSize] = {};
};

// Where a WAV file's format and sample bytes lie.
struct WaveFileInfo {
  plat::WaveFormat format;
  std::size_t dataOffset = 0;
  std::size_t dataSize = 0;  // whole blocks that the file really holds
};

enum class WaveParseResult {
  Ok,
  TooShort,           // no room for the RIFF header and a first chunk
  BadFormatChunk,     // the format chunk is shorter than 16 bytes or runs past the file
  UnsupportedFormat,  // not a PCM format the wave output plays
  NoData,             // the chunk walk ended without a data chunk
  EmptyData,          // the data chunk holds no whole sample block
};

// Walks the chunks of a RIFF WAVE image (RIFF and WAVE identifiers are not required): the
// format is the first chunk named "fmt " (or, when none is named so, the chunk behind the
// 12-byte RIFF header), the samples are the first chunk named "data" in any case. Every
// chunk size is checked against the bytes present; a data chunk that claims more than the
// file holds is cut to what is there. No sound has more than kMaxWaveChunks chunks before its
// samples: the walk gives up there.
WaveParseResult ParseWaveFile(const std::uint8_t* data, std::size_t size, WaveFileInfo& info);

constexpr int kMaxWaveChunks = 1024;

// For tests: called on the reading thread after every read of a sound file's bytes, with the
// file and the number of bytes read. Empty (the default) calls nothing.
using AlarmWaveReadObserver = std::function<void(const std::string& file, std::size_t bytes)>;
void SetAlarmWaveReadObserver(AlarmWaveReadObserver observer);

// The program folder's "alarm.wav" (the folder the settings name, else the program's own).
std::string ProgramFolderAlarmWave();

class CAlarmWave {
 public:
  CAlarmWave();
  ~CAlarmWave();
  CAlarmWave(const CAlarmWave&) = delete;
  CAlarmWave& operator=(const CAlarmWave&) = delete;

  // Loads the WAV file `path`, or `fallback` (by default the program folder's "alarm.wav") when
  // `path` is empty or cannot be read, into a fresh playback block. 1 on success; 0 when neither
  // file can be read or the file read is not a playable WAV file (then the previous block stays
  // in place). A file is read header first: the chunk walk reads the chunk headers alone, and
  // only the samples the data chunk claims, cut to what the file holds, are read after it, in
  // slices between which a cancellation of the calling thread ends the load (ThreadCancelled).
  // A file that failed is not read again while it stays the same file (device, inode, size,
  // modification and change time, or the same error from stat): the load fails again with the
  // same words. A failure that passes by itself (too many open files, no memory, another
  // program's lease held past the wait, the thread's stop) is not remembered: the next load reads
  // the file again.
  plat::BOOL LoadWaveFile(const std::string& path);
  plat::BOOL LoadWaveFile(const std::string& path, const std::string& fallback);

  // Fills buffer `index` (0..7) with the next 8000 bytes of the sound, wrapping to its start
  // as often as needed, clears the header's done flag and points the header at the buffer.
  static void FillBuffer(AlarmWaveBlock* block, int index);

  // The block of the last successful load (null before it).
  std::shared_ptr<AlarmWaveBlock> GetBlock() const;
  std::string GetPath() const;
  // The file actually read by the last successful load (the given path or the fallback).
  std::string GetLoadedFile() const;
  // Why the last load failed, naming the last file it tried ("<file> is not a regular file",
  // "<file> could not be read (<reason>)", "<file> holds no playable sound"); empty after a
  // success.
  std::string GetLoadFailure() const;
  // Why the last load did not take the given path but the fallback (the same words); empty when
  // it took the given path, none was given, or the load failed.
  std::string GetReplacedFailure() const;

  // What is told of the loads happens once: true the first time `what` ("failed", "replaced")
  // is asked for since the given path or the fallback changed, or since a load that took the
  // given path ("replaced" and "failed") or the fallback ("failed") succeeded.
  bool TellOnce(const std::string& what);

  plat::HANDLE m_hFile = 0;  // files are read in one go: 0 between operations
  // The number of the sound thread's load under way (0: none): set by the alarm sound's start
  // before its thread runs, cleared by that thread once what the load found was told (or the load
  // was cut short).
  std::atomic<std::uint64_t> m_loadUnderway{0};
  std::string m_strPath;  // the path given to the last load

 private:
  struct FileMark {
    int error = 0;  // stat's errno, 0 when the rest holds
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;
    long long ctimeSec = 0, ctimeNsec = 0;  // a change of mode, owner or access list moves it
    bool operator==(const FileMark& o) const {
      return error == o.error && dev == o.dev && ino == o.ino && size == o.size &&
             mtimeSec == o.mtimeSec && mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec &&
             ctimeNsec == o.ctimeNsec;
    }
  };
  struct Failure {
    FileMark mark;
    std::string why;
    bool noSound = false;  // the file was read and holds no playable sound
  };
  // Reads the sound file `file` (a mapped path) into a block; null with `why` on failure, and
  // that failure remembered for the file as it stands (`noSound` when it was read and holds no
  // playable sound).
  std::shared_ptr<AlarmWaveBlock> LoadOne(const std::string& file, std::string& why, bool& noSound);

  mutable std::mutex m_mutex;
  std::shared_ptr<AlarmWaveBlock> m_lpBlock;
  std::string m_strLoadedFile;
  std::string m_strLoadFailure;
  std::string m_strReplacedFailure;
  std::map<std::string, Failure> m_failures;  // by mapped file name
  std::string m_toldFor;                      // the path and fallback that m_told is about
  std::set<std::string> m_told;
};
