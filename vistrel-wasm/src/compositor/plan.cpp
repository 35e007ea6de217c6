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

// Runs pass groups over `current` (a target of size `size`); returns the target holding the result.
Result<int> plan_groups(const PassGroups& groups, int current, Size size, DrawList& list, Targets& targets) {
  for (const auto& group : groups) {
    for (const auto& pass : group) {
      auto blur = check_effect_pass(pass);
      if (!blur) return fail(blur.error());
      int out = targets.acquire(size);
      list.steps.push_back(BlurStep{of_target(current), out, blur->direction, blur->sigma, blur->step});
      targets.release(current);
      current = out;
    }
  }
  return current;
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

int jump_flood_pass_count(Size size) {
  unsigned longest = std::max(size.width, size.height);
  int n = 0;
  while ((1u << n) < longest) ++n;
  return n;
}

Result<DrawList> plan_frame(const FrameDescriptor& frame, const TextureLookup& lookup) {
  const Size size{frame.width, frame.height};
  if (auto bad = check_size(size)) return fail(*bad);
  DrawList list;
  Targets targets(list);
  int base = targets.acquire(size);
  list.steps.push_back(ClearStep{base, frame.clear_color});
  for (const auto& item : frame.items) {
    if (item.type == FrameItem::Type::SceneEffect) {
      auto result = plan_groups(item.scene_effect.effect_pass_groups, base, size, list, targets);
      if (!result) return fail(result.error());
      base = *result;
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
      auto result = plan_groups(layer.effect_pass_groups, placed, size, list, targets);
      if (!result) return fail(result.error());
      placed = *result;
      step = LayerStep{};
      step.source = of_target(placed);
      step.center = {size.width / 2.0, size.height / 2.0};
      step.size = {static_cast<double>(size.width), static_cast<double>(size.height)};
      step.mode = layer.blend_mode;
    }
    int feathered = -1;
    if (layer.mask) {
      const auto& m = *layer.mask;
      auto mask_size = lookup(m.texture_id);
      if (!mask_size) return fail("Unknown texture id '" + m.texture_id + "'");
      Source mask = of_texture(m.texture_id);
      if (m.feather > 0) {
        feathered = plan_feather(mask, *mask_size, m.feather, list, targets);
        mask = of_target(feathered);
      }
      step.mask = mask;
      step.mask_inverted = m.inverted;
    }
    step.base = base;
    step.target = targets.acquire(size);
    list.steps.push_back(step);
    targets.release(base);
    if (placed >= 0) targets.release(placed);
    if (feathered >= 0) targets.release(feathered);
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
