#include "session/AlarmSound.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Strings.h"
#include "platform/fileopen.h"
#include "platform/kernel.h"
#include "platform/messages.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "session/AlarmWave.h"
#include "session/SessionRecord.h"

using namespace plat;

namespace {

constexpr DWORD kStopSoundThreadMs = 10;
constexpr DWORD kOpenFailed = static_cast<DWORD>(-1);

// Returns the device to rest whichever way the thread leaves (stop, failed wait, cancel).
class OpenDevice {
 public:
  explicit OpenDevice(AlarmWaveBlock& block) : block_(block) {}
  ~OpenDevice() {
    if (block_.hWaveOut == nullptr) return;
    WaveOutReset(block_.hWaveOut);
    for (WaveHeader& h : block_.aHeader) WaveOutUnprepareHeader(block_.hWaveOut, &h);
    WaveOutClose(block_.hWaveOut);
    block_.hWaveOut = nullptr;
  }
  OpenDevice(const OpenDevice&) = delete;
  OpenDevice& operator=(const OpenDevice&) = delete;

 private:
  AlarmWaveBlock& block_;
};

void StopSoundThread(SessionRecord& app) {
  const HANDLE h = app.h_PlayAudioWavThread.load();
  if (h == 0) return;
  StopThread(h, kStopSoundThreadMs, 31);
  HANDLE expected = h;
  if (app.h_PlayAudioWavThread.compare_exchange_strong(expected, 0)) CloseHandle(h);
  app.dw_PlayAudioWavThreadId.store(0);
}

void RecreateEvent(std::atomic<HANDLE>& member) {
  const HANDLE old = member.exchange(0);
  if (old != 0) CloseHandle(old);
  member.store(CreateEvent(false, false));
}

}  // namespace

void WaveOutCallback(HWAVEOUT, unsigned msg, void* instance, std::uintptr_t, std::uintptr_t) {
  if (msg != WOM_DONE || instance == nullptr) return;
  SetEvent(static_cast<AlarmWaveBlock*>(instance)->hBufferDoneEvent);
}

void WaveOutCallbackIdle(HWAVEOUT, unsigned, void*, std::uintptr_t, std::uintptr_t) {}

DWORD PlayAudioWav(const std::shared_ptr<AlarmWaveBlock>& keep, HANDLE stopEvent) {
  if (!keep) return kOpenFailed;
  AlarmWaveBlock& block = *keep;
  HWAVEOUT dev = nullptr;
  if (WaveOutOpen(&dev, block.wfx, &WaveOutCallback, &block) != MMSYSERR_NOERROR)
    return kOpenFailed;
  block.hWaveOut = dev;
  OpenDevice guard(block);

  for (int i = 0; i < kAlarmWaveBufferCount; ++i) {
    WaveHeader& h = block.aHeader[i];
    h.lpData = block.aBuffer[i];
    h.dwBufferLength = kAlarmWaveBufferSize;
    WaveOutPrepareHeader(dev, &h);
    CAlarmWave::FillBuffer(&block, i);
    WaveOutWrite(dev, &h);
  }
  // The stop event comes first so that a stop wins over a steady stream of returned buffers.
  const HANDLE waits[2] = {stopEvent, block.hBufferDoneEvent};
  for (;;) {
    const DWORD r = WaitForMultipleObjects(2, waits, FALSE_, INFINITE);
    if (r != WAIT_OBJECT_0 + 1) break;  // stopped, or the wait failed
    for (int i = 0; i < kAlarmWaveBufferCount; ++i) {
      WaveHeader& h = block.aHeader[i];
      if ((h.dwFlags.load() & WHDR_DONE) == 0) continue;
      CAlarmWave::FillBuffer(&block, i);
      WaveOutWrite(dev, &h);
    }
  }
  return 0;
}

DWORD PlayAudioWav_Thread(void*) {
  SessionRecord* app = g_lpSession;
  if (app == nullptr) return kOpenFailed;
  return PlayAudioWav(app->C_AlarmWave.GetBlock(), app->h_StopAlarmWavEvent.load());
}

namespace {

// The sound thread: loads the sound (the window's thread never reads it), tells what there is to
// tell of the load once (a box asked for here is handed to the window's thread without a wait),
// then plays it until the stop event. A file under another program's lease is waited for a
// moment (kLeaseMomentMs), as the window's thread would, then told as held by another program.
// The alarm's end does not cut the load short (StopAlarmSound leaves a thread in its load to end
// by itself): what the load found is told whenever the alarm ended, and nothing more is played.
// A failed load ends the thread; the sound still counts as started, so the alarm's next pictures
// load nothing until the alarm's end.
DWORD LoadAndPlay(SessionRecord& app, std::uint64_t load, const std::string& path,
                  const std::string& fallback, HANDLE stopEvent, HANDLE bufferDoneEvent) {
  CAlarmWave& wave = app.C_AlarmWave;
  // However the load ends (a cancellation included), this thread is in it no longer (a later
  // start's load is another's).
  struct LoadEnds {
    CAlarmWave& wave;
    std::uint64_t load;
    void operator()() const {
      std::uint64_t mine = load;
      wave.m_loadUnderway.compare_exchange_strong(mine, 0);
    }
    ~LoadEnds() { (*this)(); }
  } loadEnds{wave, load};
  SetThreadLeaseWait(kLeaseMomentMs);
  const bool loaded = wave.LoadWaveFile(path, fallback) != 0;
  std::string told;
  if (!loaded) {
    if (wave.TellOnce("failed"))
      told = std::string(LoadStr(IDS_LOAD_ALARM_AUDIO_FAILED)) + "\n" + wave.GetLoadFailure() + ".";
  } else if (const std::string replaced = wave.GetReplacedFailure(); !replaced.empty()) {
    if (wave.TellOnce("replaced"))
      told = std::string(LoadStr(IDS_LOAD_ALARM_AUDIO_FAILED)) + "\n" + replaced + ".\n" +
             wave.GetLoadedFile() + " plays in its place.";
  }
  // What was taken as told is handed over at once: no stop comes between the two.
  if (!told.empty() && !TheEndHasBegun()) MessageBox(app.h_MainDialogHandle.load(), told);
  loadEnds();
  CheckCancel();
  if (!loaded) return kOpenFailed;
  // The alarm ended (or a click silenced it) while the sound was loaded: nothing is played.
  if (WaitForSingleObject(stopEvent, 0) != WAIT_TIMEOUT) return 0;
  const std::shared_ptr<AlarmWaveBlock> block = wave.GetBlock();
  block->hBufferDoneEvent = bufferDoneEvent;
  return PlayAudioWav(block, stopEvent);
}

}  // namespace

int StartAlarmSound(SessionRecord& app) {
  if (app.f_AlarmSoundStarted.load() != 0) return 0;
  // Stop first, then wait: an earlier sound thread sees its stop before anyone waits on it.
  if (const HANDLE stop = app.h_StopAlarmWavEvent.load()) SetEvent(stop);
  StopSoundThread(app);
  RecreateEvent(app.h_AlarmWavBufferDoneEvent);
  RecreateEvent(app.h_StopAlarmWavEvent);
  SessionRecord* record = &app;
  const std::string path = app.CSettingINI.m_strTriggerWavPath.Get();
  const std::string fallback = ProgramFolderAlarmWave();
  const HANDLE stop = app.h_StopAlarmWavEvent.load();
  const HANDLE done = app.h_AlarmWavBufferDoneEvent.load();
  DWORD tid = 0;
  // In its load from before it runs, so that an alarm's end that comes first leaves it its load.
  static std::atomic<std::uint64_t> loads{0};
  const std::uint64_t load = ++loads;
  app.C_AlarmWave.m_loadUnderway.store(load);
  const HANDLE h =
      CreateThread([record, load, path, fallback, stop,
                    done] { return LoadAndPlay(*record, load, path, fallback, stop, done); },
                   &tid, "alarm-sound");
  if (h == 0) {
    std::uint64_t mine = load;
    app.C_AlarmWave.m_loadUnderway.compare_exchange_strong(mine, 0);
    return -1;
  }
  app.h_PlayAudioWavThread.store(h);
  app.dw_PlayAudioWavThreadId.store(tid);
  app.f_AlarmAudioOn.store(1);
  app.f_AlarmSoundStarted.store(1);
  return 0;
}

int StopAlarmSound(SessionRecord& app) {
  app.f_AlarmSoundStarted.store(0);
  if (app.f_AlarmAudioOn.load() != 0) {
    SetEvent(app.h_StopAlarmWavEvent.load());
    app.f_AlarmAudioOn.store(0);
  }
  // A thread still in its load ends by itself once the load did (within its own bound), having
  // told what it found and played nothing; the next alarm's start or the program's end stops it
  // should it still run then.
  if (app.C_AlarmWave.m_loadUnderway.load() == 0) StopSoundThread(app);
  return 0;
}

void SilenceAlarmSound(SessionRecord& app) {
  if (app.f_AlarmAudioOn.load() == 0) return;
  SetEvent(app.h_StopAlarmWavEvent.load());
  app.f_AlarmAudioOn.store(0);
}
