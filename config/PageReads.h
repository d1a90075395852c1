// A page's read of the recorder when it is entered (a disk list, the date or record
// settings): made once when the page is first entered, again only at the operator's request
// (entering the page again, its button) or when the sheet's recorder is back after a cut. A
// read the recorder refuses in a session it still takes is told once; nothing the page does
// by itself asks again.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "session/Command.h"
#include "session/RecorderIdentity.h"

// After a read of the recorder's `what` that failed on this thread: "The recorder refused to
// read its <what> (status <n>)." when the recorder answered a request sent since SendCount()
// was `sentBefore` with a refusal, else empty.
std::string RefusedReadText(const std::string& what, std::uint64_t sentBefore);

struct PageRead {
  // The page's window was just made with its read: the activation that follows is the same
  // entry and reads nothing more.
  bool madeNow = false;
  // The refusal of the last failed read (empty when the recorder did not refuse it: nothing
  // was sent, no whole answer came, or the session was cut).
  std::string refusal;
  // A refusal was told already.
  bool refusalTold = false;

  // Makes the read of the recorder's `what` (`read(session)`, true when it was answered) in
  // `session`, nothing without one, on this thread, and keeps what its request's outcome says
  // of a failure. True when the read was made.
  template <class Read>
  bool Make(const std::optional<RecorderSession>& session, const std::string& what, Read&& read) {
    refusal.clear();
    if (!session) return false;  // nothing was sent
    const std::uint64_t sentBefore = SendCount();
    if (read(*session)) return true;
    refusal = RefusedReadText(what, sentBefore);
    return false;
  }
  // The refusal to tell now, once per page: empty when there is none or it was told.
  std::string RefusalToTell(const std::string& howToAskAgain);
};
