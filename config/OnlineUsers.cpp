/*
 * Turns the recorder's online-user records into text rows for the Online User Info list. Each
 * listed record with a name becomes a row of name, dotted address, level, channel, resolution and
 * quality. The byte overload decodes the section and hands the result to the struct overload, and
 * the resolution text depends on model family and video standard.
 */
#include "config/OnlineUsers.h"

#include <cstdio>

#include "core/Model.h"
#include "core/Strings.h"

std::string OnlineResolutionText(const std::string& productId, bool lines576, std::uint8_t code) {
  // Codes 0..2 index the three-entry tables: code 1 on a K41R-family device with 576 lines gives
  // "320*276". Models outside the listed families give empty text.
  if (code > 2) return std::string();
  static const char* const kK47R[3] = {"640*480", "320*240", "160*120"};
  static const char* const kDvr576[3] = {"640*552", "320*276", "160*138"};
  static const char* const kDvr480[3] = {"640*456", "320*228", "160*114"};
  static const char* const kServer576[3] = {"704*576", "352*288", "176*144"};
  static const char* const kServer480[3] = {"704*480", "352*240", "176*120"};
  if (IsModelK47R(productId)) return kK47R[code];
  if (IsModelFamilyK41(productId)) return (lines576 ? kDvr576 : kDvr480)[code];
  if (IsModelK40R(productId) || IsModelFamilyK44(productId))
    return (lines576 ? kServer576 : kServer480)[code];
  return std::string();
}

std::vector<OnlineUserRow> BuildOnlineRows(const sect::OnlineSection& section,
                                           const std::string& productId, bool lines576) {
  std::vector<OnlineUserRow> rows;
  // Only the first kOnlineListedRecords records are looked at, even when the section holds more.
  for (std::size_t n = 0; n < kOnlineListedRecords; ++n) {
    const sect::OnlineUser& u = section.users[n];
    if (u.user.empty()) continue;
    OnlineUserRow row;
    row.name = u.user;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", u.ip[0], u.ip[1], u.ip[2], u.ip[3]);
    row.address = text;
    // Levels other than 30, 20, 10 and 0 leave the level text empty.
    switch (u.level) {
      case 30:
        row.level = LoadStr(IDS_LEVEL_SUPERVISOR);
        break;
      case 20:
        row.level = LoadStr(IDS_LEVEL_HIGH_USER);
        break;
      case 10:
        row.level = LoadStr(IDS_LEVEL_NORMAL_USER);
        break;
      case 0:
        row.level = LoadStr(IDS_LEVEL_GUEST);
        break;
      default:
        break;
    }
    // Channel 0 is shown as DVR, and other channels as the number padded to two places, so 7
    // becomes " 7".
    if (u.channel == 0) {
      row.channel = "DVR";
    } else {
      std::snprintf(text, sizeof text, "%2d", u.channel);
      row.channel = text;
    }
    row.resolution = OnlineResolutionText(productId, lines576, u.resolution);
    // Quality 0..2 picks consecutive string ids starting at IDS_QUALITY_HIGH; other values leave
    // the text empty.
    if (u.quality <= 2) row.quality = LoadStr(IDS_QUALITY_HIGH + u.quality);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<OnlineUserRow> BuildOnlineRows(const std::uint8_t* section, std::size_t length,
                                           const std::string& productId, bool lines576) {
  sect::OnlineSection online;
  // A null pointer is passed on with length 0, so no byte is read through it.
  if (section == nullptr) length = 0;
  sect::OnlineSection::Decode(section, length, online);
  return BuildOnlineRows(online, productId, lines576);
}

bool OnlineHasChannelColumn(const std::string& productId, bool multiChannel) {
  return IsModelFamilyK41(productId) && multiChannel;
}
