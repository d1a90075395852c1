/*
 * Holds the table of side buttons and the bar that picks, makes, skins, places and updates them.
 * Create turns the model into one family bit and keeps the table entries whose family mask has it,
 * in table order. It stores them under mutex_ and can make one button per entry. Every other
 * method indexes the caller's button array by position in entries_, so buttons[i] always belongs
 * to entries_[i]. SetStates records a picture per entry under the lock and calls onChanged;
 * ApplyStates later takes and clears those pictures and puts them on the buttons.
 */
#include "mainwnd/SideButtonBar.h"

#include <QWidget>

#include "core/Model.h"
#include "core/Strings.h"
#include "ui/VtxButton.h"

namespace {
// These are the rightmost button's rectangles. ButtonRect reads only entry 0's copy and lines up
// every other button to its left.
const QRect kVga(688, 34, 26, 26);
const QRect kQvga(336, 35, 26, 26);
}  // namespace

// Entry 3 has family mask 2 | 4, while all others have 1 | 2 | 4. So family 1 gets six buttons,
// and families 2 and 4 get seven.
const std::array<SideButtonDesc, kSideButtonTableSize> SideButtonTable = {{
    {kVga,
     kQvga,
     1 | 2 | 4,
     1002,
     {"BMP\\link.bmp", "BMP\\link_over.bmp", "BMP\\link_off.bmp", "BMP\\link_off_over.bmp"},
     {"BMP\\link_n.bmp", "BMP\\link_n.bmp", "BMP\\link_off_n.bmp", "BMP\\link_off_n.bmp"},
     0x40,
     0x0F,
     1002,
     0x01},
    {kVga,
     kQvga,
     1 | 2 | 4,
     1007,
     {"BMP\\qvga.bmp", "BMP\\qvga_over.bmp", "BMP\\vga.bmp", "BMP\\vga_over.bmp"},
     {"BMP\\qvga_n.bmp", "BMP\\qvga_n.bmp", "BMP\\vga_n.bmp", "BMP\\vga_n.bmp"},
     0x10,
     0x03,
     1007,
     0x02},
    {kVga,
     kQvga,
     1 | 2 | 4,
     1008,
     {"BMP\\high.bmp", "BMP\\mid_over.bmp", "BMP\\mid.bmp", "BMP\\low_over.bmp", "BMP\\low.bmp",
      "BMP\\high_over.bmp"},
     {"BMP\\high_n.bmp", "BMP\\high_n.bmp", "BMP\\mid_n.bmp", "BMP\\mid_n.bmp", "BMP\\low_n.bmp",
      "BMP\\low_n.bmp"},
     0x10,
     0x03,
     1008,
     0x04},
    {kVga,
     kQvga,
     2 | 4,
     999,
     {"BMP\\Image_Quality.bmp", "BMP\\Image_Quality_over.bmp", "BMP\\Image_Quality_over.bmp"},
     {"BMP\\Image_Quality_n.bmp", "BMP\\Image_Quality_n.bmp", "BMP\\Image_Quality_n.bmp"},
     0x01,
     0x03,
     999,
     0x08},
    {kVga,
     kQvga,
     1 | 2 | 4,
     1004,
     {"BMP\\snapshoot.bmp", "BMP\\snapshoot_over.bmp", "BMP\\snapshoot_down.bmp"},
     {"BMP\\snapshoot_n.bmp", "BMP\\snapshoot_n.bmp", "BMP\\snapshoot_n.bmp"},
     0x20,
     0x0B,
     1004,
     0x10},
    {kVga,
     kQvga,
     1 | 2 | 4,
     1005,
     {"BMP\\Record_Button.bmp", "BMP\\Record_Button_over.bmp", "BMP\\Recording_Button.bmp",
      "BMP\\Recording_Button_over.bmp"},
     {"BMP\\Record_Button_n.bmp", "BMP\\Record_Button_n.bmp", "BMP\\Recording_Button_n.bmp",
      "BMP\\Recording_Button_n.bmp"},
     0x40,
     0x0B,
     1005,
     0x20},
    {kVga,
     kQvga,
     1 | 2 | 4,
     1006,
     {"BMP\\system_setting.bmp", "BMP\\system_setting_over.bmp", "BMP\\system_setting_over.bmp"},
     {"BMP\\system_setting_n.bmp", "BMP\\system_setting_n.bmp", "BMP\\system_setting_n.bmp"},
     0x01,
     0x01,
     1006,
     0x40},
}};

int CSideButtonBar::Create(const std::string& model, QWidget* parent, CVtxButton** buttons) {
  std::uint8_t family = 0;
  // K41R to K43R are family 2 when multi-channel, else family 1. Any model not named here stays at
  // family 0, which keeps no entries.
  if (model == "K41R" || model == "K42R" || model == "K43R") {
    family = IsMultiChannel() != 0 ? 2 : 1;
  } else if (model == "K40R" || model == "K47R") {
    family = 2;
  } else if (model == "K44R" || model == "K45R" || model == "K46R") {
    family = 4;
  }
  std::vector<int> entries;
  for (int e = 0; family != 0 && e < kSideButtonTableSize; ++e) {
    if (SideButtonTable[e].wFamilyMask & family) entries.push_back(e);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    m_byFamilyMask = family;
    m_byCount = static_cast<std::uint8_t>(entries.size());
    entries_ = entries;
  }
  if (family == 0) return 0;
  // Without a parent or an array, only the entry list changes and Create still answers 1. With
  // them, the array needs room for one button per kept entry.
  if (parent && buttons) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const SideButtonDesc& d = SideButtonTable[entries[i]];
      auto* b = new CVtxButton(parent);
      // Each new button starts at its layout-mode-0 (VGA) place; Place moves it for other modes.
      b->Create(ButtonRect(static_cast<int>(i), 0), parent, d.wCtrlId);
      std::string tip = LoadStr(d.wTipId);
      // The entry with state bit 0x20 has a two-part tip, and a new button shows only its first
      // half.
      if (d.dwStateBit == 0x20) {
        std::string first, second;
        SplitResourceString(d.wTipId, first, second);
        tip = first;
      }
      b->setToolTip(QString::fromStdString(tip));
      b->show();
      buttons[i] = b;
    }
  }
  return 1;
}

std::uint8_t CSideButtonBar::GetFamilyMask() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return m_byFamilyMask;
}

int CSideButtonBar::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return m_byCount;
}

std::vector<int> CSideButtonBar::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_;
}

int CSideButtonBar::LoadBitmaps(CVtxButton** buttons, unsigned accessMode) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    CVtxButton* b = buttons ? buttons[i] : nullptr;
    if (!b) continue;
    const SideButtonDesc& d = SideButtonTable[entries_[i]];
    // Only the low three bits of the access mode count. For example, mask 0x0B with mode 2 gives
    // (0x0B >> 2) & 1 = 0, so the button is disabled with its unavailable pictures; mode 3 gives
    // 1, so it is usable.
    const bool usable = (d.byAccessMask >> (accessMode & 7)) & 1u;
    const char* const* names = usable ? d.pszNormal : d.pszUnavailable;
    b->setEnabled(usable);
    int n = 0;
    while (n < 6 && names[n] != nullptr) ++n;
    if (d.byStyle == 0x10 || d.byStyle == 0x40) {
      std::vector<std::string> files(names, names + n);
      // Styles 0x10 and 0x40 take the names in pairs: four names make 2 states, and six make 3.
      b->LoadButtonBitmap(static_cast<std::uint16_t>((n + 1) / 2), files, d.byStyle);
    } else if ((d.byStyle == 0x01 || d.byStyle == 0x20) && n >= 3) {
      b->LoadButtonBitmap(names[0], names[1], names[2], d.byStyle);
    }
  }
  return 1;
}

QRect CSideButtonBar::ButtonRect(int i, unsigned layoutMode) const {
  // Layout modes whose remainder by 6 is 0 or 2 use the VGA place, and all others use the QVGA
  // place.
  const int cls = static_cast<int>(layoutMode % 6);
  const QRect& first =
      (cls == 0 || cls == 2) ? SideButtonTable[0].rcVga : SideButtonTable[0].rcQvga;
  const int n = static_cast<int>(entries_.size());
  // The last entry stands at first.left(), and each earlier one stands one width further left.
  // With seven entries at VGA, i = 0 lands at 688 - 6 * 26 = 532.
  return QRect(first.left() - (n - 1 - i) * first.width(), first.top(), first.width(),
               first.height());
}

void CSideButtonBar::Place(CVtxButton** buttons, unsigned layoutMode) const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (buttons && buttons[i]) buttons[i]->setGeometry(ButtonRect(static_cast<int>(i), layoutMode));
  }
}

void CSideButtonBar::Show(CVtxButton** buttons, int flag) const {
  // A flag other than 0 or 1 leaves every button as it is.
  if (flag != 0 && flag != 1) return;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (buttons && buttons[i]) buttons[i]->setVisible(flag == 1);
  }
}

// Only the first entry in bar order whose state bit is in `mask` takes the picture. When the bar
// has no such entry, nothing is stored, but onChanged still runs.
int CSideButtonBar::SetStates(unsigned mask, unsigned picture) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int e : entries_) {
      if (SideButtonTable[e].dwStateBit & mask) {
        pending_[e] = static_cast<int>(picture);
        break;
      }
    }
  }
  if (onChanged) onChanged();
  return 1;
}

// The pending pictures are taken and reset to -1 under the lock, and the buttons are touched only
// after it is released. Each stored picture is therefore applied once.
void CSideButtonBar::ApplyStates(CVtxButton** buttons) {
  std::array<int, kSideButtonTableSize> pending;
  std::vector<int> entries;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending = pending_;
    pending_.fill(-1);
    entries = entries_;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const int picture = pending[entries[i]];
    if (picture >= 0 && buttons && buttons[i]) buttons[i]->SetImageIndex(picture);
  }
}

int CSideButtonBar::PendingImage(int i) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Answers -1 for an index outside the bar, and also for an entry with nothing pending since the
  // last ApplyStates.
  return i >= 0 && static_cast<std::size_t>(i) < entries_.size() ? pending_[entries_[i]] : -1;
}
