// The compositor on WebGL2 (emscripten's GLES3): programs, render targets, the texture store and
// the executor of draw lists.
#include <GLES3/gl3.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <type_traits>

#include "shaders.h"
#include "vistrel/compositor/bounds.h"
#include "vistrel/compositor/compositor.h"
#include "vistrel/compositor/plan.h"

namespace vistrel::compositor {
namespace {

struct Program {
  GLuint id = 0;
  std::map<std::string, GLint, std::less<>> locations;
  GLint at(const char* name) {
    auto it = locations.find(name);
    if (it != locations.end()) return it->second;
    GLint loc = glGetUniformLocation(id, name);
    locations.emplace(name, loc);
    return loc;
  }
};

struct Texture {
  GLuint id = 0;
  unsigned width = 0, height = 0;
  Size yuv_storage;  // the RGBA size the YUV upload gave it; cleared when anything else fills it
  // A full-size YUV upload whose conversion into the RGBA texture waits until a pass needs it: a
  // layer placed texel for texel reads the planes itself and never does.
  bool planes_pending = false;
  // The texels with a non-zero alpha, once known (a decoded picture is opaque; a page image is
  // measured on its second frame unchanged, so one redrawn every frame is never read back).
  std::optional<PixelRect> content;
  unsigned frames_drawn = 0;  // frames drawn since it was last filled
};

// The planes of the last YUV picture uploaded under one id, kept to be refilled in place.
struct YuvPlanes {
  YuvFormat format = YuvFormat::I420;
  Size size;
  std::array<GLuint, 3> textures{};
  YuvMatrix matrix = YuvMatrix::Bt709;
  bool full_range = false;
};

struct Target {
  GLuint texture = 0, framebuffer = 0;
  Size size;
};

Result<GLuint> compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    return fail(std::string("shader compilation failed: ") + log);
  }
  return shader;
}

Result<Program> link(const char* fragment) {
  auto vs = compile(GL_VERTEX_SHADER, gl::kVertex);
  if (!vs) return fail(vs.error());
  auto fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!fs) return fail(fs.error());
  Program p;
  p.id = glCreateProgram();
  glAttachShader(p.id, *vs);
  glAttachShader(p.id, *fs);
  glBindAttribLocation(p.id, 0, "a_position");
  glLinkProgram(p.id);
  glDeleteShader(*vs);
  glDeleteShader(*fs);
  GLint ok = 0;
  glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(p.id, sizeof log, nullptr, log);
    return fail(std::string("program link failed: ") + log);
  }
  return p;
}

double now_ms() { return emscripten_get_now(); }

// Store ids of kept feathered masks; page ids never start with a control character.
constexpr char kFeatheredPrefix[] = "\x01" "feathered:";

}  // namespace

struct Compositor::Impl {
  bool gpu = false, ready = false;
  GLuint quad = 0, vao = 0, linear = 0, nearest = 0;
  Program blit, blur, flood_init, flood_step, distance;
  std::map<int, Program> layers;  // by specialisation key (blend mode, mask, base, source kind)
  Size surface;
  bool rows_from_top = false;  // the surface holds its rows from the top (a frame for capture)
  std::map<std::string, Texture> store;
  std::vector<Target> targets;
  // The physical target behind each of the running list's target numbers: a layer drawn in place
  // over part of its base hands the base's texture on to its own target number.
  std::vector<std::size_t> slots;
  Target scratch;  // a copy of the part of a base a layer is drawn over in place
  GLuint probe_framebuffer = 0;
  std::vector<std::uint8_t> scan;  // read-back of a texture whose content is measured
  std::vector<ProfileEntry> profile;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> frame_pixels;  // read-back of render_frame_pixels, reused
  // Feathered masks of earlier frames, by mask id: a mask that is not uploaded again and keeps
  // its feather is not run through the jump flood again.
  struct Feathered {
    double feather = 0;
    Target target;
  };
  std::map<std::string, Feathered> feathered;
  std::map<std::string, YuvPlanes> yuv_planes;
  std::map<int, Program> yuv_programs;  // by layout (0 I420, 1 NV12) plus 2 when converting at a smaller size
  GLuint yuv_framebuffer = 0;

  void forget() { *this = Impl{}; }

  void drop_yuv_planes(const std::string& id) {
    auto it = yuv_planes.find(id);
    if (it == yuv_planes.end()) return;
    glDeleteTextures(3, it->second.textures.data());
    yuv_planes.erase(it);
  }

  Program* yuv_program(YuvFormat format, bool shown) {
    const bool nv12 = format == YuvFormat::NV12;
    const int key = (nv12 ? 1 : 0) + (shown ? 2 : 0);
    auto it = yuv_programs.find(key);
    if (it != yuv_programs.end()) return &it->second;
    const std::string source = std::string("#version 300 es\n#define NV12 ") + (nv12 ? "1" : "0") + "\n#define SHOWN " +
                               (shown ? "1" : "0") + "\n" + gl::kYuvBody;
    auto built = link(source.c_str());
    if (!built) return nullptr;
    return &yuv_programs.emplace(key, *built).first->second;
  }

  // Refills the id's plane textures from the picture, making them anew when its size or layout changed.
  const YuvPlanes& fill_planes(const std::string& id, const YuvPicture& p) {
    const Size size{p.width, p.height};
    auto& planes = yuv_planes[id];
    const unsigned count = plane_count(p.format);
    const bool fresh = planes.textures[0] == 0 || planes.size != size || planes.format != p.format;
    if (fresh) {
      if (planes.textures[0]) glDeleteTextures(3, planes.textures.data());
      planes = YuvPlanes{p.format, size, {}};
      glGenTextures(static_cast<GLsizei>(count), planes.textures.data());
    }
    planes.matrix = p.matrix;
    planes.full_range = p.full_range;
    glActiveTexture(GL_TEXTURE0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (unsigned i = 0; i < count; ++i) {
      const bool pairs = p.format == YuvFormat::NV12 && i == 1;
      const GLsizei w = static_cast<GLsizei>(i == 0 ? p.width : chroma_extent(p.width));
      const GLsizei h = static_cast<GLsizei>(i == 0 ? p.height : chroma_extent(p.height));
      glBindTexture(GL_TEXTURE_2D, planes.textures[i]);
      if (fresh) glTexStorage2D(GL_TEXTURE_2D, 1, pairs ? GL_RG8 : GL_R8, w, h);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(p.planes[i].stride / (pairs ? 2 : 1)));
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, pairs ? GL_RG : GL_RED, GL_UNSIGNED_BYTE, p.data + p.planes[i].offset);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return planes;
  }

  // The picture's planes converted into the store's RGBA texture `id`, of size `shown` (each side
  // at most the picture's; an empty side means the picture's own).
  Status upload_yuv(const std::string& id, const YuvPicture& p, Size shown) {
    if (!gpu) return "GPU context not initialized. Call initializeGpu() first.";
    if (auto bad = check_yuv_picture(p)) return bad;
    const Size size{shown.width == 0 ? p.width : std::min(shown.width, p.width),
                    shown.height == 0 ? p.height : std::min(shown.height, p.height)};
    const bool reduced = size != Size{p.width, p.height};
    Program* program = yuv_program(p.format, reduced);
    if (!program) return "The picture conversion program failed to build";
    drop_feathered(id);
    const YuvPlanes& planes = fill_planes(id, p);
    Texture& t = store[id];
    if (!t.id) glGenTextures(1, &t.id);
    t.width = size.width;
    t.height = size.height;
    t.content = PixelRect{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
    t.frames_drawn = 0;
    t.planes_pending = !reduced;
    if (reduced) return convert(t, planes, size, program);
    return std::nullopt;
  }

  // The id's planes converted into its RGBA texture, once a pass needs them as RGBA.
  Status convert_pending(const std::string& id) {
    auto it = store.find(id);
    auto planes = yuv_planes.find(id);
    if (it == store.end() || !it->second.planes_pending || planes == yuv_planes.end()) return std::nullopt;
    Texture& t = it->second;
    t.planes_pending = false;
    Program* program = yuv_program(planes->second.format, false);
    if (!program) return "The picture conversion program failed to build";
    return convert(t, planes->second, Size{t.width, t.height}, program);
  }

  // One conversion pass from the planes into `t` at `size` (below the planes' size: sampled bilinearly).
  Status convert(Texture& t, const YuvPlanes& planes, Size size, Program* program) {
    const bool reduced = size != planes.size;
    const YuvPicture p{.format = planes.format, .width = planes.size.width, .height = planes.size.height};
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
    if (reduced) {
      glUniform2f(program->at("u_out"), static_cast<float>(size.width), static_cast<float>(size.height));
      glUniform2f(program->at("u_chroma_fit"), static_cast<float>(p.width) / 2.f / static_cast<float>(chroma_extent(p.width)),
                  static_cast<float>(p.height) / 2.f / static_cast<float>(chroma_extent(p.height)));
    }
    set_yuv_rows(*program, planes);
    const GLuint sampler = reduced ? linear : nearest;
    bind(0, planes.textures[0], sampler);
    bind(1, planes.textures[1], sampler);
    bind(2, p.format == YuvFormat::NV12 ? planes.textures[1] : planes.textures[2], sampler);
    glUniform1i(program->at("u_y"), 0);
    glUniform1i(program->at("u_u"), 1);
    glUniform1i(program->at("u_v"), 2);
    draw();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return std::nullopt;
  }

  void set_yuv_rows(Program& program, const YuvPlanes& planes) {
    const auto m = yuv_to_rgb_coefficients(planes.matrix, planes.full_range);
    const char* rows[] = {"u_r", "u_g", "u_b"};
    for (int i = 0; i < 3; ++i) {
      glUniform4f(program.at(rows[i]), static_cast<float>(m[i][0]), static_cast<float>(m[i][1]),
                  static_cast<float>(m[i][2]), static_cast<float>(m[i][3]));
    }
  }

  static std::string feathered_id(const std::string& mask) { return std::string(kFeatheredPrefix) + mask; }

  void drop_feathered(const std::string& mask) {
    auto it = feathered.find(mask);
    if (it == feathered.end()) return;
    glDeleteFramebuffers(1, &it->second.target.framebuffer);
    glDeleteTextures(1, &it->second.target.texture);
    feathered.erase(it);
  }

  FeatherLookup feather_lookup() const {
    return [this](const std::string& mask, double feather) -> std::optional<std::string> {
      auto it = feathered.find(mask);
      auto stored = store.find(mask);
      if (it == feathered.end() || stored == store.end() || it->second.feather != feather ||
          it->second.target.size != Size{stored->second.width, stored->second.height})
        return std::nullopt;
      return feathered_id(mask);
    };
  }

  // After a frame: keep what it feathered, handing the slot the old texture of the same size.
  void keep_feathered(const DrawList& list) {
    for (const auto& f : list.feathered) {
      Target& slot = at(f.target);
      auto& kept = feathered[f.mask];
      std::swap(kept.target, slot);
      kept.feather = f.feather;
      if (slot.texture && slot.size != kept.target.size) {
        glDeleteFramebuffers(1, &slot.framebuffer);
        glDeleteTextures(1, &slot.texture);
        slot = Target{};
      }
    }
  }

  Status ensure_targets(const DrawList& list) {
    if (targets.size() < list.targets.size()) targets.resize(list.targets.size());
    slots.resize(list.targets.size());
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
    for (std::size_t i = 0; i < list.targets.size(); ++i) {
      Target& t = targets[i];
      if (t.texture && t.size == list.targets[i]) continue;
      if (t.texture) {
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

  // The physical target behind target number `t` of the running list.
  Target& at(int t) { return targets[slots[static_cast<std::size_t>(t)]]; }

  GLuint texture_of(const Source& s) {
    if (s.target >= 0) return at(s.target).texture;
    auto it = store.find(s.texture);
    if (it != store.end()) return it->second.id;
    if (s.texture.rfind(kFeatheredPrefix, 0) == 0) {
      auto f = feathered.find(s.texture.substr(sizeof kFeatheredPrefix - 1));
      if (f != feathered.end()) return f->second.target.texture;
    }
    return 0;
  }

  void bind(int unit, GLuint texture, GLuint sampler) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(static_cast<GLuint>(unit), sampler);
  }

  // Starts a pass into target `t` (or the surface when t < 0) with `program`.
  void begin(Program& program, int t) {
    Size size = t < 0 ? surface : at(t).size;
    glBindFramebuffer(GL_FRAMEBUFFER, t < 0 ? 0 : at(t).framebuffer);
    glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
    glUseProgram(program.id);
    glUniform1f(program.at("u_to_surface"), t < 0 && !rows_from_top ? 1.f : 0.f);
    glUniform2f(program.at("u_resolution"), static_cast<float>(size.width), static_cast<float>(size.height));
  }
  void draw() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

  void run(const ClearStep& s) {
    glBindFramebuffer(GL_FRAMEBUFFER, at(s.target).framebuffer);
    glClearColor(static_cast<float>(s.color[0]), static_cast<float>(s.color[1]), static_cast<float>(s.color[2]),
                 static_cast<float>(s.color[3]));
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The layer program for one combination of blend mode, mask, base and source kind (0 an RGBA
  // texture, 1 I420 planes, 2 NV12 planes), built on first use.
  Program* layer_program(const LayerStep& s, int kind = 0) {
    const int mode = s.base >= 0 ? static_cast<int>(s.mode) : 0;
    const int key = mode | (s.mask ? 32 : 0) | (s.base >= 0 ? 64 : 0) | (kind << 7);
    auto it = layers.find(key);
    if (it != layers.end()) return &it->second;
    const std::string source = "#version 300 es\n#define BLEND_MODE " + std::to_string(mode) + "\n#define HAS_MASK " +
                               (s.mask ? "1" : "0") + "\n#define HAS_BASE " + (s.base >= 0 ? "1" : "0") +
                               "\n#define SOURCE_YUV " + std::to_string(kind) + "\n" + gl::kLayerBody;
    auto built = link(source.c_str());
    if (!built) return nullptr;
    return &layers.emplace(key, *built).first->second;
  }

  // The planes a layer step can read in place of its source's RGBA texture: a full-size decoded
  // picture not yet converted, placed texel for texel.
  const YuvPlanes* fusable_planes(const LayerStep& s) const {
    if (s.source.target >= 0) return nullptr;
    auto t = store.find(s.source.texture);
    if (t == store.end() || !t->second.planes_pending) return nullptr;
    auto planes = yuv_planes.find(s.source.texture);
    if (planes == yuv_planes.end() || !texel_aligned(s, planes->second.size)) return nullptr;
    return &planes->second;
  }

  // How a layer pass is drawn: into target `target` (the surface when below 0), reading its base
  // from `base` at the pixel minus `base_offset` (with `base_flip`, row base_offset[1] - y for
  // picture row y), over `scissor` only when given (rows from the top).
  struct LayerDraw {
    int target = -1;
    GLuint base = 0;
    std::array<int, 2> base_offset{0, 0};
    bool base_flip = false;
    std::optional<PixelRect> scissor;
  };

  void run(const LayerStep& s) {
    run(s, LayerDraw{s.target, s.base >= 0 ? at(s.base).texture : 0, {0, 0}, false, std::nullopt});
  }

  void run(const LayerStep& s, const LayerDraw& how) {
    const YuvPlanes* planes = fusable_planes(s);
    const int kind = planes ? (planes->format == YuvFormat::NV12 ? 2 : 1) : 0;
    Program* program = layer_program(s, kind);
    if (!program) return;
    Program& layer = *program;
    begin(layer, how.target);
    if (how.scissor) {
      const PixelRect& r = *how.scissor;
      // The surface shows its last row at the top unless it holds a frame for capture.
      const bool flipped = how.target < 0 && !rows_from_top;
      glEnable(GL_SCISSOR_TEST);
      glScissor(r.x0, flipped ? static_cast<GLint>(surface.height) - r.y1 : r.y0, r.x1 - r.x0, r.y1 - r.y0);
    }
    const GLuint source = planes ? planes->textures[0] : texture_of(s.source);
    if (planes) {
      bind(0, planes->textures[0], nearest);
      bind(3, planes->textures[1], nearest);
      bind(4, planes->format == YuvFormat::NV12 ? planes->textures[1] : planes->textures[2], nearest);
      glUniform1i(layer.at("u_y"), 0);
      glUniform1i(layer.at("u_u"), 3);
      glUniform1i(layer.at("u_v"), 4);
      set_yuv_rows(layer, *planes);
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
    bind(1, s.mask ? texture_of(*s.mask) : source, linear);
    glUniform1i(layer.at("u_mask"), 1);
    bind(2, s.base >= 0 ? how.base : source, nearest);
    glUniform1i(layer.at("u_base"), 2);
    glUniform2f(layer.at("u_base_offset"), static_cast<float>(how.base_offset[0]),
                static_cast<float>(how.base_offset[1]));
    glUniform1f(layer.at("u_base_flip"), how.base_flip ? 1.f : 0.f);
    draw();
    if (how.scissor) glDisable(GL_SCISSOR_TEST);
  }

  // True when the step puts an opaque decoded picture over every pixel of `frame` with nothing to
  // mix in from its base (full opacity, no mask, "normal"): it then draws as if it had no base.
  bool covers_opaquely(const LayerStep& s, Size frame) const {
    if (s.opacity < 1 || s.mask || s.mode != BlendMode::Normal || !fusable_planes(s)) return false;
    return s.center[0] - s.size[0] / 2 <= 0 && s.center[1] - s.size[1] / 2 <= 0 &&
           s.center[0] + s.size[0] / 2 >= frame.width && s.center[1] + s.size[1] / 2 >= frame.height;
  }

  // The frame pixels a layer step can change, or nothing when that is the whole frame or unknown.
  std::optional<PixelRect> small_bounds(const LayerStep& s, Size frame) {
    if (s.source.target >= 0) return std::nullopt;
    auto it = store.find(s.source.texture);
    if (it == store.end() || !it->second.content) return std::nullopt;
    const Texture& t = it->second;
    const PixelRect r = layer_bounds(s, Size{t.width, t.height}, *t.content, frame);
    const long long whole = static_cast<long long>(frame.width) * frame.height;
    if (r.area() * 4 >= whole * 3) return std::nullopt;  // nearly all of it: a plain pass is as cheap
    return r;
  }

  // Draws a layer step whose pixels outside `r` keep its base onto the base's own texture, over
  // `r` only (reading a copy of that part of the base), and hands that texture on to the step's
  // target number: the rest of the frame is neither drawn nor copied. With `on_surface` the base
  // is the picture already on the surface, and the layer goes there.
  void run_in_place(const LayerStep& s, const PixelRect& r, bool on_surface = false) {
    if (!r.empty()) {
      const Size size = on_surface ? surface : at(s.base).size;
      if (scratch.size != size) {
        if (scratch.texture) glDeleteTextures(1, &scratch.texture);
        glGenTextures(1, &scratch.texture);
        glBindTexture(GL_TEXTURE_2D, scratch.texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
        scratch.size = size;
      }
      // The surface shows its last row at the top unless it holds a frame for capture.
      const bool flipped = on_surface && !rows_from_top;
      glBindFramebuffer(GL_FRAMEBUFFER, on_surface ? 0 : at(s.base).framebuffer);
      glActiveTexture(GL_TEXTURE0);
      glBindTexture(GL_TEXTURE_2D, scratch.texture);
      glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.x0, flipped ? static_cast<GLint>(size.height) - r.y1 : r.y0,
                          r.x1 - r.x0, r.y1 - r.y0);
      run(s, LayerDraw{on_surface ? -1 : s.base, scratch.texture, {r.x0, flipped ? r.y1 - 1 : r.y0}, flipped, r});
    }
    if (!on_surface) std::swap(slots[static_cast<std::size_t>(s.base)], slots[static_cast<std::size_t>(s.target)]);
  }

  // The last layer step of a frame drawn onto the surface over `r` only: the base goes up whole
  // with the plain blit first, then the layer over it.
  void run_last_in_place(const LayerStep& s, const PixelRect& r) {
    run(PresentStep{s.base});
    if (!r.empty()) run(s, LayerDraw{-1, at(s.base).texture, {0, 0}, false, r});
  }

  void run(const BlurStep& s) {
    begin(blur, s.target);
    bind(0, texture_of(s.source), linear);
    glUniform1i(blur.at("u_source"), 0);
    glUniform2f(blur.at("u_direction"), static_cast<float>(s.direction[0]), static_cast<float>(s.direction[1]));
    glUniform4f(blur.at("u_scalars"), static_cast<float>(s.sigma), static_cast<float>(s.step), 0.f, 0.f);
    const auto weights = blur_weights(s.sigma, s.step);
    float w[61];
    for (int i = 0; i < 61; ++i) w[i] = static_cast<float>(weights[static_cast<std::size_t>(i)]);
    glUniform1fv(blur.at("u_weights"), 61, w);
    draw();
  }
  void run(const JumpFloodInitStep& s) {
    begin(flood_init, s.target);
    bind(0, texture_of(s.mask), nearest);
    glUniform1i(flood_init.at("u_source"), 0);
    glUniform1f(flood_init.at("u_invert"), s.outside ? 1.f : 0.f);
    draw();
  }
  void run(const JumpFloodStep& s) {
    begin(flood_step, s.target);
    bind(0, at(s.source).texture, nearest);
    glUniform1i(flood_step.at("u_source"), 0);
    glUniform1f(flood_step.at("u_step"), static_cast<float>(s.step));
    draw();
  }
  void run(const MaskDistanceStep& s) {
    begin(distance, s.target);
    bind(0, at(s.inside).texture, nearest);
    bind(1, at(s.outside).texture, nearest);
    glUniform1i(distance.at("u_inside"), 0);
    glUniform1i(distance.at("u_outside"), 1);
    glUniform1f(distance.at("u_half_feather"), static_cast<float>(s.half_feather));
    draw();
  }
  void run(const PresentStep& s) {
    begin(blit, -1);
    bind(0, at(s.source).texture, nearest);
    glUniform1i(blit.at("u_source"), 0);
    draw();
  }

  // Finds which texels of the list's layer textures are not transparent, for those not known yet
  // that were drawn unchanged before over a base and cover much of the frame.
  void measure_contents(const DrawList& list) {
    for (const auto& step : list.steps) {
      const auto* s = std::get_if<LayerStep>(&step);
      if (!s || s->source.target >= 0 || s->target < 0 || s->base < 0) continue;  // only layers over a base go in place
      auto it = store.find(s->source.texture);
      if (it == store.end()) continue;
      Texture& t = it->second;
      const Size size{t.width, t.height};
      const Size frame = list.targets[static_cast<std::size_t>(s->target)];
      if (!t.content && t.frames_drawn > 0) {
        const PixelRect whole{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
        const PixelRect quad = layer_bounds(*s, size, whole, frame);
        if (quad.area() * 4 < static_cast<long long>(frame.width) * frame.height * 3) {
          t.content = whole;  // its quad alone is small
        } else {
          t.content = read_content(t);
        }
      }
      ++t.frames_drawn;
    }
  }

  PixelRect read_content(const Texture& t) {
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

  // Converts the decoded pictures a step reads as RGBA whose conversion still waits.
  void convert_sources(const DrawStep& step) {
    if (const auto* s = std::get_if<LayerStep>(&step)) {
      if (s->source.target < 0 && !fusable_planes(*s)) (void)convert_pending(s->source.texture);
      if (s->mask && s->mask->target < 0) (void)convert_pending(s->mask->texture);
    } else if (const auto* b = std::get_if<BlurStep>(&step); b && b->source.target < 0) {
      (void)convert_pending(b->source.texture);
    } else if (const auto* f = std::get_if<JumpFloodInitStep>(&step); f && f->mask.target < 0) {
      (void)convert_pending(f->mask.texture);
    }
  }

  // Runs every step up to (not including) the present step; returns the present step still to
  // run, if any. When the step before the present writes the presented picture, it draws
  // straight onto the canvas instead (unless `to_surface` is false), which saves a full-frame copy.
  // A layer that can change only a small part of the frame is drawn over that part only; when
  // such layers end the frame, the picture under them is drawn onto the canvas and they go over it there.
  const PresentStep* execute(const DrawList& list, bool to_surface = true) {
    const bool may_skip = layers_may_keep_base(list);
    measure_contents(list);
    const std::size_t n = list.steps.size();
    std::vector<std::optional<PixelRect>> small(n);
    for (std::size_t i = 0; i < n && may_skip; ++i) {
      const auto* layer = std::get_if<LayerStep>(&list.steps[i]);
      if (layer && layer->base >= 0 && layer->target >= 0 &&
          list.targets[static_cast<std::size_t>(layer->base)] == list.targets[static_cast<std::size_t>(layer->target)])
        small[i] = small_bounds(*layer, list.targets[static_cast<std::size_t>(layer->target)]);
    }
    std::vector<bool> is_small(n);
    for (std::size_t i = 0; i < n; ++i) is_small[i] = small[i].has_value();
    const std::size_t on_surface = to_surface ? canvas_start(list, is_small, surface) : n;
    // A first layer that hides the cleared base completely is drawn without it, and the clear is skipped.
    std::optional<DrawStep> first_alone;
    if (n > 1) {
      const auto* clear = std::get_if<ClearStep>(&list.steps[0]);
      const auto* layer = std::get_if<LayerStep>(&list.steps[1]);
      if (clear && layer && layer->base == clear->target && layer->target >= 0 &&
          covers_opaquely(*layer, list.targets[static_cast<std::size_t>(layer->target)])) {
        LayerStep alone = *layer;
        alone.base = -1;
        first_alone = alone;
      }
    }
    const PresentStep* present = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
      if (i == 0 && first_alone && on_surface != 0) continue;
      const auto& step = i == 1 && first_alone ? *first_alone : list.steps[i];
      if (const auto* p = std::get_if<PresentStep>(&step)) {
        if (on_surface == n) present = p;
        continue;
      }
      convert_sources(step);
      glBindVertexArray(vao);
      glDisable(GL_BLEND);
      glDisable(GL_DEPTH_TEST);
      glDisable(GL_SCISSOR_TEST);
      if (i > on_surface) {
        run_in_place(std::get<LayerStep>(step), *small[i], true);
        continue;
      }
      const auto* next = i + 1 < n ? std::get_if<PresentStep>(&list.steps[i + 1]) : nullptr;
      const bool last_to_surface =
          i == on_surface || (to_surface && next && surface == list.targets[static_cast<std::size_t>(next->source)]);
      const bool folds = last_to_surface && (i == on_surface || std::visit([next](const auto& s) {
                                               using T = std::decay_t<decltype(s)>;
                                               if constexpr (std::is_same_v<T, LayerStep> || std::is_same_v<T, BlurStep>)
                                                 return s.target == next->source;
                                               return false;
                                             }, step));
      if (const auto* layer_step = std::get_if<LayerStep>(&step)) {
        if (folds) {
          if (small[i] && i != on_surface) {
            run_last_in_place(*layer_step, *small[i]);
          } else {
            LayerStep direct = *layer_step;
            direct.target = -1;
            run(direct);
          }
          if (i != on_surface) ++i;
          continue;
        }
        if (small[i]) {
          run_in_place(*layer_step, *small[i]);
          continue;
        }
      }
      if (folds) {
        if (const auto* blur_step = std::get_if<BlurStep>(&step)) {
          BlurStep direct = *blur_step;
          direct.target = -1;
          run(direct);
        } else if (const auto* clear = std::get_if<ClearStep>(&step)) {
          glBindFramebuffer(GL_FRAMEBUFFER, 0);
          glClearColor(static_cast<float>(clear->color[0]), static_cast<float>(clear->color[1]),
                       static_cast<float>(clear->color[2]), static_cast<float>(clear->color[3]));
          glClear(GL_COLOR_BUFFER_BIT);
        }
        if (i != on_surface) ++i;
        continue;
      }
      std::visit([this](const auto& s) { run(s); }, step);
    }
    return present;
  }

  // The frame programs, built once per context; the stand-alone operations need them too.
  Status build_programs() {
    if (ready) return std::nullopt;
    const std::pair<Program*, const char*> programs[] = {
        {&blur, gl::kBlur}, {&flood_init, gl::kJumpFloodInit},
        {&flood_step, gl::kJumpFloodStep}, {&distance, gl::kMaskDistance}};
    for (auto [program, source] : programs) {
      auto built = link(source);
      if (!built) return built.error();
      *program = *built;
    }
    // The most common layer programs up front: plain placement, and "normal" over a base.
    for (const bool base : {false, true}) {
      LayerStep probe;
      probe.base = base ? 0 : -1;
      if (!layer_program(probe)) return "The layer program failed to build";
    }
    // The render targets are RGBA8; check once that the context can draw into one.
    DrawList probe;
    probe.targets.push_back(Size{1, 1});
    if (auto bad = ensure_targets(probe)) return bad;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ready = true;
    return std::nullopt;
  }

  Status standalone_ready() {
    if (!gpu) return "GPU context not initialized. Call initializeGpu() first.";
    return build_programs();
  }

  TextureLookup lookup() const {
    return [this](const std::string& id) -> std::optional<Size> {
      auto it = store.find(id);
      if (it == store.end()) return std::nullopt;
      return Size{it->second.width, it->second.height};
    };
  }

  // One frame: parsed, planned and composited; then presented on the surface, or read back into
  // `out` (rows from the top, as every target holds them) when `out` is given.
  Status composite(std::string_view frame_json, std::vector<std::uint8_t>* out) {
    if (surface == Size{}) return "Compositor is not initialized. Call initCompositor() first.";
    const double start = now_ms();
    std::vector<ProfileEntry> steps;
    auto frame = parse_frame(frame_json);
    if (!frame) return frame.error();
    auto list = plan_frame(*frame, lookup(), feather_lookup());
    if (!list) return list.error();
    const double parsed = now_ms();
    steps.push_back({"wasm.deserialize", parsed - start});
    // The frame decides the surface size.
    if (surface != Size{frame->width, frame->height}) surface = Size{frame->width, frame->height};
    if (auto bad = ensure_targets(*list)) return bad;
    const double configured = now_ms();
    steps.push_back({"wasm.surfaceConfigure", configured - parsed});
    const PresentStep* present = execute(*list, out == nullptr);
    keep_feathered(*list);
    const double composited = now_ms();
    steps.push_back({"wasm.compositeToTexture", composited - configured});
    if (present && out) {
      const Target& t = at(present->source);
      // resize, not assign: a buffer of the same size is reused without clearing it first.
      out->resize(std::size_t{t.size.width} * t.size.height * 4);
      glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, static_cast<GLsizei>(t.size.width), static_cast<GLsizei>(t.size.height), GL_RGBA,
                   GL_UNSIGNED_BYTE, out->data());
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else if (present) {
      run(*present);
    }
    const double presented = now_ms();
    steps.push_back({out ? "wasm.readPixels" : "wasm.presentToSurface", presented - composited});
    steps.push_back({"wasm.renderFrameToSurface", presented - start});
    profile = std::move(steps);
    return std::nullopt;
  }

  Status read_result(const DrawList& list) {
    const Target& t = at(list.result);
    pixels.assign(std::size_t{t.size.width} * t.size.height * 4, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(t.size.width), static_cast<GLsizei>(t.size.height), GL_RGBA,
                 GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return std::nullopt;
  }
};

Compositor::Compositor() : impl_(std::make_unique<Impl>()) {}
Compositor::~Compositor() = default;

bool Compositor::gpu_ready() const { return impl_->gpu; }
bool Compositor::compositor_ready() const { return impl_->surface != Size{}; }

Status Compositor::initialize_gpu() {
  impl_->forget();
  Impl& m = *impl_;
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
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  auto blit = link(gl::kBlit);
  if (!blit) return blit.error();
  m.blit = *blit;
  m.gpu = true;
  return std::nullopt;
}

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
  impl_->surface = Size{width, height};
  return std::nullopt;
}

Result<unsigned> Compositor::prepare_texture(const std::string& id, unsigned width, unsigned height) {
  Impl& m = *impl_;
  if (!m.gpu) return fail("GPU context not initialized. Call initializeGpu() first.");
  m.drop_feathered(id);
  m.drop_yuv_planes(id);
  Texture& t = m.store[id];
  if (!t.id) glGenTextures(1, &t.id);
  t.width = width;
  t.height = height;
  t.yuv_storage = Size{};
  t.planes_pending = false;
  t.content.reset();
  t.frames_drawn = 0;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, t.id);
  return t.id;
}

Status Compositor::upload_pixels(const std::string& id, unsigned width, unsigned height, const std::uint8_t* rgba) {
  auto name = prepare_texture(id, width, height);
  if (!name) return name.error();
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
  if (it == impl_->store.end()) return;
  glDeleteTextures(1, &it->second.id);
  impl_->store.erase(it);
}

bool Compositor::has_texture(const std::string& id) const { return impl_->store.count(id) > 0; }

Status Compositor::render_frame(std::string_view frame_json) { return impl_->composite(frame_json, nullptr); }

Status Compositor::render_frame_for_capture(std::string_view frame_json) {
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
  if (auto bad = m.ensure_targets(*list)) return bad;
  m.execute(*list);
  return m.read_result(*list);
}

Status Compositor::apply_mask_feather(const std::string& mask, unsigned width, unsigned height, double feather) {
  Impl& m = *impl_;
  if (auto bad = m.standalone_ready()) return bad;
  auto list = plan_mask_feather(Size{width, height}, mask, feather);
  if (!list) return list.error();
  if (auto bad = m.ensure_targets(*list)) return bad;
  m.execute(*list);
  return m.read_result(*list);
}

const std::vector<std::uint8_t>& Compositor::result_pixels() const { return impl_->pixels; }

void Compositor::mark_lost() { impl_->forget(); }

}  // namespace vistrel::compositor
