/*
 * Converts recipient addresses between the bare form the operator sees and the stored "name
 * <address>" form, and lists an SMTP section's recipients in the bare form.
 */
#include "config/MailAddressForm.h"

#include <algorithm>

#include "session/Sections.h"

namespace {
// The name and the extracted address are gathered in a 50-byte buffer.
constexpr std::size_t kConvertPart = 49;
}  // namespace

int ConvertMailAddressText(std::string& text, int direction) {
  if (direction == 0) {
    const std::size_t at = text.find('@');
    if (at != std::string::npos && at > 0) {
      text = text.substr(0, std::min(at, kConvertPart)) + " <" + text + ">";
    } else {
      // With no '@', or with '@' first, there is no name, so "x.org" becomes "<x.org>".
      text = "<" + text + ">";
    }
  } else if (direction == 1) {
    const std::size_t open = text.find('<');
    const std::size_t close = text.rfind('>');
    if (open != std::string::npos && close != std::string::npos && open < close) {
      text = text.substr(open + 1, std::min(close - open - 1, kConvertPart));
    }
  }
  // Any direction other than 0 or 1 leaves the text unchanged.
  return 1;
}

std::vector<std::string> ReadMailRecipients(const std::uint8_t* smtp) {
  sect::SmtpSection section;
  std::vector<std::string> out;
  // A section that does not decode yields an empty list, and empty entries are skipped below.
  if (!sect::SmtpSection::Decode(smtp, sect::SmtpSection::kSize, section)) return out;
  for (const std::string& stored : section.mailTo) {
    if (stored.empty()) continue;
    std::string text = stored;
    ConvertMailAddressText(text, 1);
    out.push_back(std::move(text));
  }
  return out;
}
