#pragma once
// Turns a frame description into a draw list: the passes to run, in order, over numbered
// render targets. Planning checks everything (texture ids, shaders, uniforms) before a single
// pass runs, so a frame that fails draws nothing. The GPU executor and the CPU reference both
// run the same list.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vistrel/compositor/frame.h"
#include "vistrel/compositor/result.h"

namespace vistrel::compositor {

struct Size {
  unsigned width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// What a pass reads: one of the plan's render targets, or a texture of the store.
struct Source {
  int target = -1;
  std::string texture;
};

// Fills a target with one colour.
struct ClearStep {
  int target;
  std::array<double, 4> color;
};

// Places a texture under a quad transform (the layer pass). With a mask the layer's alpha is
// multiplied by the mask's alpha (or its complement). With a base the placed layer is blended
// onto it with `mode`; without one it is written over transparency.
struct LayerStep {
  Source source;
  int target = -1;
  std::array<double, 2> center{0, 0};
  std::array<double, 2> size{0, 0};
  double rotation_radians = 0;
  double opacity = 1;
  bool flip_x = false, flip_y = false;
  std::optional<Source> mask;
  bool mask_inverted = false;
  int base = -1;
  BlendMode mode = BlendMode::Normal;
};

// One axis of the 61-tap gaussian blur, on premultiplied colour: taps -reach..reach of the 61
// (all of them unless a blur drawn at a reduced size keeps the full-size blur's reach).
struct BlurStep {
  Source source;
  int target;
  std::array<double, 2> direction;
  double sigma, step;
  int reach = 30;
};

// Halves a target (rounding odd sides up) with a margin of `margin` pixels all round: pixel (x, y)
// of the target is the [1 3 3 1] x [1 3 3 1] / 64 average of the 4 x 4 source pixels around the
// centre of source pixels (2 (x - margin), 2 (y - margin)) and the next ones (edges clamped, as the
// blur's own taps clamp), on premultiplied colour. It starts a blur drawn at half size: the low-pass
// keeps what the blur would remove from folding back into what it keeps, and the margin holds the
// picture's edges carried outwards for the blur to read, as the full-size blur reads them.
struct DownsampleStep {
  int source, target;
  int margin = 0;
};

// Seeds of a jump flood: pixels whose red is above 0.5 (inside run) or below it (outside run).
struct JumpFloodInitStep {
  Source mask;
  int target;
  bool outside;
};
struct JumpFloodStep {
  int source, target;
  int step;
};
// Signed distance to the edge mapped through smoothstep(-half, half).
struct MaskDistanceStep {
  int inside, outside, target;
  double half_feather;
};
// Copies a target to the output surface.
struct PresentStep {
  int source;
};

using DrawStep = std::variant<ClearStep, LayerStep, BlurStep, DownsampleStep, JumpFloodInitStep, JumpFloodStep,
                              MaskDistanceStep, PresentStep>;

// A feathered mask the list computes, left intact in `target` when the list has run, so the
// executor can keep it for later frames.
struct FeatheredMask {
  std::string mask;
  double feather;
  int target;
};

struct DrawList {
  std::vector<Size> targets;  // size of each render target, by number
  std::vector<DrawStep> steps;
  int result = -1;  // the target holding the finished picture
  std::vector<FeatheredMask> feathered;
};

// Size of a stored texture, or nothing for an unknown id.
using TextureLookup = std::function<std::optional<Size>(const std::string&)>;

// The id of a stored texture that already holds mask `mask` feathered by `feather`, if any.
using FeatherLookup = std::function<std::optional<std::string>(const std::string& mask, double feather)>;

// The frame: clear, every item in order, then present. Feathered masks found by `feathered`
// are read as they are instead of being computed again. With `reduce_blurs` false every blur
// runs at full size (what the half-size road is held against in tests).
Result<DrawList> plan_frame(const FrameDescriptor& frame, const TextureLookup& lookup,
                            const FeatherLookup& feathered = {}, bool reduce_blurs = true);

// Stand-alone operations on one stored texture `source` of the given size.
Result<DrawList> plan_effect_passes(Size size, const std::string& source, const std::vector<EffectPass>& passes);
Result<DrawList> plan_mask_feather(Size size, const std::string& mask, double feather);

// The 61 tap weights of one blur pass: exp(-(i step)^2 / (2 sigma^2)) for i = -30..30, with
// sigma at least 0.001 (a zero sigma would divide zero by zero).
inline constexpr int kBlurTaps = 61;
std::array<double, kBlurTaps> blur_weights(double sigma, double step);

// The share of a blur kernel's weight the GPU may leave out at its two tails: whatever the picture,
// the result moves by under a thirtieth of a level of 255.
inline constexpr double kBlurTailShare = 1e-4;
// The fewest taps each side (at most `reach`) whose weights leave out less than kBlurTailShare of
// those of taps -reach..reach.
int blur_reach(const std::array<double, kBlurTaps>& weights, int reach);

// Blur passes wide enough run at half size (see `DownsampleStep`): consecutive groups of passes at
// step 1 along one axis with sigma at least this, blurring each axis once. The picture then
// differs from the full-size blur by at most a level or two of 255 (tests/blur_reduction_test.cpp
// holds it there).
inline constexpr double kReducedBlurMinSigma = 6.0;
// Variance (full-size pixels squared, per axis) the half-size road adds: the [1 3 3 1] / 8
// low-pass (0.75) and the bilinear enlargement back (2 / 3). The half-size passes blur that much less.
inline constexpr double kReducedBlurAddedVariance = 0.75 + 2.0 / 3.0;

// Number of jump-flood step passes for a texture: ceil(log2(max(width, height))).
int jump_flood_pass_count(Size size);

}  // namespace vistrel::compositor
