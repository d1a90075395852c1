// The channel bar of a multichannel K41R-family recorder (a recorder button, one button per
// channel and two page arrows) and of a K40R video server (two channel buttons). It asks the
// recorder to switch channels and follows the channel the stream reports.
//
// The state is kept here under a lock and may change on the stream's threads; the buttons
// are changed only on the GUI thread (ApplyToButtons, queued by the owner window). The
// switches the stream's alarms ask for go out on a worker of the bar's own (see
// SwitchChannelForAlarm), never on the stream's threads.
#pragma once
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/UiInterfaces.h"

class CVtxButton;
class QWidget;

enum ChannelButtonKind : std::uint32_t { CBK_CHANNEL = 1, CBK_PAGELEFT = 2, CBK_PAGERIGHT = 4 };

struct ChannelButtonDesc {
  std::uint16_t wWidth;
  std::uint16_t wHeight;
  std::uint32_t dwKind;
  std::uint16_t wTipId;
  std::uint16_t wCtrlId;
  std::uint32_t dwIndex;
};

constexpr int kChannelButtonMax = 19;
constexpr int kChannelBarTop = 32;
constexpr int kChannelArrowTop = 37;

// The descriptors of a model (K41R 19, K42R 11, K43R 7, K40R 2); empty for other models.
std::vector<ChannelButtonDesc> ChannelButtonsOf(const std::string& productId);
// The four pictures of a descriptor: selected, selected-hover, unselected, unselected-hover.
std::vector<std::string> ChannelButtonPictures(const ChannelButtonDesc& d);

class CChannelBar : public IChannelBar {
 public:
  CChannelBar();
  // Stops the alarm's switch worker (StopAlarmSwitch).
  ~CChannelBar() override;
  CChannelBar(const CChannelBar&) = delete;
  CChannelBar& operator=(const CChannelBar&) = delete;

  // Where a button should be and what it shows; the result of the bar's state.
  struct Placement {
    bool visible = false;
    QRect rect;
    int image = 1;
  };

  // Sets the bar up for the connected model (clamps the settings' selected channel); run
  // again after a login to another model, it forgets the earlier one. With a parent the
  // buttons are created (GUI thread) into `buttons` (19 slots, empty). Returns 1.
  int Create(QWidget* parent, CVtxButton** buttons);
  // Recomputes the placement of a multichannel bar; the owner applies it. Returns 1.
  void Arrange() override;
  int GetPageStart(std::uint8_t anchor) const;
  int GetPageSize() const;
  int GetChannelCount() const override;
  plat::BYTE GetCurrentChannel() const override { return Current(); }
  int PagePrev();
  int PageNext();
  int SwitchChannel(plat::BYTE channel) override;
  // An alarm's switch, asked by the receive thread for every frame that carries the alarm. It
  // only hands the wanted channel to the bar's worker (`alarm-switch`, started with the first
  // one) and returns at once: one channel waits at most, the latest wins, and while a switch is
  // in flight a newer alarm only replaces the one that waits. The worker sends it in the
  // session of the window's recorder (WindowSession), so the stream, the pictures and the
  // recordings run on while the recorder, or the check of a refused session, keeps it waiting.
  // A switch the recorder refused (in a session that stands: a 401 whose check is answered, or
  // another status; or its session refused) holds the alarms' switches for the rest of that
  // confirmed stretch of its identity (the record's epoch; a session refused cuts the identity,
  // and the re-login's confirmation starts a new one): the program does not send a refused
  // request by itself again and again. A switch that got no answer (also a 401 whose check got
  // none), a busy reply (202 to it or to its check) or could not be sent holds nothing: the next
  // alarm that asks for a channel not shown, its own channel included, sends its switch, a
  // second after the failed one began at the soonest (on the tick count). The first failure
  // since a switch was taken shows one box (handed to the GUI thread, not waited for), and so
  // does the first refusal in a session that stands among them, which says that the alarms
  // switch nothing until the recorder is confirmed again or a channel is taken by hand. The run
  // of failures traces one line as it begins and one with its count as a switch the recorder
  // takes (the operator's or an alarm's) ends it; the alarms then do not ask for its channel
  // again until the stream reports another channel. Nothing is sent, and nothing shown, while
  // no recorder is confirmed or the operator's LNK holds the link off (a switch in flight at its
  // press ends at once and is given up: no box, no retry, nothing kept of it), and nothing is
  // sent or traced once the program's end has begun.
  void SwitchChannelForAlarm(plat::BYTE channel) override;
  void SetCurrentChannel(plat::BYTE channel) override;
  // hide != 0: every button hidden; 0: shown (a multichannel bar by its page). Returns 1.
  int Show(int hide);

  // Stops the alarm's switch worker for good: a switch in flight is cancelled (its request
  // ends at once) and the thread joined within 4 s, else left to itself (traced; it co-owns
  // what it uses). The bar's going and the program's end (its entry in the step that stops
  // the stream's threads, after them) call it; no alarm starts the worker again.
  void StopAlarmSwitch();

  // GUI thread: moves, shows and pictures the buttons as the state says.
  void ApplyToButtons(CVtxButton** buttons) const;

  // Inspection.
  std::vector<Placement> Placements() const;
  bool IsActive() const;
  std::uint8_t Current() const;
  std::uint8_t Page() const;
  int Count() const;

  // The alarm's switch: what the receive thread hands over, the worker's state and its thread,
  // co-owned by the bar and the worker (defined in ChannelBar.cpp).
  struct AlarmSwitch;

  // The owner's hook: called (any thread) whenever the buttons need ApplyToButtons.
  std::function<void()> onChanged;
  // The owner's hook: the current device changed (ChangeItemPositionForDeviceModified).
  std::function<void()> onDeviceChanged;

 private:
  void ArrangeLocked();
  int PageStartLocked(std::uint8_t anchor) const;
  int PageSizeLocked() const;
  void Notify() const;

  mutable std::mutex mutex_;
  std::string product_;
  std::vector<ChannelButtonDesc> buttons_;
  std::vector<Placement> placements_;
  bool hidden_ = false;
  bool multi_ = false;  // multichannel K41R family (paged) rather than K40R
  std::uint8_t m_byCurrent = 0;
  int m_fActive = 0;
  std::uint8_t m_byCount = 0;
  std::uint8_t m_byPage = 0;
  std::uint16_t m_wLeft = 0;
  std::uint16_t m_wRightQvga = 0;
  std::uint16_t m_wRightVga = 0;
  std::shared_ptr<AlarmSwitch> alarm_;

  friend bool AlarmSwitchIdle(const CChannelBar& bar);  // mainwnd/ChannelBarForTest.h
};
