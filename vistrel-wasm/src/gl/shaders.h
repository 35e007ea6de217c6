#pragma once
// GLSL ES 3.00 sources of the compositor's passes. Every pass draws one full-screen quad; the
// vertex stage maps it so that texture row 0 is the top of the picture in every texture.

namespace vistrel::compositor::gl {

inline constexpr const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 a_position;
uniform float u_to_surface;
out vec2 tex_coord;
void main() {
  tex_coord = vec2(0.5 + 0.5 * a_position.x, 0.5 + 0.5 * a_position.y);
  // Render targets keep row 0 at the top; the canvas shows its last row at the top.
  gl_Position = vec4(a_position.x, u_to_surface > 0.5 ? -a_position.y : a_position.y, 0.0, 1.0);
}
)";

inline constexpr const char* kBlit = R"(#version 300 es
precision highp float;
in vec2 tex_coord;
out vec4 frag;
uniform sampler2D u_source;
void main() { frag = textureLod(u_source, tex_coord, 0.0); }
)";

// A decoded picture's planes: yuv_at gives (y, u, v, 1) at luma texture coordinates `at`, the
// chroma plane read at at * u_chroma_fit (half the picture's size over the plane's, whose size is
// rounded up). With the nearest sampler bound and `at` on a luma texel's centre that is the texel's
// luma and the chroma of its 2 x 2 block as they are; with the linear one, both bilinearly. NV12,
// defined in front, is 1 when U and V share one RG plane. yuv_to_rgb applies the affine YUV-to-RGB
// map whose rows come in u_r, u_g, u_b.
#define VISTREL_YUV_CODE \
  "uniform sampler2D u_y;\nuniform sampler2D u_u;\nuniform sampler2D u_v;\n" \
  "uniform vec4 u_r;\nuniform vec4 u_g;\nuniform vec4 u_b;\nuniform vec2 u_chroma_fit;\n" \
  "vec4 yuv_at(vec2 at) {\n" \
  "  float y = texture(u_y, at).r;\n" \
  "  vec2 c = at * u_chroma_fit;\n" \
  "#if NV12\n" \
  "  vec2 uv = texture(u_u, c).rg;\n" \
  "#else\n" \
  "  vec2 uv = vec2(texture(u_u, c).r, texture(u_v, c).r);\n" \
  "#endif\n" \
  "  return vec4(y, uv, 1.0);\n" \
  "}\n" \
  "vec3 yuv_to_rgb(vec4 yuv) { return clamp(vec3(dot(u_r, yuv), dot(u_g, yuv), dot(u_b, yuv)), 0.0, 1.0); }\n"

// Layer placement with optional mask and optional blend onto a base. The source is specialised
// per use (BLEND_MODE, HAS_MASK, HAS_BASE, SOURCE_YUV, SAMPLED are defined in front of it): software
// rasterisers run every branch of a shader, so each program carries only the code its pass needs.
// SOURCE_YUV 1 (I420) or 2 (NV12) reads a decoded picture's planes instead of an RGBA texture and
// converts them as the conversion pass does, rounded to 8 bits as the converted texture would hold
// them: texel for texel (the placement is then one texel per pixel), or with SAMPLED the four
// texels around the sampling point, mixed as the linear filter mixes the converted texture's. The base is read at the
// pixel minus u_base_offset, so a pass drawn over part of a target can read a copy of that part;
// with u_base_flip the copy's rows run upwards (taken from the canvas) and row u_base_offset.y - y
// holds picture row y.
inline constexpr const char* kLayerBody = R"(
precision highp float;
precision highp int;
in vec2 tex_coord;
out vec4 frag;
#if SOURCE_YUV
#define NV12 (SOURCE_YUV == 2)
)" VISTREL_YUV_CODE R"(
uniform vec2 u_source_size;
// The converted texel at luma texture coordinates `at` (a texel centre), rounded as the RGBA texture holds it.
vec3 texel_rgb(vec2 at) { return floor(yuv_to_rgb(yuv_at(at)) * 255.0 + 0.5) / 255.0; }
#if SAMPLED
vec4 source_at(vec2 uv) {
  // The four texel centres around uv; beyond the picture's edge the sampler clamps to it.
  vec2 p = uv * u_source_size - 0.5;
  vec2 f = p - floor(p);
  vec2 s = 1.0 / u_source_size;
  vec2 t = (floor(p) + 0.5) * s;
  vec3 top = mix(texel_rgb(t), texel_rgb(t + vec2(s.x, 0.0)), f.x);
  vec3 bottom = mix(texel_rgb(t + vec2(0.0, s.y)), texel_rgb(t + s), f.x);
  return vec4(mix(top, bottom, f.y), 1.0);
}
#else
// Placed texel for texel, uv is on a texel's centre.
vec4 source_at(vec2 uv) { return vec4(texel_rgb(uv), 1.0); }
#endif
#else
uniform sampler2D u_source;
vec4 source_at(vec2 uv) { return textureLod(u_source, uv, 0.0); }
#endif
uniform sampler2D u_mask;
uniform sampler2D u_base;
uniform vec2 u_base_offset;
uniform float u_base_flip;
uniform vec2 u_resolution;
uniform vec2 u_center;
uniform vec2 u_size;
uniform vec2 u_rotation;  // cos, sin
uniform float u_opacity;
uniform vec2 u_flip;
uniform float u_mask_inverted;

float lum(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
float sat(vec3 c) { return max(c.r, max(c.g, c.b)) - min(c.r, min(c.g, c.b)); }
vec3 clip_color(vec3 c) {
  float l = lum(c);
  float n = min(c.r, min(c.g, c.b));
  float x = max(c.r, max(c.g, c.b));
  if (n < 0.0) c = l + (c - l) * l / (l - n);
  if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
  return c;
}
vec3 set_lum(vec3 c, float l) { return clip_color(c + (l - lum(c))); }
vec3 set_sat(vec3 c, float s) {
  float mx = max(c.r, max(c.g, c.b));
  float mn = min(c.r, min(c.g, c.b));
  if (mx <= mn) return vec3(0.0);
  return (c - mn) * s / (mx - mn);
}
float soft_light(float b, float s) {
  if (s <= 0.5) return b - (1.0 - 2.0 * s) * b * (1.0 - b);
  float d = b > 0.25 ? sqrt(b) : ((16.0 * b - 12.0) * b + 4.0) * b;
  return b + (2.0 * s - 1.0) * (d - b);
}
float burn(float b, float s) { return s <= 0.0 ? 0.0 : 1.0 - min(1.0, (1.0 - b) / max(0.0001, s)); }
float dodge(float b, float s) { return s >= 1.0 ? 1.0 : min(1.0, b / max(0.0001, 1.0 - s)); }
float hard(float b, float s) { return s >= 0.5 ? 1.0 - 2.0 * (1.0 - b) * (1.0 - s) : 2.0 * b * s; }
vec3 blend(vec3 b, vec3 s) {
#if BLEND_MODE == 1
  return min(b, s);
#elif BLEND_MODE == 2
  return b * s;
#elif BLEND_MODE == 3
  return vec3(burn(b.r, s.r), burn(b.g, s.g), burn(b.b, s.b));
#elif BLEND_MODE == 4
  return max(b, s);
#elif BLEND_MODE == 5
  return 1.0 - (1.0 - b) * (1.0 - s);
#elif BLEND_MODE == 6
  return min(vec3(1.0), b + s);
#elif BLEND_MODE == 7
  return vec3(dodge(b.r, s.r), dodge(b.g, s.g), dodge(b.b, s.b));
#elif BLEND_MODE == 8
  return vec3(hard(s.r, b.r), hard(s.g, b.g), hard(s.b, b.b));
#elif BLEND_MODE == 9
  return vec3(soft_light(b.r, s.r), soft_light(b.g, s.g), soft_light(b.b, s.b));
#elif BLEND_MODE == 10
  return vec3(hard(b.r, s.r), hard(b.g, s.g), hard(b.b, s.b));
#elif BLEND_MODE == 11
  return abs(b - s);
#elif BLEND_MODE == 12
  return b + s - 2.0 * b * s;
#elif BLEND_MODE == 13
  return set_lum(set_sat(s, sat(b)), lum(b));
#elif BLEND_MODE == 14
  return set_lum(set_sat(b, sat(s)), lum(b));
#elif BLEND_MODE == 15
  return set_lum(s, lum(b));
#elif BLEND_MODE == 16
  return set_lum(b, lum(s));
#else
  return s;
#endif
}

void main() {
  vec2 d = tex_coord * u_resolution - u_center;
  vec4 layer = vec4(0.0);
  if (u_size.x > 0.0 && u_size.y > 0.0) {
    vec2 uv = vec2(u_rotation.x * d.x + u_rotation.y * d.y, -u_rotation.y * d.x + u_rotation.x * d.y) / u_size + 0.5;
    if (uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0) {
      if (u_flip.x > 0.5) uv.x = 1.0 - uv.x;
      if (u_flip.y > 0.5) uv.y = 1.0 - uv.y;
      layer = source_at(uv);
      layer.a *= clamp(u_opacity, 0.0, 1.0);
    }
  }
#if HAS_MASK
  float m = textureLod(u_mask, tex_coord, 0.0).a;
  layer.a *= u_mask_inverted > 0.5 ? 1.0 - m : m;
#endif
#if !HAS_BASE
  frag = layer;
#else
  // From tex_coord, not gl_FragCoord: the last layer may be drawn straight onto the canvas.
  ivec2 p = ivec2(floor(tex_coord * u_resolution));
  ivec2 o = ivec2(u_base_offset);
  vec4 b = texelFetch(u_base, ivec2(p.x - o.x, u_base_flip > 0.5 ? o.y - p.y : p.y - o.y), 0);
  float la = layer.a;
  vec3 mixed = blend(b.rgb, layer.rgb);
  float alpha = la + b.a * (1.0 - la);
  vec3 rgb = (1.0 - la) * b.a * b.rgb + la * ((1.0 - b.a) * layer.rgb + b.a * mixed);
  frag = clamp(vec4(alpha > 0.0 ? rgb / alpha : vec3(0.0), alpha), 0.0, 1.0);
#endif
}
)";

// One axis of the gaussian blur on premultiplied colour, taps -reach..reach of the 61 written out
// one by one (software rasterisers run a loop, and index a uniform array, far slower than the same
// code unrolled): TAPS, defined in front, lists TAP(i) for every tap. The taps are u_stride
// (texture coordinates) apart; where they fall on whole texels the source is bound with the nearest
// sampler, which reads them as they are. The tap weights exp(-position^2 / (2 sigma^2)) come in
// u_weights (tap i at 30 + i) and their sum over the taps drawn in u_total.
inline constexpr const char* kBlurBody = R"(
precision highp float;
precision highp int;
in vec2 tex_coord;
out vec4 frag;
uniform sampler2D u_source;
uniform vec2 u_stride;
uniform float u_weights[61];
uniform float u_total;
void main() {
  vec4 sum = vec4(0.0);
#define TAP(i) { vec4 c = textureLod(u_source, tex_coord + u_stride * float(i), 0.0); sum += vec4(c.rgb * c.a, c.a) * u_weights[30 + (i)]; }
  TAPS
  frag = vec4(sum.a > 0.0 ? sum.rgb / sum.a : vec3(0.0), sum.a / u_total);
}
)";

// Halves a picture with a margin of u_margin pixels: the [1 3 3 1] x [1 3 3 1] / 64 average of the
// 4 x 4 texels around each target pixel's centre (edges clamped), on premultiplied colour.
inline constexpr const char* kDownsample = R"(#version 300 es
precision highp float;
precision highp int;
in vec2 tex_coord;
out vec4 frag;
uniform sampler2D u_source;
uniform vec2 u_resolution;
uniform float u_margin;
void main() {
  // Source texel centres, read with the nearest sampler (edges clamped).
  vec2 q = 2.0 * (floor(tex_coord * u_resolution) - u_margin) - 0.5;
  vec2 texel = 1.0 / vec2(textureSize(u_source, 0));
  vec4 sum = vec4(0.0);
#define TAP(i, j, w) { vec4 c = textureLod(u_source, (q + vec2(i, j)) * texel, 0.0); sum += vec4(c.rgb * c.a, c.a) * (w); }
#define ROW(j, w) TAP(0, j, w) TAP(1, j, 3.0 * (w)) TAP(2, j, 3.0 * (w)) TAP(3, j, w)
  ROW(0, 1.0) ROW(1, 3.0) ROW(2, 3.0) ROW(3, 1.0)
  sum /= 64.0;
  frag = vec4(sum.a > 0.0 ? sum.rgb / sum.a : vec3(0.0), sum.a);
}
)";

// A decoded picture's planes into an RGBA8 texture of size u_out: each pixel's luma and chroma at
// its centre, then the affine YUV-to-RGB map (rows in u_r, u_g, u_b, each applied to (y, u, v, 1)).
// NV12 is defined in front: 1 when U and V share one RG plane. Target row r is picture row r. At the
// picture's own size (the nearest sampler bound) each pixel reads its own texels as they are; at a
// smaller size (the linear one) the planes are sampled bilinearly at the pixel's centre.
inline constexpr const char* kYuvBody = R"(
precision highp float;
precision highp int;
out vec4 frag;
)" VISTREL_YUV_CODE R"(
uniform vec2 u_out;
void main() {
  frag = vec4(yuv_to_rgb(yuv_at(gl_FragCoord.xy / u_out)), 1.0);
}
)";

#define VISTREL_SEED_CODE \
  "vec4 encode_seed(ivec2 p) {\n" \
  "  return vec4(float(p.x >> 8), float(p.x & 255), float(p.y >> 8), float(p.y & 255)) / 255.0;\n" \
  "}\n" \
  "bool decode_seed(vec4 c, out ivec2 s) {\n" \
  "  if (all(greaterThan(c, vec4(0.99)))) return false;\n" \
  "  ivec4 b = ivec4(floor(c * 255.0 + 0.5));\n" \
  "  s = ivec2(b.r * 256 + b.g, b.b * 256 + b.a);\n" \
  "  return true;\n" \
  "}\n"

inline constexpr const char* kJumpFloodInit = "#version 300 es\n"
  "precision highp float;\nprecision highp int;\n"
  "in vec2 tex_coord;\nout vec4 frag;\n"
  "uniform sampler2D u_source;\nuniform vec2 u_resolution;\nuniform float u_invert;\n"
  VISTREL_SEED_CODE
  "void main() {\n"
  "  ivec2 p = ivec2(floor(tex_coord * u_resolution));\n"
  "  float red = texelFetch(u_source, p, 0).r;\n"
  "  bool seed = u_invert > 0.5 ? red < 0.5 : red > 0.5;\n"
  "  frag = seed ? encode_seed(p) : vec4(1.0);\n"
  "}\n";

inline constexpr const char* kJumpFloodStep = "#version 300 es\n"
  "precision highp float;\nprecision highp int;\n"
  "in vec2 tex_coord;\nout vec4 frag;\n"
  "uniform sampler2D u_source;\nuniform vec2 u_resolution;\nuniform float u_step;\n"
  VISTREL_SEED_CODE
  "void main() {\n"
  "  ivec2 p = ivec2(floor(tex_coord * u_resolution));\n"
  "  ivec2 size = ivec2(u_resolution);\n"
  "  int step = int(u_step);\n"
  "  bool found = false;\n"
  "  ivec2 best = ivec2(0);\n"
  "  int best_d = 0;\n"
  "  for (int oy = -1; oy <= 1; oy++) {\n"
  "    for (int ox = -1; ox <= 1; ox++) {\n"
  "      ivec2 q = p + ivec2(ox, oy) * step;\n"
  "      if (any(lessThan(q, ivec2(0))) || any(greaterThanEqual(q, size))) continue;\n"
  "      ivec2 s;\n"
  "      if (!decode_seed(texelFetch(u_source, q, 0), s)) continue;\n"
  "      ivec2 d = s - p;\n"
  "      int dd = d.x * d.x + d.y * d.y;\n"
  "      if (!found || dd < best_d) { found = true; best = s; best_d = dd; }\n"
  "    }\n"
  "  }\n"
  "  frag = found ? encode_seed(best) : vec4(1.0);\n"
  "}\n";

inline constexpr const char* kMaskDistance = "#version 300 es\n"
  "precision highp float;\nprecision highp int;\n"
  "in vec2 tex_coord;\nout vec4 frag;\n"
  "uniform sampler2D u_inside;\nuniform sampler2D u_outside;\n"
  "uniform vec2 u_resolution;\nuniform float u_half_feather;\n"
  VISTREL_SEED_CODE
  "float seed_distance(vec4 c, ivec2 p) {\n"
  "  ivec2 s;\n"
  "  if (!decode_seed(c, s)) return 100000.0;\n"
  "  return length(vec2(s - p));\n"
  "}\n"
  "void main() {\n"
  "  ivec2 p = ivec2(floor(tex_coord * u_resolution));\n"
  "  float d_in = seed_distance(texelFetch(u_inside, p, 0), p);\n"
  "  float d_out = seed_distance(texelFetch(u_outside, p, 0), p);\n"
  "  float a = smoothstep(-u_half_feather, u_half_feather, d_out - d_in);\n"
  "  frag = vec4(a);\n"
  "}\n";

#undef VISTREL_SEED_CODE

}  // namespace vistrel::compositor::gl
