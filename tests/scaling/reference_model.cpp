/*
 * Computes every destination sample of a resize on its own, straight from the source. General maps
 * each destination index along each axis through Axis into a base and a fraction. GeneralPlane
 * then evaluates nearest, linear, cubic or six-tap for each sample, in the arithmetic of the
 * chosen build. Super instead builds per-axis footprint lists with Footprints, and SuperPlane sums
 * the weighted source area. Both first clip the region to the source and the destination to the
 * reachable length. ForPlanes then calls the plane routine once per plane when planar, or once for
 * interleaved data, and the written size is returned.
 */
#include "reference_model.h"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "scaling/SixTapTable.h"

namespace model {
namespace {

// Added before each truncation, so a value meant to be whole but computed a hair low (such as
// 2.99999999) truncates to 3 rather than 2.
constexpr double kEps = 1e-7;

// View of one plane already offset to the region's top-left sample: rows are step bytes apart,
// columns stride samples apart, and each sample is elem bytes wide.
struct Pic {
  const std::uint8_t* base;
  long step;
  int stride;  // samples per pixel
  // Bytes per sample, as given by ElemSize: 1, 2 or 4.
  int elem;
};

// Reads through memcpy, so 16-bit and float samples need no aligned pointer. Row and col may be
// negative: the cubic and six-tap taps reach before the region start toward the source edge.
template <class T>
T Get(const Pic& p, long row, long col, int c) {
  T v;
  std::memcpy(&v, p.base + row * p.step + (col * p.stride + c) * p.elem, sizeof(T));
  return v;
}
// Destination counterpart of Get. The element size comes from T, and offsets start at the
// destination's first sample, with no region offset.
template <class T>
void Put(std::uint8_t* base, long step, int stride, long row, long col, int c, T v) {
  std::memcpy(base + row * step + (col * stride + c) * static_cast<long>(sizeof(T)), &v, sizeof(T));
}

// Floats are only narrowed. Integers are truncated toward zero after adding kEps, then clamped to
// 0..255 or 0..65535: 254.99999995 gives 255, -3.2 gives 0, and 300.7 gives 255.
template <class T>
T Finish(double v) {
  if constexpr (std::is_same_v<T, float>) {
    return static_cast<float>(v);
  } else {
    const double mx = std::is_same_v<T, std::uint8_t> ? 255.0 : 65535.0;
    double t = std::trunc(v + kEps);
    if (t < 0) t = 0;
    if (t > mx) t = mx;
    return static_cast<T>(t);
  }
}

// One axis of the general driver's mapping, for one destination index.
struct AxisTap {
  int base;      // after the edge moves, relative to the region
  double frac;   // position minus the base (before any edge move)
  // Fixed point scaled by 16384, so a fraction of 0.25 becomes 4096. It stays 0 outside linear
  // mode.
  int wFixed;    // linear integer weight of the far sample
  float wFloat;  // linear float fraction / cubic t / six-tap fraction
};

// Places destination index k at source position p (start plus k steps) and clamps it into [0,
// last]. It then splits the position into base and fraction, and for linear and cubic shifts base
// at the edges so every tap the filter reads stays inside the source.
std::vector<AxisTap> Axis(int mode, int count, double f, int roiLen, int origin, int srcLen,
                          int convention) {
  std::vector<AxisTap> out(count);
  // Region-relative index of the source's final column or row: for srcLen 8 and origin 2, last is
  // 5.
  const int last = srcLen - origin - 1;
  double step, p;
  // Here f counts source pixels per step. Nearest starts at the middle of the first step (f/2);
  // the filters start on the region's first pixel.
  if (!convention) {
    step = f;
    p = mode == scaling::ResizeModeNearest ? f / 2.0 : 0.0;
  } else if (mode == scaling::ResizeModeNearest) {
    // Nearest steps by the reciprocal of the factor and starts half a step in: f=2 gives positions
    // 0.25, 0.75, 1.25 and so on.
    step = 1.0 / f;
    p = step / 2.0;
  } else {
    // Maps the first destination index to 0 and index f*roiLen-1 to roiLen-1. For roiLen 8 and f 2
    // the step is 7/15, so index 15 lands on 7. When f*roiLen is at most 1, the step is 0 and
    // every index reads position 0.
    step = f * roiLen > 1.0 ? (roiLen - 1) / (f * roiLen - 1.0) : 0.0;
    p = 0.0;
  }
  for (int k = 0; k < count; ++k, p += step) {
    double pc = std::fmin(std::fmax(p, 0.0), static_cast<double>(last));
    int b = static_cast<int>(std::trunc(pc + kEps));
    if (b > last) b = last;
    AxisTap t{b, pc - b, 0, 0.0f};
    if (mode == scaling::ResizeModeLinear) {
      // At the last sample the pair moves back to (last-1, last) with all the weight on the far
      // sample. The pair stays readable and still yields the sample at last.
      if (b == last) {
        t.base = last - 1;
        t.wFixed = 16384;
        t.wFloat = 1.0f;
      } else {
        t.wFixed = static_cast<int>(std::trunc((pc - b) * 16384.0 + kEps));
        t.wFloat = static_cast<float>(pc - b);
      }
    } else if (mode == scaling::ResizeModeCubic) {
      // Absolute source index, used to find taps that would fall outside the source.
      const int a = origin + b;
      // On the final sample the base moves back two and t becomes 2, so the evaluation lands again
      // on the original position using taps b-3..b.
      if (a == srcLen - 1) {
        t.base = b - 2;
        t.wFloat = 2.0f;
      } else {
        // At the first sample the base moves forward so tap base-1 is 0, and t turns negative
        // (position 0.3 gives t = -0.7). At the second-to-last sample the base moves back one, and
        // t falls in [1, 2).
        if (a == 0)
          t.base = b + 1;
        else if (a == srcLen - 2)
          t.base = b - 1;
        t.wFloat = static_cast<float>(pc - t.base);
      }
    } else if (mode == scaling::ResizeModeSixTap) {
      // Six-tap keeps the unshifted base. Its out-of-range taps are clamped to the source edge in
      // GeneralPlane instead.
      t.wFloat = static_cast<float>(pc - b);
    }
    out[k] = t;
  }
  return out;
}

// Newton forward-difference cubic through q0..q3, evaluated at q1 plus t (q0 sits at t=-1). The
// coefficients are (t+1), (t+1)t/2 and (t+1)t(t-1)/6. With t=0 the last two vanish, giving
// q0+(q1-q0)=q1; with t=1 the result is q2.
double CubicAt(double q0, double q1, double q2, double q3, float t) {
  const double td = t;
  const double a1 = td + 1.0, a2 = a1 * td * 0.5, a3 = a2 * (td - 1.0) / 3.0;
  const double d1 = q1 - q0, d2 = (q2 - q1) - d1, d3 = (q1 - 2.0 * q2 + q3) - d2;
  return q0 + a1 * d1 + a2 * d2 + a3 * d3;
}

// ---- the SSE build's single-precision cubic ------------------------------------------------
// Which code computes a value: the four-value loops take indices below the largest multiple of
// four of the pass's count, the scalar code the rest.
// PixelH: the SSE2 build's multi-channel horizontal passes, one packed evaluation per pixel.
enum class CubicForm { LoopH, LoopV, ScalarH, ScalarV, ScalarVC3of4, PixelH };
const float kThird = [] {
  const std::uint32_t bits = 0x3EAAAAAAu;
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}();

// The same polynomial as CubicAt in single precision. Each CubicForm fixes the grouping of
// additions and products, and because float results depend on that grouping, forms can differ in
// the last bits for the same inputs.
float CubicAtF(float f0, float f1, float f2, float f3, float t, CubicForm form) {
  const float t1 = t + 1.0f;
  const float a2 = (t * t1) * 0.5f;
  float a3;
  if (form == CubicForm::LoopH)
    a3 = (t - 1.0f) * (a2 * kThird);
  else if (form == CubicForm::LoopV || form == CubicForm::PixelH)
    a3 = ((t - 1.0f) * kThird) * a2;
  else
    a3 = ((t - 1.0f) * a2) / 3.0f;
  const float d1 = f1 - f0;
  switch (form) {
    case CubicForm::PixelH:
    case CubicForm::LoopH: {
      // Algebraically f1-2*f2+f3-d2, as in CubicAt, but grouped in this order.
      const float d2 = (f2 - f1) - d1, d3 = ((f3 - f2) - f2) + (f1 - d2);
      return (f0 + d1 * t1) + (d2 * a2 + d3 * a3);
    }
    case CubicForm::LoopV: {
      const float d2 = (f2 - f1) - d1, d3 = (f3 - d2) + ((f1 - f2) - f2);
      return (f0 + d1 * t1) + (d2 * a2 + d3 * a3);
    }
    case CubicForm::ScalarH: {
      const float d2 = (f2 - f1) - d1, d3 = ((f1 - (f2 + f2)) + f3) - d2;
      return ((f0 + a3 * d3) + a2 * d2) + t1 * d1;
    }
    case CubicForm::ScalarV: {
      const float d2 = (f2 - f1) - d1, d3 = (((f3 - f2) - f2) + f1) - d2;
      return ((f0 + a3 * d3) + a2 * d2) + t1 * d1;
    }
    default: {
      // ScalarVC3of4 forms both differences in yet another order, then sums from the products
      // toward f0.
      const float d2 = (f2 - d1) - f1, d3 = (((f3 - d2) - f2) - f2) + f1;
      return ((a3 * d3 + a2 * d2) + t1 * d1) + f0;
    }
  }
}

// Integer results of the loops: bias, round to nearest even, saturate.
template <class T>
T LoopRound(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v;
  } else {
    const double mx = std::is_same_v<T, std::uint8_t> ? 255.0 : 65535.0;
    // The 1e-5 bias is added in float before rounding half to even, so an exact 2.5 becomes 3
    // rather than 2. The result is then saturated to the type's range.
    const double r = std::nearbyint(static_cast<double>(v + 1e-5f));
    return static_cast<T>(r < 0 ? 0 : (r > mx ? mx : r));
  }
}

// For each of W×H pixels and chans channels, picks the mode's formula. Under an SSE build, cubic
// and six-tap use the single-precision forms that the build's loops or scalar tails would use,
// chosen by the sample's index within the pass.
template <class T>
void GeneralPlane(const Call& c, const Pic& src, std::uint8_t* dst, int dstStride, int chans, int W,
                  int H, int mode, int srcW, int srcH, Build build) {
  const bool sse = build != Build::Generic, sse2 = build == Build::Sse2;
  // Values of one vertical call: three per pixel for three channels in four-sample pixels.
  const bool threeOfFour = chans == 3 && dstStride == 4;
  // For example, W=5 with three of four channels gives 15 values, of which the four-value loop
  // takes the first 12.
  const int vertCount = threeOfFour ? 3 * W : W * chans;
  const auto cols = Axis(mode, W, c.xf, c.roi.width, c.roi.x, srcW, c.convention);
  const auto rows = Axis(mode, H, c.yf, c.roi.height, c.roi.y, srcH, c.convention);
  // Region-relative bounds that clamp the six-tap taps to the source.
  const int lastCol = srcW - c.roi.x - 1, lastRow = srcH - c.roi.y - 1;
  const int firstCol = -c.roi.x, firstRow = -c.roi.y;
  for (int r = 0; r < H; ++r)
    for (int k = 0; k < W; ++k)
      for (int ch = 0; ch < chans; ++ch) {
        const AxisTap& tx = cols[k];
        const AxisTap& ty = rows[r];
        T out{};
        if (mode == scaling::ResizeModeNearest) {
          out = Get<T>(src, ty.base, tx.base, ch);
        } else if (mode == scaling::ResizeModeLinear) {
          if constexpr (std::is_same_v<T, float>) {
            // A weight of 0 or 1 takes the one sample or row as it is.
            const float f = tx.wFloat, t = ty.wFloat;
            // Detects a weight of exactly 0 or 1 for the shortcuts below.
            auto whole = [](float w) { return w == 0.0f || w == 1.0f; };
            if (sse) {
              auto hf = [&](int row) {
                const float s0 = Get<T>(src, row, tx.base, ch),
                            s1 = Get<T>(src, row, tx.base + 1, ch);
                return whole(f) ? (f == 0.0f ? s0 : s1) : s0 + (s1 - s0) * f;
              };
              // The SSE float path blends the two rows in float.
              out = whole(t) ? hf(ty.base + (t == 0.0f ? 0 : 1))
                             : hf(ty.base) * (1.0f - t) + hf(ty.base + 1) * t;
              Put<T>(dst, c.dstStep, dstStride, r, k, ch, out);
              continue;
            }
            // The generic float path blends each row in double and narrows it to float before the
            // vertical blend in double.
            auto h = [&](int row) {
              const double s0 = Get<T>(src, row, tx.base, ch),
                           s1 = Get<T>(src, row, tx.base + 1, ch);
              if (whole(f)) return static_cast<float>(f == 0.0f ? s0 : s1);
              return static_cast<float>(s0 + (s1 - s0) * static_cast<double>(f));
            };
            out = whole(t) ? h(ty.base + (t == 0.0f ? 0 : 1))
                           : static_cast<float>(static_cast<double>(h(ty.base)) * (1.0 - t) +
                                                static_cast<double>(h(ty.base + 1)) * t);
          } else {
            const bool is8 = std::is_same_v<T, std::uint8_t>;
            auto h = [&](int row) {
              const long s0 = Get<T>(src, row, tx.base, ch), s1 = Get<T>(src, row, tx.base + 1, ch);
              // The two weights sum to 16384. For 8-bit, the horizontal shift of 8 keeps 6 extra
              // bits, and the vertical shift of 20 removes 14+6. For example, 10 and 20 at weight
              // 8192 give 960 (15×64), and two such rows at weight 0 round to 15.
              const long v = s0 * (16384 - tx.wFixed) + s1 * tx.wFixed;
              return is8 ? (v + 128) >> 8 : (v + 8192) >> 14;
            };
            const long v = h(ty.base) * (16384 - ty.wFixed) + h(ty.base + 1) * ty.wFixed;
            out = static_cast<T>(is8 ? (v + 524288) >> 20 : (v + 8192) >> 14);
          }
        } else if (mode == scaling::ResizeModeCubic && sse) {
          // SSE2 with several channels uses PixelH. Otherwise, columns below the largest multiple
          // of four of W use the loop form: for W=10, columns 0..7 use the loop and 8..9 the
          // scalar form.
          const CubicForm hForm = sse2 && chans > 1
                                      ? CubicForm::PixelH
                                      : (k < W - W % 4 ? CubicForm::LoopH : CubicForm::ScalarH);
          // Position of this value in the vertical pass's row. The three-of-four layout packs
          // three values per pixel and skips the fourth sample.
          const int j = threeOfFour ? 3 * k + ch : k * chans + ch;
          // Float data in the three-of-four layout never takes the vertical loop.
          const bool vLoop =
              !(threeOfFour && std::is_same_v<T, float>)&&j < vertCount - vertCount % 4;
          const CubicForm vForm =
              vLoop ? CubicForm::LoopV
                    : (threeOfFour && std::is_same_v<T, float> ? CubicForm::ScalarVC3of4
                                                               : CubicForm::ScalarV);
          // Horizontal cubic on rows base-1..base+2, then one vertical cubic across the four
          // results.
          float q[4];
          for (int i = 0; i < 4; ++i) {
            const int row = ty.base - 1 + i;
            q[i] =
                CubicAtF(static_cast<float>(Get<T>(src, row, tx.base - 1, ch)),
                         static_cast<float>(Get<T>(src, row, tx.base, ch)),
                         static_cast<float>(Get<T>(src, row, tx.base + 1, ch)),
                         static_cast<float>(Get<T>(src, row, tx.base + 2, ch)), tx.wFloat, hForm);
          }
          const float v = CubicAtF(q[0], q[1], q[2], q[3], ty.wFloat, vForm);
          if constexpr (std::is_same_v<T, float>)
            out = sse2 && vLoop ? v + 1e-5f : v;  // the SSE2 build's loop adds its bias to floats
          else
            out = vLoop ? LoopRound<T>(v) : Finish<T>(static_cast<double>(v));
        } else if (mode == scaling::ResizeModeSixTap && sse) {
          // Weights are computed in single precision. Taps past the source edge repeat the edge
          // sample through the clamps.
          float wx[6], wy[6];
          SixTapWeightsF(tx.wFloat, wx);
          SixTapWeightsF(ty.wFloat, wy);
          float sum = 0.0f;
          double sumD = 0.0;  // the SSE2 build's integer vertical sums
          for (int j = 0; j < 6; ++j) {
            // Clamps rows to the source: with base 0 and firstRow 0, taps j=0 and j=1 both read
            // row 0.
            const int row = std::min(std::max(ty.base - 2 + j, firstRow), lastRow);
            float h = 0.0f;
            for (int i = 0; i < 6; ++i) {
              const int col = std::min(std::max(tx.base - 2 + i, firstCol), lastCol);
              const float term = static_cast<float>(Get<T>(src, row, col, ch)) * wx[i];
              h = i == 0 ? term : h + term;
            }
            const float term = h * wy[j];
            sum = j == 0 ? term : sum + term;
            const double termD = static_cast<double>(h) * static_cast<double>(wy[j]);
            sumD = j == 0 ? termD : sumD + termD;
          }
          // SSE2 integer types take the double vertical sum; everything else takes the float sum.
          out = sse2 && !std::is_same_v<T, float> ? Finish<T>(sumD)
                                                  : Finish<T>(static_cast<double>(sum));
        } else if (mode == scaling::ResizeModeCubic) {
          // The generic cubic computes each horizontal result in double but narrows it to float
          // before the vertical pass.
          double q[4];
          for (int j = 0; j < 4; ++j) {
            const int row = ty.base - 1 + j;
            q[j] = static_cast<float>(CubicAt(
                Get<T>(src, row, tx.base - 1, ch), Get<T>(src, row, tx.base, ch),
                Get<T>(src, row, tx.base + 1, ch), Get<T>(src, row, tx.base + 2, ch), tx.wFloat));
          }
          out = Finish<T>(CubicAt(q[0], q[1], q[2], q[3], ty.wFloat));
        } else {
          float wx[6], wy[6];
          SixTapWeights(tx.wFloat, wx);
          SixTapWeights(ty.wFloat, wy);
          double sum = 0.0;
          for (int j = 0; j < 6; ++j) {
            const int row = std::min(std::max(ty.base - 2 + j, firstRow), lastRow);
            double h = 0.0;
            for (int i = 0; i < 6; ++i) {
              const int col = std::min(std::max(tx.base - 2 + i, firstCol), lastCol);
              const double term =
                  static_cast<double>(wx[i]) * static_cast<double>(Get<T>(src, row, col, ch));
              h = i == 0 ? term : h + term;
            }
            // Each horizontal sum is narrowed to float, then weighted in double.
            const double term = static_cast<double>(static_cast<float>(h)) * wy[j];
            sum = j == 0 ? term : sum + term;
          }
          out = Finish<T>(sum);
        }
        Put<T>(dst, c.dstStep, dstStride, r, k, ch, out);
      }
}

// Type 0 gives 1 byte, type 1 gives 2, and any other value gives 4.
int ElemSize(int dataType) { return dataType == 0 ? 1 : (dataType == 1 ? 2 : 4); }

// When planar, src and dst are arrays of plane pointers: one plane for 1 channel, four for 4,
// three otherwise. Each plane is passed as one sample per pixel with a destination stride of 1.
// Interleaved data is a single call using pixelStride and channels. Only the source is offset by
// the region.
template <class F>
void ForPlanes(const Call& c, F&& f) {
  const int e = ElemSize(c.dataType);
  if (c.planar) {
    const int planes = c.channels == 1 ? 1 : (c.channels == 4 ? 4 : 3);
    for (int p = 0; p < planes; ++p) {
      const auto* sp = static_cast<const std::uint8_t*>(static_cast<const void* const*>(c.src)[p]);
      auto* dp = static_cast<std::uint8_t*>(static_cast<void* const*>(c.dst)[p]);
      f(Pic{sp + static_cast<long>(c.roi.y) * c.srcStep + static_cast<long>(c.roi.x) * e, c.srcStep,
            1, e},
        dp, 1, 1);
    }
  } else {
    const auto* sp = static_cast<const std::uint8_t*>(c.src);
    f(Pic{sp + static_cast<long>(c.roi.y) * c.srcStep +
              static_cast<long>(c.roi.x) * c.pixelStride * e,
          c.srcStep, c.pixelStride, e},
      static_cast<std::uint8_t*>(c.dst), c.pixelStride, c.channels);
  }
}

// Destination length of one axis. Step factors: nearest fits the whole steps in the region;
// the filters, starting on the region's first pixel, that pixel and each whole step after it.
int ClipLen(int roiLen, double f, int dstLen, int convention, bool nearest = true) {
  // For roiLen 8: convention 1 with f 2 gives 16; convention 0 nearest with f 0.5 gives 16; a
  // convention-0 filter with f 0.5 gives trunc(7/0.5)+1 = 15.
  const double n = convention ? std::trunc(f * roiLen + kEps)
                   : nearest  ? std::trunc(roiLen / f + kEps)
                              : std::trunc((roiLen - 1) / f + kEps) + 1.0;
  // Capped at dstLen and never below 1.
  return n < dstLen ? (n < 1 ? 1 : static_cast<int>(n)) : dstLen;
}

// ---- super-sampling ----------------------------------------------------------------------
// One contribution of a footprint along an axis: index `at` taken `times` times with weight w
// (w < 0: a whole entry, added as it is).
struct Part {
  long at;
  double w;
  // Number of repeats. It exceeds 1 only for a beyond run.
  long times;
  bool beyond = false;  // whole entries past the readable ones, taken as the last one
};

// The footprint lists of every destination index along one axis. `limit` is the number of
// readable entries; whole runs reaching past it repeat the last one.
std::vector<std::vector<Part>> Footprints(int count, double s, long limit, bool frac) {
  // Walks the axis with cur, the next untouched entry, and r, the fraction of the shared entry
  // already used. For s=2.5: index 0 takes entries 0 and 1 plus 0.5 of entry 2. Index 1 takes the
  // other 0.5 of entry 2 plus entries 3 and 4. Index 2 takes entry 5 at weight 1, entry 6, and 0.5
  // of entry 7.
  std::vector<std::vector<Part>> out(count);
  const long whole = static_cast<long>(std::floor(s));
  const double fr = s - whole;
  auto wholeRun = [&](std::vector<Part>& v, long from, long n) {
    // Entries inside the readable limit are listed one by one; the rest become one repeated Part
    // on the last one. With limit 10, from 8 and n 4, this gives entries 8 and 9, then entry 9
    // twice.
    long inside = std::max(0L, std::min(n, limit - from));
    for (long t = 0; t < inside; ++t) v.push_back({from + t, -1.0, 1});
    if (n > inside) v.push_back({limit - 1, -1.0, n - inside, true});
  };
  long cur = 0;
  double r = 0.0;
  for (int j = 0; j < count; ++j) {
    auto& v = out[j];
    if (!frac) {
      wholeRun(v, cur, whole);
      cur += whole;
    } else if (j == 0) {
      wholeRun(v, cur, whole);
      cur += whole;
      // A fraction past the readable entries reads the last one.
      v.push_back({std::min(cur, limit - 1), fr, 1});
      r = fr;
    } else {
      const double g = 1.0 - r, rest = s - g;
      const long n = static_cast<long>(std::floor(rest + kEps));
      const double e = rest - n;
      // Pieces below kEps are dropped rather than listed with a near-zero weight.
      if (g > kEps) v.push_back({std::min(cur, limit - 1), g, 1});
      cur += 1;
      wholeRun(v, cur, n);
      cur += n;
      if (e > kEps) v.push_back({std::min(cur, limit - 1), e, 1});
      r = e;
    }
  }
  return out;
}

// Each destination sample is the area average of its footprint. colSum adds the footprint's rows
// for one column; those column sums are then weighted and added, and the total is scaled by area.
// Integer data with whole ratios sums exactly in uint32_t. Otherwise the column sums are float
// accumulators, combined in double and narrowed to float once.
template <class T>
void SuperPlane(const Call& c, const Pic& src, std::uint8_t* dst, int dstStride, int chans, int W,
                int H, int len, int roiH, double sx, double sy, double area, Build build) {
  const bool fx = sx != std::floor(sx), fy = sy != std::floor(sy);
  const bool intSums = !fx && !fy && !std::is_same_v<T, float>;
  // The SSE2 build's one-channel float accumulator of whole ratios sums the columns after its
  // last block of sixteen in double precision, rounded once.
  const bool doubleTail =
      build == Build::Sse2 && std::is_same_v<T, float> && !fx && !fy && chans == 1;
  // First column of the double-precision tail: for len 37 it is 32.
  const long tailFrom = len - len % 16;
  const auto rowsOf = Footprints(H, sy, roiH, fy);
  const auto colsOf = Footprints(W, sx, len, fx);
  for (int j = 0; j < H; ++j)
    for (int k = 0; k < W; ++k)
      for (int ch = 0; ch < chans; ++ch) {
        // Column sums over the footprint's rows, in the accumulator's arithmetic.
        auto colSum = [&](long col, auto zero) {
          auto acc = zero;
          double wide = 0.0;
          bool inWide = doubleTail && col >= tailFrom;
          for (const Part& pr : rowsOf[j]) {
            const T s = Get<T>(src, pr.at, col, ch);
            // Whole, non-beyond entries in the tail collect in double. The first other Part
            // flushes them into the float accumulator once.
            if (inWide && pr.w < 0 && !pr.beyond) {
              wide += static_cast<double>(s);
              continue;
            }
            if constexpr (std::is_same_v<decltype(zero), float>) {
              if (inWide) {
                acc = static_cast<float>(wide);
                inWide = false;
              }
            }
            if constexpr (std::is_same_v<decltype(zero), std::uint32_t>) {
              // Exact integer sum, with repeated entries multiplied by their count.
              acc += static_cast<std::uint32_t>(pr.times) * static_cast<std::uint32_t>(s);
            } else if (pr.w < 0 && pr.times == 1) {
              // A single whole entry is added in float.
              acc = static_cast<float>(acc + static_cast<float>(s));
            } else {
              // Fractional or repeated entries form their product in double, then narrow back to
              // float.
              const double w = pr.w < 0 ? static_cast<double>(pr.times) : pr.w;
              acc = static_cast<float>(static_cast<double>(acc) + static_cast<double>(s) * w);
            }
          }
          if constexpr (std::is_same_v<decltype(zero), float>)
            if (inWide) acc = static_cast<float>(wide);
          return acc;
        };
        double v;
        if (intSums) {
          std::uint32_t s = 0;
          for (const Part& pc : colsOf[k])
            s += static_cast<std::uint32_t>(pc.times) * colSum(pc.at, 0u);
          // For example, a 2×2 block of 8-bit samples sums to at most 1020, and an area of 0.25
          // brings that back into range.
          v = static_cast<double>(s) * area;
        } else {
          double s = 0.0;
          for (const Part& pc : colsOf[k]) {
            const double a = colSum(pc.at, 0.0f);
            if (pc.w >= 0)
              s = s + pc.w * a;
            else if (pc.times == 1)
              s += a;
            else
              s += a * static_cast<double>(pc.times);
          }
          // The combined sum is narrowed to float once before scaling by area.
          v = static_cast<double>(static_cast<float>(s)) * area;
        }
        // Integer results round half up by adding 0.5 and truncating: 127.5 becomes 128.
        T out;
        if constexpr (std::is_same_v<T, float>)
          out = static_cast<float>(v);
        else
          out = static_cast<T>(static_cast<long long>(v + 0.5));
        Put<T>(dst, c.dstStep, dstStride, j, k, ch, out);
      }
}

}  // namespace

void SixTapWeights(float frac, float out[6]) {
  double x = -2.0 - static_cast<double>(frac);
  for (int j = 0; j < 6; ++j, x += 1.0) {
    if (x <= -3.0 || x >= 3.0) {
      out[j] = 0.0f;
      continue;
    }
    const double s = std::fabs(x) * 100.0;
    // Since |x| is below 3, k is at most 299 and k+1 is at most 300.
    const int k = static_cast<int>(s);
    const double t0 = scaling::SixTapKernelTable[k], t1 = scaling::SixTapKernelTable[k + 1];
    out[j] = static_cast<float>(t0 + (t1 - t0) * (s - k));
  }
}

// Each distance is formed afresh as x0+j rather than accumulated. The negated test also sends a
// NaN distance to weight 0.
void SixTapWeightsF(float frac, float out[6]) {
  const float x0 = -2.0f - frac;
  for (int j = 0; j < 6; ++j) {
    const float x = j == 0 ? x0 : x0 + static_cast<float>(j);
    if (!(x > -3.0f && x < 3.0f)) {
      out[j] = 0.0f;
      continue;
    }
    const float s = std::fabs(x) * 100.0f;
    const int k = static_cast<int>(s);
    const float t0 = scaling::SixTapKernelTable[k], t1 = scaling::SixTapKernelTable[k + 1];
    out[j] = (t1 - t0) * (s - static_cast<float>(k)) + t0;
  }
}

// First lowers the mode while the shorter source side is too small for its taps: six-tap needs 6,
// cubic 4, linear 2, and the drops chain, so a 3×10 source asked for six-tap runs linear. It then
// clips the region and destination and runs GeneralPlane with the type given by dataType.
scaling::ResizeSize General(const Call& c, Build build) {
  int mode = c.mode;
  const int minSide = std::min(c.srcSize.width, c.srcSize.height);
  if (mode == scaling::ResizeModeSixTap && minSide < 6) mode = scaling::ResizeModeCubic;
  if (mode == scaling::ResizeModeCubic && minSide < 4) mode = scaling::ResizeModeLinear;
  if (mode == scaling::ResizeModeLinear && minSide < 2) mode = scaling::ResizeModeNearest;
  Call cc = c;
  // Keeps the region inside the source: x 2 with width 100 on an 8-wide source becomes width 6.
  cc.roi.width = std::min(c.roi.width, c.srcSize.width - c.roi.x);
  cc.roi.height = std::min(c.roi.height, c.srcSize.height - c.roi.y);
  const bool nearest = mode == scaling::ResizeModeNearest;
  // The nearest flag selects ClipLen's count formula under convention 0.
  const int W = ClipLen(cc.roi.width, c.xf, c.dstSize.width, c.convention, nearest),
            H = ClipLen(cc.roi.height, c.yf, c.dstSize.height, c.convention, nearest);
  ForPlanes(cc, [&](const Pic& p, std::uint8_t* d, int dstStride, int chans) {
    switch (c.dataType) {
      case 0:
        // Full source sizes are passed so edge handling sees the real source bounds.
        GeneralPlane<std::uint8_t>(cc, p, d, dstStride, chans, W, H, mode, c.srcSize.width,
                                   c.srcSize.height, build);
        break;
      case 1:
        GeneralPlane<std::uint16_t>(cc, p, d, dstStride, chans, W, H, mode, c.srcSize.width,
                                    c.srcSize.height, build);
        break;
      default:
        GeneralPlane<float>(cc, p, d, dstStride, chans, W, H, mode, c.srcSize.width,
                            c.srcSize.height, build);
        break;
    }
  });
  return {W, H};
}

scaling::ResizeSize Super(const Call& c, Build build) {
  Call cc = c;
  cc.roi.width = std::min(c.roi.width, c.srcSize.width - c.roi.x);
  cc.roi.height = std::min(c.roi.height, c.srcSize.height - c.roi.y);
  int W, H;
  double sx, sy, area;
  // Factors here are destination over source, so the footprint spans 1/f entries and area is the
  // factor product: 0.5 on both axes gives 2×2 footprints and area 0.25.
  if (c.convention) {
    W = ClipLen(cc.roi.width, c.xf, c.dstSize.width, 1);
    H = ClipLen(cc.roi.height, c.yf, c.dstSize.height, 1);
    sx = 1.0 / c.xf, sy = 1.0 / c.yf, area = c.xf * c.yf;
  } else {
    // Step factors: the destination covers the region by whole steps plus one pixel.
    auto clip = [](int roiLen, double f, int d) {
      // If the whole steps in the region fall short of d-1, the count becomes trunc(roiLen/f)+1.
      // For roiLen 8, f 2 and d 10, trunc(3.5)=3 is less than 9, giving 5.
      if (std::trunc((roiLen - 1) / f + kEps) < d - 1) {
        const double n = std::trunc(roiLen / f + kEps) + 1.0;
        return n < 1.0 ? 1 : static_cast<int>(n);
      }
      return d;
    };
    W = clip(cc.roi.width, c.xf, c.dstSize.width);
    H = clip(cc.roi.height, c.yf, c.dstSize.height);
    sx = c.xf, sy = c.yf, area = 1.0 / (c.xf * c.yf);
  }
  // Number of source columns the footprints may read, capped at the region width: W 4 with sx 2
  // gives 11, capped to 8.
  const double lenD = std::floor((W + 1.0) * sx) + 1.0;
  const int len = lenD < cc.roi.width ? static_cast<int>(lenD) : cc.roi.width;
  ForPlanes(cc, [&](const Pic& p, std::uint8_t* d, int dstStride, int chans) {
    switch (c.dataType) {
      case 0:
        // Rows may use the whole clipped region height as their readable limit.
        SuperPlane<std::uint8_t>(cc, p, d, dstStride, chans, W, H, len, cc.roi.height, sx, sy, area,
                                 build);
        break;
      case 1:
        SuperPlane<std::uint16_t>(cc, p, d, dstStride, chans, W, H, len, cc.roi.height, sx, sy,
                                  area, build);
        break;
      default:
        SuperPlane<float>(cc, p, d, dstStride, chans, W, H, len, cc.roi.height, sx, sy, area,
                          build);
        break;
    }
  });
  return {W, H};
}

}  // namespace model
