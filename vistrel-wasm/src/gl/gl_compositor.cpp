// The compositor's public face on WebGL2 (emscripten's GLES3): context start-up, texture uploads,
// frames and the stand-alone operations, each handed to the state in gl_state.h.
#include "gl_state.h"
#include "shaders.h"

namespace vistrel::compositor {

Compositor::Compositor() : impl_(std::make_unique<Impl>()) {}
// Defaulted here, where Impl is a complete type: the smart pointer needs that to destroy it.
Compositor::~Compositor() = default;

bool Compositor::gpu_ready() const { return impl_->gpu; }
bool Compositor::compositor_ready() const { return impl_->surface != Size{}; }

// Sets up the state that the later draws share: the quad, two samplers and the blit program. It
// begins with forget(), so it can be called again with a new context. The gpu flag is set last, so
// a blit program that fails to link returns its error before the flag is raised.
Status Compositor::initialize_gpu() {
  impl_->forget();
  Impl& m = *impl_;
  // The corners of clip space in strip order: points 0, 1, 2 and points 1, 2, 3 make the two
  // triangles that fill it.
  static const float quad[] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
  glGenVertexArrays(1, &m.vao);
  glBindVertexArray(m.vao);
  glGenBuffers(1, &m.quad);
  glBindBuffer(GL_ARRAY_BUFFER, m.quad);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  GLuint samplers[2];
  glGenSamplers(2, samplers);
  m.linear = samplers[0];
  m.nearest = samplers[1];
  for (GLuint s : samplers) {
    const GLint filter = s == m.linear ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
    // Both samplers clamp, so a coordinate past the border reads the edge texel instead of
    // wrapping to the far side.
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  auto blit = gl::link(gl::kBlit);
  if (!blit) return blit.error();
  m.blit = *blit;
  m.gpu = true;
  return std::nullopt;
}

// The size is stored last, and compositor_ready() reads just that: if a program fails to build or
// a side is 0, the surface keeps its earlier value.
Status Compositor::init_compositor(unsigned width, unsigned height) {
  Impl& m = *impl_;
  if (!m.gpu) return "GPU context not initialized. Call initializeGpu() first.";
  if (auto bad = m.build_programs()) return bad;
  if (width == 0 || height == 0) return "The compositor size must be at least 1 x 1 pixels";
  m.surface = Size{width, height};
  return std::nullopt;
}

Status Compositor::resize(unsigned width, unsigned height) {
  if (impl_->surface == Size{}) return "Compositor is not initialized. Call initCompositor() first.";
  if (width == 0 || height == 0) return "The compositor size must be at least 1 x 1 pixels";
  // Records the size and allocates nothing here. The next frame that parses and plans replaces it
  // with its own width and height.
  impl_->surface = Size{width, height};
  return std::nullopt;
}

Result<unsigned> Compositor::prepare_texture(const std::string& id, unsigned width, unsigned height) {
  Impl& m = *impl_;
  if (!m.gpu) return fail("GPU context not initialized. Call initializeGpu() first.");
  // What was derived from the id's old picture goes first, since its pixels are about to be
  // replaced.
  m.drop_feathered(id);
  m.drop_yuv_planes(id);
  Texture& t = m.store[id];
  // An id that is uploaded again keeps its GL name; just its description is reset below.
  if (!t.id) glGenTextures(1, &t.id);
  t.width = width;
  t.height = height;
  t.yuv_storage = Size{};
  t.planes_pending = false;
  t.content.reset();
  t.frames_drawn = 0;
  // The binding is left in place on purpose: upload_pixels, or the page glue, fills whatever is
  // bound to unit 0 next.
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t.id);
  return t.id;
}

Status Compositor::upload_pixels(const std::string& id, unsigned width, unsigned height, const std::uint8_t* rgba) {
  auto name = prepare_texture(id, width, height);
  if (!name) return name.error();
  // Rows are read tightly packed, whatever alignment an earlier upload left set.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, rgba);
  return std::nullopt;
}

Status Compositor::upload_yuv(const std::string& id, const YuvPicture& picture, Size shown) {
  return impl_->upload_yuv(id, picture, shown);
}

void Compositor::release_texture(const std::string& id) {
  impl_->drop_feathered(id);
  impl_->drop_yuv_planes(id);
  auto it = impl_->store.find(id);
  // Releasing an unknown id is not an error: there is no texture to delete.
  if (it == impl_->store.end()) return;
  glDeleteTextures(1, &it->second.id);
  impl_->store.erase(it);
}

bool Compositor::has_texture(const std::string& id) const { return impl_->store.count(id) > 0; }

Status Compositor::render_frame(std::string_view frame_json) { return impl_->composite(frame_json, nullptr); }

Status Compositor::render_frame_for_capture(std::string_view frame_json) {
  // Held just for this call: errors come back as a Status, so the flag is lowered on failure too
  // and the next ordinary frame is drawn bottom row first again.
  impl_->rows_from_top = true;
  Status status = impl_->composite(frame_json, nullptr);
  impl_->rows_from_top = false;
  return status;
}

Status Compositor::render_frame_pixels(std::string_view frame_json) {
  return impl_->composite(frame_json, &impl_->frame_pixels);
}

const std::vector<std::uint8_t>& Compositor::frame_pixels() const { return impl_->frame_pixels; }

const std::vector<ProfileEntry>& Compositor::last_frame_profile() const { return impl_->profile; }

Status Compositor::apply_effect_passes(const std::string& source, unsigned width, unsigned height,
                                       std::string_view passes_json) {
  Impl& m = *impl_;
  if (auto bad = m.standalone_ready()) return bad;
  auto passes = parse_effect_pass_inputs(passes_json);
  if (!passes) return passes.error();
  auto list = plan_effect_passes(Size{width, height}, source, *passes);
  if (!list) return list.error();
  // Targets must exist before execute draws into them, and the list has to be planned first
  // because it names their sizes. The picture is then read back into the buffer that
  // apply_mask_feather also fills, so the later call of the two replaces the earlier result.
  if (auto bad = m.ensure_targets(*list)) return bad;
  m.execute(*list);
  return m.read_result(*list);
}

Status Compositor::apply_mask_feather(const std::string& mask, unsigned width, unsigned height, double feather) {
  Impl& m = *impl_;
  if (auto bad = m.standalone_ready()) return bad;
  // A feather of 0 or less still gives a list, a single copy of the mask, so the steps below need
  // no special case.
  auto list = plan_mask_feather(Size{width, height}, mask, feather);
  if (!list) return list.error();
  if (auto bad = m.ensure_targets(*list)) return bad;
  m.execute(*list);
  return m.read_result(*list);
}

const std::vector<std::uint8_t>& Compositor::result_pixels() const { return impl_->pixels; }

void Compositor::mark_lost() { impl_->forget(); }

}  // namespace vistrel::compositor
