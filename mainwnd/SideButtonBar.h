// The seven function buttons right of the title (connect, resolution, quality, colour,
// snapshot, record, configuration), filtered by model family and by the user's access mode.
// SetStates may come from worker threads: it stores the picture and the owner applies it on
// the GUI thread. A picture stored while the buttons are made anew (another model after a
// re-login) goes to the new button of the same function.
#pragma once
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/UiInterfaces.h"

class CVtxButton;
class QWidget;

struct SideButtonDesc {
  QRect rcVga;   // layout modes 0 and 2
  QRect rcQvga;  // layout modes 1 and 3
  std::uint16_t wFamilyMask;
  std::uint16_t wTipId;
  const char* pszNormal[6];
  const char* pszUnavailable[6];
  std::uint8_t byStyle;
  std::uint8_t byAccessMask;  // bit n: usable in access mode n
  std::uint16_t wCtrlId;
  std::uint32_t dwStateBit;
};

constexpr int kSideButtonTableSize = 7;
constexpr int kSideButtonMax = 10;
extern const std::array<SideButtonDesc, kSideButtonTableSize> SideButtonTable;

class CSideButtonBar : public ISideButtonBar {
 public:
  CSideButtonBar() { pending_.fill(-1); }

  // Chooses the buttons for the model and, with a parent, creates them (GUI thread) into
  // `buttons`. 0 for a model without side buttons. May run again for another model; the
  // pictures SetStates stored meanwhile are kept.
  int Create(const std::string& model, QWidget* parent, CVtxButton** buttons);
  // Pictures by the access mode: a button the mode may not use is disabled and gets its
  // unavailable pictures. Returns 1.
  int LoadBitmaps(CVtxButton** buttons, unsigned accessMode);
  // Right to left from the first entry's rectangle of the layout mode.
  void Place(CVtxButton** buttons, unsigned layoutMode) const;
  void Show(CVtxButton** buttons, int flag) const;
  int SetStates(unsigned mask, unsigned picture) override;
  // GUI thread: shows the pictures SetStates stored.
  void ApplyStates(CVtxButton** buttons);

  std::uint8_t GetFamilyMask() const;
  int Count() const;
  // The table entries of the buttons, in order.
  std::vector<int> Entries() const;
  // Where button i goes in a layout mode.
  QRect ButtonRect(int i, unsigned layoutMode) const;
  int PendingImage(int i) const;

  std::function<void()> onChanged;

 private:
  mutable std::mutex mutex_;  // everything below: SetStates reads it on worker threads
  std::uint8_t m_byCount = 0;
  std::uint8_t m_byFamilyMask = 0;
  std::vector<int> entries_;
  std::array<int, kSideButtonTableSize> pending_;  // by table entry: picture to show, -1 none
};
