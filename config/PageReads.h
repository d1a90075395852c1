// A page's read of the recorder when it is entered (a disk list, the date or record
// settings): made once when the page is first entered, again only at the operator's request
// (entering the page again, its button) or when the sheet's recorder is back after a cut. A
// read the recorder refuses in a session it still takes is told once; nothing the page does
// by itself asks again.
#pragma once
#include <cstdint>
#include <string>

struct PageRead {
  // The page's window was just made with its read: the activation that follows is the same
  // entry and reads nothing more.
  bool madeNow = false;
  // The refusal of the last failed read (empty when the recorder did not refuse it: nothing
  // was sent, no whole answer came, or the session was cut).
  std::string refusal;
  // A refusal was told already.
  bool refusalTold = false;

  // After a read on this thread that failed: keeps what its request's outcome says of it
  // (`sentBefore`: SendCount() before the read, so a read that sent nothing is no refusal).
  void Failed(const std::string& what, std::uint64_t sentBefore);
  void Succeeded() { refusal.clear(); }
  // The refusal to tell now, once per page: empty when there is none or it was told.
  std::string RefusalToTell(const std::string& howToAskAgain);
};

// After a read of the recorder's `what` that failed on this thread: "The recorder refused to
// read its <what> (status <n>)." when the recorder answered a request sent since SendCount()
// was `sentBefore` with a refusal, else empty.
std::string RefusedReadText(const std::string& what, std::uint64_t sentBefore);
