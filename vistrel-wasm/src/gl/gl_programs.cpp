// The compositor's GL programs: shader compilation and linking, and the layer, conversion and
// frame programs built from the sources in shaders.h.
#include <string>

#include "gl_state.h"
#include "shaders.h"

namespace vistrel::compositor {
namespace gl {
namespace {

// On success the caller owns the shader and must delete it; on failure it is deleted here, after
// its log, cut to fit 1024 bytes, has been read.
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

}  // namespace

Result<Program> link(const char* fragment) {
  auto vs = compile(GL_VERTEX_SHADER, gl::kVertex);
  if (!vs) return fail(vs.error());
  auto fs = compile(GL_FRAGMENT_SHADER, fragment);
  if (!fs) return fail(fs.error());
  Program p;
  p.id = glCreateProgram();
  glAttachShader(p.id, *vs);
  glAttachShader(p.id, *fs);
  // Attribute bindings take effect only at the next link, so this must come first. A fixed
  // location 0 lets the same vertex setup serve every program.
  glBindAttribLocation(p.id, 0, "a_position");
  glLinkProgram(p.id);
  // The shaders are still attached, so this only marks them; GL frees them once the program itself
  // is deleted.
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

}  // namespace gl

// The returned pointer stays valid while other programs are added, because map entries do not
// move. A failed build is not stored, so the next call tries again.
Program* Compositor::Impl::yuv_program(YuvFormat format) {
  const bool nv12 = format == YuvFormat::NV12;
  const int key = nv12 ? 1 : 0;
  auto it = yuv_programs.find(key);
  if (it != yuv_programs.end()) return &it->second;
  // GLSL wants the #version line first, so the define goes between it and the body.
  const std::string source = std::string("#version 300 es\n#define NV12 ") + (nv12 ? "1" : "0") + "\n" + gl::kYuvBody;
  auto built = gl::link(source.c_str());
  if (!built) return nullptr;
  return &yuv_programs.emplace(key, *built).first->second;
}

Program* Compositor::Impl::layer_program(const LayerStep& s, int kind) {
  // With no base there is nothing to blend with, so the mode is forced to 0 and such layers share
  // programs whatever mode they name.
  const int mode = s.base >= 0 ? static_cast<int>(s.mode) : 0;
  // Bits 0 to 4 hold the mode, which must stay below 32, bit 5 the mask, bit 6 the base, and the
  // kind starts at bit 7. Mode 3 with mask, base and kind 4 gives 3 + 32 + 64 + 512 = 611.
  const int key = mode | (s.mask ? 32 : 0) | (s.base >= 0 ? 64 : 0) | (kind << 7);
  auto it = layers.find(key);
  if (it != layers.end()) return &it->second;
  // SOURCE_YUV folds the kinds back to a layout: 1 and 3 give 1, 2 and 4 give 2. SAMPLED tells the
  // members of each pair apart.
  const std::string source = "#version 300 es\n#define BLEND_MODE " + std::to_string(mode) + "\n#define HAS_MASK " +
                             (s.mask ? "1" : "0") + "\n#define HAS_BASE " + (s.base >= 0 ? "1" : "0") +
                             "\n#define SOURCE_YUV " + std::to_string(kind == 0 ? 0 : (kind - 1) % 2 + 1) +
                             "\n#define SAMPLED " + (kind > 2 ? "1" : "0") + "\n" + gl::kLayerBody;
  auto built = gl::link(source.c_str());
  if (!built) return nullptr;
  return &layers.emplace(key, *built).first->second;
}

Program* Compositor::Impl::blur_program(int reach) {
  auto it = blurs.find(reach);
  if (it != blurs.end()) return &it->second;
  std::string taps;
  // Writes the taps out for the preprocessor, so the count is fixed at compile time: reach 1 gives
  // TAP(-1) TAP(0) TAP(1).
  for (int i = -reach; i <= reach; ++i) taps += "TAP(" + std::to_string(i) + ") ";
  const std::string source = "#version 300 es\n#define TAPS " + taps + "\n" + gl::kBlurBody;
  auto built = gl::link(source.c_str());
  if (!built) return nullptr;
  return &blurs.emplace(reach, *built).first->second;
}

// `ready` is set last, so a call that fails partway is repeated by the next one instead of being
// taken as done.
Status Compositor::Impl::build_programs() {
  if (ready) return std::nullopt;
  const std::pair<Program*, const char*> programs[] = {
      {&downsample, gl::kDownsample}, {&flood_init, gl::kJumpFloodInit},
      {&flood_step, gl::kJumpFloodStep}, {&distance, gl::kMaskDistance}};
  for (auto [program, source] : programs) {
    auto built = gl::link(source);
    if (!built) return built.error();
    *program = *built;
  }
  // The most common layer programs up front: plain placement, and "normal" over a base.
  for (const bool base : {false, true}) {
    LayerStep probe;
    // Only the sign of the base matters for building; no target 0 is read here.
    probe.base = base ? 0 : -1;
    if (!layer_program(probe)) return "The layer program failed to build";
  }
  // The render targets are RGBA8; check once that the context can draw into one.
  DrawList probe;
  // The 1x1 target stays in `targets[0]` and is replaced when a list asks for another size there.
  probe.targets.push_back(Size{1, 1});
  if (auto bad = ensure_targets(probe)) return bad;
  // `ensure_targets` leaves the new target's framebuffer bound, so the surface is bound again.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ready = true;
  return std::nullopt;
}

// Checks for a context first, since building programs makes GL calls.
Status Compositor::Impl::standalone_ready() {
  if (!gpu) return "GPU context not initialized. Call initializeGpu() first.";
  return build_programs();
}

}  // namespace vistrel::compositor
