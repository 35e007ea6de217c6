// The compositor's render targets and the GL pass of each draw step (a layer's into a target or onto the
// canvas, whole or over one rectangle of it).
#include <cmath>

#include "gl_state.h"

namespace vistrel::compositor {

// Readies one texture and framebuffer per target number of the list. `targets` only grows: a list
// of two after one of five leaves the last three allocated for later frames, and an entry is made
// anew only when its size differs. It must run before any pass of the list, because `at` looks up
// `slots`.
Status Compositor::Impl::ensure_targets(const DrawList& list) {
  if (targets.size() < list.targets.size()) targets.resize(list.targets.size());
  slots.resize(list.targets.size());
  // Each list starts with number n on physical target n, which undoes any hand-over that in-place
  // drawing left from the list before.
  for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
  for (std::size_t i = 0; i < list.targets.size(); ++i) {
    Target& t = targets[i];
    if (t.texture && t.size == list.targets[i]) continue;
    if (t.texture) {
      // glTexStorage2D gives immutable storage, so a new size needs a new texture, and the
      // framebuffer goes with the one it was attached to.
      glDeleteFramebuffers(1, &t.framebuffer);
      glDeleteTextures(1, &t.texture);
    }
    t.size = list.targets[i];
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(t.size.width),
                   static_cast<GLsizei>(t.size.height));
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      return "The output surface does not support the required texture format";
    }
  }
  return std::nullopt;
}

// Leaves the program in use and its destination bound, so callers set their other uniforms after
// it: glUniform calls act on the current program.
void Compositor::Impl::begin(Program& program, int t) {
  Size size = t < 0 ? surface : at(t).size;
  glBindFramebuffer(GL_FRAMEBUFFER, t < 0 ? 0 : at(t).framebuffer);
  glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  glUseProgram(program.id);
  // Targets hold their rows from the top, while GL puts row 0 of the surface at the bottom; the
  // flag is 1 only when drawing to a surface that is not holding a capture.
  glUniform1f(program.at("u_to_surface"), t < 0 && !rows_from_top ? 1.f : 0.f);
  glUniform2f(program.at("u_resolution"), static_cast<float>(size.width), static_cast<float>(size.height));
}

const YuvPlanes* Compositor::Impl::fusable_planes(const LayerStep& s) const {
  if (s.source.target >= 0) return nullptr;
  auto t = store.find(s.source.texture);
  if (t == store.end() || !t->second.planes_pending) return nullptr;
  auto planes = yuv_planes.find(s.source.texture);
  if (planes == yuv_planes.end()) return nullptr;
  const Size size = planes->second.size;
  if (texel_aligned(s, size)) return &planes->second;
  // The product of the sides is made positive, or a negative side would pass the test at any area.
  // For a 1920x1080 picture (2073600 texels), 960x540 gives exactly 2073600 and returns null,
  // while 900x500 gives 1800000 and returns the planes.
  const double drawn = std::abs(s.size[0] * s.size[1]);
  return drawn * 4 < static_cast<double>(size.width) * size.height ? &planes->second : nullptr;
}

// glClear ignores the viewport but obeys the scissor, so it fills the whole target only because
// layer passes switch the scissor test off when they end.
void Compositor::Impl::run(const ClearStep& s) {
  glBindFramebuffer(GL_FRAMEBUFFER, at(s.target).framebuffer);
  glClearColor(static_cast<float>(s.color[0]), static_cast<float>(s.color[1]), static_cast<float>(s.color[2]),
               static_cast<float>(s.color[3]));
  glClear(GL_COLOR_BUFFER_BIT);
}

void Compositor::Impl::run(const LayerStep& s) {
  run(s, LayerDraw{s.target, s.base >= 0 ? at(s.base).texture : 0, {0, 0}, false, std::nullopt});
}

// Picks the program first, since the choice between planes and an RGBA texture decides both the
// shader variant and the bindings. A step's own target and base numbers are not used for the
// destination or base texture here: `how` carries those, so a layer can be sent elsewhere.
void Compositor::Impl::run(const LayerStep& s, const LayerDraw& how) {
  const YuvPlanes* planes = fusable_planes(s);
  // Aligned I420 gives 1 and aligned NV12 gives 2; adding 2 for a picture not placed texel for
  // texel gives 3 and 4.
  const int kind = !planes ? 0 : (planes->format == YuvFormat::NV12 ? 2 : 1) + (texel_aligned(s, planes->size) ? 0 : 2);
  Program* program = layer_program(s, kind);
  if (!program) return;
  Program& layer = *program;
  begin(layer, how.target);
  if (how.scissor) {
    const PixelRect& r = *how.scissor;
    // The surface shows its last row at the top unless it holds a frame for capture.
    const bool flipped = how.target < 0 && !rows_from_top;
    glEnable(GL_SCISSOR_TEST);
    // glScissor counts from the bottom row. On a flipped surface 1080 high, rows 100 to 300 start
    // at y = 1080 - 300 = 780 with height 200; y1 is exclusive.
    glScissor(r.x0, flipped ? static_cast<GLint>(surface.height) - r.y1 : r.y0, r.x1 - r.x0, r.y1 - r.y0);
  }
  const GLuint source = planes ? planes->textures[0] : texture_of(s.source);
  if (planes) {
    // The planes take units 0, 3 and 4, as 1 and 2 belong to the mask and the base below.
    bind(0, planes->textures[0], nearest);
    bind(3, planes->textures[1], nearest);
    // NV12 has no third plane, so its second texture is bound again and `u_v` still has a texture
    // of this picture.
    bind(4, planes->format == YuvFormat::NV12 ? planes->textures[1] : planes->textures[2], nearest);
    glUniform1i(layer.at("u_y"), 0);
    glUniform1i(layer.at("u_u"), 3);
    glUniform1i(layer.at("u_v"), 4);
    set_yuv_uniforms(layer, *planes);
    glUniform2f(layer.at("u_source_size"), static_cast<float>(planes->size.width),
                static_cast<float>(planes->size.height));
  } else {
    bind(0, source, linear);
    glUniform1i(layer.at("u_source"), 0);
  }
  glUniform2f(layer.at("u_center"), static_cast<float>(s.center[0]), static_cast<float>(s.center[1]));
  glUniform2f(layer.at("u_size"), static_cast<float>(s.size[0]), static_cast<float>(s.size[1]));
  glUniform2f(layer.at("u_rotation"), static_cast<float>(std::cos(s.rotation_radians)),
              static_cast<float>(std::sin(s.rotation_radians)));
  glUniform1f(layer.at("u_opacity"), static_cast<float>(s.opacity));
  glUniform2f(layer.at("u_flip"), s.flip_x ? 1.f : 0.f, s.flip_y ? 1.f : 0.f);
  glUniform1f(layer.at("u_mask_inverted"), s.mask_inverted ? 1.f : 0.f);
  // Without a mask, and likewise without a base below, the source is bound instead. This replaces
  // whatever an earlier pass left on the unit, which could be the texture now being drawn into.
  bind(1, s.mask ? texture_of(*s.mask) : source, linear);
  glUniform1i(layer.at("u_mask"), 1);
  bind(2, s.base >= 0 ? how.base : source, nearest);
  glUniform1i(layer.at("u_base"), 2);
  glUniform2f(layer.at("u_base_offset"), static_cast<float>(how.base_offset[0]),
              static_cast<float>(how.base_offset[1]));
  glUniform1f(layer.at("u_base_flip"), how.base_flip ? 1.f : 0.f);
  draw();
  // The scissor test is context state: left on, it would clip later clears and passes.
  if (how.scissor) glDisable(GL_SCISSOR_TEST);
}

// Blurs along one direction per pass. The reach picks a program with just the needed taps, and the
// weights are uploaded in full.
void Compositor::Impl::run(const BlurStep& s) {
  const auto weights = blur_weights(s.sigma, s.step);
  // Taps whose weights add up to under kBlurTailShare of the whole change no pixel: left out.
  const int reach = blur_reach(weights, s.reach);
  Program* program = blur_program(reach);
  if (!program) return;
  Program& blur = *program;
  begin(blur, s.target);
  // Taps on whole texels are read as they are; elsewhere they are sampled bilinearly.
  const double dx = s.direction[0] * s.step, dy = s.direction[1] * s.step;
  // Direction (1, 0) with step 2 lands on texel centres, so nearest is exact; step 1.5 falls
  // between texels and needs the linear sampler.
  const bool whole = dx == std::round(dx) && dy == std::round(dy);
  bind(0, texture_of(s.source), whole ? nearest : linear);
  glUniform1i(blur.at("u_source"), 0);
  const Size size = s.target < 0 ? surface : at(s.target).size;
  // Turns the stride from pixels into texture coordinates: 2 pixels on a width of 800 become
  // 0.0025.
  glUniform2f(blur.at("u_stride"), static_cast<float>(dx / size.width), static_cast<float>(dy / size.height));
  float w[kBlurTaps];
  double total = 0;
  for (int i = 0; i < kBlurTaps; ++i) {
    w[i] = static_cast<float>(weights[static_cast<std::size_t>(i)]);
    // Index i stands for tap i - kBlurTaps / 2. The total covers only taps within reach, so it
    // matches what the program reads: reach 3 sums seven weights.
    if (std::abs(i - kBlurTaps / 2) <= reach) total += weights[static_cast<std::size_t>(i)];
  }
  glUniform1fv(blur.at("u_weights"), kBlurTaps, w);
  glUniform1f(blur.at("u_total"), static_cast<float>(total));
  draw();
}

void Compositor::Impl::run(const DownsampleStep& s) {
  begin(downsample, s.target);
  bind(0, at(s.source).texture, nearest);
  glUniform1i(downsample.at("u_source"), 0);
  glUniform1f(downsample.at("u_margin"), static_cast<float>(s.margin));
  draw();
}

// The mask may be a stored texture as well as a target, hence `texture_of`. `outside` selects the
// inverted seeding, and the distance pass later reads one flood of each kind.
void Compositor::Impl::run(const JumpFloodInitStep& s) {
  begin(flood_init, s.target);
  bind(0, texture_of(s.mask), nearest);
  glUniform1i(flood_init.at("u_source"), 0);
  glUniform1f(flood_init.at("u_invert"), s.outside ? 1.f : 0.f);
  draw();
}

// Source and target must be different textures, as a pass cannot read what it draws into. Nearest
// sampling keeps stored seeds from being mixed with their neighbours.
void Compositor::Impl::run(const JumpFloodStep& s) {
  begin(flood_step, s.target);
  bind(0, at(s.source).texture, nearest);
  glUniform1i(flood_step.at("u_source"), 0);
  glUniform1f(flood_step.at("u_step"), static_cast<float>(s.step));
  draw();
}

void Compositor::Impl::run(const MaskDistanceStep& s) {
  begin(distance, s.target);
  bind(0, at(s.inside).texture, nearest);
  bind(1, at(s.outside).texture, nearest);
  glUniform1i(distance.at("u_inside"), 0);
  glUniform1i(distance.at("u_outside"), 1);
  glUniform1f(distance.at("u_half_feather"), static_cast<float>(s.half_feather));
  draw();
}

void Compositor::Impl::run(const PresentStep& s) {
  begin(blit, -1);
  // The lookup goes through `slots`, so a texture handed on by in-place drawing is found under its
  // new number.
  bind(0, at(s.source).texture, nearest);
  glUniform1i(blit.at("u_source"), 0);
  draw();
}

}  // namespace vistrel::compositor
