// The rows of the "Online User Info" list from the recorder's ONLINE section, decoded by
// session/Sections.h (`sect::OnlineSection`).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/Sections.h"

constexpr std::size_t kOnlineListedRecords = 5;
static_assert(kOnlineListedRecords <= sect::OnlineSection::kRecords);

struct OnlineUserRow {
  std::string name, address, level, resolution, quality, channel;
};

// The resolution text of a code for the model's family and the video standard (non-zero:
// 576 lines); empty for an unknown code.
std::string OnlineResolutionText(const std::string& productId, bool lines576, std::uint8_t code);
// The rows of the first five records; a record with an empty name gives no row.
std::vector<OnlineUserRow> BuildOnlineRows(const sect::OnlineSection& section,
                                           const std::string& productId, bool lines576);
// The same of the section's bytes (`length` bytes; missing bytes read as 0).
std::vector<OnlineUserRow> BuildOnlineRows(const std::uint8_t* section, std::size_t length,
                                           const std::string& productId, bool lines576);
// Whether the list has a CH column: a multi-channel K41R-family device.
bool OnlineHasChannelColumn(const std::string& productId, bool multiChannel);
