// skingen: draws every skin picture of data/skin/SkinTable.inc as a 24-bit BMP file at the
// size its window draws it, and writes the default alarm sound "alarm.wav".
//
//   skingen <program folder>
//
// Each picture gets its own colour and its own label in a small built-in 5 x 7 font, so a
// person (or a test) can tell at a glance which one is on screen.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "data/skin/Skin.h"
#include "session/DeviceTypes.h"

namespace {

// Little-endian byte writer for the file headers below; ends by writing the bytes to a file.
struct LeBytes {
  std::vector<std::uint8_t> out;
  // Copies exactly four bytes from t with no terminator check, so every tag passed in must be at
  // least four characters long.
  void Tag(const char* t) { out.insert(out.end(), t, t + 4); }
  // Takes a 32-bit value but stores only its low 16 bits, low byte first.
  void U16(std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  }
  // Low half first, so 0x12345678 is stored as 78 56 34 12.
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // Truncates any existing file; the result is false if opening or writing failed, because the
  // stream's state is tested after the write.
  bool Write(const std::filesystem::path& file) const {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(f);
  }
};

struct Rgb {
  int r, g, b;
};

// Unpacks 0xRRGGBB, so 0x4A90C8 gives r 74, g 144, b 200.
Rgb FromHex(std::uint32_t v) { return {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)}; }
// Adds the same delta to each channel and clamps to 0..255, so a negative delta darkens and no
// channel wraps.
Rgb Shade(Rgb c, int delta) {
  auto f = [delta](int v) { return std::clamp(v + delta, 0, 255); };
  return {f(c.r), f(c.g), f(c.b)};
}
// Multiplies each channel and rounds, so Scale({74,144,200}, 0.6) gives {44,86,120}.
Rgb Scale(Rgb c, double k) {
  auto f = [k](int v) { return std::clamp(int(std::lround(v * k)), 0, 255); };
  return {f(c.r), f(c.g), f(c.b)};
}
// Weighted brightness on a 0..255 scale; {74,144,200} gives (22126 + 84528 + 22800) / 1000 = 129.
int Luma(Rgb c) { return (c.r * 299 + c.g * 587 + c.b * 114) / 1000; }

class Picture {
 public:
  // Pixels start black and are stored row by row from the top, y * w + x.
  Picture(int w, int h) : w_(w), h_(h), px_(std::size_t(w) * h, Rgb{0, 0, 0}) {}
  int W() const { return w_; }
  int H() const { return h_; }
  // Writes that fall outside the picture are silently dropped, which lets the drawing helpers
  // below run past the edges of small pictures.
  void Set(int x, int y, Rgb c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) px_[std::size_t(y) * w_ + x] = c;
  }
  // Unlike Set, reads are not range-checked, so callers must stay inside W() x H().
  Rgb At(int x, int y) const { return px_[std::size_t(y) * w_ + x]; }

  // 24-bit bottom-up BMP, rows padded to four bytes, written field by field.
  bool Save(const std::filesystem::path& file) const {
    // Each BMP row is padded to a multiple of four bytes; a 17-pixel row needs 51 bytes and
    // becomes (51 + 3) & ~3 = 52.
    const std::uint32_t rowBytes = (std::uint32_t(w_) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * std::uint32_t(h_);
    LeBytes b;
    auto& out = b.out;
    auto u16 = [&](std::uint32_t v) { b.U16(v); };
    auto u32 = [&](std::uint32_t v) { b.U32(v); };
    out.push_back('B');
    out.push_back('M');
    // File size: a 14-byte file header plus a 40-byte info header plus the pixel rows.
    u32(14 + 40 + imageBytes);
    u32(0);
    // Offset of the pixel data, straight after both headers.
    u32(14 + 40);
    u32(40);
    u32(std::uint32_t(w_));
    // A positive height marks the rows as bottom-up, which is why the loop below starts at the
    // last row.
    u32(std::uint32_t(h_));
    u16(1);
    u16(24);
    // No compression; the two 2835 fields that follow are the horizontal and vertical resolution,
    // and the last two zeros leave the palette counts empty.
    u32(0);
    u32(imageBytes);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // Writes the bottom row first and each pixel as blue, green, red, as the 24-bit format
    // expects.
    for (int y = h_ - 1; y >= 0; --y) {
      const std::size_t start = out.size();
      for (int x = 0; x < w_; ++x) {
        const Rgb c = At(x, y);
        out.push_back(std::uint8_t(c.b));
        out.push_back(std::uint8_t(c.g));
        out.push_back(std::uint8_t(c.r));
      }
      while (out.size() - start < rowBytes) out.push_back(0);
    }
    return b.Write(file);
  }

 private:
  int w_, h_;
  std::vector<Rgb> px_;
};

// A 5 x 7 font: seven rows of five bits (bit 4 the leftmost column).
struct FontGlyph {
  char c;
  std::uint8_t rows[7];
};
constexpr FontGlyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Linear search; characters with no glyph, lowercase letters included, give nullptr and are drawn
// as blank space of full width.
const FontGlyph* FindGlyph(char c) {
  for (const auto& g : kFont) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

constexpr int kAdvance = 6;  // five columns and a blank one

// Leaves off the blank column after the last character; "OK" at sx 1 is 2 * 6 - 1 = 11 pixels
// wide.
int TextWidth(const std::string& s, int sx) {
  return s.empty() ? 0 : (int(s.size()) * kAdvance - 1) * sx;
}

// Each lit font bit becomes an sx by sy block of pixels, so sy = 2 doubles the height to 14 rows.
// x and y give the top-left corner.
void DrawText(Picture& p, int x, int y, const std::string& s, Rgb colour, int sx = 1, int sy = 1) {
  for (char c : s) {
    if (const FontGlyph* g = FindGlyph(c)) {
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          // Column 0 tests bit 0x10 and column 4 tests bit 0x01, so the leftmost column is the
          // highest of the five bits.
          if (!(g->rows[row] & (0x10 >> col))) continue;
          for (int dy = 0; dy < sy; ++dy) {
            for (int dx = 0; dx < sx; ++dx) p.Set(x + col * sx + dx, y + row * sy + dy, colour);
          }
        }
      }
    }
    // Advances even when there is no glyph, so unknown characters keep their place.
    x += kAdvance * sx;
  }
}

// A negative labelX or labelY means centre on that axis: text 11 wide on a picture 40 wide starts
// at (40 - 11) / 2 = 14.
void Label(Picture& p, const skin::Entry& e, Rgb base, int shift = 0) {
  const std::string text = e.label;
  if (text.empty()) return;
  const int x = e.labelX >= 0 ? e.labelX : (p.W() - TextWidth(text, 1)) / 2;
  const int y = e.labelY >= 0 ? e.labelY : (p.H() - 7) / 2;
  // Bases darker than 150 get near-white text over a darker shadow, and lighter bases get dark
  // text over a lighter shadow. The shadow is drawn first, one pixel down and right, so the text
  // covers it.
  const bool dark = Luma(base) < 150;
  DrawText(p, x + shift + 1, y + shift + 1, text, dark ? Scale(base, 0.55) : Shade(base, 30));
  DrawText(p, x + shift, y + shift, text, dark ? Rgb{245, 247, 250} : Rgb{40, 56, 80});
}

// A soft vertical gradient from `lift` above the base at the top down to the base.
void Gradient(Picture& p, Rgb base, int lift) {
  for (int y = 0; y < p.H(); ++y) {
    // Falls linearly from lift at the top row to 0 at the bottom. With lift 26 and height 21, row
    // 10 gets 26 - 260 / 20 = 13. A one-row picture gets no lift, which avoids dividing by zero.
    const int d = p.H() > 1 ? lift - lift * y / (p.H() - 1) : 0;
    for (int x = 0; x < p.W(); ++x) p.Set(x, y, Shade(base, d));
  }
}

// The one-pixel outer frame; Set's clipping keeps it safe even when a side is zero or one pixel
// long.
void Border(Picture& p, Rgb c) {
  for (int x = 0; x < p.W(); ++x) {
    p.Set(x, 0, c);
    p.Set(x, p.H() - 1, c);
  }
  for (int y = 0; y < p.H(); ++y) {
    p.Set(0, y, c);
    p.Set(p.W() - 1, y, c);
  }
}

// Round the four corners off against the login window's background.
void Corners(Picture& p, Rgb background) {
  // Three pixels at each corner, the corner and its two neighbours, take the background colour.
  const int w = p.W() - 1, h = p.H() - 1;
  for (auto [x, y] : {std::pair{0, 0},
                      {1, 0},
                      {0, 1},
                      {w, 0},
                      {w - 1, 0},
                      {w, 1},
                      {0, h},
                      {1, h},
                      {0, h - 1},
                      {w, h},
                      {w - 1, h},
                      {w, h - 1}}) {
    p.Set(x, y, background);
  }
}

Picture Draw(const skin::Entry& e) {
  Picture p(e.width, e.height);
  const Rgb base = FromHex(e.rgb);
  // The colour of the LOGIN_SPACER entry is used as the background that key corners are cut
  // against.
  const Rgb background = FromHex(skin::Get(skin::LOGIN_SPACER).rgb);
  switch (e.style) {
    case skin::PANEL:
      // Pictures taller than 60 pixels get a stronger top highlight.
      Gradient(p, base, p.H() > 60 ? 14 : 10);
      Label(p, e, base);
      break;
    case skin::KEY:
    case skin::KEY_OVER:
    case skin::KEY_DOWN:
    case skin::ICON: {
      const bool down = e.style == skin::KEY_DOWN;
      // A pressed key is darker at the top than at the bottom, the reverse of the raised faces.
      Gradient(p, base, down ? -12 : 26);
      Border(p, Scale(base, 0.6));
      if (e.style == skin::KEY_OVER) {
        // A light inner ring while the pointer is on the button.
        for (int x = 1; x < p.W() - 1; ++x) {
          p.Set(x, 1, Shade(base, 60));
          p.Set(x, p.H() - 2, Shade(base, 60));
        }
        for (int y = 1; y < p.H() - 1; ++y) {
          p.Set(1, y, Shade(base, 60));
          p.Set(p.W() - 2, y, Shade(base, 60));
        }
      }
      // Corners are cut after the border and ring so they overwrite both.
      Corners(p, background);
      // The pressed face moves its label one pixel down and right.
      Label(p, e, base, down ? 1 : 0);
      break;
    }
    case skin::GLYPH: {
      Gradient(p, base, 10);
      const std::string text = e.label;
      // Characters twice as tall as the font, centred.
      const int x = (p.W() - TextWidth(text, 1)) / 2;
      const int y = (p.H() - 14) / 2;
      DrawText(p, x, y, text, Rgb{236, 242, 250}, 1, 2);
      break;
    }
    case skin::BLOCK:
      Gradient(p, base, 40);
      Border(p, Scale(base, 0.7));
      break;
    // Leaves the picture all black; main still saves it whenever the entry has a path.
    case skin::NONE:
      break;
  }
  return p;
}

// The default alarm sound: two short falling two-tone beeps, 16-bit mono PCM.
bool WriteAlarmWave(const std::filesystem::path& file) {
  constexpr std::uint32_t kRate = 11025;
  std::vector<std::int16_t> samples;
  const double pi = std::acos(-1.0);
  auto tone = [&](double hz, double seconds) {
    // Sample count truncates: 0.18 s at 11025 Hz gives 1984 samples.
    const int n = int(kRate * seconds);
    for (int i = 0; i < n; ++i) {
      // Ramps the volume up over the first 200 samples and down over the last 200, so a tone
      // starts and stops without clicks.
      const double fade = std::min({1.0, i / 200.0, (n - i) / 200.0});
      samples.push_back(
          std::int16_t(std::lround(9000.0 * fade * std::sin(2 * pi * hz * i / kRate))));
    }
  };
  auto silence = [&](double seconds) {
    samples.insert(samples.end(), std::size_t(kRate * seconds), 0);
  };
  // Each beep is a higher tone, then a lower one, then a pause. Two beeps give 2 * (1984 + 1984 +
  // 1543) samples.
  for (int beep = 0; beep < 2; ++beep) {
    tone(988, 0.18);
    tone(784, 0.18);
    silence(0.14);
  }
  const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
  LeBytes b;
  auto tag = [&](const char* t) { b.Tag(t); };
  auto u16 = [&](std::uint32_t v) { b.U16(v); };
  auto u32 = [&](std::uint32_t v) { b.U32(v); };
  tag("RIFF");
  // The RIFF size counts everything after this field: the 4-byte "WAVE", the 24-byte fmt chunk,
  // the 8-byte data header, then the data.
  u32(36 + dataBytes);
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  // Bytes per second, then block alignment, then bits per sample, for 16-bit mono.
  u32(kRate * 2);
  u16(2);
  u16(16);
  tag("data");
  u32(dataBytes);
  // Each signed sample goes in as its two's-complement 16-bit pattern, low byte first.
  for (std::int16_t s : samples) u16(std::uint16_t(s));
  return b.Write(file);
}

// ---- the panel keys of the device types -------------------------------------------------------
// Every picture the device-type table names is drawn at the size of the key that shows it, so
// the main window's keys and their pictures come from the same description.

std::string KeyLabel(const std::string& path, int width) {
  // Keeps the text after the last backslash; with no backslash, find_last_of gives npos and npos +
  // 1 wraps to 0, so the whole path is used.
  std::string name = path.substr(path.find_last_of('\\') + 1);
  name = name.substr(0, name.find('.'));
  std::string label;
  for (char c : name) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only letters (made uppercase) and digits remain.
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) label += u;
  }
  // Keeps as many characters as fit at six pixels each inside a one-pixel margin, and always at
  // least one; a key 40 wide holds (38) / 6 = 6.
  const std::size_t fit = static_cast<std::size_t>(std::max(1, (width - 2) / 6));
  return label.substr(0, fit);
}

std::uint32_t KeyColour(const std::string& path) {
  std::uint32_t h = 2166136261u;
  // Mixes every byte of the path into a 32-bit hash, so the same path always gets the same colour.
  for (char c : path) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  // Each channel adds up to 0x5F to its own floor. Red therefore stays within 0x30..0x8F, green
  // within 0x40..0x9F and blue within 0x50..0xAF.
  const std::uint32_t r = 0x30 + (h & 0x5F), g = 0x40 + ((h >> 8) & 0x5F),
                      b = 0x50 + ((h >> 16) & 0x5F);
  return (r << 16) | (g << 8) | b;
}

int DrawKeyPictures(const std::filesystem::path& root) {
  struct Item {
    int w, h;
    skin::Style style;
  };
  // Keyed by path, so each file is drawn once. emplace keeps the first size and style seen and
  // ignores later duplicates.
  std::map<std::string, Item> items;
  auto note = [&items](const char* path, const DeviceRect& r, skin::Style style) {
    // Null or empty names and rectangles with no area are skipped.
    if (path == nullptr || *path == 0 || r.Width() <= 0 || r.Height() <= 0) return;
    items.emplace(path, Item{r.Width(), r.Height(), style});
  };
  for (int t = 0; t < kDeviceTypeCount; ++t) {
    for (int k = 0; k < kPanelKeyCount; ++k) {
      const SkinButtonRow& row = DeviceTypeTable[t].Rows[k];
      for (int mode = 0; mode < kKeyLayoutModes; ++mode) {
        const DeviceRect r = KeyRect(t, k, mode);
        // With bit 0x02 of byStyle set, the three faces come from KeyPicture. Otherwise the row's
        // own bitmap names are used, with even slots drawn as plain faces and odd slots as
        // pointer-over faces.
        if (row.byStyle & 0x02) {
          note(KeyPicture(t, k, mode, 0), r, skin::KEY);
          note(KeyPicture(t, k, mode, 1), r, skin::KEY_OVER);
          note(KeyPicture(t, k, mode, 2), r, skin::KEY_DOWN);
        } else {
          for (int i = 0; i < kKeyPictureCount; ++i)
            note(row.pszBitmap[i], r, i % 2 ? skin::KEY_OVER : skin::KEY);
        }
      }
    }
  }
  // Turbo faces of the direction keys (families N_VGA, N_QVGA, P_VGA, P_QVGA) and the zoom and
  // focus keys.
  static const char* const families[4] = {"N_VGA", "N_QVGA", "P_VGA", "P_QVGA"};
  static const std::pair<int, const char*> directions[4] = {
      {54, "LEFT"}, {55, "UP"}, {57, "DOWN"}, {58, "RIGHT"}};
  std::vector<std::string> keep;
  // There are 4 families x 4 directions x 2 names plus 8 x 2 zoom and focus names, 48 in all, so
  // these pushes never reallocate.
  keep.reserve(64);
  for (int f = 0; f < 4; ++f) {
    for (const auto& [key, name] : directions) {
      // The layout mode passed here is the family index, so each family's turbo faces take that
      // mode's key size.
      const DeviceRect r = KeyRect(8, key, f);
      keep.push_back(std::string("BMP\\") + families[f] + "_" + name + "_TURBO.bmp");
      note(keep.back().c_str(), r, skin::KEY_DOWN);
      keep.push_back(std::string("BMP\\") + families[f] + "_" + name + "_TURBO_OVER.bmp");
      note(keep.back().c_str(), r, skin::KEY_OVER);
    }
  }
  // The turbo key's two sets of zoom and focus faces (turbo on, and back off).
  static const char* const zoomFocus[8] = {
      "2Col_zoom_turbo_in", "2Col_zoom_turbo_out", "2Col_focus_turbo_in", "2Col_focus_turbo_out",
      "2Col_zoom_in",       "2Col_zoom_out",       "2Col_focus_in",       "2Col_focus_out"};
  for (int i = 0; i < 8; ++i) {
    // The in and out faces of the turbo and normal sets share the four keys 30..33, picked by i %
    // 4.
    const DeviceRect r = KeyRect(8, 30 + i % 4, 0);
    keep.push_back(std::string("BMP\\") + zoomFocus[i] + ".bmp");
    note(keep.back().c_str(), r, skin::KEY_DOWN);
    keep.push_back(std::string("BMP\\") + zoomFocus[i] + "_a.bmp");
    note(keep.back().c_str(), r, skin::KEY_OVER);
  }
  int failures = 0;
  for (const auto& [path, item] : items) {
    const std::string label = KeyLabel(path, item.w);
    std::uint32_t colour = KeyColour(path);
    // Any path containing "_dis" is drawn grey instead of in its hashed colour.
    if (path.find("_dis") != std::string::npos) colour = 0x6E6E6E;
    // e points into path and label, which both outlive it through this loop pass.
    const skin::Entry e{"KEY",      path.c_str(),  -1, -1, item.w, item.h, colour,
                        item.style, label.c_str(), -1, -1};
    std::string relative = path;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path file = root / relative;
    std::error_code ec;
    // Errors here are ignored; if the folder is missing, Save fails and the failure is counted
    // below.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!Draw(e).Save(file)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", file.string().c_str());
      ++failures;
    }
  }
  return failures;
}
}  // namespace

// The folder picker's 15 pictures of 17 x 16 in one strip on white (white is transparent):
// folders open and closed, the five kinds of roots, then the network objects by kind.
bool DrawPathPictures(const std::filesystem::path& file) {
  static const struct {
    const char* label;
    std::uint32_t rgb;
  } kCells[15] = {{"FO", 0xE8B84A}, {"FC", 0xC89A30}, {"RM", 0x4A90C8}, {"HD", 0x707C8C},
                  {"NW", 0x3AA870}, {"CD", 0xB070C0}, {"RA", 0xD06048}, {"NE", 0x2F6FB0},
                  {"DO", 0x4060A0}, {"SV", 0x306890}, {"SH", 0x40A0A0}, {"FI", 0x909090},
                  {"GR", 0x6A5AA0}, {"NT", 0x2A8060}, {"RT", 0x505A70}};
  // Fifteen cells of 17 pixels fill the 255-pixel strip exactly; the strip starts all white.
  Picture p(255, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 255; ++x) p.Set(x, y, Rgb{255, 255, 255});
  }
  for (int i = 0; i < 15; ++i) {
    const Rgb base = FromHex(kCells[i].rgb);
    const int left = i * 17;
    for (int y = 2; y < 15; ++y) {
      for (int x = 1; x < 16; ++x) {
        // Each cell fills x 1..15 and y 2..14 with a darker edge. Column 0, column 16 and rows 0,
        // 1 and 15 stay white as the gap between cells.
        const bool edge = y == 2 || y == 14 || x == 1 || x == 15;
        p.Set(left + x, y, edge ? Scale(base, 0.6) : base);
      }
    }
    // Two characters are 11 pixels wide, so from x 3 they end at x 13, inside the cell's fill.
    DrawText(p, left + 3, 5, kCells[i].label, Rgb{250, 250, 250});
  }
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  return p.Save(file);
}

int main(int argc, char** argv) {
  // A wrong argument count returns 2; write failures give 1.
  if (argc != 2) {
    std::fprintf(stderr, "usage: skingen <program folder>\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  int failures = 0;
  for (const skin::Entry& e : skin::kEntries) {
    // Entries without a path produce no file.
    if (e.path == nullptr) continue;
    std::string relative = e.path;
    // Table paths use backslashes; they are turned into forward slashes before being joined to the
    // folder given on the command line.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path file = root / relative;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (!Draw(e).Save(file)) {
      std::fprintf(stderr, "skingen: cannot write %s\n", file.string().c_str());
      ++failures;
    }
  }
  // Key pictures are written after the table entries, so a key path that matches a table path
  // replaces that file.
  failures += DrawKeyPictures(root);
  if (!DrawPathPictures(root / "BMP" / "PathPicker.bmp")) {
    std::fprintf(stderr, "skingen: cannot write BMP/PathPicker.bmp\n");
    ++failures;
  }
  if (!WriteAlarmWave(root / "alarm.wav")) {
    std::fprintf(stderr, "skingen: cannot write alarm.wav\n");
    ++failures;
  }
  // Every output is attempted even after an earlier failure; the exit code only says whether any
  // failed.
  return failures == 0 ? 0 : 1;
}
