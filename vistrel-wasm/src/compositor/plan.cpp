// Frame planning: the draw list of a frame and of the two stand-alone operations.
#include "vistrel/compositor/plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vistrel::compositor {
namespace {

// Hands out render targets and takes them back, so a frame needs only a few of them.
class Targets {
 public:
  explicit Targets(DrawList& list) : list_(list) {}
  int acquire(Size size) {
    for (std::size_t i = 0; i < free_.size(); ++i) {
      if (list_.targets[free_[i]] == size) {
        int t = free_[i];
        free_.erase(free_.begin() + static_cast<long>(i));
        return t;
      }
    }
    list_.targets.push_back(size);
    return static_cast<int>(list_.targets.size()) - 1;
  }
  void release(int target) { free_.push_back(target); }

 private:
  DrawList& list_;
  std::vector<int> free_;
};

Source of_target(int t) { return Source{t, {}}; }
Source of_texture(const std::string& id) { return Source{-1, id}; }

// The whole of target `source` placed over a target of `size` (bilinear when their sizes differ).
LayerStep enlarge(int source, int target, Size size) {
  LayerStep step;
  step.source = of_target(source);
  step.target = target;
  step.center = {size.width / 2.0, size.height / 2.0};
  step.size = {static_cast<double>(size.width), static_cast<double>(size.height)};
  return step;
}

// A half-size blur's reach in half-size pixels (the full-size kernel's), and its targets' margin.
constexpr int kHalfReach = kBlurTaps / 2 / 2;

Size half_of(Size size) {
  return Size{(size.width + 1) / 2 + 2 * kHalfReach, (size.height + 1) / 2 + 2 * kHalfReach};
}

// A half-size target (margin included, see `DownsampleStep`) placed back over a target of `size`:
// half-size pixel j of the picture stands at full-size position 2 j + 1.
LayerStep enlarge_half(int source, int target, Size size) {
  const Size half = half_of(size);
  LayerStep step;
  step.source = of_target(source);
  step.target = target;
  step.center = {static_cast<double>((size.width + 1) / 2), static_cast<double>((size.height + 1) / 2)};
  step.size = {2.0 * half.width, 2.0 * half.height};
  return step;
}

// A pass a blur drawn at half size can stand in for: one axis, step 1, wide enough.
std::optional<GaussianBlurUniforms> reducible(const EffectPass& pass) {
  auto blur = check_effect_pass(pass);
  if (!blur || blur->step != 1 || blur->sigma < kReducedBlurMinSigma) return std::nullopt;
  const auto [dx, dy] = blur->direction;
  if (!((std::abs(dx) == 1 && dy == 0) || (dx == 0 && std::abs(dy) == 1))) return std::nullopt;
  return *blur;
}

// Where pass groups left their picture: a target of the full size or of half of it.
struct Planned {
  int target;
  bool half = false;
};

// Runs pass groups over `current` (a target of size `size`). Consecutive groups that blur each axis
// once, widely enough, run at half size: one downsample, their passes at half the sigma (less the
// variance the road itself adds) within the full-size kernel's reach, the picture's edges carried
// into the margin as each pass's clamped taps would read them. A second pass along an axis reads
// the edges of the first one's output: it goes on from the picture enlarged back to full size.
Result<Planned> plan_groups(const PassGroups& groups, int current, Size size, DrawList& list, Targets& targets,
                            bool reduce) {
  Planned at{current};
  auto step_to = [&](const DrawStep& step, int out) {
    list.steps.push_back(step);
    targets.release(at.target);
    at.target = out;
  };
  auto to_full_size = [&] {
    if (!at.half) return;
    const int out = targets.acquire(size);
    step_to(enlarge_half(at.target, out, size), out);
    at.half = false;
  };
  for (std::size_t g = 0; g < groups.size();) {
    // The run of groups from g that could be drawn at half size: each axis blurred at most once.
    std::size_t end = g;
    double variance[2] = {0, 0};
    for (bool more = reduce; more && end < groups.size();) {
      double added[2] = {variance[0], variance[1]};
      for (const auto& pass : groups[end]) {
        auto blur = reducible(pass);
        const int axis = blur && blur->direction[0] != 0 ? 0 : 1;
        if (!blur || added[axis] > 0) {
          more = false;
          break;
        }
        added[axis] = blur->sigma * blur->sigma;
      }
      if (!more) break;
      variance[0] = added[0];
      variance[1] = added[1];
      ++end;
    }
    if (variance[0] > 0 && variance[1] > 0) {
      to_full_size();
      const int half = targets.acquire(half_of(size));
      step_to(DownsampleStep{at.target, half, kHalfReach}, half);
      at.half = true;
      for (; g < end; ++g) {
        for (const auto& pass : groups[g]) {
          auto blur = *reducible(pass);
          const int axis = blur.direction[0] != 0 ? 0 : 1;
          const double sigma = blur.sigma / 2 * std::sqrt(1 - kReducedBlurAddedVariance / variance[axis]);
          const int out = targets.acquire(half_of(size));
          step_to(BlurStep{of_target(at.target), out, blur.direction, sigma, 1, kHalfReach}, out);
        }
      }
      continue;
    }
    to_full_size();
    for (const auto& pass : groups[g]) {
      auto blur = check_effect_pass(pass);
      if (!blur) return fail(blur.error());
      const int out = targets.acquire(size);
      step_to(BlurStep{of_target(at.target), out, blur->direction, blur->sigma, blur->step}, out);
    }
    ++g;
  }
  return at;
}

// Jump-flood feathering of `mask` (of size `size`); returns the target holding the feathered mask.
int plan_feather(const Source& mask, Size size, double feather, DrawList& list, Targets& targets) {
  const int passes = jump_flood_pass_count(size);
  int runs[2];
  for (int r = 0; r < 2; ++r) {
    int current = targets.acquire(size);
    list.steps.push_back(JumpFloodInitStep{mask, current, r == 1});
    for (int i = passes - 1; i >= 0; --i) {
      int out = targets.acquire(size);
      list.steps.push_back(JumpFloodStep{current, out, 1 << i});
      targets.release(current);
      current = out;
    }
    runs[r] = current;
  }
  int out = targets.acquire(size);
  list.steps.push_back(MaskDistanceStep{runs[0], runs[1], out, feather * 0.5});
  targets.release(runs[0]);
  targets.release(runs[1]);
  return out;
}

Status check_size(Size size) {
  if (size.width == 0 || size.height == 0) return "The frame size must be at least 1 x 1 pixels";
  return std::nullopt;
}

}  // namespace

std::array<double, kBlurTaps> blur_weights(double sigma, double step) {
  sigma = std::max(sigma, 0.001);
  std::array<double, kBlurTaps> w{};
  for (int i = 0; i < kBlurTaps; ++i) {
    const double pos = (i - kBlurTaps / 2) * step;
    w[static_cast<std::size_t>(i)] = std::exp(-pos * pos / (2 * sigma * sigma));
  }
  return w;
}

int blur_reach(const std::array<double, kBlurTaps>& weights, int reach) {
  constexpr int centre = kBlurTaps / 2;
  reach = std::clamp(reach, 0, centre);
  double total = 0;
  for (int i = -reach; i <= reach; ++i) total += weights[static_cast<std::size_t>(centre + i)];
  double tails = 0;
  for (int r = reach; r > 0; --r) {
    tails += weights[static_cast<std::size_t>(centre + r)] + weights[static_cast<std::size_t>(centre - r)];
    if (tails >= kBlurTailShare * total) return r;
  }
  return 0;
}

int jump_flood_pass_count(Size size) {
  unsigned longest = std::max(size.width, size.height);
  int n = 0;
  while ((1u << n) < longest) ++n;
  return n;
}

Result<DrawList> plan_frame(const FrameDescriptor& frame, const TextureLookup& lookup,
                            const FeatherLookup& feathered_lookup, bool reduce_blurs) {
  const Size size{frame.width, frame.height};
  if (auto bad = check_size(size)) return fail(*bad);
  DrawList list;
  Targets targets(list);
  int base = targets.acquire(size);
  list.steps.push_back(ClearStep{base, frame.clear_color});
  for (const auto& item : frame.items) {
    if (item.type == FrameItem::Type::SceneEffect) {
      auto result = plan_groups(item.scene_effect.effect_pass_groups, base, size, list, targets, reduce_blurs);
      if (!result) return fail(result.error());
      base = result->target;
      if (result->half) {
        // The base of what follows is read pixel for pixel: enlarged back to the frame's size.
        const int out = targets.acquire(size);
        list.steps.push_back(enlarge_half(base, out, size));
        targets.release(base);
        base = out;
      }
      continue;
    }
    const LayerItem& layer = item.layer;
    if (!lookup(layer.texture_id)) return fail("Unknown texture id '" + layer.texture_id + "'");
    const auto& t = layer.transform;
    LayerStep step;
    step.source = of_texture(layer.texture_id);
    step.center = {t.center_x, t.center_y};
    step.size = {t.width, t.height};
    step.rotation_radians = t.rotation_degrees * std::numbers::pi / 180.0;
    step.opacity = layer.opacity;
    step.flip_x = t.flip_x;
    step.flip_y = t.flip_y;
    step.mode = layer.blend_mode;

    bool has_passes = false;
    for (const auto& g : layer.effect_pass_groups) has_passes = has_passes || !g.empty();
    int placed = -1;
    if (has_passes) {
      // Effects need the placed layer on its own: place it, run the groups, then blend the
      // result with an identity placement.
      placed = targets.acquire(size);
      step.target = placed;
      list.steps.push_back(step);
      // Its result may be at half size: the identity placement below enlarges it as it blends.
      auto result = plan_groups(layer.effect_pass_groups, placed, size, list, targets, reduce_blurs);
      if (!result) return fail(result.error());
      placed = result->target;
      step = result->half ? enlarge_half(placed, -1, size) : enlarge(placed, -1, size);
      step.mode = layer.blend_mode;
    }
    int feathered = -1;
    if (layer.mask) {
      const auto& m = *layer.mask;
      auto mask_size = lookup(m.texture_id);
      if (!mask_size) return fail("Unknown texture id '" + m.texture_id + "'");
      Source mask = of_texture(m.texture_id);
      if (m.feather > 0) {
        auto cached = feathered_lookup ? feathered_lookup(m.texture_id, m.feather) : std::nullopt;
        if (cached) {
          mask = of_texture(*cached);
        } else {
          // Kept out of reuse for the rest of the frame, so the executor can keep the result.
          feathered = plan_feather(mask, *mask_size, m.feather, list, targets);
          mask = of_target(feathered);
          list.feathered.push_back(FeatheredMask{m.texture_id, m.feather, feathered});
        }
      }
      step.mask = mask;
      step.mask_inverted = m.inverted;
    }
    step.base = base;
    step.target = targets.acquire(size);
    list.steps.push_back(step);
    targets.release(base);
    if (placed >= 0) targets.release(placed);
    base = step.target;
  }
  list.steps.push_back(PresentStep{base});
  list.result = base;
  return list;
}

Result<DrawList> plan_effect_passes(Size size, const std::string& source, const std::vector<EffectPass>& passes) {
  if (auto bad = check_size(size)) return fail(*bad);
  if (passes.empty()) return fail("At least one effect pass is required");
  DrawList list;
  Targets targets(list);
  int current = -1;
  for (const auto& pass : passes) {
    auto blur = check_effect_pass(pass);
    if (!blur) return fail(blur.error());
    int out = targets.acquire(size);
    list.steps.push_back(BlurStep{current < 0 ? of_texture(source) : of_target(current), out, blur->direction,
                                  blur->sigma, blur->step});
    if (current >= 0) targets.release(current);
    current = out;
  }
  list.result = current;
  return list;
}

Result<DrawList> plan_mask_feather(Size size, const std::string& mask, double feather) {
  if (auto bad = check_size(size)) return fail(*bad);
  DrawList list;
  Targets targets(list);
  if (!(feather > 0)) {
    // No softening asked for: the mask comes back as it is.
    int out = targets.acquire(size);
    LayerStep copy;
    copy.source = of_texture(mask);
    copy.target = out;
    copy.center = {size.width / 2.0, size.height / 2.0};
    copy.size = {static_cast<double>(size.width), static_cast<double>(size.height)};
    list.steps.push_back(copy);
    list.result = out;
    return list;
  }
  list.result = plan_feather(of_texture(mask), size, feather, list, targets);
  return list;
}

}  // namespace vistrel::compositor
