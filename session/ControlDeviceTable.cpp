/*
 * Keeps a fixed array of up to thirty control-device entries and four indices into it: the current
 * entry, the one current before it, and the last video and PTZ entries made current. Entries are
 * appended by Add and chosen by ordinal within a flag kind through MakeCurrent, which calls the
 * unlocked helpers FindOrdinal and OrdinalOf with the mutex already held. The getters read at a
 * stored index without checking it; each index is set from a found slot, from Compact's ordinal or
 * to 0, so it stays within the array.
 */
#include "session/ControlDeviceTable.h"

#include <cstring>

#include "session/SessionRecord.h"

namespace {
// The entry types FindSpecialType looks for; only video entries are compared against them.
constexpr std::uint8_t kRecorderTypes[] = {19, 22, 23};

// Writes the switch into the record's settings and shows the key's face on the main window.
class RecordRetrSink final : public IRetrStateSink {
 public:
  // Reads the settings through the global session record on every call, so the sink answers 0 when
  // no session exists.
  std::uint8_t GetRetrAlarmRecord() override {
    SessionRecord* app = g_lpSession;
    return app ? app->CSettingINI.m_byRetrAlarmRecord.load() : 0;
  }
  void SetAlarmTriggerRecord(std::uint8_t value) override {
    if (SessionRecord* app = g_lpSession) app->CSettingINI.m_byAlarmTriggerRecord = value;
  }
  // Only whether the image is nonzero reaches the main window; the tooltip is not used, and
  // nothing happens before a main window is set.
  void ShowRetrKey(int image, const char*) override {
    SessionRecord* app = g_lpSession;
    if (!app) return;
    if (IMainWindow* wnd = app->lp_MainDialog.load()) wnd->SetRetrButtonState(image != 0);
  }
};

IRetrStateSink& DefaultRetrSink() {
  // Never destroyed: the stream's parser reports the panel byte to the end of the process.
  static RecordRetrSink& sink = *new RecordRetrSink;
  return sink;
}
}  // namespace

CControlDeviceTable::CControlDeviceTable() = default;

// Clears every entry and index but leaves the R.E.T.R. sink installed; m_byRetrState returns to 0
// without the sink being told.
void CControlDeviceTable::Reset() {
  std::lock_guard<std::mutex> lock(m_lock);
  m_byCurrentEntry = m_byPreviousEntry = m_byEntryCount = 0;
  m_byVideoEntry = m_byPtzEntry = m_byRetrState = 0;
  for (auto& e : m_Entries) e = ControlDeviceEntry{};
}

int CControlDeviceTable::Add(int baud, std::uint8_t id, std::uint8_t type, std::uint16_t flags) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Entries are filled strictly from the front, so slots at and after m_byEntryCount stay empty; a
  // full table is left unchanged.
  if (m_byEntryCount >= kControlDeviceMax) return -1;
  ControlDeviceEntry& e = m_Entries[m_byEntryCount];
  e = ControlDeviceEntry{};
  e.dwBaud = baud;
  e.byId = id;
  e.byType = type;
  e.wFlags = static_cast<std::uint16_t>(flags | CDF_INUSE);
  ++m_byEntryCount;
  return 0;
}

// Scans all thirty slots, not only up to m_byEntryCount; with PTZ entries at slots 2 and 4, n = 1
// gives 4 and n = 2 gives -1.
int CControlDeviceTable::FindOrdinal(std::uint16_t mask, int n) const {
  if (n < 0) return -1;
  int seen = 0;
  for (int i = 0; i < kControlDeviceMax; ++i) {
    if (!IsKind(m_Entries[i], mask)) continue;
    if (seen == n) return i;
    ++seen;
  }
  return -1;
}

// The number of matching entries before index, so the first entry of a kind has ordinal 0.
int CControlDeviceTable::OrdinalOf(int index, std::uint16_t mask) const {
  int ordinal = 0;
  for (int i = 0; i < index && i < kControlDeviceMax; ++i)
    if (IsKind(m_Entries[i], mask)) ++ordinal;
  return ordinal;
}

int CControlDeviceTable::MakeCurrent(std::uint16_t mask, int n) {
  std::lock_guard<std::mutex> lock(m_lock);
  const int j = FindOrdinal(mask, n);
  if (j < 0) return -1;
  // Choosing the entry already current keeps the previous index, so previous names the last
  // different entry.
  if (j != m_byCurrentEntry) {
    m_byPreviousEntry = m_byCurrentEntry;
    m_byCurrentEntry = static_cast<std::uint8_t>(j);
  }
  if (m_Entries[j].wFlags & CDF_VIDEO) m_byVideoEntry = static_cast<std::uint8_t>(j);
  if (m_Entries[j].wFlags & CDF_PTZ) m_byPtzEntry = static_cast<std::uint8_t>(j);
  return 0;
}

void CControlDeviceTable::Compact() {
  std::lock_guard<std::mutex> lock(m_lock);
  // The current entry's video ordinal is taken before the array is rebuilt so current can follow
  // it: with video entries at 1, 3 and 5 and current 5, ordinal 2 becomes the new index 2. A
  // current entry that was not video falls back to index 0.
  const bool currentWasVideo = IsKind(m_Entries[m_byCurrentEntry], CDF_VIDEO);
  const int currentOrdinal = currentWasVideo ? OrdinalOf(m_byCurrentEntry, CDF_VIDEO) : 0;
  ControlDeviceEntry kept[kControlDeviceMax];
  int count = 0;
  for (const auto& e : m_Entries)
    if (IsKind(e, CDF_VIDEO)) kept[count++] = e;
  // Slots after the kept ones receive default entries, which carry no flags and so match no kind.
  for (int i = 0; i < kControlDeviceMax; ++i) m_Entries[i] = kept[i];
  m_byEntryCount = static_cast<std::uint8_t>(count);
  m_byCurrentEntry = m_byVideoEntry = static_cast<std::uint8_t>(currentOrdinal);
  m_byPreviousEntry = m_byPtzEntry = 0;
}

std::uint8_t CControlDeviceTable::GetCurrentType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byCurrentEntry].byType;
}
std::uint8_t CControlDeviceTable::GetCurrentId() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byCurrentEntry].byId;
}
std::uint8_t CControlDeviceTable::GetVideoDeviceType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byVideoEntry].byType;
}
std::uint8_t CControlDeviceTable::GetVideoDeviceId() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byVideoEntry].byId;
}
std::uint8_t CControlDeviceTable::GetPtzDeviceType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byPtzEntry].byType;
}
std::uint8_t CControlDeviceTable::GetPtzDeviceId() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byPtzEntry].byId;
}
std::uint8_t CControlDeviceTable::GetPreviousType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byPreviousEntry].byType;
}
std::uint8_t CControlDeviceTable::GetPreviousId() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byPreviousEntry].byId;
}
ControlDeviceEntry CControlDeviceTable::GetCurrentEntry() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byCurrentEntry];
}
ControlDeviceEntry CControlDeviceTable::GetPreviousEntry() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_Entries[m_byPreviousEntry];
}

std::uint8_t CControlDeviceTable::GetNthVideoType(int n) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const int j = FindOrdinal(CDF_VIDEO, n);
  return j < 0 ? 0 : m_Entries[j].byType;
}
std::uint8_t CControlDeviceTable::GetNthPtzType(int n) const {
  std::lock_guard<std::mutex> lock(m_lock);
  const int j = FindOrdinal(CDF_PTZ, n);
  return j < 0 ? 0 : m_Entries[j].byType;
}

int CControlDeviceTable::IsCurrentVideo() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return (m_Entries[m_byCurrentEntry].wFlags & CDF_VIDEO) ? 1 : 0;
}

// An entry that is not video is counted among the PTZ entries, also when it has neither flag.
int CControlDeviceTable::GetCurrentOrdinal() const {
  std::lock_guard<std::mutex> lock(m_lock);
  const bool video = IsKind(m_Entries[m_byCurrentEntry], CDF_VIDEO);
  return OrdinalOf(m_byCurrentEntry, video ? CDF_VIDEO : CDF_PTZ);
}

// Changes only type and id, keeping flags and baud; answers 1 whether or not the n-th PTZ entry
// exists.
int CControlDeviceTable::SetNthPtzEntry(int n, std::uint8_t type, std::uint8_t id) {
  std::lock_guard<std::mutex> lock(m_lock);
  const int j = FindOrdinal(CDF_PTZ, n);
  if (j >= 0) {
    m_Entries[j].byType = type;
    m_Entries[j].byId = id;
  }
  return 1;
}

int CControlDeviceTable::FindSpecialType() const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Unlike FindOrdinal, this scan stops at m_byEntryCount.
  for (int i = 0; i < m_byEntryCount && i < kControlDeviceMax; ++i) {
    const auto& e = m_Entries[i];
    if (!IsKind(e, CDF_VIDEO)) continue;
    for (std::uint8_t t : kRecorderTypes)
      if (e.byType == t) return 1;
  }
  return 0;
}

int CControlDeviceTable::SetRetrState(std::uint8_t state) {
  bool changed;
  IRetrStateSink* sink;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    changed = state != m_byRetrState;
    m_byRetrState = state;
    // The sink pointer is copied under the lock and called after the lock is released, so a sink
    // that reads the table back does not block on the non-recursive mutex.
    sink = m_pRetrSink;
  }
  // The alarm-trigger switch and the key's face both follow the state just reported.
  if (!sink) sink = &DefaultRetrSink();
  // The switch is 1 only when the settings' R.E.T.R. alarm record is set and the new state is
  // nonzero; it is rewritten on every call, changed or not.
  sink->SetAlarmTriggerRecord(sink->GetRetrAlarmRecord() != 0 && state != 0 ? 1 : 0);
  if (changed) {
    if (state != 0)
      sink->ShowRetrKey(1, "R.E.T.R.(Enable)");
    else
      sink->ShowRetrKey(0, "R.E.T.R.(Disable)");
  }
  return 1;
}

std::uint8_t CControlDeviceTable::GetRetrState() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_byRetrState;
}

void CControlDeviceTable::SetRetrSink(IRetrStateSink* sink) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_pRetrSink = sink;
}

std::uint8_t CControlDeviceTable::GetEntryCount() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_byEntryCount;
}
ControlDeviceEntry CControlDeviceTable::GetEntry(int index) const {
  std::lock_guard<std::mutex> lock(m_lock);
  // Indices outside the array answer an empty entry; indices at or after the entry count answer
  // the empty slots stored there.
  if (index < 0 || index >= kControlDeviceMax) return ControlDeviceEntry{};
  return m_Entries[index];
}
std::uint8_t CControlDeviceTable::GetCurrentIndex() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_byCurrentEntry;
}
std::uint8_t CControlDeviceTable::GetPreviousIndex() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_byPreviousEntry;
}
std::uint8_t CControlDeviceTable::GetVideoIndex() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_byVideoEntry;
}
std::uint8_t CControlDeviceTable::GetPtzIndex() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_byPtzEntry;
}
