/*
 * Checks the compiled DeviceTypeTable, which has one entry per device type and, for each, a row
 * per panel key with flags, control and tooltip ids, a button style and picture names. KeyRect and
 * KeyPicture give a key's rectangle and picture file for a type and layout mode. The tests check
 * that shown keys never overlap and that each picture is drawn at one size. PanelKeySection maps
 * keys to control-file sections, and KeyTooltip picks one half of a '$'-split tooltip. The last
 * test runs ApplyK41KeyRules for several logins in a row, since those rules edit the shared table
 * in place.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "session/CtrlFile.h"
#include "session/DeviceTypes.h"

namespace {

// Expected names in type-index order; entry t is compared with DeviceTypeTable[t].pszName.
const char* const kNames[kDeviceTypeCount] = {"CAMERA",
                                              "1CH DVR",
                                              "4CH DVR (FULL)",
                                              "4CH DVR (BASIC)",
                                              "4CH DMR",
                                              "9CH DMR",
                                              "16CH DMR",
                                              "4CH DQR",
                                              "PTZ",
                                              "4CH MEPG2 DVR",
                                              "4CH NETWORK DVR",
                                              "PTZ SLAVE",
                                              "4CH NETWORK DVR (BASIC)",
                                              "9CH NETWORK DMR",
                                              "16CH NETWORK DMR",
                                              "4CH NETWORK MEPG2 DVR",
                                              "K48R",
                                              "PTZ SLAVE BASIC",
                                              "PTZ PELCO",
                                              "RVX 507 DVR",
                                              "8CH NETWORK DMR",
                                              "4CH NETWORK DMR",
                                              "RVX 505 DVR",
                                              "RVX 503 DVR",
                                              "16CH NETWORK DVR",
                                              "PTZ PELCO D"};

// The comparisons are strict, so rectangles that only share an edge do not overlap. {0, 0, 10, 10}
// and {10, 0, 20, 10} fail at b.left 10 < a.right 10.
bool Overlap(const DeviceRect& a, const DeviceRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(DeviceTypes, NamesKindsAndIndexes) {
  for (int t = 0; t < kDeviceTypeCount; ++t) {
    const DeviceTypeEntry& e = DeviceTypeTable[t];
    EXPECT_STREQ(e.pszName, kNames[t]) << t;
    EXPECT_EQ(e.dwIndex, static_cast<std::uint32_t>(t));
    // Types 0 to 9, 15 and 16 carry DTK_BASIC, and only type 0 carries DTK_PANEL. No type is
    // linked to a control-file record before loading.
    const bool basic = t <= 9 || t == 15 || t == 16;
    EXPECT_EQ((e.dwKind & DTK_BASIC) != 0, basic) << t;
    EXPECT_EQ((e.dwKind & DTK_PANEL) != 0, t == 0) << t;
    EXPECT_EQ(e.pCtrlRecord, nullptr);
    for (int k = 0; k < kPanelKeyCount; ++k)
      EXPECT_EQ(e.Rows[k].dwIndex, static_cast<std::uint32_t>(k));
  }
}

TEST(DeviceTypes, RowFlagInvariants) {
  for (int t = 0; t < kDeviceTypeCount; ++t) {
    int shown = 0;
    for (int k = 0; k < kPanelKeyCount; ++k) {
      const SkinButtonRow& row = DeviceTypeTable[t].Rows[k];
      // Hidden rows carry nothing; shown rows are enabled and visible together.
      if (row.wFlags != 0) {
        // Any nonzero word must have both low bits set, so 0x7 or 0x10b passes while 0x1 or 0x102
        // would fail.
        EXPECT_EQ(row.wFlags & 3, 3) << "type " << t << " key " << k;
        ++shown;
      }
      EXPECT_EQ(row.wFlags & SBF_UNAVAILABLE, 0);
    }
    // Type 0 shows no key at all, and every other type shows TURBO.
    if (t == 0)
      EXPECT_EQ(shown, 0);
    else
      EXPECT_NE(DeviceTypeTable[t].Rows[PK_TURBO].wFlags & SBF_VISIBLE, 0)
          << "TURBO missing in type " << t;
  }
}

// The rows whose flag word is not the plain "shown" / "shown and reloaded" value.
TEST(DeviceTypes, SpecialFlagRows) {
  struct Case {
    int type, key;
    std::uint16_t flags;
  };
  // Each case is type, key and the exact flag word. Types 18 and 25 share the same words at keys
  // 24 and 67, as do types 15 and 16 at keys 44 and 60.
  const Case cases[] = {
      {1, 59, 0x10b},  {15, 44, 0x47},  {15, 60, 0x103}, {15, 61, 0x23},  {16, 44, 0x47},
      {16, 60, 0x103}, {11, 60, 0x10b}, {17, 60, 0x10b}, {18, 24, 0x203}, {18, 67, 0x8b},
      {25, 24, 0x203}, {25, 67, 0x8b},  {14, 59, 0x7},   {19, 61, 0x7},   {22, 61, 0x7},
      {23, 61, 0x7},   {23, 59, 0x10b}, {2, 42, 0x7},    {2, 0, 0x3},     {14, 25, 0x7},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceTypeTable[c.type].Rows[c.key].wFlags, c.flags)
        << "type " << c.type << " key " << c.key;
  // LOCK is offered to levels 30 and 20 only in types 15 and 16; R.E.T.R. to the supervisor in 15.
  EXPECT_NE(DeviceTypeTable[15].Rows[PK_LOCK].wFlags & SBF_ACCESSLEVEL, 0);
  // Type 2 is the counter-example for the access-level bit and type 19 for the supervisor bit.
  EXPECT_EQ(DeviceTypeTable[2].Rows[PK_LOCK].wFlags & SBF_ACCESSLEVEL, 0);
  EXPECT_NE(DeviceTypeTable[15].Rows[PK_ALARM].wFlags & SBF_ADMINONLY, 0);
  EXPECT_EQ(DeviceTypeTable[19].Rows[PK_ALARM].wFlags & SBF_ADMINONLY, 0);
  // AUTO of the Pelco heads goes out without the Pelco parameters; nowhere else.
  for (int t = 0; t < kDeviceTypeCount; ++t)
    for (int k = 0; k < kPanelKeyCount; ++k)
      EXPECT_EQ((DeviceTypeTable[t].Rows[k].wFlags & SBF_NOPELCO) != 0,
                (t == 18 || t == 25) && k == PK_AUTO);
}

TEST(DeviceTypes, ControlAndTooltipIds) {
  for (int t = 0; t < kDeviceTypeCount; ++t) {
    const bool eight = t == 20 || t == 22;
    // Types 20 and 22 use 8573 as both control and tooltip id of the cut key, and all other types
    // use 8273.
    EXPECT_EQ(DeviceTypeTable[t].Rows[PK_16CUT].wCtrlId, eight ? 8573 : 8273) << t;
    EXPECT_EQ(DeviceTypeTable[t].Rows[PK_16CUT].wTipId, eight ? 8573 : 8273) << t;
    const bool ptz = t == 8 || t == 11 || t == 17 || t == 18 || t == 25;
    // Keys 0 to 15 have control ids 8250 + k in every type. The PTZ types 8, 11, 17, 18 and 25
    // take tooltips from 8333 + k, so key 3 of type 18 has control 8253 and tooltip 8336.
    for (int k = 0; k < 16; ++k) {
      EXPECT_EQ(DeviceTypeTable[t].Rows[k].wCtrlId, 8250 + k);
      EXPECT_EQ(DeviceTypeTable[t].Rows[k].wTipId, ptz ? 8333 + k : 8250 + k) << t << "/" << k;
    }
    const bool pelco = t == 18 || t == 25;
    // Only the Pelco types 18 and 25 make ACTION/PRESET a toggle key.
    EXPECT_EQ(DeviceTypeTable[t].Rows[PK_ACTION_PRESET].byStyle,
              pelco ? KEY_STYLE_TOGGLE : KEY_STYLE_PUSH);
  }
  // Control ids are unique within a type (the 16/8 CUT pair shares a handler, not an id).
  for (int t = 0; t < kDeviceTypeCount; ++t) {
    // set::insert reports a repeated id through .second == false.
    std::set<int> ids;
    for (const auto& row : DeviceTypeTable[t].Rows)
      EXPECT_TRUE(ids.insert(row.wCtrlId).second) << row.wCtrlId;
  }
}

TEST(DeviceTypes, PicturesByStyle) {
  for (int t = 0; t < kDeviceTypeCount; ++t) {
    for (const auto& row : DeviceTypeTable[t].Rows) {
      // A push key names a picture in every slot of pszBitmap.
      if (row.byStyle == KEY_STYLE_PUSH) {
        for (const char* p : row.pszBitmap) ASSERT_NE(p, nullptr);
      } else {
        // Any other style must be a toggle. Its slots 0 to 3 are repeated in 6 to 9, and 4, 5, 10
        // and 11 stay empty.
        ASSERT_EQ(row.byStyle, KEY_STYLE_TOGGLE);
        for (int i : {0, 1, 2, 3}) {
          ASSERT_NE(row.pszBitmap[i], nullptr);
          EXPECT_STREQ(row.pszBitmap[i], row.pszBitmap[i + 6]);
        }
        for (int i : {4, 5, 10, 11}) EXPECT_EQ(row.pszBitmap[i], nullptr);
      }
      for (const char* p : row.pszBitmap)
        if (p) {
          EXPECT_EQ(std::strncmp(p, "BMP\\", 4), 0) << p;
        }
    }
  }
  // KeyPicture takes type, key, layout mode and slot. Mode 1 gives QVGA where mode 0 gives VGA,
  // and mode 3 gives the P_QVGA variant where mode 0 gives N_VGA. Slot 2 can name another picture,
  // as for key 59 and for key 67 of type 18.
  EXPECT_STREQ(KeyPicture(2, 0, 0, 0), "BMP\\ch1.bmp");
  EXPECT_STREQ(KeyPicture(2, 0, 0, 1), "BMP\\ch1_a.bmp");
  EXPECT_STREQ(KeyPicture(2, 47, 0, 0), "BMP\\VGA_stop.bmp");
  EXPECT_STREQ(KeyPicture(2, 47, 1, 0), "BMP\\QVGA_stop.bmp");
  EXPECT_STREQ(KeyPicture(2, 54, 0, 0), "BMP\\N_VGA_LEFT.bmp");
  EXPECT_STREQ(KeyPicture(2, 54, 3, 0), "BMP\\P_QVGA_LEFT.bmp");
  EXPECT_STREQ(KeyPicture(2, 46, 0, 1), "BMP\\control_panel_enter_down.bmp");
  EXPECT_STREQ(KeyPicture(2, 59, 0, 0), "BMP\\tubro_close.bmp");
  EXPECT_STREQ(KeyPicture(2, 59, 0, 2), "BMP\\tubro.bmp");
  EXPECT_STREQ(KeyPicture(18, 67, 0, 0), "BMP\\ptz_action.bmp");
  EXPECT_STREQ(KeyPicture(18, 67, 0, 2), "BMP\\ptz_preset.bmp");
  EXPECT_STREQ(KeyPicture(2, 67, 0, 0), "BMP\\sequence.bmp");
  // Slot 3 of a push key, type 26 (one past the last of the 26 names) and key 68 give nullptr
  // instead of a name.
  EXPECT_EQ(KeyPicture(2, 0, 0, 3), nullptr);
  EXPECT_EQ(KeyPicture(26, 0, 0, 0), nullptr);
  EXPECT_EQ(KeyPicture(0, 68, 0, 0), nullptr);
}

TEST(DeviceTypes, TellingRectanglesOfType2) {
  struct Case {
    int key;
    DeviceRect m0, m1;
  };
  // Each case gives the mode 0 and mode 1 rectangles of one type 2 key, as left, top, right,
  // bottom.
  const Case cases[] = {
      {0, {8, 568, 26, 586}, {9, 328, 27, 346}},
      {3, {65, 568, 83, 586}, {66, 328, 84, 346}},
      {34, {84, 568, 118, 586}, {9, 349, 43, 367}},
      {35, {119, 568, 153, 586}, {44, 349, 78, 367}},
      {54, {580, 600, 601, 623}, {262, 379, 283, 402}},
      {55, {610, 577, 631, 595}, {292, 356, 313, 374}},
      {56, {610, 600, 631, 623}, {292, 379, 313, 402}},
      {57, {610, 627, 631, 645}, {292, 406, 313, 424}},
      {58, {639, 600, 657, 623}, {321, 379, 338, 402}},
      {46, {578, 578, 592, 592}, {260, 357, 274, 371}},
      {59, {649, 578, 663, 592}, {331, 357, 345, 371}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyRect(2, c.key, 0), c.m0) << c.key;
    EXPECT_EQ(KeyRect(2, c.key, 1), c.m1) << c.key;
  }
  // The six transport keys sit in one row 39 apart (45, 84, 123 and on in mode 0), each 26 wide.
  const int lefts0[] = {45, 84, 123, 162, 201, 240}, lefts1[] = {9, 48, 87, 126, 165, 204};
  const int transport[] = {47, 49, 50, 51, 52, 53};
  for (int i = 0; i < 6; ++i) {
    const DeviceRect r0 = KeyRect(2, transport[i], 0), r1 = KeyRect(2, transport[i], 1);
    EXPECT_EQ(r0.left, lefts0[i]);
    EXPECT_EQ(r0.top, 602);
    EXPECT_EQ(r0.Width(), 26);
    EXPECT_EQ(r1.left, lefts1[i]);
    EXPECT_EQ(r1.top, 401);
  }
  // Rectangles of type 19 for keys 60 and 61 check a layout other than type 2.
  EXPECT_EQ(KeyRect(19, 60, 0), (DeviceRect{578, 629, 592, 643}));
  EXPECT_EQ(KeyRect(19, 61, 1), (DeviceRect{313, 441, 348, 455}));
}

TEST(DeviceTypes, LayoutModesAndPalShift) {
  for (int t = 0; t < kDeviceTypeCount; ++t) {
    for (int k = 0; k < kPanelKeyCount; ++k) {
      const DeviceRect m0 = KeyRect(t, k, 0), m1 = KeyRect(t, k, 1);
      // Mode 2 is mode 0 moved down 96, and mode 3 is mode 1 moved down 48. Key 0 of type 2 is {8,
      // 664, 26, 682} in mode 2 and {9, 376, 27, 394} in mode 3.
      EXPECT_EQ(KeyRect(t, k, 2), (DeviceRect{m0.left, m0.top + 96, m0.right, m0.bottom + 96}));
      EXPECT_EQ(KeyRect(t, k, 3), (DeviceRect{m1.left, m1.top + 48, m1.right, m1.bottom + 48}));
      // Modes 6 and 12 read as mode 0, and mode 9 reads as mode 3.
      for (int mode : {6, 12}) EXPECT_EQ(KeyRect(t, k, mode), m0);
      EXPECT_EQ(KeyRect(t, k, 9), KeyRect(t, k, 3));
      EXPECT_EQ(KeyRect(t, k, 4), m0);  // never a settled mode: read as mode 0
    }
  }
  // A negative type gives a value-initialized DeviceRect.
  EXPECT_EQ(KeyRect(-1, 0, 0), DeviceRect{});
}

// Keys a type shows never cover each other, in any layout mode.
TEST(DeviceTypes, ShownKeysDoNotOverlap) {
  // Every pair of shown keys is checked in each of the kKeyLayoutModes modes; hidden keys are
  // skipped.
  for (int t = 0; t < kDeviceTypeCount; ++t)
    for (int mode = 0; mode < kKeyLayoutModes; ++mode)
      for (int a = 0; a < kPanelKeyCount; ++a)
        for (int b = a + 1; b < kPanelKeyCount; ++b) {
          if (!(DeviceTypeTable[t].Rows[a].wFlags & SBF_VISIBLE) ||
              !(DeviceTypeTable[t].Rows[b].wFlags & SBF_VISIBLE))
            continue;
          EXPECT_FALSE(Overlap(KeyRect(t, a, mode), KeyRect(t, b, mode)))
              << "type " << t << " mode " << mode << " keys " << a << ", " << b;
        }
}

// A picture file is drawn at one size wherever a shown key uses it, so the skin generator
// can make each file at the size of its button.
TEST(DeviceTypes, EachPictureHasOneSize) {
  // Maps each picture name to the first width and height seen. emplace keeps that first size, and
  // every later use must match it.
  std::map<std::string, std::pair<int, int>> sizes;
  for (int t = 0; t < kDeviceTypeCount; ++t)
    for (int k = 0; k < kPanelKeyCount; ++k) {
      const SkinButtonRow& row = DeviceTypeTable[t].Rows[k];
      if (!(row.wFlags & SBF_VISIBLE)) continue;
      // Push keys use slots 0 to 2 and toggle keys slots 0 to 3 in each mode.
      for (int mode = 0; mode < kKeyLayoutModes; ++mode)
        for (int slot = 0; slot < (row.byStyle == KEY_STYLE_PUSH ? 3 : 4); ++slot) {
          const DeviceRect r = KeyRect(t, k, mode);
          const auto size = std::make_pair(r.Width(), r.Height());
          const auto [it, fresh] = sizes.emplace(KeyPicture(t, k, mode, slot), size);
          EXPECT_EQ(it->second, size)
              << it->first << " (type " << t << " key " << k << " mode " << mode << ")";
        }
    }
}

TEST(DeviceTypes, SectionsAndTooltips) {
  // PanelKeySection gives a key's control-file header, from [CH1] for key 0 to [SEQUENCE] for key
  // 66. Key 67 and negative keys have none.
  EXPECT_STREQ(PanelKeySection(0), "[CH1]");
  EXPECT_STREQ(PanelKeySection(15), "[CH16]");
  EXPECT_STREQ(PanelKeySection(56), "[JOYSTICK_MENU]");
  EXPECT_STREQ(PanelKeySection(66), "[SEQUENCE]");
  EXPECT_EQ(PanelKeySection(67), nullptr);
  EXPECT_EQ(PanelKeySection(-1), nullptr);

  SkinButtonRow row;
  // SBF_TIPFIRST keeps the text before '$' and SBF_TIPSECOND the text after it. Without a '$',
  // even under SBF_TIPSECOND, or without either flag, the whole text comes back.
  row.wFlags = SBF_TIPFIRST | 3;
  EXPECT_EQ(KeyTooltip(row, "TURBO_ON$TURBO_OFF"), "TURBO_ON");
  row.wFlags = SBF_TIPSECOND | 3;
  EXPECT_EQ(KeyTooltip(row, "TURBO_ON$TURBO_OFF"), "TURBO_OFF");
  EXPECT_EQ(KeyTooltip(row, "no dollar"), "no dollar");
  row.wFlags = 3;
  EXPECT_EQ(KeyTooltip(row, "TURBO_ON$TURBO_OFF"), "TURBO_ON$TURBO_OFF");
}

TEST(DeviceTypes, EachLoginsKeyRulesReplaceThoseOfTheRecorderBefore) {
  // Logins one after another, to recorders of other firmware and channel layouts: each leaves
  // the flags a login to its recorder leaves in a fresh table, whatever came before; the
  // control-file links stay.
  static CtrlDeviceRecord linked;
  // A static record outlives the test. The snapshot taken next already holds this link, so only
  // flag words can differ from it.
  DeviceTypeTable[11].pCtrlRecord = &linked;
  const std::array<DeviceTypeEntry, kDeviceTypeCount> compiled = DeviceTypeTable;
  struct Login {
    bool below1078;
    bool multi;
  };
  // ESC is turned off for types 14 and 19 to 23 when the firmware is below 1078, and PTZ for types
  // 11, 17, 18 and 25 on a multichannel login.
  auto escOff = [](int t) { return t == 14 || (t >= 19 && t <= 23); };
  auto ptzOff = [](int t) { return t == 11 || t == 17 || t == 18 || t == 25; };
  // The logins alternate both switches, so a key turned off by one login must come back on the
  // next. Type 19's ESC is 0 after the first login and is restored by the second.
  for (const Login& l : {Login{true, false}, Login{false, true}, Login{false, false},
                         Login{true, true}, Login{false, false}}) {
    SCOPED_TRACE(std::string(l.below1078 ? "firmware below 1078" : "firmware 1078") +
                 (l.multi ? ", multichannel" : ", single channel"));
    ApplyK41KeyRules(l.below1078, l.multi);
    for (int t = 0; t < kDeviceTypeCount; ++t) {
      for (int k = 0; k < kPanelKeyCount; ++k) {
        const bool off =
            (k == PK_ESC && l.below1078 && escOff(t)) || (k == PK_PTZ && l.multi && ptzOff(t));
        EXPECT_EQ(DeviceTypeTable[t].Rows[k].wFlags, off ? 0 : compiled[t].Rows[k].wFlags)
            << "type " << t << " key " << k;
      }
    }
    // The rules rewrite flags only, so the control-file link survives every login.
    EXPECT_EQ(DeviceTypeTable[11].pCtrlRecord, &linked);
  }
  // After the final login with both switches off, the keys cleared earlier are shown again.
  EXPECT_NE(DeviceTypeTable[19].Rows[PK_ESC].wFlags, 0);
  EXPECT_NE(DeviceTypeTable[11].Rows[PK_PTZ].wFlags, 0);
  ResetDeviceTypeTable();
}

}  // namespace
