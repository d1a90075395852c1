// A page's read of the recorder when it is entered (a disk list, the date or record
// settings): made once when the page is first entered, again only at the operator's request
// (entering the page again, its button) or when the sheet's recorder is back after a cut. A
// read the recorder refuses in a session it still takes is told in one box by the entry that
// made it; a read the page makes by itself (at the recorder's return) puts up no box.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/types.h"
#include "session/Command.h"
#include "session/RecorderIdentity.h"

namespace ui {
class PropertyPage;
}

// After a read of the recorder's `what` that failed on this thread: "The recorder refused to
// read its <what> (status <n>)." when the recorder answered a request sent since SendCount()
// was `sentBefore` with a refusal, that it is busy and did not read it when it answered 202
// (to the read, or to the check of its session after a 401), else empty.
std::string RefusedReadText(const std::string& what, std::uint64_t sentBefore);

// The session a page of the K41R family's newer firmware (the Date and Record Setting pages)
// reads in: the sheet's recorder's, confirmed, when the page applies to the recorder the page
// model names; none otherwise.
std::optional<RecorderSession> NewDvrPageSession(const ui::PropertyPage& page);

class PageRead {
 public:
  // `what` names what is read ("disk list"), `howToAskAgain` the line below a refusal's text.
  PageRead(std::string what, std::string howToAskAgain);

  // Makes the read (`read(session)`, true when it was answered) in `session`, nothing without
  // one, on this thread, and keeps what its request's outcome says of a failure. True when the
  // read was answered.
  template <class Read>
  bool Make(const std::optional<RecorderSession>& session, Read&& read) {
    refusal_.clear();
    untold_ = false;
    if (!session) return false;  // nothing was sent
    const std::uint64_t sentBefore = SendCount();
    if (read(*session)) return true;
    refusal_ = RefusedReadText(what_, sentBefore);
    untold_ = !refusal_.empty();
    return false;
  }

  // The page's window was just made with its read: the entry that follows is the same entry
  // and reads nothing more.
  void MadeWithThePage() { madeNow_ = true; }
  // The page is entered: `readWithheld` (the page's read, unless it was answered already),
  // except at the entry the page was made with; a refusal of this entry's read is told in one
  // box over `owner`.
  void Entered(plat::HWND owner, const std::function<void()>& readWithheld);
  // The sheet's recorder is back behind the released stream: `readWithheld`. Nobody asked for
  // this read, so a refusal is only traced; the page's next entry asks again and tells.
  void RecorderBack(const std::function<void()>& readWithheld);

  // The refusal of the last read, for a button that asked (empty when the recorder did not
  // refuse it: nothing was sent, no whole answer came, or the session was cut). The button
  // tells it itself.
  std::string TakeRefusal();

 private:
  const std::string what_;
  const std::string howToAskAgain_;
  std::string refusal_;
  bool untold_ = false;  // the last read was refused and nobody was told yet
  bool madeNow_ = false;
};
