#include "record/RecordCore.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/kernel.h"
#include "platform/signals.h"
#include "platform/thread.h"
#include "record/RecordFrameRing.h"

using namespace plat;

namespace {
CRecordFrameRing g_detachedRing;  // used only by a recorder that was given no ring
}

namespace {
constexpr std::uint32_t kMaxIndexEntries = rec::kIndexBufferBytes / rec::kIndexEntryBytes;

// Every recorder of the process, for the last words. Made once and never destroyed: a recorder
// going late still finds it.
struct RecorderRegistry {
  std::mutex mutex;
  std::condition_variable idle;  // a recorder's last-words thread let go of it
  std::vector<CRecordCore*> cores;
};

RecorderRegistry& Registry() {
  static RecorderRegistry* registry = new RecorderRegistry;
  return *registry;
}

// What a file finished by the last words becomes: the recorder writing into it or finishing it
// afterwards writes nothing (each write answers done), and its close closes the file. So no
// later frame or second finish changes what the words wrote, and the recorder, which may be in
// the middle of a frame or of the end's own close, goes on as if all went well.
class FinishedRecordFile final : public IRecordFile {
 public:
  explicit FinishedRecordFile(std::unique_ptr<IRecordFile> file) : file_(std::move(file)) {}
  bool WriteAt(std::uint64_t, const void*, std::size_t) override { return true; }
  bool Truncate(std::uint64_t) override { return true; }
  bool Close() override { return file_->Close(); }
  bool Reachable(bool) override { return true; }

 private:
  std::unique_ptr<IRecordFile> file_;
};
}  // namespace

CRecordCore::CRecordCore()
    : m_lpRecordBuffer(new (std::nothrow) std::uint8_t[ovr::kMaxRecordSize]),
      m_lpFrameTimes(new (std::nothrow) std::uint32_t[kMaxIndexEntries]()) {
  RecorderRegistry& registry = Registry();
  std::lock_guard<std::mutex> lk(registry.mutex);
  registry.cores.push_back(this);
}

CRecordCore::~CRecordCore() {
  LetGoOfTheLastWords();
  ReleaseResource();
}

void CRecordCore::LetGoOfTheLastWords() {
  // A finish of the last words still on this recorder (within its bound) is let finish first.
  RecorderRegistry& registry = Registry();
  std::unique_lock<std::mutex> lk(registry.mutex);
  std::erase(registry.cores, this);
  registry.idle.wait(lk, [this] { return m_nAtOnceUsers == 0; });
}

BOOL CRecordCore::AllocateBuffer() {
  if (!m_lpIndexBuffer)
    m_lpIndexBuffer.reset(new (std::nothrow) std::uint8_t[rec::kIndexBufferBytes]());
  return m_lpIndexBuffer ? 1 : 0;
}

BOOL CRecordCore::FreeBuffer() {
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  if (!m_hFile) m_lpIndexBuffer.reset();  // an open recording keeps its index
  return 1;
}

BOOL CRecordCore::CreateResource() {
  ReleaseResource();
  m_hFreeSem = CreateSemaphore(1, 1);
  m_hReadySem = CreateSemaphore(0, 1);
  m_hStartEvent = CreateEvent(false, false);
  m_hStopEvent = CreateEvent(false, false);
  m_hStoppedEvent = CreateEvent(false, false);
  return (m_hFreeSem && m_hReadySem && m_hStartEvent && m_hStopEvent && m_hStoppedEvent) ? 1 : 0;
}

BOOL CRecordCore::ReleaseResource() {
  for (HANDLE* h : {&m_hFreeSem, &m_hReadySem, &m_hStartEvent, &m_hStopEvent, &m_hStoppedEvent}) {
    if (*h) CloseHandle(*h);
    *h = 0;
  }
  return 1;
}

void CRecordCore::HandOverFrame() {
  std::lock_guard<std::mutex> lk(m_handoffLock);
  ReleaseSemaphore(m_fRecording.load() ? m_hReadySem : m_hFreeSem, 1);
}

void CRecordCore::StopTakingFrames() {
  {
    std::lock_guard<std::mutex> lk(m_handoffLock);
    m_fRecording.store(0);
  }
  // A frame handed over before the flag changed is given straight back.
  if (m_hReadySem && WaitForSingleObject(m_hReadySem, 0) == WAIT_OBJECT_0)
    ReleaseSemaphore(m_hFreeSem, 1);
}

CRecordFrameRing& CRecordCore::Ring() {
  if (m_pRing) return *m_pRing;
  CRecordFrameRing* r = Host().FrameRing();
  return r ? *r : g_detachedRing;
}

bool CRecordCore::IsFileOpen() const {
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  return m_hFile != nullptr;
}

std::string CRecordCore::CurrentPath() const {
  std::lock_guard<std::timed_mutex> lk(m_fileLock);
  return m_strPath;
}

std::string CRecordCore::OpenPathNow() const {
  std::lock_guard<std::mutex> lk(m_openPathLock);
  return m_openPath;
}

void CRecordCore::NoteOpenPath(const std::string& path) {
  std::lock_guard<std::mutex> lk(m_openPathLock);
  m_openPath = path;
}

bool CRecordCore::CreateRecordFile(const std::string& folder, const std::string& stem,
                                   bool newRecording) {
  // After the last words nothing new is begun: the process ends.
  if (m_fEndedAtOnce) return false;
  if (!AllocateBuffer() || !m_lpRecordBuffer) return false;
  std::string path;
  auto f = CreateUniqueRecordFile(Files(), folder + stem, ovr::kExtension, path);
  if (!f) return false;
  m_hFile = std::move(f);
  if (newRecording) {
    m_strServer = Host().ServerName();
    m_strUser = Host().UserName();
  }
  m_strFolder = folder;
  m_strPath = path;
  NoteOpenPath(path);
  m_fFileGone = false;
  m_dwFileOffset = 0;
  m_dwLastTime = 0;
  return true;
}

bool CRecordCore::WriteFileHeader(std::uint8_t kind) {
  if (!m_hFile) return false;
  m_FileHeader = ovr::FileHeader{};
  m_FileHeader.created = ovr::CurrentLocalTime();
  m_FileHeader.kind = kind;
  m_FileHeader.SetServerAddress(m_strServer);
  m_FileHeader.SetUserName(m_strUser);
  std::uint8_t pre[ovr::kPreambleSize];
  ovr::SerializePreamble(m_FileHeader, pre);
  const bool ok = m_hFile->WriteAt(0, pre, sizeof pre);
  m_dwFileOffset = ovr::kPreambleSize;
  if (m_lpIndexBuffer) ovr::SerializeIndexEntry(m_dwFileOffset, m_lpIndexBuffer.get());
  return ok;
}

bool CRecordCore::SetFirstFrameTime(std::uint32_t timeValue) {
  if (!m_hFile) return false;
  m_FileHeader.firstTime = timeValue;
  std::uint8_t h[ovr::kHeaderSize];
  m_FileHeader.Serialize(h);
  return m_hFile->WriteAt(0, h, sizeof h);
}

bool CRecordCore::UpdateHeaderAtClose(std::uint32_t frames, std::uint32_t lastTime) {
  if (!m_hFile) return false;
  m_FileHeader.frameCount = frames;
  m_FileHeader.lastTime = lastTime;
  if (frames == 0) m_FileHeader.firstTime = 0;
  std::uint8_t h[ovr::kHeaderSize];
  m_FileHeader.Serialize(h);
  return m_hFile->WriteAt(0, h, sizeof h);
}

bool CRecordCore::WriteFrameIndex(const std::uint8_t* index, std::size_t bytes,
                                  std::uint32_t frames) {
  if (!m_hFile) return false;
  std::uint8_t count[4];
  plat::ByteWriter(count, sizeof count).U32(frames);
  bool ok = bytes == 0 || (index && m_hFile->WriteAt(m_dwFileOffset, index, bytes));
  ok = ok && m_hFile->WriteAt(m_dwFileOffset + bytes, count, 4);
  // Whatever lay behind the last good record (a record cut short) is dropped.
  ok = ok && m_hFile->Truncate(std::uint64_t(m_dwFileOffset) + bytes + 4);
  return ok;
}

std::size_t CRecordCore::WriteFrame(const RecordFrameInfo& info, const std::uint8_t* jpeg,
                                    std::uint32_t length) {
  if (!m_hFile || !m_lpRecordBuffer) return 0;
  if (info.dwSeq == 1 && !SetFirstFrameTime(info.dwTimeMs)) return 0;
  const std::size_t n = ovr::BuildFrameRecord(info.dwSeq, info, jpeg, length,
                                              m_lpRecordBuffer.get(), ovr::kMaxRecordSize);
  if (n == 0) return 0;
  plat::ByteReader(m_lpRecordBuffer.get(), n).U32(m_dwFlagWord);
  if (!m_hFile->WriteAt(m_dwFileOffset, m_lpRecordBuffer.get(), n)) return 0;
  return n;
}

bool CRecordCore::AppendFrame(const RecordFrameInfo& info, const std::uint8_t* jpeg,
                              std::uint32_t length) {
  // A file nobody can reach any more (its folder deleted) fails like a full disk.
  if (m_hFile && !m_hFile->Reachable(false)) {
    m_fFileGone = true;
    return false;
  }
  const std::size_t n = WriteFrame(info, jpeg, length);
  if (n == 0) {
    if (m_hFile) m_hFile->Truncate(m_dwFileOffset);
    return false;
  }
  m_dwFileOffset += std::uint32_t(n);
  m_dwLastTime = info.dwTimeMs;
  const std::size_t entry = info.dwSeq;  // entry k holds the offset of frame k+1
  if (m_lpIndexBuffer && entry < kMaxIndexEntries)
    ovr::SerializeIndexEntry(m_dwFileOffset, m_lpIndexBuffer.get() + entry * rec::kIndexEntryBytes);
  if (m_lpFrameTimes && entry >= 1 && entry <= kMaxIndexEntries)
    m_lpFrameTimes[entry - 1] = info.dwTimeMs;
  return true;
}

bool CRecordCore::WriteIndexAndHeader(std::uint32_t& frames, bool& dropped) {
  // The index and count go behind the last record. When they do not fit (a full disk), the
  // last frames are dropped until they do, so the file stays whole and correctly indexed.
  dropped = false;
  bool indexed = true;
  while (!WriteFrameIndex(m_lpIndexBuffer.get(), std::size_t(frames) * rec::kIndexEntryBytes,
                          frames)) {
    dropped = true;
    if (frames == 0 || !m_lpIndexBuffer) {
      indexed = false;
      break;
    }
    --frames;
    plat::ByteReader(m_lpIndexBuffer.get(), rec::kIndexBufferBytes)
        .U32At(std::size_t(frames) * rec::kIndexEntryBytes, m_dwFileOffset);
    m_hFile->Truncate(m_dwFileOffset);
  }
  const std::uint32_t last = frames && m_lpFrameTimes ? m_lpFrameTimes[frames - 1] : 0;
  return UpdateHeaderAtClose(frames, last) && indexed;
}

bool CRecordCore::FinishFile() {
  if (!m_hFile) return true;
  // A file whose name no longer leads to it (deleted, moved, its folder renamed or moved) is
  // still finished through the descriptor: wherever it went, it stays whole with its index,
  // count and header. Nothing is written or removed under its name, and for the recording it
  // is lost (no frames count for it under that name).
  const bool gone = !m_hFile->Reachable(true);
  std::uint32_t frames = std::min<std::uint32_t>(m_dwFrameSeq, kMaxIndexEntries);
  bool dropped = false;
  bool ok = WriteIndexAndHeader(frames, dropped) && !dropped;
  ok = m_hFile->Close() && ok;
  m_hFile.reset();
  NoteOpenPath("");
  if (gone) {
    m_fFileGone = true;
    m_dwFrameSeq = 0;
    return false;
  }
  m_dwFrameSeq = frames;
  return ok;
}

CRecordCore::AtOnce CRecordCore::FinishAtOnce(std::uint64_t deadline, std::string& path,
                                              bool& alarm) {
  // A writer holds the lock for one frame at a time; one stuck in its write (a stalled disk)
  // holds it past the deadline, and this file is left as it is.
  // Each try waits a real millisecond at most (on the system clock: a plain timed lock), the
  // bound runs on the program's clock.
  std::unique_lock<std::timed_mutex> lk(m_fileLock, std::defer_lock);
  while (!lk.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(1))) {
    if (plat::GetTickCount64() >= deadline) {
      path = OpenPathNow();
      return path.empty() ? AtOnce::Idle : AtOnce::Unfinished;
    }
  }
  if (m_fEndedAtOnce) return AtOnce::Idle;
  m_fEndedAtOnce = true;
  if (!m_hFile) return AtOnce::Idle;
  path = m_strPath;
  // Under the lock the state is whole: every record up to m_dwFileOffset is on disk, each
  // counted in m_dwFrameSeq with its index entry; a record cut short was cut off by its writer.
  // A file whose header is not written yet (a manual recording before its first picture, an
  // alarm's next file right after a split) holds nothing of the recording: the header kept
  // from the file before must not be written into it, and the file goes, as a stop removes a
  // recording without a picture.
  const bool reachable = m_hFile->Reachable(true);
  NoteOpenPath("");
  if (m_dwFileOffset == 0 || m_dwFrameSeq == 0) {
    m_hFile = std::make_unique<FinishedRecordFile>(std::move(m_hFile));
    if (reachable && !m_fFileGone) Files().Remove(path);
    return AtOnce::Removed;
  }
  alarm = m_FileHeader.kind == ovr::kKindAlarm;
  std::uint32_t frames = std::min<std::uint32_t>(m_dwFrameSeq, kMaxIndexEntries);
  bool dropped = false;
  const bool whole = WriteIndexAndHeader(frames, dropped);
  // m_dwFrameSeq stays the recorder's (the alarm recorder reads it on its thread unlocked): it
  // counts on into the finished file, which its close keeps.
  m_hFile = std::make_unique<FinishedRecordFile>(std::move(m_hFile));
  return whole ? AtOnce::Finished : AtOnce::Unfinished;
}

RecordingsAtOnce FinishRecordingsAtOnce(int boundMs) {
  // What each recorder's finish found; co-owned by the words' helpers (one left running at the
  // bound still writes into its slot).
  struct Found {
    CRecordCore::AtOnce result = CRecordCore::AtOnce::Unfinished;
    std::string path;
    bool alarm = false;
  };
  struct Finds {
    std::mutex mutex;
    std::vector<Found> found;
  };
  auto finds = std::make_shared<Finds>();
  std::vector<CRecordCore*> cores;
  {
    RecorderRegistry& registry = Registry();
    std::lock_guard<std::mutex> lk(registry.mutex);
    cores = registry.cores;
    for (CRecordCore* core : cores) ++core->m_nAtOnceUsers;
  }
  // Named so, should the finish not end in time.
  finds->found.resize(cores.size());
  for (std::size_t i = 0; i < cores.size(); ++i) finds->found[i].path = cores[i]->OpenPathNow();
  const std::uint64_t deadline =
      plat::GetTickCount64() + static_cast<std::uint64_t>(boundMs > 0 ? boundMs : 0);
  // The recorder can go once no finish uses it any more.
  auto letGo = [](CRecordCore* core) {
    RecorderRegistry& registry = Registry();
    {
      std::lock_guard<std::mutex> lk(registry.mutex);
      --core->m_nAtOnceUsers;
    }
    registry.idle.notify_all();
  };
  // Each file on a helper of its own: a stuck writer or a stalled disk holds that one only.
  std::vector<std::function<void()>> works;
  for (std::size_t i = 0; i < cores.size(); ++i) {
    works.push_back([finds, deadline, letGo, core = cores[i], i] {
      std::string path;
      bool alarm = false;
      // A finish that begins past the bound begins nothing: the words named the file unfinished.
      const CRecordCore::AtOnce result = plat::GetTickCount64() < deadline
                                             ? core->FinishAtOnce(deadline, path, alarm)
                                             : CRecordCore::AtOnce::Unfinished;
      {
        std::lock_guard<std::mutex> lk(finds->mutex);
        Found& found = finds->found[i];
        found.result = result;
        if (!path.empty()) found.path = path;
        found.alarm = alarm;
      }
      letGo(core);
    });
  }
  const std::vector<plat::WordsWork> what = plat::RunForTheLastWords(std::move(works), deadline);
  RecordingsAtOnce said;
  std::lock_guard<std::mutex> lk(finds->mutex);
  for (std::size_t i = 0; i < cores.size(); ++i) {
    const Found& found = finds->found[i];
    if (what[i] != plat::WordsWork::Ended) {
      // A finish no helper began lets go of its recorder here.
      if (what[i] == plat::WordsWork::NotBegun) letGo(cores[i]);
      if (!found.path.empty()) said.unfinished.push_back(found.path);
      continue;
    }
    switch (found.result) {
      case CRecordCore::AtOnce::Idle:
        break;
      case CRecordCore::AtOnce::Finished:
        said.finished.push_back({found.path, found.alarm});
        break;
      case CRecordCore::AtOnce::Removed:
        said.removed.push_back(found.path);
        break;
      case CRecordCore::AtOnce::Unfinished:
        if (!found.path.empty()) said.unfinished.push_back(found.path);
        break;
    }
  }
  return said;
}

void CRecordCore::WaitStopped(DWORD ms) {
  if (m_hStoppedEvent) WaitForSingleObject(m_hStoppedEvent, ms);
}

void CRecordCore::ReportOnce(const std::string& text) {
  if (m_fFailReported.exchange(true)) return;
  Host().ReportRecordFailure(text);
}

void CRecordCore::RemoveEmptyFile(const std::string& path) {
  // A file the last words finished is theirs (they removed one without a picture themselves).
  if (!m_fFileGone && !m_fEndedAtOnce) Files().Remove(path);
}

std::string RecordFailureText(bool alarm, const RecordFailureNote& note) {
  const std::string kind = alarm ? "alarm record" : "record";
  switch (note.what) {
    case RecordFailure::None:
      break;
    case RecordFailure::NotCreated:
      return "Create " + kind + " file is failed: " + note.path + "\nNothing was recorded.";
    case RecordFailure::NextNotCreated:
      return "Create " + kind + " file is failed: " + note.path +
             "\nThe recording has stopped; its earlier files are kept.";
    case RecordFailure::Write:
      return "Write " + kind + " file is failed: " + note.path + "\nThe recording has stopped.";
    case RecordFailure::WriteNothingKept:
      return "Write " + kind + " file is failed: " + note.path +
             "\nThe recording has stopped; it held no picture, so the file was removed.";
    case RecordFailure::Gone:
      return "The " + kind + " file " + note.path +
             " was moved or deleted (or its folder).\nThe recording ended there; a moved file keeps what was recorded.";
  }
  return std::string();
}
