// Layer bounds against the CPU reference: a pixel a layer changes always lies inside the bounds
// the executor limits its pass to; and the texel-for-texel test of decoded pictures' placement.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>

#include "vistrel/compositor/bounds.h"
#include "vistrel/compositor/cpu_reference.h"
#include "reference_render.h"

namespace vc = vistrel::compositor;
using vistrel::compositor::testing::render;

namespace {

vc::Image opaque_noise(unsigned w, unsigned h, unsigned seed) {
  std::mt19937 rng(seed);
  vc::Image img(w, h);
  for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng());
  return img;
}

vc::FrameItem layer_item(const std::string& id, vc::QuadTransform t) {
  vc::FrameItem item;
  item.layer.texture_id = id;
  item.layer.transform = t;
  return item;
}

}  // namespace

TEST(AlphaBounds, CoversEveryVisibleTexelAndNothingWhenAllAreClear) {
  vc::Image img(9, 7);
  EXPECT_TRUE(vc::alpha_bounds(img.rgba.data(), {9, 7}).empty());
  img.at(2, 5)[3] = 1;
  img.at(6, 1)[3] = 200;
  img.at(4, 3)[0] = 255;  // colour under zero alpha is not content
  EXPECT_EQ(vc::alpha_bounds(img.rgba.data(), {9, 7}), (vc::PixelRect{2, 1, 7, 6}));
}

// Random content, quads, turns and flips: every pixel the reference changes over an opaque base
// lies inside layer_bounds of the layer step.
TEST(LayerBounds, HoldEveryPixelTheLayerChanges) {
  constexpr unsigned W = 64, H = 48, TW = 40, TH = 30;
  std::mt19937 rng(7);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  for (int round = 0; round < 60; ++round) {
    vc::Image texture(TW, TH);
    const unsigned x0 = static_cast<unsigned>(rng() % TW), y0 = static_cast<unsigned>(rng() % TH);
    const unsigned x1 = std::min(TW, x0 + 1 + static_cast<unsigned>(rng() % 8));
    const unsigned y1 = std::min(TH, y0 + 1 + static_cast<unsigned>(rng() % 8));
    for (unsigned y = y0; y < y1; ++y)
      for (unsigned x = x0; x < x1; ++x) {
        auto* p = texture.at(x, y);
        p[0] = 255, p[1] = static_cast<std::uint8_t>(rng()), p[3] = static_cast<std::uint8_t>(1 + rng() % 255);
      }
    vc::ImageStore store{{"base", opaque_noise(W, H, round)}, {"top", texture}};
    vc::QuadTransform t{uniform(-10, W + 10), uniform(-10, H + 10), uniform(5, 90), uniform(5, 70),
                        round % 3 == 0 ? 0.0 : uniform(-360, 360), rng() % 2 == 0, rng() % 2 == 0};
    vc::FrameDescriptor base_only;
    base_only.width = W, base_only.height = H;
    base_only.items.push_back(layer_item("base", {W / 2.0, H / 2.0, W, H, 0, false, false}));
    vc::FrameDescriptor with_top = base_only;
    with_top.items.push_back(layer_item("top", t));
    const vc::Image before = render(base_only, store), after = render(with_top, store);

    vc::LayerStep step;
    step.center = {t.center_x, t.center_y};
    step.size = {t.width, t.height};
    step.rotation_radians = t.rotation_degrees * std::acos(-1.0) / 180.0;
    step.flip_x = t.flip_x, step.flip_y = t.flip_y;
    const vc::PixelRect r = vc::layer_bounds(step, {TW, TH}, vc::alpha_bounds(texture.rgba.data(), {TW, TH}), {W, H});
    for (unsigned y = 0; y < H; ++y)
      for (unsigned x = 0; x < W; ++x) {
        if (std::equal(before.at(x, y), before.at(x, y) + 4, after.at(x, y))) continue;
        ASSERT_TRUE(static_cast<int>(x) >= r.x0 && static_cast<int>(x) < r.x1 && static_cast<int>(y) >= r.y0 &&
                    static_cast<int>(y) < r.y1)
            << "round " << round << ": pixel " << x << "," << y << " changed outside " << r.x0 << "," << r.y0 << "-"
            << r.x1 << "," << r.y1;
      }
  }
}

TEST(LayerBounds, NothingForAnInvisibleLayerAndTheFrameForAnUnreadableOne) {
  vc::LayerStep step;
  step.center = {32, 24};
  step.size = {64, 48};
  const vc::PixelRect content{0, 0, 64, 48};
  step.opacity = 0;
  EXPECT_TRUE(vc::layer_bounds(step, {64, 48}, content, {64, 48}).empty());
  step.opacity = 1;
  EXPECT_TRUE(vc::layer_bounds(step, {64, 48}, vc::PixelRect{}, {64, 48}).empty());
  step.rotation_radians = NAN;
  EXPECT_EQ(vc::layer_bounds(step, {64, 48}, content, {64, 48}), (vc::PixelRect{0, 0, 64, 48}));
}

TEST(TexelAligned, OnlyTheSourceSizeUnturnedOnThePixelGrid) {
  struct Case {
    std::array<double, 2> center, size;
    double rotation;
    bool aligned;
  };
  const Case cases[] = {
      {{960, 540}, {1920, 1080}, 0, true},
      {{961, 540}, {1920, 1080}, 0, true},
      {{960.5, 540}, {1920, 1080}, 0, false},
      {{960, 540}, {1919, 1080}, 0, false},
      {{960, 540}, {1920, 1080}, 0.01, false},
      {{5.5, 4}, {11, 8}, 0, true},  // odd width: its left edge 0 sits on the grid
  };
  for (const auto& c : cases) {
    vc::LayerStep step;
    step.center = c.center;
    step.size = c.size;
    step.rotation_radians = c.rotation;
    step.flip_x = true;
    const vc::Size source{static_cast<unsigned>(c.size[0] == 1919 ? 1920 : c.size[0]), static_cast<unsigned>(c.size[1])};
    EXPECT_EQ(vc::texel_aligned(step, source), c.aligned) << c.center[0] << " " << c.size[0] << " " << c.rotation;
  }
}

namespace {

vc::DrawList plan(std::vector<vc::FrameItem> items, std::array<double, 4> clear = {0, 0, 0, 1}) {
  vc::FrameDescriptor frame;
  frame.width = 64, frame.height = 48;
  frame.clear_color = clear;
  frame.items = std::move(items);
  auto list = vc::plan_frame(frame, [](const std::string&) -> std::optional<vc::Size> { return vc::Size{64, 48}; });
  EXPECT_TRUE(list) << list.error();
  return *list;
}

// Marks the layer steps placing the given textures as drawn over part of the frame.
std::vector<bool> small_steps(const vc::DrawList& list, std::vector<std::string> ids) {
  std::vector<bool> small(list.steps.size());
  for (std::size_t i = 0; i < small.size(); ++i) {
    const auto* layer = std::get_if<vc::LayerStep>(&list.steps[i]);
    small[i] = layer && layer->source.target < 0 && std::ranges::find(ids, layer->source.texture) != ids.end();
  }
  return small;
}

vc::FrameItem full(const std::string& id) { return layer_item(id, {32, 24, 64, 48, 0, false, false}); }

}  // namespace

// Which step draws straight onto the canvas: the one under the trailing small layers, when it
// makes the whole picture; otherwise none (the last step folds onto the canvas as before).
TEST(CanvasStart, TheStepUnderTheTrailingSmallLayers) {
  const vc::Size canvas{64, 48};
  auto two = plan({full("clip"), full("caption")});
  EXPECT_EQ(vc::canvas_start(two, small_steps(two, {"caption"}), canvas), 1u);
  EXPECT_EQ(vc::canvas_start(two, small_steps(two, {}), canvas), two.steps.size());
  EXPECT_EQ(vc::canvas_start(two, small_steps(two, {"caption"}), vc::Size{32, 24}), two.steps.size());
  auto three = plan({full("clip"), full("caption"), full("sticker")});
  EXPECT_EQ(vc::canvas_start(three, small_steps(three, {"caption", "sticker"}), canvas), 1u);
  EXPECT_EQ(vc::canvas_start(three, small_steps(three, {"caption"}), canvas), three.steps.size());
  auto alone = plan({full("caption")});
  EXPECT_EQ(vc::canvas_start(alone, small_steps(alone, {"caption"}), canvas), 0u);  // the clear

  // A feathered mask's passes come between: no canvas start, the last layer keeps its own road.
  vc::FrameItem masked = full("caption");
  masked.layer.mask = vc::LayerMask{"mask", 4, false};
  auto feathered = plan({full("clip"), masked});
  EXPECT_EQ(vc::canvas_start(feathered, small_steps(feathered, {"caption"}), canvas), feathered.steps.size());

  // A blurred layer ends with its placement from a target, which makes the whole picture.
  vc::FrameItem blurred = full("clip");
  blurred.layer.effect_pass_groups = {{vc::EffectPass{"gaussian-blur", {{"u_sigma", {2}}, {"u_step", {1}}, {"u_direction", {1, 0}}}}}};
  auto after_blur = plan({blurred, full("caption")});
  const std::size_t start = vc::canvas_start(after_blur, small_steps(after_blur, {"caption"}), canvas);
  ASSERT_LT(start, after_blur.steps.size());
  const auto* placement = std::get_if<vc::LayerStep>(&after_blur.steps[start]);
  ASSERT_NE(placement, nullptr);
  EXPECT_GE(placement->source.target, 0);
}

TEST(LayersMayKeepBase, UnlessTheClearHasColourButNoAlpha) {
  const std::pair<std::array<double, 4>, bool> cases[] = {
      {{0, 0, 0, 1}, true}, {{0.2, 0.3, 0.9, 0.4}, true}, {{0, 0, 0, 0}, true},
      {{1, 0, 0, 0}, false}, {{0, 0, 0.5, 0.001}, false},  // alpha that rounds to no alpha
  };
  for (const auto& [clear, keeps] : cases) EXPECT_EQ(vc::layers_may_keep_base(plan({full("clip")}, clear)), keeps);
}
