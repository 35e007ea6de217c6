// Properties of the compositor's maths, checked on the CPU reference: what the GPU output is
// later held against must itself be right.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vistrel/compositor/cpu_reference.h"
#include "reference_render.h"

namespace vc = vistrel::compositor;
using vistrel::compositor::testing::render;

namespace {

// The generator is seeded, so a given seed yields the same bytes on each run and a failure can be
// reproduced. A draw is also taken for each alpha byte before `opaque` overwrites it with 255, so
// the colour bytes for a seed are the same with either setting.
vc::Image noise(unsigned w, unsigned h, unsigned seed, bool opaque) {
  std::mt19937 rng(seed);
  vc::Image img(w, h);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) {
    img.rgba[i] = static_cast<std::uint8_t>(rng() & 255);
    if (opaque && i % 4 == 3) img.rgba[i] = 255;
  }
  return img;
}

vc::Image solid(unsigned w, unsigned h, std::array<std::uint8_t, 4> c) {
  vc::Image img(w, h);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = c[i % 4];
  return img;
}

// The transform is given by its centre, so a 9 x 7 layer sits at (4.5, 3.5) and covers the frame
// exactly. Dividing by 2.0 keeps that half, without which odd sizes would be sampled between
// texels.
vc::LayerItem full_layer(const std::string& id, unsigned w, unsigned h) {
  vc::LayerItem layer;
  layer.texture_id = id;
  layer.transform = {w / 2.0, h / 2.0, static_cast<double>(w), static_cast<double>(h), 0, false, false};
  return layer;
}

vc::FrameItem item(vc::LayerItem layer) {
  vc::FrameItem i;
  i.layer = std::move(layer);
  return i;
}

// A frame whose base is the image "base" (drawn opaque first) with `top` over it.
vc::Image over_base(const vc::ImageStore& store, vc::LayerItem top) {
  // The frame takes its size from the image stored as "base", so the store must hold one under
  // that name.
  vc::FrameDescriptor frame;
  frame.width = store.at("base").width;
  frame.height = store.at("base").height;
  frame.items.push_back(item(full_layer("base", frame.width, frame.height)));
  frame.items.push_back(item(std::move(top)));
  return render(frame, store);
}

// One pass blurs along a single axis. A blur in both dimensions needs two of these, with
// directions {1, 0} and {0, 1}.
vc::EffectPass blur_pass(double sigma, std::array<double, 2> direction) {
  return vc::EffectPass{std::string(vc::kGaussianBlurShader),
                        {{"u_sigma", {sigma}}, {"u_step", {1}}, {"u_direction", {direction[0], direction[1]}}}};
}

}  // namespace

TEST(CpuReference, OpacityZeroLeavesTheBaseUnchangedForEveryBlendMode) {
  vc::ImageStore store{{"base", noise(9, 7, 1, false)}, {"top", noise(9, 7, 2, false)}};
  vc::FrameDescriptor frame;
  frame.width = 9;
  frame.height = 7;
  // The clear colour is half transparent and the base has random alpha, so the expected picture
  // holds many partial alphas. A blend that disturbs colour or alpha at zero opacity would show up
  // here, where an opaque frame could hide it.
  frame.clear_color = {0.2, 0.4, 0.6, 0.5};
  frame.items.push_back(item(full_layer("base", 9, 7)));
  const vc::Image expected = render(frame, store);
  // The cast relies on the blend modes being numbered from 0 to kBlendModeCount - 1 without gaps.
  for (int mode = 0; mode < vc::kBlendModeCount; ++mode) {
    auto top = full_layer("top", 9, 7);
    top.transform.rotation_degrees = 20;
    top.opacity = 0;
    top.blend_mode = static_cast<vc::BlendMode>(mode);
    // Drops the previous mode's top layer, so each render has the base and exactly one layer above
    // it.
    frame.items.resize(1);
    frame.items.push_back(item(top));
    EXPECT_EQ(render(frame, store).rgba, expected.rgba) << vc::blend_mode_name(top.blend_mode);
  }
}

TEST(CpuReference, NormalOverAnOpaqueBaseIsALerp) {
  vc::ImageStore store{{"base", noise(8, 8, 3, true)}, {"top", noise(8, 8, 4, false)}};
  auto top = full_layer("top", 8, 8);
  top.opacity = 0.6;
  const vc::Image out = over_base(store, top);
  for (unsigned y = 0; y < 8; ++y) {
    for (unsigned x = 0; x < 8; ++x) {
      // The layer's effective alpha is its texel alpha times its opacity. With alpha 204 it is 0.8
      // * 0.6 = 0.48, so a base of 100 under a top of 200 should give 0.52 * 100 + 0.48 * 200 =
      // 148.
      const double la = store.at("top").at(x, y)[3] / 255.0 * 0.6;
      for (int c = 0; c < 3; ++c) {
        const double want = (1 - la) * store.at("base").at(x, y)[c] + la * store.at("top").at(x, y)[c];
        // Rounding to a byte may move the result by up to half a step; the extra 1e-9 absorbs
        // floating-point error when the exact value lies on a tie.
        EXPECT_NEAR(out.at(x, y)[c], want, 0.5 + 1e-9) << x << "," << y;
      }
      EXPECT_EQ(out.at(x, y)[3], 255);
    }
  }
}

TEST(CpuReference, BlendColourFunctionsMatchTheW3CDefinitions) {
  struct Case {
    vc::BlendMode mode;
    vc::Rgb base, layer, want;
  };
  using M = vc::BlendMode;
  // Rows give base, layer and expected result, and the channels of the separable modes pick
  // different branches. Overlay switches on the base: 0.25 gives 2 * 0.25 * 0.5 = 0.25, while 0.75
  // gives 1 - 2 * 0.25 * 0.5 = 0.75. HardLight switches on the layer instead. ColorDodge clamps
  // 0.9 / 0.5 to 1. In the Hue row the base has saturation 0.4 and luminosity 0.362; red scaled to
  // that saturation is (0.4, 0, 0) with luminosity 0.12, and adding the missing 0.242 gives
  // (0.642, 0.242, 0.242).
  const Case cases[] = {
      {M::Multiply, {0.5, 0.2, 1}, {0.5, 0.5, 0}, {0.25, 0.1, 0}},
      {M::Screen, {0.5, 0, 1}, {0.5, 0.3, 0}, {0.75, 0.3, 1}},
      {M::Overlay, {0.25, 0.75, 0.5}, {0.5, 0.5, 0.2}, {0.25, 0.75, 0.2}},
      {M::HardLight, {0.25, 0.5, 0.5}, {0.75, 0.25, 0.5}, {0.625, 0.25, 0.5}},
      {M::ColorBurn, {0.5, 0.8, 0.3}, {0.25, 0.5, 0}, {0, 0.6, 0}},
      {M::ColorDodge, {0.3, 0.3, 0.9}, {0.5, 1, 0.5}, {0.6, 1, 1}},
      {M::SoftLight, {0.16, 0.64, 0.5}, {0.75, 0.75, 0.25}, {0.279168, 0.72, 0.375}},
      {M::Difference, {0.2, 0.9, 0.5}, {0.7, 0.1, 0.5}, {0.5, 0.8, 0}},
      {M::Exclusion, {0.5, 1, 0}, {0.5, 0.3, 0.3}, {0.5, 0.7, 0.3}},
      {M::PlusLighter, {0.7, 0.2, 0}, {0.6, 0.2, 0}, {1, 0.4, 0}},
      {M::Darken, {0.7, 0.2, 0}, {0.6, 0.3, 0}, {0.6, 0.2, 0}},
      {M::Lighten, {0.7, 0.2, 0}, {0.6, 0.3, 0}, {0.7, 0.3, 0}},
      // Non-separable: the results keep the luminosity they were given.
      {M::Luminosity, {1, 0, 0}, {0, 0, 1}, {0.11 / 0.3, 0, 0}},
      {M::Color, {0.5, 0.5, 0.5}, {1, 0, 0}, {1, 0.5 - 0.3 * 0.5 / 0.7, 0.5 - 0.3 * 0.5 / 0.7}},
      {M::Saturation, {0.5, 0.5, 0.5}, {1, 0, 0}, {0.5, 0.5, 0.5}},
      {M::Hue, {0.2, 0.4, 0.6}, {1, 0, 0}, {0.642, 0.242, 0.242}},
  };
  for (const auto& c : cases) {
    const vc::Rgb got = vc::blend_colour(c.mode, c.base, c.layer);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.want[i], 1e-6) << vc::blend_mode_name(c.mode) << " channel " << i;
  }
}

TEST(CpuReference, ARotatedFlippedQuadSamplesTheSourceMirroredBeforeRotation) {
  vc::Image source(4, 2);
  for (unsigned y = 0; y < 2; ++y)
    for (unsigned x = 0; x < 4; ++x) {
      // Red encodes the column (10, 50, 90, 130) and green the row (20, 120), so each texel is
      // unique and a wrong flip or turn cannot pass by coincidence.
      auto* p = source.at(x, y);
      p[0] = static_cast<std::uint8_t>(40 * x + 10);
      p[1] = static_cast<std::uint8_t>(100 * y + 20);
      p[2] = 7;
      p[3] = 255;
    }
  vc::ImageStore store{{"s", source}};
  vc::FrameDescriptor frame;
  frame.width = frame.height = 8;
  frame.clear_color = {0, 0, 0, 0};
  auto layer = full_layer("s", 4, 2);
  // A 4 x 2 quad centred at (4, 4) covers columns 3 and 4 and rows 2 to 5 once turned. Pixel
  // centres then fall on texel centres, which is why the checks below can ask for exact bytes.
  layer.transform = {4, 4, 4, 2, 90, true, false};
  frame.items.push_back(item(layer));
  const vc::Image out = render(frame, store);
  // Rotated a quarter turn clockwise: the source's top row runs down the right column, and the
  // flip on x reverses it before the turn, so its last texel lands at the top.
  EXPECT_EQ(std::vector<std::uint8_t>(out.at(4, 2), out.at(4, 2) + 4), std::vector<std::uint8_t>(source.at(3, 0), source.at(3, 0) + 4));
  // The other end of the right column holds the first texel of the source's top row; the source's
  // bottom row runs down column 3.
  EXPECT_EQ(std::vector<std::uint8_t>(out.at(4, 5), out.at(4, 5) + 4), std::vector<std::uint8_t>(source.at(0, 0), source.at(0, 0) + 4));
  EXPECT_EQ(std::vector<std::uint8_t>(out.at(3, 2), out.at(3, 2) + 4), std::vector<std::uint8_t>(source.at(3, 1), source.at(3, 1) + 4));
  EXPECT_EQ(out.at(1, 4)[3], 0);  // outside the turned quad
}

TEST(CpuReference, MasksAreHardAtFeatherZeroInvertibleAndAFullMaskStaysOpaque) {
  // Only columns 0 to 3 are written, so the mask's edge lies between columns 3 and 4. The test
  // counts on the unwritten half being zero.
  vc::Image half(8, 4);
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 4; ++x) std::fill(half.at(x, y), half.at(x, y) + 4, std::uint8_t{255});
  vc::ImageStore store{{"base", solid(8, 4, {0, 0, 0, 255})}, {"red", solid(8, 4, {255, 0, 0, 255})},
                       {"half", half}, {"full", solid(8, 4, {255, 255, 255, 255})}};
  auto masked = [&](const std::string& mask, double feather, bool inverted) {
    auto top = full_layer("red", 8, 4);
    top.mask = vc::LayerMask{mask, feather, inverted};
    return over_base(store, top);
  };
  const vc::Image hard = masked("half", 0, false);
  const vc::Image inverted = masked("half", 0, true);
  for (unsigned x = 0; x < 8; ++x) {
    EXPECT_EQ(hard.at(x, 1)[0], x < 4 ? 255 : 0) << x;
    EXPECT_EQ(inverted.at(x, 1)[0], x < 4 ? 0 : 255) << x;
  }
  // The feather is wide compared with this 8 x 4 picture, so the check fails if the picture's
  // border is treated as a mask edge and fades the layer there.
  const vc::Image full = masked("full", 6, false);
  for (std::size_t i = 0; i < full.rgba.size(); i += 4) EXPECT_EQ(full.rgba[i], 255);
  // A feathered edge falls off across the edge, symmetric about it.
  const vc::Image soft = masked("half", 4, false);
  // Columns 0 and 7 are far enough from the edge to stay fully on and fully off. Columns 3 and 4
  // lie at equal distances on either side, so their coverages should add up to 1, as 150 and 105
  // would; the tolerance of 2 leaves room for rounding in both.
  EXPECT_EQ(soft.at(0, 1)[0], 255);
  EXPECT_EQ(soft.at(7, 1)[0], 0);
  EXPECT_GT(soft.at(3, 1)[0], soft.at(4, 1)[0]);
  EXPECT_NEAR(soft.at(3, 1)[0] + soft.at(4, 1)[0], 255, 2);
}

TEST(CpuReference, JumpFloodDistancesAreWithinOnePixelOfBruteForce) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 rng(seed);
    // Sizes run from 42 x 32 for seed 1 to 97 x 65 for seed 12, so the number of passes is not
    // tested at one size only.
    const vc::Size size{37 + seed * 5, 29 + seed * 3};
    vc::Image mask(size.width, size.height);
    // Masks are filled shapes: a few overlapping discs of different sizes. (Lone single-pixel
    // seeds are the jump flood's known weak case and can be off by more than a pixel.)
    for (int shape = 0; shape < 4; ++shape) {
      // The centre is a pixel inside the picture and the radius is 2 to 9, so the mask is never
      // empty and the brute-force search below always finds a seed.
      const double cx = rng() % size.width, cy = rng() % size.height, r = 2 + rng() % 8;
      for (unsigned y = 0; y < size.height; ++y)
        for (unsigned x = 0; x < size.width; ++x)
          if (std::hypot(x - cx, y - cy) <= r) mask.at(x, y)[0] = 255;
    }
    vc::DrawList list;
    // Two targets are enough because the passes alternate between them: each reads `current` and
    // writes the other, never the one it is reading.
    list.targets = {size, size};
    list.steps.push_back(vc::JumpFloodInitStep{vc::Source{-1, "mask"}, 0, false});
    int current = 0;
    // Offsets halve from pass to pass and must end at 1; a count of 6 would give 32, 16, 8, 4, 2,
    // 1. After the loop `current` names the target written last, which is the one to return.
    for (int i = vc::jump_flood_pass_count(size) - 1; i >= 0; --i) {
      list.steps.push_back(vc::JumpFloodStep{current, 1 - current, 1 << i});
      current = 1 - current;
    }
    list.result = current;
    auto seeds = vc::run_reference(list, {{"mask", mask}});
    ASSERT_TRUE(seeds) << seeds.error();
    for (unsigned y = 0; y < size.height; ++y) {
      for (unsigned x = 0; x < size.width; ++x) {
        const auto* s = seeds->at(x, y);
        // Each coordinate is stored in two bytes, high byte first: x in the first two channels and
        // y in the last two. Bytes 1 and 4 would mean 260.
        const double jx = s[0] * 256 + s[1], jy = s[2] * 256 + s[3];
        double best = 1e9;
        // The positions are converted to double before subtracting, since unsigned `u - x` would
        // wrap around whenever u is less than x.
        for (unsigned v = 0; v < size.height; ++v)
          for (unsigned u = 0; u < size.width; ++u)
            if (mask.at(u, v)[0] > 127) best = std::min(best, std::hypot(double(u) - x, double(v) - y));
        EXPECT_LE(std::hypot(jx - x, jy - y) - best, 1.0) << "seed " << seed << " at " << x << "," << y;
      }
    }
  }
}

TEST(CpuReference, BlurKeepsAWhiteEdgeWhiteOverTransparency) {
  vc::Image square(16, 16);
  for (unsigned y = 5; y < 11; ++y)
    for (unsigned x = 5; x < 11; ++x) std::fill(square.at(x, y), square.at(x, y) + 4, std::uint8_t{255});
  vc::ImageStore store{{"square", square}, {"base", solid(16, 16, {255, 255, 255, 255})}};
  auto blurred = full_layer("square", 16, 16);
  // Both passes belong to one group and run one after the other, horizontal then vertical, which
  // together make a two-dimensional Gaussian.
  blurred.effect_pass_groups = {{blur_pass(2, {1, 0}), blur_pass(2, {0, 1})}};

  vc::FrameDescriptor frame;
  frame.width = frame.height = 16;
  frame.clear_color = {0, 0, 0, 0};
  frame.items.push_back(item(blurred));
  const vc::Image alone = render(frame, store);
  int soft = 0;
  for (std::size_t i = 0; i < alone.rgba.size(); i += 4) {
    // Where alpha is 0 the colour has no visible effect, so only covered pixels are held to white.
    if (alone.rgba[i + 3] == 0) continue;
    soft += alone.rgba[i + 3] < 255;
    // Colour must be weighted by alpha while blurring. A plain average of a white texel and a
    // transparent black one would give grey 128 instead of white at half alpha.
    EXPECT_GE(alone.rgba[i], 254) << "pixel " << i / 4 << " alpha " << int(alone.rgba[i + 3]);
  }
  // Makes sure there is a real falloff to check: an unblurred square has no partly transparent
  // pixels, and the colour check would pass trivially.
  EXPECT_GT(soft, 40);
  // Over a white base no grey halo appears.
  const vc::Image over_white = over_base(store, blurred);
  for (std::size_t i = 0; i < over_white.rgba.size(); ++i) EXPECT_GE(over_white.rgba[i], 254) << i;
}
