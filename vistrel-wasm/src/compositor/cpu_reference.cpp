// The CPU reference executor of draw lists (see cpu_reference.h).
#include "vistrel/compositor/cpu_reference.h"

#include <algorithm>
#include <cmath>

namespace vistrel::compositor {
namespace {

using Rgba = std::array<double, 4>;

// Executes a draw list one step at a time on 8-bit images, calculating in doubles. run_reference
// creates all the targets, checks that the textures a step reads exist, and lets std::visit choose
// the matching run overload. The overloads share the targets through Context, so a step sees what
// earlier steps wrote and the list order matters. Images hold straight alpha; the filters weight
// colour by alpha while summing and divide it out before storing.
struct Context {
  const ImageStore& store;
  std::vector<Image> targets;
  // A target index of 0 or more takes precedence over the texture name. Null comes back only for a
  // name absent from the store.
  const Image* image(const Source& s) const {
    if (s.target >= 0) return &targets[static_cast<std::size_t>(s.target)];
    auto it = store.find(s.texture);
    return it == store.end() ? nullptr : &it->second;
  }
};

// Coordinates are signed so that neighbours at -1 clamp to the edge. The image needs at least one
// pixel, or the clamp range would be reversed.
Rgba texel(const Image& img, long x, long y) {
  x = std::clamp<long>(x, 0, static_cast<long>(img.width) - 1);
  y = std::clamp<long>(y, 0, static_cast<long>(img.height) - 1);
  const auto* p = img.at(static_cast<unsigned>(x), static_cast<unsigned>(y));
  return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
}

// Bilinear sampling with clamped edges at normalised coordinates.
Rgba sample(const Image& img, double u, double v) {
  // Texel centres lie at half positions: in an image 4 wide, u = 0.125 gives x = 0, exactly texel
  // 0.
  const double x = u * img.width - 0.5;
  const double y = v * img.height - 0.5;
  // floor, not truncation, keeps the fraction in 0..1 left of the first centre: -0.5 becomes -1
  // with fraction 0.5.
  const double x0 = std::floor(x), y0 = std::floor(y);
  const double fx = x - x0, fy = y - y0;
  const long ix = static_cast<long>(x0), iy = static_cast<long>(y0);
  const Rgba a = texel(img, ix, iy), b = texel(img, ix + 1, iy);
  const Rgba c = texel(img, ix, iy + 1), d = texel(img, ix + 1, iy + 1);
  Rgba out;
  for (int i = 0; i < 4; ++i) {
    const double top = a[i] + (b[i] - a[i]) * fx;
    const double bottom = c[i] + (d[i] - c[i]) * fx;
    out[i] = top + (bottom - top) * fy;
  }
  return out;
}

void put(Image& img, unsigned x, unsigned y, const Rgba& c) {
  auto* p = img.at(x, y);
  for (int i = 0; i < 4; ++i) p[i] = to_byte(c[i]);
}

// Seeds are pixel coordinates split into high and low bytes; all-ones means "no seed".
struct Seed {
  bool present = false;
  long x = 0, y = 0;
};
Seed read_seed(const Image& img, unsigned x, unsigned y) {
  const auto* p = img.at(x, y);
  // The marker equals the coordinate pair (65535, 65535), which therefore cannot be used as a
  // seed.
  if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255) return {};
  return {true, p[0] * 256L + p[1], p[2] * 256L + p[3]};
}
// Inverse of read_seed. Coordinates must fit 16 bits; x = 300 is stored as 1 and 44.
void write_seed(Image& img, unsigned x, unsigned y, const Seed& s) {
  auto* p = img.at(x, y);
  if (!s.present) {
    std::fill(p, p + 4, std::uint8_t{255});
    return;
  }
  p[0] = static_cast<std::uint8_t>(s.x >> 8);
  p[1] = static_cast<std::uint8_t>(s.x & 255);
  p[2] = static_cast<std::uint8_t>(s.y >> 8);
  p[3] = static_cast<std::uint8_t>(s.y & 255);
}

void run(Context& ctx, const ClearStep& s) {
  Image& out = ctx.targets[static_cast<std::size_t>(s.target)];
  for (unsigned y = 0; y < out.height; ++y)
    for (unsigned x = 0; x < out.width; ++x) put(out, x, y, s.color);
}

void run(Context& ctx, const LayerStep& s) {
  // run_reference has already checked the source and any mask, so these lookups find an image.
  const Image& src = *ctx.image(s.source);
  const Image* mask = s.mask ? ctx.image(*s.mask) : nullptr;
  const Image* base = s.base >= 0 ? &ctx.targets[static_cast<std::size_t>(s.base)] : nullptr;
  Image& out = ctx.targets[static_cast<std::size_t>(s.target)];
  const double cs = std::cos(s.rotation_radians), sn = std::sin(s.rotation_radians);
  const double opacity = std::clamp(s.opacity, 0.0, 1.0);
  for (unsigned y = 0; y < out.height; ++y) {
    for (unsigned x = 0; x < out.width; ++x) {
      // u and v span the whole target and position the mask, while dx and dy are measured from the
      // layer centre. The mask therefore does not follow the layer's rotation or flips.
      const double u = (x + 0.5) / out.width, v = (y + 0.5) / out.height;
      const double dx = x + 0.5 - s.center[0], dy = y + 0.5 - s.center[1];
      Rgba layer{0, 0, 0, 0};
      // Without a positive size the layer stays transparent, and the divisions below are avoided.
      if (s.size[0] > 0 && s.size[1] > 0) {
        // Applies the inverse rotation to find where this pixel lies in the layer. Unrotated, 100
        // wide and centred at 200, pixel 150 has dx = -49.5 and lu = 0.005.
        double lu = (cs * dx + sn * dy) / s.size[0] + 0.5;
        double lv = (-sn * dx + cs * dy) / s.size[1] + 0.5;
        if (lu >= 0 && lu <= 1 && lv >= 0 && lv <= 1) {
          if (s.flip_x) lu = 1 - lu;
          if (s.flip_y) lv = 1 - lv;
          layer = sample(src, lu, lv);
          layer[3] *= opacity;
        }
      }
      if (mask) {
        double m = sample(*mask, u, v)[3];
        if (s.mask_inverted) m = 1 - m;
        layer[3] *= m;
      }
      // With no base there is nothing to blend with, so the layer is stored with its own alpha and
      // the mode is ignored.
      if (!base) {
        put(out, x, y, layer);
        continue;
      }
      const Rgba b = texel(*base, x, y);
      const double la = layer[3], ba = b[3];
      const Rgb mixed = blend_colour(s.mode, {b[0], b[1], b[2]}, {layer[0], layer[1], layer[2]});
      // Source-over with the blend colour, written back as straight alpha. Over an opaque base
      // this is (1 - la) base + la B; over a translucent one the colour is divided by the new alpha.
      const double alpha = la + ba * (1 - la);
      Rgba result{0, 0, 0, std::clamp(alpha, 0.0, 1.0)};
      for (int i = 0; i < 3; ++i) {
        // Adds three shares: base alone, layer alone, and the blend where both overlap. With la
        // and ba at 0.5 each share weighs 0.25 and alpha is 0.75, so each supplies a third of the
        // colour.
        const double premultiplied = (1 - la) * ba * b[i] + la * ((1 - ba) * layer[i] + ba * mixed[i]);
        result[i] = alpha > 0 ? std::clamp(premultiplied / alpha, 0.0, 1.0) : 0.0;
      }
      put(out, x, y, result);
    }
  }
}

void run(Context& ctx, const BlurStep& s) {
  const Image& src = *ctx.image(s.source);
  Image& out = ctx.targets[static_cast<std::size_t>(s.target)];
  const auto weights = blur_weights(s.sigma, s.step);
  for (unsigned y = 0; y < out.height; ++y) {
    for (unsigned x = 0; x < out.width; ++x) {
      const double u = (x + 0.5) / out.width, v = (y + 0.5) / out.height;
      double rgb[3] = {0, 0, 0}, alpha = 0, total = 0;
      for (int i = -s.reach; i <= s.reach; ++i) {
        const double pos = i * s.step;
        // Shifts i so that the centre tap uses the middle weight; reach must not exceed kBlurTaps
        // / 2.
        const double w = weights[static_cast<std::size_t>(i + kBlurTaps / 2)];
        const Rgba c = sample(src, u + s.direction[0] * pos / out.width, v + s.direction[1] * pos / out.height);
        // Weighting by alpha keeps the colour of transparent pixels from bleeding into the result.
        for (int k = 0; k < 3; ++k) rgb[k] += c[k] * c[3] * w;
        alpha += c[3] * w;
        total += w;
      }
      // Dividing by the summed weights keeps an opaque area opaque even if the used taps do not
      // add up to 1.
      Rgba result{0, 0, 0, alpha / total};
      if (alpha > 0) {
        for (int k = 0; k < 3; ++k) result[k] = rgb[k] / alpha;
      }
      put(out, x, y, result);
    }
  }
}

void run(Context& ctx, const DownsampleStep& s) {
  const Image& src = ctx.targets[static_cast<std::size_t>(s.source)];
  Image& out = ctx.targets[static_cast<std::size_t>(s.target)];
  static constexpr double kWeights[4] = {1, 3, 3, 1};
  const long m = s.margin;
  for (long y = 0; y < static_cast<long>(out.height); ++y) {
    for (long x = 0; x < static_cast<long>(out.width); ++x) {
      double rgb[3] = {0, 0, 0}, alpha = 0;
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          // Output pixel x covers source texels 2(x - m) and the next, plus one neighbour on each
          // side. With m = 2, x = 2 reads -1 to 2, and x = 0 reads -5 to -2, all clamped to the
          // edge.
          const Rgba c = texel(src, 2L * (x - m) - 1 + i, 2L * (y - m) - 1 + j);
          // The four weights add up to 8, so 64 normalises the 4 by 4 grid and no later division
          // by a total is needed.
          const double w = kWeights[i] * kWeights[j] / 64;
          for (int k = 0; k < 3; ++k) rgb[k] += c[k] * c[3] * w;
          alpha += c[3] * w;
        }
      }
      Rgba result{0, 0, 0, alpha};
      if (alpha > 0) {
        for (int k = 0; k < 3; ++k) result[k] = rgb[k] / alpha;
      }
      put(out, static_cast<unsigned>(x), static_cast<unsigned>(y), result);
    }
  }
}

void run(Context& ctx, const JumpFloodInitStep& s) {
  const Image& mask = *ctx.image(s.mask);
  Image& out = ctx.targets[static_cast<std::size_t>(s.target)];
  for (unsigned y = 0; y < out.height; ++y) {
    for (unsigned x = 0; x < out.width; ++x) {
      const double red = texel(mask, x, y)[0];
      // A byte never gives exactly 0.5 (127 is below, 128 above), so each pixel is a seed for
      // exactly one of the two settings.
      const bool seed = s.outside ? red < 0.5 : red > 0.5;
      write_seed(out, x, y, seed ? Seed{true, static_cast<long>(x), static_cast<long>(y)} : Seed{});
    }
  }
}

// Looks at nine positions spaced s.step apart and keeps the nearest seed they know. Source and
// target must be different images, because neighbours are read while the output is being written.
void run(Context& ctx, const JumpFloodStep& s) {
  const Image& src = ctx.targets[static_cast<std::size_t>(s.source)];
  Image& out = ctx.targets[static_cast<std::size_t>(s.target)];
  for (unsigned y = 0; y < out.height; ++y) {
    for (unsigned x = 0; x < out.width; ++x) {
      Seed best;
      long best_d = 0;
      for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
          const long qx = static_cast<long>(x) + ox * s.step, qy = static_cast<long>(y) + oy * s.step;
          if (qx < 0 || qy < 0 || qx >= static_cast<long>(src.width) || qy >= static_cast<long>(src.height)) continue;
          const Seed seed = read_seed(src, static_cast<unsigned>(qx), static_cast<unsigned>(qy));
          if (!seed.present) continue;
          const long d = (seed.x - x) * (seed.x - x) + (seed.y - y) * (seed.y - y);
          // Squared distances are enough for comparing, and the strict test lets the first seed in
          // scan order win a tie.
          if (!best.present || d < best_d) {
            best = seed;
            best_d = d;
          }
        }
      }
      write_seed(out, x, y, best);
    }
  }
}

double smoothstep(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

void run(Context& ctx, const MaskDistanceStep& s) {
  const Image& inside = ctx.targets[static_cast<std::size_t>(s.inside)];
  const Image& outside = ctx.targets[static_cast<std::size_t>(s.outside)];
  Image& out = ctx.targets[static_cast<std::size_t>(s.target)];
  auto distance = [](const Seed& seed, unsigned x, unsigned y) {
    // Larger than any distance between 16-bit coordinates (about 92681), so a missing seed counts
    // as farther than a real one.
    if (!seed.present) return 100000.0;
    return std::hypot(static_cast<double>(seed.x) - x, static_cast<double>(seed.y) - y);
  };
  for (unsigned y = 0; y < out.height; ++y) {
    for (unsigned x = 0; x < out.width; ++x) {
      const double d_in = distance(read_seed(inside, x, y), x, y);
      const double d_out = distance(read_seed(outside, x, y), x, y);
      // Positive where the outside seed is farther away. With half_feather 4, d_out 2 and d_in 0,
      // t is 0.75 and the coverage about 0.84.
      const double a = smoothstep(-s.half_feather, s.half_feather, d_out - d_in);
      // Fills all channels, since the flood start reads a mask's red and the layer step its alpha.
      put(out, x, y, {a, a, a, a});
    }
  }
}

// Nothing to draw: the image is returned through list.result. The overload is needed for
// std::visit to compile.
void run(Context&, const PresentStep&) {}

}  // namespace

// Rounds to the nearest byte, so 0.5 gives 128. The negated test also turns NaN into 0.
std::uint8_t to_byte(double value) {
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<std::uint8_t>(std::floor(value * 255 + 0.5));
}

Result<Image> run_reference(const DrawList& list, const ImageStore& store) {
  Context ctx{store, {}};
  // All targets exist before the first step, so pointers into the vector stay valid while steps
  // run.
  for (const auto& size : list.targets) ctx.targets.emplace_back(size.width, size.height);
  for (const auto& step : list.steps) {
    bool missing = false;
    std::visit(
        [&](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, LayerStep>) {
            // Only steps that read through a Source can name a store texture; the others index the
            // targets directly.
            missing = !ctx.image(s.source) || (s.mask && !ctx.image(*s.mask));
          } else if constexpr (std::is_same_v<T, BlurStep>) {
            missing = !ctx.image(s.source);
          } else if constexpr (std::is_same_v<T, JumpFloodInitStep>) {
            missing = !ctx.image(s.mask);
          }
          if (!missing) run(ctx, s);
        },
        step);
    if (missing) return fail("A pass reads a texture that is not in the store");
  }
  if (list.result < 0) return fail("The draw list has no result");
  return ctx.targets[static_cast<std::size_t>(list.result)];
}

}  // namespace vistrel::compositor
