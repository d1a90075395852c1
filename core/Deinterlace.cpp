/*
 * Builds a full frame from one field of packed three-byte pixels. FieldToFrame writes 2*rows rows
 * into dst, which must hold twice the field's bytes. Field row k is copied to even row 2k, and odd
 * row 2k+1 is made from the rows around it. Near the top and bottom that odd row is a plain
 * two-row average. Elsewhere it comes from a six-row filter the caller supplies: floating-point in
 * FieldToFrame24, integer in FieldToFrame24Int. CombFilter16 works on two-byte pixels and only
 * smooths rows that stand out.
 */
#include "core/Deinterlace.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

template <class OddRow>
void FieldToFrame(const std::uint8_t* src, int width, int rows, std::uint8_t* dst, OddRow odd) {
  if (src == nullptr || dst == nullptr || width <= 0 || rows <= 0) return;
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  auto row = [&](int r) {
    // Clamping repeats the edge rows, so the last odd row (k = rows-1) averages the last field row
    // with itself, which copies it.
    return src + static_cast<std::size_t>(std::clamp(r, 0, rows - 1)) * stride;
  };
  for (int i = 0; i < 2 * rows; ++i) {
    std::uint8_t* out = dst + static_cast<std::size_t>(i) * stride;
    const int k = i / 2;
    if ((i & 1) == 0) {
      std::memcpy(out, row(k), stride);
    } else if (i <= 3 || k >= rows - 3) {
      const std::uint8_t* a = row(k);
      const std::uint8_t* b = row(k + 1);
      for (std::size_t x = 0; x < stride; ++x)
        out[x] = static_cast<std::uint8_t>((a[x] + b[x]) / 2);
    } else {
      const std::uint8_t* r[6] = {row(k - 2), row(k - 1), row(k),
                                  row(k + 1), row(k + 2), row(k + 3)};
      for (std::size_t x = 0; x < stride; ++x) out[x] = odd(r, x);
    }
  }
}

}  // namespace

void FieldToFrame24(const std::uint8_t* src, int width, int rows, std::uint8_t* dst) {
  // The weights sum to 1, so a flat area of 100 stays 100. The negative side taps can push a value
  // past 0..255, hence the clamp.
  static const double w[6] = {0.08, -0.22, 0.64, 0.64, -0.22, 0.08};
  FieldToFrame(src, width, rows, dst, [](const std::uint8_t* const* r, std::size_t x) {
    double v = 0;
    for (int t = 0; t < 6; ++t) v += w[t] * r[t][x];
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  });
}

void FieldToFrame24Int(const std::uint8_t* src, int width, int rows, std::uint8_t* dst) {
  FieldToFrame(src, width, rows, dst, [](const std::uint8_t* const* r, std::size_t x) {
    // The same weights scaled by 100, so they sum to 100. Integer division truncates where
    // FieldToFrame24 rounds: a sum of 25050 gives 250 here and 251 there.
    const int v =
        (64 * (r[2][x] + r[3][x]) + 8 * (r[0][x] + r[5][x]) - 22 * (r[1][x] + r[4][x])) / 100;
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
  });
}

// The output equals the input except on interior rows. There, a pixel whose first byte stands out
// from both vertical neighbours has both of its bytes replaced by the up/down average. Example: up
// 100, me 200, down 100 give a=50, b=100, c=50, and (-50)(-50) - 0 = 2500 > 73, so the pixel
// becomes 100. A uniform column gives 0 and is kept.
void CombFilter16(const std::uint8_t* src, int width, int rows, std::uint8_t* dst) {
  if (src == nullptr || dst == nullptr || width <= 0 || rows <= 0) return;
  const std::size_t stride = static_cast<std::size_t>(width) * 2;
  std::memcpy(dst, src, stride * static_cast<std::size_t>(rows));
  for (int y = 1; y + 1 < rows; ++y) {
    const std::uint8_t* up = src + (y - 1) * stride;
    const std::uint8_t* me = src + y * stride;
    const std::uint8_t* dn = src + (y + 1) * stride;
    std::uint8_t* out = dst + y * stride;
    for (int x = 0; x < width; ++x) {
      const int a = up[2 * x] >> 1, b = me[2 * x] >> 1, c = dn[2 * x] >> 1;
      if ((a - b) * (c - b) - 625 * (((a - c) * (a - c)) >> 12) > 73) {
        out[2 * x] = static_cast<std::uint8_t>((up[2 * x] + dn[2 * x]) / 2);
        out[2 * x + 1] = static_cast<std::uint8_t>((up[2 * x + 1] + dn[2 * x + 1]) / 2);
      }
    }
  }
}
