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

// One axis of the 61-tap gaussian blur, on premultiplied colour.
struct BlurStep {
  Source source;
  int target;
  std::array<double, 2> direction;
  double sigma, step;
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

using DrawStep = std::variant<ClearStep, LayerStep, BlurStep, JumpFloodInitStep, JumpFloodStep, MaskDistanceStep,
                              PresentStep>;

struct DrawList {
  std::vector<Size> targets;  // size of each render target, by number
  std::vector<DrawStep> steps;
  int result = -1;  // the target holding the finished picture
};

// Size of a stored texture, or nothing for an unknown id.
using TextureLookup = std::function<std::optional<Size>(const std::string&)>;

// The frame: clear, every item in order, then present.
Result<DrawList> plan_frame(const FrameDescriptor& frame, const TextureLookup& lookup);

// Stand-alone operations on one stored texture `source` of the given size.
Result<DrawList> plan_effect_passes(Size size, const std::string& source, const std::vector<EffectPass>& passes);
Result<DrawList> plan_mask_feather(Size size, const std::string& mask, double feather);

// The 61 tap weights of one blur pass: exp(-(i step)^2 / (2 sigma^2)) for i = -30..30, with
// sigma at least 0.001 (a zero sigma would divide zero by zero).
inline constexpr int kBlurTaps = 61;
std::array<double, kBlurTaps> blur_weights(double sigma, double step);

// Number of jump-flood step passes for a texture: ceil(log2(max(width, height))).
int jump_flood_pass_count(Size size);

}  // namespace vistrel::compositor
