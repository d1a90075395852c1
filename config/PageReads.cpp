#include "config/PageReads.h"

#include "session/Command.h"

std::string RefusedReadText(const std::string& what, std::uint64_t sentBefore) {
  if (OutcomeSince(sentBefore) != SendOutcome::Refused) return std::string();
  return "The recorder refused to read its " + what + " (status " +
         std::to_string(LastRefusedStatus()) + ").";
}

std::string PageRead::RefusalToTell(const std::string& howToAskAgain) {
  if (refusal.empty() || refusalTold) return std::string();
  refusalTold = true;
  return howToAskAgain.empty() ? refusal : refusal + "\n" + howToAskAgain;
}
