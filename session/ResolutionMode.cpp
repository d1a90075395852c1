/*
 * Picks the main window's resolution mode and layout mode. The recorder's model gives a layout
 * family. At initialisation the Image Resolution setting and the video mode pick the mode; after
 * that, each decoded picture's size picks it. Both paths write the record's current mode.
 * OnImageSize re-lays out only when the mode differs from by_ResolutionModePrev, which InitLayout
 * seeds with the same value.
 */
#include "session/ResolutionMode.h"

#include "core/Model.h"
#include "session/SessionRecord.h"

LayoutFamily LayoutFamilyOf(std::string_view productId) {
  if (IsModelFamilyK41(productId)) return LayoutFamily::K41;
  // K40R and the K44 family share the K40 layouts.
  if (IsModelK40R(productId) || IsModelFamilyK44(productId)) return LayoutFamily::K40;
  if (IsModelK47R(productId)) return LayoutFamily::K47;
  return LayoutFamily::None;
}

std::optional<ModeChoice> InitialModeFor(LayoutFamily family, std::uint8_t videoMode,
                                         int resolution) {
  // Outside 0 to 2 or for an unlisted model there is no choice, and InitLayout then leaves the
  // mode as it was.
  if (resolution < 0 || resolution > 2 || family == LayoutFamily::None) return std::nullopt;
  // The row is the video mode (0 NTSC, 1 PAL, by the enum's values); the columns are VGA, QVGA and
  // the small size.
  static constexpr std::uint8_t kModes[2][3] = {{0, 1, 4}, {2, 3, 5}};
  if (family == LayoutFamily::K47) {
    const std::uint8_t mode = kModes[0][resolution];
    // K47 always reads the NTSC row, whatever the video mode; its small size also gets layout 13.
    return ModeChoice{mode, resolution == 0 ? 12 : 13};
  }
  if (videoMode > 1) return std::nullopt;
  // K41 layouts start at 0 and K40 layouts at 6. For example, PAL (1) at resolution 1 gives mode
  // 3, layout 3 on K41 and 9 on K40.
  const int base = family == LayoutFamily::K41 ? 0 : 6;
  const std::uint8_t mode = kModes[videoMode][resolution];
  // The small sizes use the QVGA layout of their standard.
  const int layoutMode = mode == RES_NTSC_SMALL  ? static_cast<int>(RES_NTSC_QVGA)
                         : mode == RES_PAL_SMALL ? static_cast<int>(RES_PAL_QVGA)
                                                 : mode;
  return ModeChoice{mode, base + layoutMode};
}

std::optional<ModeChoice> ModeForPicture(LayoutFamily family, std::uint16_t width,
                                         std::uint16_t height) {
  switch (family) {
    case LayoutFamily::K47:
      // 160x120 keeps the present layout (-1).
      if (width == 320 && height == 240) return ModeChoice{1, 13};
      if (width == 640 && height == 480) return ModeChoice{0, 12};
      if (width == 160 && height == 120) return ModeChoice{4, -1};
      return std::nullopt;
    case LayoutFamily::K41:
      // K41 tells NTSC from PAL by height alone: 320x228 gives mode 1, and 320 with any other
      // height gives mode 3.
      if (width == 320) return height == 228 ? ModeChoice{1, 1} : ModeChoice{3, 3};
      if (width == 640) return height == 228 ? ModeChoice{0, 0} : ModeChoice{2, 2};
      return std::nullopt;
    case LayoutFamily::K40:
      if (width == 352) return height == 240 ? ModeChoice{1, 7} : ModeChoice{3, 9};
      if (width == 704) return height == 240 ? ModeChoice{0, 6} : ModeChoice{2, 8};
      return std::nullopt;
    case LayoutFamily::None:
      break;
  }
  return std::nullopt;
}

int CResolutionMode::InitLayout() {
  SessionRecord* app = g_lpSession;
  if (!app) return 1;
  const auto choice =
      InitialModeFor(LayoutFamilyOf(app->GetProductID()), app->by_VideoModeAtInit.load(),
                     app->CSettingINI.m_nImageResolution.load());
  if (choice) {
    // Setting both to the same mode keeps the first picture in that mode from re-laying out.
    app->by_ResolutionMode = choice->mode;
    app->by_ResolutionModePrev = choice->mode;
    if (choice->layout >= 0) app->w_LayoutMode = static_cast<std::uint16_t>(choice->layout);
  }
  return 1;
}

int CResolutionMode::OnImageSize(std::uint16_t width, std::uint16_t height) {
  m_wWidth = width;
  m_wHeight = height;
  SessionRecord* app = g_lpSession;
  if (!app) return 1;
  const LayoutFamily family = LayoutFamilyOf(app->GetProductID());
  const auto choice = ModeForPicture(family, width, height);
  if (!choice) return 1;
  // The current mode is stored even when unchanged; the layout and the re-layout follow only on a
  // change.
  app->by_ResolutionMode = choice->mode;
  if (choice->mode == app->by_ResolutionModePrev.load()) return 1;
  if (choice->layout >= 0) app->w_LayoutMode = static_cast<std::uint16_t>(choice->layout);
  app->by_ResolutionModePrev = choice->mode;
  // Only the K41 family has its channel bar rearranged.
  if (family == LayoutFamily::K41) {
    if (IChannelBar* bar = app->C_ChannelBar.load()) bar->Arrange();
  }
  if (IMainWindow* w = app->lp_MainDialog.load()) w->SwitchLayout(choice->mode);
  return 1;
}

std::uint8_t CResolutionMode::GetResolutionMode() const {
  SessionRecord* app = g_lpSession;
  return app ? app->by_ResolutionMode.load() : 0;
}
