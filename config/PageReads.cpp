/*
 * Turns a failed recorder read into the text the operator sees, picks the session for the newer
 * K41R-family pages, and keeps a page's read state between its entries. PageRead::Make sets
 * refusal_ and untold_; Entered and RecorderBack then run the page's read and either show an
 * untold refusal in a box or only trace it, while TakeRefusal hands it to a button instead.
 */
#include "config/PageReads.h"

#include <utility>

#include "config/PageModel.h"
#include "config/SheetRecorder.h"
#include "core/Model.h"
#include "core/TraceLog.h"
#include "platform/messages.h"
#include "session/Command.h"

std::string RefusedReadText(const std::string& what, std::uint64_t sentBefore) {
  const SendOutcome outcome = OutcomeSince(sentBefore);
  const std::string status = std::to_string(LastRefusedStatus());
  if (outcome == SendOutcome::Busy) {
    // The read's own reply, or that of the check of its session after a 401.
    if (LastRefusedStatus() == 202)
      return "The recorder is busy (status 202): it did not read its " + what +
             ". Try again later.";
    // Here the read itself got another status (such as 401), so the text names that status and the
    // busy answer of the session check.
    return "The recorder refused to read its " + what + " (status " + status +
           ") and, asked whether the session stands, answered that it is busy (status 202). "
           "Try again later.";
  }
  // Any outcome other than Busy or Refused, such as nothing sent or no answer, gives empty text,
  // which Make takes as nothing to tell.
  if (outcome != SendOutcome::Refused) return std::string();
  return "The recorder refused to read its " + what + " (status " + status + ").";
}

std::optional<RecorderSession> NewDvrPageSession(const ui::PropertyPage& page) {
  pagemodel::IRecorder* recorder = pagemodel::Recorder();
  const bool applies = recorder && IsModelFamilyK41(recorder->Device().productId) &&
                       CompareVersionString(fwgate::kNewPagesDVR, recorder->Device().firmware) != 2;
  if (!applies) return std::nullopt;
  // The session comes from the sheet's recorder for this page, not from the model's, and
  // SessionFor can still give none.
  return SessionFor(SheetRecorderOf(page, CurrentRecorder()));
}

PageRead::PageRead(std::string what, std::string howToAskAgain)
    : what_(std::move(what)), howToAskAgain_(std::move(howToAskAgain)) {}

void PageRead::Entered(plat::HWND owner, const std::function<void()>& readWithheld) {
  // madeNow_ is cleared in the same step, so only the first entry after MadeWithThePage skips the
  // read.
  if (!std::exchange(madeNow_, false)) {
    untold_ = false;  // only this entry's own read is told by it
    readWithheld();
  }
  // The flag is cleared as it is read, so one refusal is shown in at most one box.
  if (std::exchange(untold_, false))
    plat::MessageBox(owner, howToAskAgain_.empty() ? refusal_ : refusal_ + "\n" + howToAskAgain_);
}

void PageRead::RecorderBack(const std::function<void()>& readWithheld) {
  readWithheld();
  if (std::exchange(untold_, false))
    TraceLog_Append("page: " + refusal_ +
                    " (read at the recorder's return, not told: the page's next entry asks again)");
}

std::string PageRead::TakeRefusal() {
  untold_ = false;
  return refusal_;
}
