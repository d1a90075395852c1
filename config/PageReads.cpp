#include "config/PageReads.h"

#include "session/Command.h"

std::string RefusedReadText(const std::string& what) {
  if (LastSendOutcome() != SendOutcome::Refused) return std::string();
  return "The recorder refused to read its " + what + " (status " +
         std::to_string(LastRefusedStatus()) + ").";
}

void PageRead::Failed(const std::string& what) { refusal = RefusedReadText(what); }

std::string PageRead::RefusalToTell(const std::string& howToAskAgain) {
  if (refusal.empty() || refusalTold) return std::string();
  refusalTold = true;
  return howToAskAgain.empty() ? refusal : refusal + "\n" + howToAskAgain;
}
