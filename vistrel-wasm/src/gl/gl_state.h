#pragma once
// The WebGL2 compositor's state, shared by the executor's sources: programs, the texture store and
// its decoded pictures' planes, render targets, and the operations each source defines on them.
#include <GLES3/gl3.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vistrel/compositor/bounds.h"
#include "vistrel/compositor/compositor.h"
#include "vistrel/compositor/plan.h"

namespace vistrel::compositor::gl {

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

// A program of the shared vertex stage and `fragment`, its position attribute at location 0.
Result<Program> link(const char* fragment);

// Store ids of kept feathered masks; page ids never start with a control character.
inline constexpr char kFeatheredPrefix[] = "\x01" "feathered:";

}  // namespace vistrel::compositor::gl

namespace vistrel::compositor {

using gl::Program;
using gl::Target;
using gl::Texture;
using gl::YuvPlanes;

struct Compositor::Impl {
  bool gpu = false, ready = false;
  GLuint quad = 0, vao = 0, linear = 0, nearest = 0;
  Program blit, downsample, flood_init, flood_step, distance;
  std::map<int, Program> blurs;  // by reach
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
  std::map<int, Program> yuv_programs;  // by layout (0 I420, 1 NV12)
  GLuint yuv_framebuffer = 0;

  void forget() { *this = Impl{}; }

  // gl_programs.cpp: the programs, each built on first use and kept for the context's life.

  // The conversion program for a picture layout.
  Program* yuv_program(YuvFormat format);
  // The layer program for one combination of blend mode, mask, base and source kind (0 an RGBA
  // texture, 1 I420 planes, 2 NV12 planes, read texel for texel; 3 and 4 the same, sampled), built
  // on first use.
  Program* layer_program(const LayerStep& s, int kind = 0);
  // The blur program for taps -reach..reach.
  Program* blur_program(int reach);
  // The frame programs, built once per context; the stand-alone operations need them too.
  Status build_programs();
  Status standalone_ready();

  // gl_textures.cpp: the texture store, decoded pictures' planes and kept feathered masks.

  void drop_yuv_planes(const std::string& id);
  // Refills the id's plane textures from the picture, making them anew when its size or layout changed.
  const YuvPlanes& fill_planes(const std::string& id, const YuvPicture& p);
  // The picture's planes converted into the store's RGBA texture `id`, of size `shown` (each side
  // at most the picture's; an empty side means the picture's own).
  Status upload_yuv(const std::string& id, const YuvPicture& p, Size shown);
  // The id's planes converted into its RGBA texture, once a pass needs them as RGBA.
  Status convert_pending(const std::string& id);
  // One conversion pass from the planes into `t` at `size` (below the planes' size: sampled bilinearly).
  Status convert(Texture& t, const YuvPlanes& planes, Size size, Program* program);
  // Converts the decoded pictures a step reads as RGBA whose conversion still waits.
  void convert_sources(const DrawStep& step);
  // Sets the program's chroma fit for the planes' size and its YUV-to-RGB rows for their matrix and range.
  void set_yuv_uniforms(Program& program, const YuvPlanes& planes);
  static std::string feathered_id(const std::string& mask) { return std::string(gl::kFeatheredPrefix) + mask; }
  void drop_feathered(const std::string& mask);
  FeatherLookup feather_lookup() const;
  // After a frame: keep what it feathered, handing the slot the old texture of the same size.
  void keep_feathered(const DrawList& list);
  // The texture a step reads: a target of the running list, a stored texture or a kept feathered
  // mask; 0 when there is none.
  GLuint texture_of(const Source& s);
  TextureLookup lookup() const;
  // Finds which texels of the list's layer textures are not transparent, for those not known yet
  // that were drawn unchanged before over a base and cover much of the frame.
  void measure_contents(const DrawList& list);
  PixelRect read_content(const Texture& t);

  // gl_passes.cpp: render targets and one pass of each step kind.

  Status ensure_targets(const DrawList& list);
  // The physical target behind target number `t` of the running list.
  Target& at(int t) { return targets[slots[static_cast<std::size_t>(t)]]; }
  void bind(int unit, GLuint texture, GLuint sampler) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(static_cast<GLuint>(unit), sampler);
  }
  // Starts a pass into target `t` (or the surface when t < 0) with `program`.
  void begin(Program& program, int t);
  void draw() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }

  // The planes a layer step can read in place of its source's RGBA texture: a full-size decoded
  // picture not yet converted, placed texel for texel, or drawn over less than a quarter of its
  // own area (where four converted texels a pixel cost less than converting them all).
  const YuvPlanes* fusable_planes(const LayerStep& s) const;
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
  void run(const ClearStep& s);
  void run(const LayerStep& s);
  void run(const LayerStep& s, const LayerDraw& how);
  void run(const BlurStep& s);
  void run(const DownsampleStep& s);
  void run(const JumpFloodInitStep& s);
  void run(const JumpFloodStep& s);
  void run(const MaskDistanceStep& s);
  void run(const PresentStep& s);

  // gl_frame.cpp: a whole draw list, and a frame from its description to the canvas or memory.

  // True when the step puts an opaque decoded picture over every pixel of `frame` with nothing to
  // mix in from its base (full opacity, no mask, "normal"): it then draws as if it had no base.
  bool covers_opaquely(const LayerStep& s, Size frame) const;
  // The step of the last layer that hides everything the list draws before it, or 0 when none
  // does: the list starts with a clear, layers of stored textures without masks follow, each over
  // the one before, and that layer covers the frame opaquely over them. The steps before it are
  // then not drawn at all.
  std::size_t covered_until(const DrawList& list) const;
  // The frame pixels a layer step can change, or nothing when that is the whole frame or unknown.
  std::optional<PixelRect> small_bounds(const LayerStep& s, Size frame);
  // The frame pixels a layer step of a stored texture can change (its quad, or the visible texels
  // once known; empty when it draws nothing), or nothing for a computed picture.
  std::optional<PixelRect> draw_bounds(const LayerStep& s, Size frame);
  // Draws a layer step whose pixels outside `r` keep its base onto the base's own texture, over
  // `r` only (reading a copy of that part of the base), and hands that texture on to the step's
  // target number: the rest of the frame is neither drawn nor copied. With `on_surface` the base
  // is the picture already on the surface, and the layer goes there.
  void run_in_place(const LayerStep& s, const PixelRect& r, bool on_surface = false);
  // The last layer step of a frame drawn onto the surface over `r` only: the base goes up whole
  // with the plain blit first, then the layer over it.
  void run_last_in_place(const LayerStep& s, const PixelRect& r);
  // True when the list's picture can be made by the blend unit in one buffer: it starts from an
  // opaque clear and every step that reads the picture so far is a "normal" layer over it. Every
  // base is then opaque, where "normal" is (1 - la) base + la layer: the fixed-function blend.
  bool blends_in_place(const DrawList& list) const;
  // Runs such a list: the clear and each layer over the picture go into one buffer (the surface
  // when `to_surface`, else the clear's target), each layer blended there over its bounds only,
  // without reading its base; other steps (effects, masks) run into their targets as usual.
  // Returns the present step when the picture is left in a target.
  const PresentStep* execute_in_place(const DrawList& list, bool to_surface);
  // Runs every step up to (not including) the present step; returns the present step still to
  // run, if any. When the step before the present writes the presented picture, it draws
  // straight onto the canvas instead (unless `to_surface` is false), which saves a full-frame copy.
  // A layer that can change only a small part of the frame is drawn over that part only; when
  // such layers end the frame, the picture under them is drawn onto the canvas and they go over it there.
  const PresentStep* execute(const DrawList& list, bool to_surface = true);
  // One frame: parsed, planned and composited; then presented on the surface, or read back into
  // `out` (rows from the top, as every target holds them) when `out` is given.
  Status composite(std::string_view frame_json, std::vector<std::uint8_t>* out);
  Status read_result(const DrawList& list);
};

}  // namespace vistrel::compositor
