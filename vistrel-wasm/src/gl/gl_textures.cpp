// The compositor's texture store: uploads of decoded pictures' planes and their conversion to RGBA
// (at once, or when a pass first needs it), kept feathered masks, and the measure of which texels
// of a layer texture show.
#include <algorithm>
#include <utility>

#include "gl_state.h"

namespace vistrel::compositor {

// Passing all three names is fine for NV12 too: its unused third name is 0, which glDeleteTextures
// ignores. An id without planes is left alone.
void Compositor::Impl::drop_yuv_planes(const std::string& id) {
  auto it = yuv_planes.find(id);
  if (it == yuv_planes.end()) return;
  glDeleteTextures(3, it->second.textures.data());
  yuv_planes.erase(it);
}

// Plane textures are kept from picture to picture and only refilled while size and format stay the
// same. The result refers into yuv_planes, so use it before the entry is dropped.
const YuvPlanes& Compositor::Impl::fill_planes(const std::string& id, const YuvPicture& p) {
  const Size size{p.width, p.height};
  auto& planes = yuv_planes[id];
  const unsigned count = plane_count(p.format);
  const bool fresh = planes.textures[0] == 0 || planes.size != size || planes.format != p.format;
  if (fresh) {
    // glTexStorage2D gives immutable storage, so a new size or format needs new texture names. The
    // old ones must go before the assignment below overwrites them with zeros.
    if (planes.textures[0]) glDeleteTextures(3, planes.textures.data());
    planes = YuvPlanes{p.format, size, {}};
    glGenTextures(static_cast<GLsizei>(count), planes.textures.data());
  }
  // Set on every upload: a change of matrix or range alone needs no new storage and only alters
  // the uniforms.
  planes.matrix = p.matrix;
  planes.full_range = p.full_range;
  glActiveTexture(GL_TEXTURE0);
  // With the default alignment of 4, a 5-byte row would be read as 8 bytes and the plane would
  // come out skewed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (unsigned i = 0; i < count; ++i) {
    // NV12's second plane holds U and V interleaved, so a texel is two bytes and goes into RG8.
    const bool pairs = p.format == YuvFormat::NV12 && i == 1;
    const GLsizei w = static_cast<GLsizei>(i == 0 ? p.width : chroma_extent(p.width));
    const GLsizei h = static_cast<GLsizei>(i == 0 ? p.height : chroma_extent(p.height));
    glBindTexture(GL_TEXTURE_2D, planes.textures[i]);
    if (fresh) glTexStorage2D(GL_TEXTURE_2D, 1, pairs ? GL_RG8 : GL_R8, w, h);
    // GL counts the row length in texels, not bytes: an NV12 chroma stride of 1920 bytes becomes
    // 960.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(p.planes[i].stride / (pairs ? 2 : 1)));
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, pairs ? GL_RG : GL_RED, GL_UNSIGNED_BYTE, p.data + p.planes[i].offset);
  }
  // The row length is context-wide state and would skew later uploads from tightly packed memory.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  return planes;
}

// The checks come before any stored texture or plane is touched, so a refused picture leaves the
// previous one under this id in place.
Status Compositor::Impl::upload_yuv(const std::string& id, const YuvPicture& p, Size shown) {
  if (!gpu) return "GPU context not initialized. Call initializeGpu() first.";
  if (auto bad = check_yuv_picture(p)) return bad;
  // A zero side means the picture's own, and a larger one is cut to it: 1920x1080 shown at 960x0
  // gives 960x1080.
  const Size size{shown.width == 0 ? p.width : std::min(shown.width, p.width),
                  shown.height == 0 ? p.height : std::min(shown.height, p.height)};
  const bool reduced = size != Size{p.width, p.height};
  Program* program = yuv_program(p.format);
  if (!program) return "The picture conversion program failed to build";
  // A kept feathered mask was made from the old contents of this id and would be stale.
  drop_feathered(id);
  const YuvPlanes& planes = fill_planes(id, p);
  Texture& t = store[id];
  if (!t.id) glGenTextures(1, &t.id);
  t.width = size.width;
  t.height = size.height;
  // The conversion writes alpha 1 everywhere, so the whole picture shows and measure_contents need
  // not read it back.
  t.content = PixelRect{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
  t.frames_drawn = 0;
  // At full size the conversion waits, since a layer pass may read the planes directly and never
  // need the RGBA texture. A reduced picture is converted at once.
  t.planes_pending = !reduced;
  if (reduced) return convert(t, planes, size, program);
  return std::nullopt;
}

Status Compositor::Impl::convert_pending(const std::string& id) {
  auto it = store.find(id);
  auto planes = yuv_planes.find(id);
  if (it == store.end() || !it->second.planes_pending || planes == yuv_planes.end()) return std::nullopt;
  Texture& t = it->second;
  // Cleared before the attempt, so a failed conversion is not repeated until an upload sets the
  // flag again.
  t.planes_pending = false;
  Program* program = yuv_program(planes->second.format);
  if (!program) return "The picture conversion program failed to build";
  return convert(t, planes->second, Size{t.width, t.height}, program);
}

// Leaves framebuffer 0 bound, blending and the scissor test off, and its own viewport and program
// set, so a pass that follows must set up its own state.
Status Compositor::Impl::convert(Texture& t, const YuvPlanes& planes, Size size, Program* program) {
  const bool reduced = size != planes.size;
  // Storage is allocated only when the size changes. Its contents start undefined, but the draw
  // below covers every pixel.
  if (t.yuv_storage != size) {
    glBindTexture(GL_TEXTURE_2D, t.id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    t.yuv_storage = size;
  }
  if (!yuv_framebuffer) glGenFramebuffers(1, &yuv_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, yuv_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.id, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return "The output surface does not support the required texture format";
  }
  glBindVertexArray(vao);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
  glUseProgram(program->id);
  glUniform1f(program->at("u_to_surface"), 0.f);
  glUniform2f(program->at("u_out"), static_cast<float>(size.width), static_cast<float>(size.height));
  set_yuv_uniforms(*program, planes);
  const GLuint sampler = reduced ? linear : nearest;
  bind(0, planes.textures[0], sampler);
  bind(1, planes.textures[1], sampler);
  // NV12 has no third texture, so the UV plane is bound again to give u_v a valid one.
  bind(2, planes.format == YuvFormat::NV12 ? planes.textures[1] : planes.textures[2], sampler);
  glUniform1i(program->at("u_y"), 0);
  glUniform1i(program->at("u_u"), 1);
  glUniform1i(program->at("u_v"), 2);
  draw();
  // Detached so that the framebuffer does not keep a texture alive after its name is deleted.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return std::nullopt;
}

// Run this before the step binds its framebuffer and program, because convert changes both. A
// negative target means the input is a stored texture. Layers whose planes the layer shader can
// read itself are skipped, but their masks are still converted.
void Compositor::Impl::convert_sources(const DrawStep& step) {
  if (const auto* s = std::get_if<LayerStep>(&step)) {
    if (s->source.target < 0 && !fusable_planes(*s)) (void)convert_pending(s->source.texture);
    if (s->mask && s->mask->target < 0) (void)convert_pending(s->mask->texture);
  } else if (const auto* b = std::get_if<BlurStep>(&step); b && b->source.target < 0) {
    (void)convert_pending(b->source.texture);
  } else if (const auto* f = std::get_if<JumpFloodInitStep>(&step); f && f->mask.target < 0) {
    (void)convert_pending(f->mask.texture);
  }
}

void Compositor::Impl::set_yuv_uniforms(Program& program, const YuvPlanes& planes) {
  const Size size = planes.size;
  // Corrects for chroma planes rounded up at odd sizes: a width of 5 has 3 chroma texels, so the
  // factor is 2.5 / 3 = 0.833. Even sizes give 1.
  glUniform2f(program.at("u_chroma_fit"), static_cast<float>(size.width) / 2.f / static_cast<float>(chroma_extent(size.width)),
              static_cast<float>(size.height) / 2.f / static_cast<float>(chroma_extent(size.height)));
  const auto m = yuv_to_rgb_coefficients(planes.matrix, planes.full_range);
  const char* rows[] = {"u_r", "u_g", "u_b"};
  for (int i = 0; i < 3; ++i) {
    glUniform4f(program.at(rows[i]), static_cast<float>(m[i][0]), static_cast<float>(m[i][1]),
                static_cast<float>(m[i][2]), static_cast<float>(m[i][3]));
  }
}

void Compositor::Impl::drop_feathered(const std::string& mask) {
  auto it = feathered.find(mask);
  if (it == feathered.end()) return;
  glDeleteFramebuffers(1, &it->second.target.framebuffer);
  glDeleteTextures(1, &it->second.target.texture);
  feathered.erase(it);
}

// A kept mask counts only if its feather is exactly equal and its size is still that of the stored
// mask. The returned function holds this, so it must not outlive the compositor.
FeatherLookup Compositor::Impl::feather_lookup() const {
  return [this](const std::string& mask, double feather) -> std::optional<std::string> {
    auto it = feathered.find(mask);
    auto stored = store.find(mask);
    if (it == feathered.end() || stored == store.end() || it->second.feather != feather ||
        it->second.target.size != Size{stored->second.width, stored->second.height})
      return std::nullopt;
    return feathered_id(mask);
  };
}

void Compositor::Impl::keep_feathered(const DrawList& list) {
  for (const auto& f : list.feathered) {
    Target& slot = at(f.target);
    auto& kept = feathered[f.mask];
    // The swap keeps the freshly drawn target without a copy and hands the previously kept one
    // back to the slot for reuse.
    std::swap(kept.target, slot);
    kept.feather = f.feather;
    // A target of another size cannot stand in for the slot's, so it is freed and the slot
    // emptied.
    if (slot.texture && slot.size != kept.target.size) {
      glDeleteFramebuffers(1, &slot.framebuffer);
      glDeleteTextures(1, &slot.texture);
      slot = Target{};
    }
  }
}

// Targets come first, then stored textures, then kept feathered masks, whose ids carry a prefix
// before the mask's own id. 0 means nothing was found.
GLuint Compositor::Impl::texture_of(const Source& s) {
  if (s.target >= 0) return at(s.target).texture;
  auto it = store.find(s.texture);
  if (it != store.end()) return it->second.id;
  if (s.texture.rfind(gl::kFeatheredPrefix, 0) == 0) {
    auto f = feathered.find(s.texture.substr(sizeof gl::kFeatheredPrefix - 1));
    if (f != feathered.end()) return f->second.target.texture;
  }
  return 0;
}

// A picture still waiting for conversion already reports its size, since upload_yuv sets it.
TextureLookup Compositor::Impl::lookup() const {
  return [this](const std::string& id) -> std::optional<Size> {
    auto it = store.find(id);
    if (it == store.end()) return std::nullopt;
    return Size{it->second.width, it->second.height};
  };
}

void Compositor::Impl::measure_contents(const DrawList& list) {
  for (const auto& step : list.steps) {
    const auto* s = std::get_if<LayerStep>(&step);
    if (!s || s->source.target >= 0 || s->target < 0 || s->base < 0) continue;  // only layers over a base go in place
    auto it = store.find(s->source.texture);
    if (it == store.end()) continue;
    Texture& t = it->second;
    const Size size{t.width, t.height};
    const Size frame = list.targets[static_cast<std::size_t>(s->target)];
    // Measured only from the second draw on, so a texture drawn once never costs a readback.
    if (!t.content && t.frames_drawn > 0) {
      const PixelRect whole{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
      const PixelRect quad = layer_bounds(*s, size, whole, frame);
      // Below three quarters of the frame the readback is skipped. In a 1920x1080 frame, a
      // 1280x720 quad gives 921600 * 4 = 3686400, less than 2073600 * 3 = 6220800, so the whole
      // texture counts as content.
      if (quad.area() * 4 < static_cast<long long>(frame.width) * frame.height * 3) {
        t.content = whole;  // its quad alone is small
      } else {
        t.content = read_content(t);
      }
    }
    ++t.frames_drawn;
  }
}

// glReadPixels makes the CPU wait for the GPU, hence the caller's effort to avoid this. If the
// texture cannot be attached, the whole of it is returned, so nothing visible is cut off.
PixelRect Compositor::Impl::read_content(const Texture& t) {
  const PixelRect whole{0, 0, static_cast<int>(t.width), static_cast<int>(t.height)};
  if (!probe_framebuffer) glGenFramebuffers(1, &probe_framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, probe_framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.id, 0);
  PixelRect content = whole;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    scan.resize(std::size_t{t.width} * t.height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), GL_RGBA, GL_UNSIGNED_BYTE,
                 scan.data());
    content = alpha_bounds(scan.data(), Size{t.width, t.height});
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return content;
}

}  // namespace vistrel::compositor
