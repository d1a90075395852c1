/*
 * Builds the window layout table, with one row per layout mode, from per-mode sizes plus control
 * positions picked by the mode's size class (mode % 6). It also holds the access table, which maps
 * user levels to the controls they may use, and the picture names for each size class. The lookups
 * LayoutRowOf and AccessRowOf wrap their index with a modulo, so any unsigned mode yields a row.
 */
#include "mainwnd/Layout.h"

#include <initializer_list>
#include <utility>

namespace {

// The window width, its closed and open heights, and four values each for the video and status
// areas, copied as they are into LV_VIDEO and LV_STATUS.
struct RowSpec {
  std::uint16_t width, closedHeight, openHeight;
  std::uint16_t video[4];
  std::uint16_t status[4];
};

constexpr RowSpec kRowSpecs[kLayoutModeCount] = {
    {722, 608, 680, {42, 96, 682, 552}, {6, 63, 714, 83}},
    {370, 366, 461, {24, 90, 344, 318}, {6, 63, 362, 83}},
    {722, 705, 776, {42, 96, 682, 648}, {6, 63, 714, 83}},
    {370, 414, 509, {24, 90, 344, 366}, {6, 63, 362, 83}},
    {370, 366, 461, {96, 148, 272, 260}, {6, 63, 362, 83}},
    {370, 414, 509, {96, 132, 272, 276}, {6, 63, 362, 83}},
    {722, 608, 680, {8, 86, 712, 566}, {6, 63, 714, 83}},
    {370, 366, 461, {8, 84, 360, 324}, {6, 63, 362, 83}},
    {722, 705, 776, {10, 86, 714, 660}, {6, 63, 714, 83}},
    {370, 414, 509, {8, 86, 360, 372}, {6, 63, 362, 83}},
    {370, 366, 461, {96, 148, 272, 260}, {6, 63, 362, 83}},
    {370, 414, 509, {96, 132, 272, 276}, {6, 63, 362, 83}},
    {722, 608, 680, {40, 86, 680, 566}, {6, 63, 714, 83}},
    {370, 366, 461, {24, 84, 344, 324}, {14, 63, 362, 83}},
    {722, 705, 776, {42, 86, 682, 660}, {38, 63, 682, 83}},
    {370, 414, 509, {24, 86, 344, 372}, {22, 63, 346, 83}},
    {370, 366, 461, {104, 148, 264, 260}, {6, 63, 362, 83}},
    {370, 414, 509, {104, 132, 264, 276}, {6, 63, 362, 83}},
};

// Size classes 0 and 2 use the VGA positions, and classes 2, 3 and 5 use the PAL y values for the
// camera buttons. Mode 8 is class 2, so its camera-up button goes to (345, 668); mode 4 is class
// 4, so its camera-up button goes to (166, 329).
constexpr LayoutRow MakeRow(int mode) {
  LayoutRow r{};
  const RowSpec& s = kRowSpecs[mode];
  const int cls = mode % 6;
  const bool vga = cls == 0 || cls == 2;
  const bool pal = cls == 2 || cls == 3 || cls == 5;
  // Writes the list into consecutive slots starting at `at`, so each LV_ constant starts a group
  // as long as its list: the title takes five slots and the address text two.
  auto put = [&r](int at, std::initializer_list<int> values) {
    for (int v : values) r.v[at++] = static_cast<std::uint16_t>(v);
  };
  put(LV_WINDOW, {0, 0, s.width, s.closedHeight});
  put(LV_WINDOW_OPEN, {0, 0, s.width, s.openHeight});
  put(LV_BACKGROUND, {0, 0, s.width, s.closedHeight});
  put(LV_VIDEO, {s.video[0], s.video[1], s.video[2], s.video[3]});
  put(LV_STATUS, {s.status[0], s.status[1], s.status[2], s.status[3]});
  if (vga) {
    put(LV_POWER, {26, 26, 584, 34});
    put(LV_CAMERA_UP, {345, pal ? 668 : 571, 32, 32});
    put(LV_CAMERA_DOWN, {345, pal ? 740 : 643, 32, 32});
    put(LV_TITLE, {663, 8, 13, 13, 4});
    put(LV_ADDRESS_TEXT, {542, 7});
    put(LV_ONLINE_ICON, {685, 65, 698, 81});
  } else {
    put(LV_POWER, {26, 26, 232, 35});
    put(LV_CAMERA_UP, {166, pal ? 377 : 329, 32, 32});
    put(LV_CAMERA_DOWN, {166, pal ? 472 : 424, 32, 32});
    put(LV_TITLE, {311, 8, 13, 13, 4});
    put(LV_ADDRESS_TEXT, {190, 7});
    put(LV_ONLINE_ICON, {333, 65, 346, 81});
  }
  return r;
}

// Expands to one MakeRow call per mode, in index order.
template <std::size_t... I>
constexpr std::array<LayoutRow, kLayoutModeCount> MakeTable(std::index_sequence<I...>) {
  return {MakeRow(static_cast<int>(I))...};
}

}  // namespace

const std::array<LayoutRow, kLayoutModeCount> LayoutModeTable =
    MakeTable(std::make_index_sequence<kLayoutModeCount>());

// A mode past the end wraps around instead of reading out of bounds.
const LayoutRow& LayoutRowOf(unsigned mode) { return LayoutModeTable[mode % kLayoutModeCount]; }

// Control ids of every row: connect, resolution, quality, snapshot, record, configuration,
// the two camera-tool buttons and power.
#define ACCESS_IDS \
  { 1002, 1007, 1008, 1004, 1005, 1006, 8192, 8193, 8311 }
// The enable flags line up by index with the control ids; row 2 enables only the connect control
// (1002).
const std::array<AccessModeEntry, kAccessModeCount> AccessModeTable = {{
    {0, 60, 30, 3011, 8, ACCESS_IDS, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {1, 40, 20, 8332, 8, ACCESS_IDS, {1, 1, 1, 1, 1, 0, 1, 1, 0}},
    {2, 4, 0, 3013, 8, ACCESS_IDS, {1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {3, 20, 10, 3012, 8, ACCESS_IDS, {1, 0, 0, 1, 1, 0, 1, 1, 0}},
}};
#undef ACCESS_IDS

// Level 30 maps to row 0, where everything is enabled. Level 20 maps to row 1 and level 0 to row
// 2; level 10 and every other level share row 3.
std::uint8_t AccessModeFromUserLevel(std::uint16_t level) {
  switch (level) {
    case 30:
      return 0;
    case 20:
      return 1;
    case 0:
      return 2;
    default:
      return 3;  // 10 and every unknown level
  }
}

const AccessModeEntry& AccessRowOf(unsigned accessMode) {
  return AccessModeTable[accessMode % kAccessModeCount];
}

// The first matching id decides; an id that is not in the row is refused.
bool AccessAllows(const AccessModeEntry& row, std::uint32_t ctrlId) {
  for (int i = 0; i < kAccessControlCount; ++i) {
    if (row.nCtrlId[i] == ctrlId) return row.bEnabled[i] != 0;
  }
  return false;
}

namespace {
// Maps size classes 0 to 5 onto the four picture sets; classes 4 and 5 reuse sets 1 and 3.
constexpr int kPictureClass[6] = {0, 1, 2, 3, 1, 3};  // small sizes share the QVGA pictures
}

const char* BackgroundPicture(int sizeClass) {
  static const char* const names[4] = {"BMP\\N_VGA_BG.bmp", "BMP\\N_QVGA_BG.bmp",
                                       "BMP\\P_VGA_BG.bmp", "BMP\\P_QVGA_BG.bmp"};
  // The double modulo keeps negative classes in range, so -1 becomes 5 and picks the P_QVGA
  // background.
  return names[kPictureClass[((sizeClass % 6) + 6) % 6]];
}

const char* BackgroundOpenPicture(int sizeClass) {
  static const char* const names[4] = {"BMP\\N_VGA_BG_EX.bmp", "BMP\\N_QVGA_BG_EX.bmp",
                                       "BMP\\P_VGA_BG_EX.bmp", "BMP\\P_QVGA_BG_EX.bmp"};
  return names[kPictureClass[((sizeClass % 6) + 6) % 6]];
}

const char* StatusBarPicture(int sizeClass) {
  const int c = kPictureClass[((sizeClass % 6) + 6) % 6];
  // Classes that map to the VGA sets (0 or 2) get the VGA status bar; all other classes get the
  // plain one.
  return (c == 0 || c == 2) ? "BMP\\VGA_Status_Bar.bmp" : "BMP\\StatusBar.bmp";
}

const char* CameraToolFamily(int sizeClass) {
  static const char* const names[4] = {"N_VGA", "N_QVGA", "P_VGA", "P_QVGA"};
  return names[kPictureClass[((sizeClass % 6) + 6) % 6]];
}
