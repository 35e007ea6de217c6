// The 17 blend colour functions, separable and non-separable (W3C compositing definitions).
#include <algorithm>
#include <cmath>

#include "vistrel/compositor/cpu_reference.h"

namespace vistrel::compositor {
namespace {

// Mixes a base colour with a layer colour and leaves alpha to the caller. Hue, saturation, colour
// and luminosity modes need the whole triple, so blend_colour builds them from lum, sat, set_sat
// and set_lum; the other modes go through separable one channel at a time. set_lum ends in
// clip_color, which brings shifted channels back into range.
double lum(const Rgb& c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }
double sat(const Rgb& c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Scales the channels towards the luminance l, which leaves l unchanged because the three weights
// add up to 1. For {1.2, 0.5, 0.5}, l is 0.71 and the factor 0.29 / 0.49, giving about {1, 0.586,
// 0.586}.
Rgb clip_color(Rgb c) {
  const double l = lum(c);
  const double n = std::min({c[0], c[1], c[2]});
  const double x = std::max({c[0], c[1], c[2]});
  if (n < 0) {
    for (auto& v : c) v = l + (v - l) * l / (l - n);
  }
  if (x > 1) {
    for (auto& v : c) v = l + (v - l) * (1 - l) / (x - l);
  }
  return c;
}

Rgb set_lum(const Rgb& c, double l) {
  const double d = l - lum(c);
  return clip_color({c[0] + d, c[1] + d, c[2] + d});
}

Rgb set_sat(const Rgb& c, double s) {
  const double mx = std::max({c[0], c[1], c[2]});
  const double mn = std::min({c[0], c[1], c[2]});
  // A grey has no spread to stretch and would divide by zero; black lets set_lum lift it to a
  // grey.
  if (mx <= mn) return {0, 0, 0};
  Rgb out;
  for (int i = 0; i < 3; ++i) out[i] = (c[i] - mn) * s / (mx - mn);
  return out;
}

double separable(BlendMode mode, double b, double s) {
  switch (mode) {
    case BlendMode::Darken: return std::min(b, s);
    case BlendMode::Multiply: return b * s;
    case BlendMode::ColorBurn: return s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / std::max(0.0001, s));
    case BlendMode::Lighten: return std::max(b, s);
    case BlendMode::Screen: return 1 - (1 - b) * (1 - s);
    case BlendMode::PlusLighter: return std::min(1.0, b + s);
    case BlendMode::ColorDodge: return s >= 1 ? 1 : std::min(1.0, b / std::max(0.0001, 1 - s));
    case BlendMode::Overlay: return b >= 0.5 ? 1 - 2 * (1 - b) * (1 - s) : 2 * b * s;
    case BlendMode::SoftLight: {
      if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
      // Both forms of d give 0.5 at b = 0.25, so the curve has no jump there.
      const double d = b > 0.25 ? std::sqrt(b) : ((16 * b - 12) * b + 4) * b;
      return b + (2 * s - 1) * (d - b);
    }
    case BlendMode::HardLight: return s >= 0.5 ? 1 - 2 * (1 - b) * (1 - s) : 2 * b * s;
    case BlendMode::Difference: return std::abs(b - s);
    case BlendMode::Exclusion: return b + s - 2 * b * s;
    default: return s;
  }
}

}  // namespace

Rgb blend_colour(BlendMode mode, const Rgb& base, const Rgb& layer) {
  switch (mode) {
    // Saturation is set before luminance, because stretching the channels changes their luminance.
    case BlendMode::Hue: return set_lum(set_sat(layer, sat(base)), lum(base));
    case BlendMode::Saturation: return set_lum(set_sat(base, sat(layer)), lum(base));
    case BlendMode::Color: return set_lum(layer, lum(base));
    case BlendMode::Luminosity: return set_lum(base, lum(layer));
    default: {
      Rgb out;
      for (int i = 0; i < 3; ++i) out[i] = separable(mode, base[i], layer[i]);
      return out;
    }
  }
}

}  // namespace vistrel::compositor
