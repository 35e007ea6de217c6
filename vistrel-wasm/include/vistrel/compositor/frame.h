#pragma once
// The compositor's frame description as the page sends it (JSON text), read into plain structs.
// Reading never throws: a malformed description comes back as the error text the page shows.

#include <array>
#include "vistrel/compositor/result.h"
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::compositor {

// The 17 blend modes; the enumerator's value is the shader's blend-mode index.
enum class BlendMode : int {
  Normal, Darken, Multiply, ColorBurn, Lighten, Screen, PlusLighter, ColorDodge, Overlay,
  SoftLight, HardLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};
inline constexpr int kBlendModeCount = 17;

std::optional<BlendMode> blend_mode_from_name(std::string_view name);
std::string_view blend_mode_name(BlendMode mode);

// One effect pass. Uniform values are kept as lists of numbers (a single number is a list of one).
struct EffectUniform {
  std::string name;
  std::vector<double> value;
};
struct EffectPass {
  std::string shader;
  std::vector<EffectUniform> uniforms;
};
using PassGroups = std::vector<std::vector<EffectPass>>;

struct QuadTransform {
  double center_x = 0, center_y = 0, width = 0, height = 0, rotation_degrees = 0;
  bool flip_x = false, flip_y = false;
};

struct LayerMask {
  std::string texture_id;
  double feather = 0;
  bool inverted = false;
};

struct LayerItem {
  std::string texture_id;
  QuadTransform transform;
  double opacity = 1;
  BlendMode blend_mode = BlendMode::Normal;
  PassGroups effect_pass_groups;
  std::optional<LayerMask> mask;
};

struct SceneEffectItem {
  PassGroups effect_pass_groups;
};

struct FrameItem {
  enum class Type { Layer, SceneEffect } type = Type::Layer;
  LayerItem layer;              // when type == Layer
  SceneEffectItem scene_effect;  // when type == SceneEffect
};

struct FrameDescriptor {
  unsigned width = 0, height = 0;
  std::array<double, 4> clear_color{0, 0, 0, 1};
  std::vector<FrameItem> items;
};

// Reads a FrameDescriptor from JSON text. Member names are the page's (`textureId`,
// `effectPassGroups`, ...); a missing one fails with "Missing property '{name}'".
Result<FrameDescriptor> parse_frame(std::string_view json_text);

// Reads the stand-alone pass list: [{shader, uniforms: [{name, value: [numbers]}]}].
Result<std::vector<EffectPass>> parse_effect_pass_inputs(std::string_view json_text);

// Checks one pass against its shader: only "gaussian-blur" exists, with `u_sigma`, `u_step`
// (one number each) and `u_direction` (two numbers).
struct GaussianBlurUniforms {
  double sigma = 1, step = 1;
  std::array<double, 2> direction{1, 0};
};
Result<GaussianBlurUniforms> check_effect_pass(const EffectPass& pass);

inline constexpr std::string_view kGaussianBlurShader = "gaussian-blur";

}  // namespace vistrel::compositor
