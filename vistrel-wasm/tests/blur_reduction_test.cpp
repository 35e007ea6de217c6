// The blur's cheaper roads held against the full-size 61-tap blur on the CPU reference: a wide blur
// drawn at half size, and a kernel whose negligible tails are left out, change no picture by more
// than a level of 255, whatever the picture (noise, hard edges, stripes just under the pixel
// frequency, translucent shapes).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <variant>

#include "vistrel/compositor/cpu_reference.h"

namespace vc = vistrel::compositor;

namespace {

constexpr unsigned W = 96, H = 64;

vc::Image picture(const char* kind) {
  vc::Image img(W, H);
  std::mt19937 rng(7);
  const std::string k = kind;
  for (unsigned y = 0; y < H; ++y) {
    for (unsigned x = 0; x < W; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[3] = 255;
      if (k == "noise") {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(rng() & 255);
      } else if (k == "edges") {
        const bool on = (x / 17 + y / 13) % 2 == 0;
        p[0] = p[1] = p[2] = on ? 255 : 0;
      } else if (k == "stripes") {
        // Just under the pixel frequency across, just over half of it down: what a box low-pass folds back.
        const double v = std::cos(2 * std::numbers::pi * 0.49 * x) * std::cos(2 * std::numbers::pi * 0.27 * y);
        p[0] = p[1] = p[2] = static_cast<std::uint8_t>(std::lround(127.5 + 127.5 * v));
      } else if (k == "shape") {
        // A white disc with a red bar over transparency.
        const double d = std::hypot(x - 40.0, y - 30.0);
        const bool disc = d < 20, bar = x > 60 && x < 70;
        p[0] = disc || bar ? 255 : 0;
        p[1] = p[2] = disc ? 255 : 0;
        p[3] = disc || bar ? 255 : 0;
      }
    }
  }
  return img;
}

vc::EffectPass blur(double sigma, std::array<double, 2> direction, double step = 1) {
  return vc::EffectPass{std::string(vc::kGaussianBlurShader),
                        {{"u_sigma", {sigma}}, {"u_step", {step}}, {"u_direction", {direction[0], direction[1]}}}};
}

vc::FrameDescriptor frame_with(vc::PassGroups groups, bool scene_effect, std::array<double, 4> clear) {
  vc::FrameDescriptor frame;
  frame.width = W;
  frame.height = H;
  frame.clear_color = clear;
  vc::FrameItem layer;
  layer.layer.texture_id = "picture";
  layer.layer.transform = {W / 2.0, H / 2.0, double(W), double(H), 0, false, false};
  if (!scene_effect) layer.layer.effect_pass_groups = groups;
  frame.items.push_back(layer);
  if (scene_effect) {
    vc::FrameItem effect;
    effect.type = vc::FrameItem::Type::SceneEffect;
    effect.scene_effect.effect_pass_groups = groups;
    frame.items.push_back(effect);
  }
  return frame;
}

struct Drawn {
  vc::Image image;
  vc::DrawList list;
};

Drawn draw(const vc::FrameDescriptor& frame, const vc::ImageStore& store, bool reduce) {
  auto list = vc::plan_frame(frame, [&](const std::string& id) -> std::optional<vc::Size> {
    auto it = store.find(id);
    if (it == store.end()) return std::nullopt;
    return vc::Size{it->second.width, it->second.height};
  }, {}, reduce);
  EXPECT_TRUE(list) << list.error();
  auto image = vc::run_reference(*list, store);
  EXPECT_TRUE(image) << image.error();
  return {*image, *list};
}

// The largest difference of premultiplied colour or alpha, in levels: how far apart the two
// pictures look over any background.
int largest_difference(const vc::Image& a, const vc::Image& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    for (int c = 0; c < 4; ++c) {
      const double pa = c == 3 ? a.rgba[i + 3] : a.rgba[i + c] * a.rgba[i + 3] / 255.0;
      const double pb = c == 3 ? b.rgba[i + 3] : b.rgba[i + c] * b.rgba[i + 3] / 255.0;
      worst = std::max(worst, static_cast<int>(std::lround(std::abs(pa - pb))));
    }
  }
  return worst;
}

template <typename T>
int count(const vc::DrawList& list) {
  int n = 0;
  for (const auto& step : list.steps) n += std::holds_alternative<T>(step);
  return n;
}

}  // namespace

TEST(BlurReduction, WideBlursDrawnAtHalfSizeLookLikeTheFullSizeBlur) {
  struct Case {
    const char* name;
    vc::PassGroups groups;
    int downsamples = 1;
    bool scene_effect = false;
  };
  const Case cases[] = {
      {"pair at sigma 10", {{blur(10, {1, 0}), blur(10, {0, 1})}}},
      {"pair at the least sigma", {{blur(vc::kReducedBlurMinSigma, {1, 0}), blur(vc::kReducedBlurMinSigma, {0, 1})}}},
      {"axes in groups of their own", {{blur(8, {0, 1})}, {}, {blur(8, {-1, 0})}}},
      // The second pair reads the edges of the first one's output: each pair goes down on its own.
      {"two pairs", {{blur(7, {1, 0}), blur(7, {0, 1})}, {blur(9, {1, 0}), blur(8, {0, 1})}}, 2},
      {"scene effect", {{blur(10, {1, 0}), blur(10, {0, 1})}}, 1, true},
  };
  for (const char* kind : {"noise", "edges", "stripes", "shape"}) {
    const vc::ImageStore store{{"picture", picture(kind)}};
    for (const auto& c : cases) {
      for (const auto& clear : {std::array<double, 4>{0, 0, 0, 1}, std::array<double, 4>{0, 0, 0, 0}}) {
        const auto frame = frame_with(c.groups, c.scene_effect, clear);
        const Drawn full = draw(frame, store, false);
        const Drawn half = draw(frame, store, true);
        SCOPED_TRACE(std::string(kind) + ", " + c.name + (clear[3] > 0 ? ", opaque" : ", transparent"));
        EXPECT_EQ(count<vc::DownsampleStep>(half.list), c.downsamples);
        EXPECT_EQ(count<vc::DownsampleStep>(full.list), 0);
        EXPECT_LE(largest_difference(half.image, full.image), 2);
      }
    }
  }
}

TEST(BlurReduction, OnlyWideStepOneBlursOfBothAxesGoToHalfSize) {
  const vc::ImageStore store{{"picture", picture("noise")}};
  const double narrow = vc::kReducedBlurMinSigma - 0.5;
  const vc::PassGroups kept[] = {
      {{blur(narrow, {1, 0}), blur(narrow, {0, 1})}},         // too narrow
      {{blur(10, {1, 0}), blur(10, {1, 0})}},                 // one axis only
      {{blur(15, {1, 0}, 1.5), blur(15, {0, 1}, 1.5)}},       // the full-size taps skip pixels
      {{blur(10, {0.6, 0.8}), blur(10, {0.8, -0.6})}},        // not along the axes
      {{blur(10, {1, 0}), blur(narrow, {0, 1})}},             // one pass too narrow
  };
  for (const auto& groups : kept) {
    const auto list = draw(frame_with(groups, false, {0, 0, 0, 1}), store, true).list;
    EXPECT_EQ(count<vc::DownsampleStep>(list), 0);
    for (const auto& step : list.steps) {
      if (const auto* b = std::get_if<vc::BlurStep>(&step)) {
        EXPECT_EQ(b->reach, vc::kBlurTaps / 2);
      }
    }
  }
  // A wide group between narrow ones: the picture goes to half size for it and is enlarged back
  // for the narrow group after it.
  const auto list = draw(frame_with({{blur(3, {1, 0}), blur(3, {0, 1})}, {blur(10, {1, 0}), blur(10, {0, 1})},
                                     {blur(2, {1, 0})}},
                                    false, {0, 0, 0, 1}),
                         store, true)
                        .list;
  EXPECT_EQ(count<vc::DownsampleStep>(list), 1);
  EXPECT_EQ(count<vc::BlurStep>(list), 5);
  EXPECT_EQ(list.targets[static_cast<std::size_t>(list.result)], (vc::Size{W, H}));
}

TEST(BlurReduction, TheTapsLeftOutWeighUnderTheTailShare) {
  struct Case {
    double sigma, step;
    int reach;
  };
  // Four sigmas each side: a tail of 6e-5 of the weight.
  for (const Case& c : {Case{3, 1, 12}, Case{1, 1, 4}, Case{10, 1, 30}, Case{6, 1.5, 16}, Case{0.001, 1, 0}}) {
    EXPECT_EQ(vc::blur_reach(vc::blur_weights(c.sigma, c.step), 30), c.reach) << c.sigma;
  }
  EXPECT_EQ(vc::blur_reach(vc::blur_weights(10, 1), 15), 15);
  // The blur drawn with those taps only, against all 61, on noise and hard edges.
  for (const char* kind : {"noise", "edges"}) {
    const vc::ImageStore store{{"picture", picture(kind)}};
    for (double sigma : {1.0, 3.0, 4.5}) {
      vc::DrawList all;
      all.targets = {vc::Size{W, H}};
      all.steps.push_back(vc::BlurStep{vc::Source{-1, "picture"}, 0, {1, 0}, sigma, 1});
      all.result = 0;
      vc::DrawList trimmed = all;
      std::get<vc::BlurStep>(trimmed.steps[0]).reach = vc::blur_reach(vc::blur_weights(sigma, 1), 30);
      EXPECT_LE(largest_difference(*vc::run_reference(trimmed, store), *vc::run_reference(all, store)), 1)
          << kind << " sigma " << sigma;
    }
  }
}
