// Reads frame descriptions and effect pass lists from JSON text, and checks effect passes.
#include "vistrel/compositor/frame.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace vistrel::compositor {
namespace {

using nlohmann::json;

// Converts JSON text into frame or pass structures and checks passes against the blur shader's
// uniforms. The read helpers return false and fill a shared error string, so parsing stops at the
// first problem and its message is returned as the failure. parse_frame expects uniforms as an
// object keyed by name, parse_effect_pass_inputs as a list of name and value pairs. Neither checks
// shader or uniform names; that is left to check_effect_pass. The table order must match the
// BlendMode values, because both name lookups convert between index and enumerator.
constexpr std::string_view kBlendNames[kBlendModeCount] = {
    "normal", "darken", "multiply", "color-burn", "lighten", "screen", "plus-lighter", "color-dodge", "overlay",
    "soft-light", "hard-light", "difference", "exclusion", "hue", "saturation", "color", "luminosity"};

std::string in_quotes(std::string_view name) { return "'" + std::string(name) + "'"; }

// Looks up a required member; fills `error` when the owner is not an object or the member is absent.
const json* member(const json& owner, std::string_view name, std::string& error) {
  if (!owner.is_object()) {
    error = "Expected an object holding " + in_quotes(name);
    return nullptr;
  }
  auto it = owner.find(std::string(name));
  if (it == owner.end()) {
    error = "Missing property " + in_quotes(name);
    return nullptr;
  }
  // Points into the parsed document, so it is valid only while that document lives.
  return &*it;
}

// `out` is written only on success. Whole numbers are accepted too and converted to double.
bool read_number(const json& owner, std::string_view name, double& out, std::string& error) {
  const json* v = member(owner, name, error);
  if (!v) return false;
  if (!v->is_number()) {
    error = "Property " + in_quotes(name) + " must be a number";
    return false;
  }
  out = v->get<double>();
  return true;
}

bool read_bool(const json& owner, std::string_view name, bool& out, std::string& error) {
  const json* v = member(owner, name, error);
  if (!v) return false;
  if (!v->is_boolean()) {
    error = "Property " + in_quotes(name) + " must be true or false";
    return false;
  }
  out = v->get<bool>();
  return true;
}

bool read_string(const json& owner, std::string_view name, std::string& out, std::string& error) {
  const json* v = member(owner, name, error);
  if (!v) return false;
  if (!v->is_string()) {
    error = "Property " + in_quotes(name) + " must be a string";
    return false;
  }
  out = v->get_ref<const std::string&>();
  return true;
}

// Goes through double, so 1920.0 and 1e3 pass while 1920.5 fails. The range test precedes the
// cast, which would be undefined for negative or huge values.
bool read_size(const json& owner, std::string_view name, unsigned& out, std::string& error) {
  double value = 0;
  if (!read_number(owner, name, value, error)) return false;
  if (value < 0 || value > 65535 || std::floor(value) != value) {
    error = "Property " + in_quotes(name) + " must be a whole number of pixels from 0 to 65535";
    return false;
  }
  out = static_cast<unsigned>(value);
  return true;
}

// A uniform value of a frame: a number or an array of numbers.
bool read_uniform_value(const json& value, std::vector<double>& out, std::string& error) {
  if (value.is_number()) {
    // Stored as a one-element list, so that check_effect_pass can count values the same way for
    // both forms.
    out = {value.get<double>()};
    return true;
  }
  if (value.is_array()) {
    out.clear();
    for (const auto& v : value) {
      if (!v.is_number()) {
        // Emptying the list makes the size test below fail: [1, "a"] leaves 0 values against 2. An
        // empty array matches 0 with 0 and is accepted.
        out.clear();
        break;
      }
      out.push_back(v.get<double>());
    }
    if (out.size() == value.size()) return true;
  }
  error = "data did not match any variant of untagged enum EffectUniformValueDescriptor";
  return false;
}

bool read_pass(const json& j, EffectPass& pass, std::string& error) {
  if (!read_string(j, "shader", pass.shader, error)) return false;
  const json* uniforms = member(j, "uniforms", error);
  if (!uniforms) return false;
  if (!uniforms->is_object()) {
    error = "Property 'uniforms' must be an object";
    return false;
  }
  // A JSON object is a sorted map here, so uniforms arrive in name order and without repeats,
  // whatever their order in the text.
  for (const auto& [name, value] : uniforms->items()) {
    EffectUniform u{name, {}};
    if (!read_uniform_value(value, u.value, error)) return false;
    pass.uniforms.push_back(std::move(u));
  }
  return true;
}

// Groups and passes are appended before they are read, so a failure leaves `groups` partly filled
// and the caller has to discard it. Empty groups are kept.
bool read_pass_groups(const json& owner, PassGroups& groups, std::string& error) {
  const json* v = member(owner, "effectPassGroups", error);
  if (!v) return false;
  if (!v->is_array()) {
    error = "Property 'effectPassGroups' must be a list of lists";
    return false;
  }
  for (const auto& group : *v) {
    if (!group.is_array()) {
      error = "Property 'effectPassGroups' must be a list of lists";
      return false;
    }
    auto& passes = groups.emplace_back();
    for (const auto& p : group) {
      if (!read_pass(p, passes.emplace_back(), error)) return false;
    }
  }
  return true;
}

bool read_transform(const json& owner, QuadTransform& t, std::string& error) {
  const json* v = member(owner, "transform", error);
  // The chain tests v before using it and stops at the first bad property, so `error` describes
  // that one. Every property is required; none falls back to a default.
  return v && read_number(*v, "centerX", t.center_x, error) && read_number(*v, "centerY", t.center_y, error) &&
         read_number(*v, "width", t.width, error) && read_number(*v, "height", t.height, error) &&
         read_number(*v, "rotationDegrees", t.rotation_degrees, error) && read_bool(*v, "flipX", t.flip_x, error) &&
         read_bool(*v, "flipY", t.flip_y, error);
}

bool read_layer(const json& j, LayerItem& layer, std::string& error) {
  std::string blend;
  if (!read_string(j, "textureId", layer.texture_id, error) || !read_transform(j, layer.transform, error) ||
      !read_number(j, "opacity", layer.opacity, error) || !read_string(j, "blendMode", blend, error) ||
      !read_pass_groups(j, layer.effect_pass_groups, error))
    return false;
  // The name is looked up only after the other properties have been read, so an error in those is
  // reported first.
  auto mode = blend_mode_from_name(blend);
  if (!mode) {
    error = "Unknown blend mode " + in_quotes(blend);
    return false;
  }
  layer.blend_mode = *mode;
  const json* mask = member(j, "mask", error);
  if (!mask) return false;
  // The mask property must be present; an explicit null is how a layer says it has none.
  if (mask->is_null()) return true;
  LayerMask m;
  if (!read_string(*mask, "textureId", m.texture_id, error) || !read_number(*mask, "feather", m.feather, error) ||
      !read_bool(*mask, "inverted", m.inverted, error))
    return false;
  // Assigned only once all the mask's properties have been read, so the layer never holds a
  // half-read mask.
  layer.mask = std::move(m);
  return true;
}

}  // namespace

// Compares exactly, including case and hyphens; an unknown name gives no value, which read_layer
// turns into an error.
std::optional<BlendMode> blend_mode_from_name(std::string_view name) {
  for (int i = 0; i < kBlendModeCount; ++i) {
    if (kBlendNames[i] == name) return static_cast<BlendMode>(i);
  }
  return std::nullopt;
}

// Indexes the table without a range check, so mode must be one of the named values.
std::string_view blend_mode_name(BlendMode mode) { return kBlendNames[static_cast<int>(mode)]; }

Result<FrameDescriptor> parse_frame(std::string_view json_text) {
  // The last argument turns exceptions off; broken text then yields a discarded value, tested
  // next.
  json j = json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (j.is_discarded()) return fail("The frame description is not valid JSON");
  FrameDescriptor frame;
  std::string error;
  if (!read_size(j, "width", frame.width, error) || !read_size(j, "height", frame.height, error)) return fail(error);
  const json* clear = member(j, "clear", error);
  // If `clear` is absent the second lookup is skipped and its error kept, so one null test covers
  // both.
  const json* color = clear ? member(*clear, "color", error) : nullptr;
  if (!color) return fail(error);
  if (!color->is_array() || color->size() != 4) return fail("Property 'color' must hold exactly 4 numbers");
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(*color)[i].is_number()) return fail("Property 'color' must hold exactly 4 numbers");
    // Values are taken as given, without a limit to 0..1.
    frame.clear_color[i] = (*color)[i].get<double>();
  }
  const json* items = member(j, "items", error);
  if (!items) return fail(error);
  if (!items->is_array()) return fail("Property 'items' must be a list");
  for (const auto& it : *items) {
    std::string type;
    // The type is read first because it decides which other properties the item must have.
    if (!read_string(it, "type", type, error)) return fail(error);
    FrameItem item;
    if (type == "layer") {
      item.type = FrameItem::Type::Layer;
      if (!read_layer(it, item.layer, error)) return fail(error);
    } else if (type == "sceneEffect") {
      item.type = FrameItem::Type::SceneEffect;
      if (!read_pass_groups(it, item.scene_effect.effect_pass_groups, error)) return fail(error);
    } else {
      // An unknown type rejects the whole frame instead of dropping the item, which would silently
      // change the picture.
      return fail("Unknown frame item type " + in_quotes(type));
    }
    frame.items.push_back(std::move(item));
  }
  return frame;
}

Result<std::vector<EffectPass>> parse_effect_pass_inputs(std::string_view json_text) {
  json j = json::parse(json_text.begin(), json_text.end(), nullptr, false);
  // Broken JSON and valid JSON that is not a list share one message.
  if (j.is_discarded() || !j.is_array()) return fail("Property 'passes' must be a list");
  std::vector<EffectPass> passes;
  std::string error;
  for (const auto& p : j) {
    EffectPass pass;
    if (!read_string(p, "shader", pass.shader, error)) return fail(error);
    const json* uniforms = member(p, "uniforms", error);
    if (!uniforms) return fail(error);
    if (!uniforms->is_array()) return fail("Property 'uniforms' must be a list");
    for (const auto& u : *uniforms) {
      EffectUniform uniform;
      if (!read_string(u, "name", uniform.name, error)) return fail(error);
      const json* value = member(u, "value", error);
      if (!value) return fail(error);
      if (!read_uniform_value(*value, uniform.value, error)) return fail(error);
      // Repeated names are kept in list order, unlike in the object form.
      pass.uniforms.push_back(std::move(uniform));
    }
    passes.push_back(std::move(pass));
  }
  return passes;
}

// Accepts only the blur shader and returns its uniforms as typed fields. Each of the three must be
// present with the right number of finite values, and any other name is an error.
Result<GaussianBlurUniforms> check_effect_pass(const EffectPass& pass) {
  if (pass.shader != kGaussianBlurShader) return fail("Unknown effect shader '" + pass.shader + "'");
  GaussianBlurUniforms out;
  bool seen[3] = {false, false, false};
  constexpr std::string_view names[3] = {"u_sigma", "u_step", "u_direction"};
  for (const auto& u : pass.uniforms) {
    int index = -1;
    for (int i = 0; i < 3; ++i) {
      if (u.name == names[i]) index = i;
    }
    if (index < 0) return fail("Shader '" + pass.shader + "' does not support uniform '" + u.name + "'");
    // The direction is a pair, the other two are single numbers. This count is checked before the
    // values are indexed below.
    const std::size_t want = index == 2 ? 2 : 1;
    if (u.value.size() != want) {
      return fail("Uniform '" + u.name + "' for shader '" + pass.shader + "' expects " + std::to_string(want) +
                  (want == 1 ? " number" : " numbers"));
    }
    for (double v : u.value) {
      if (!std::isfinite(v)) return fail("Uniform '" + u.name + "' for shader '" + pass.shader + "' must be finite");
    }
    // A repeated uniform is not an error; the later value overwrites the earlier one.
    seen[index] = true;
    if (index == 0) out.sigma = u.value[0];
    if (index == 1) out.step = u.value[0];
    if (index == 2) out.direction = {u.value[0], u.value[1]};
  }
  // Runs after the whole list, since uniforms may come in any order. With only u_sigma given,
  // u_step is the one reported.
  for (int i = 0; i < 3; ++i) {
    if (!seen[i]) return fail("Missing uniform '" + std::string(names[i]) + "' for shader '" + pass.shader + "'");
  }
  return out;
}

}  // namespace vistrel::compositor
