#pragma once
// The GPU compositor's face: one context object that owns the GPU resources, the texture store
// and the last frame's profile. It takes frame descriptions as JSON text and speaks no GL type;
// the WebGL2 passes live in src/gl/. The page glue makes the WebGL2 context current before
// initialize_gpu() and puts pixels of page images into the textures named by prepare_texture().

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vistrel/compositor/result.h"
#include "vistrel/compositor/yuv.h"

namespace vistrel::compositor {

struct ProfileEntry {
  std::string name;
  double duration_ms = 0;
};

class Compositor {
 public:
  Compositor();
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Builds the shared quad, the samplers and the blit program on the current context.
  // Forgets every earlier GPU object (a new context after a loss starts from nothing).
  Status initialize_gpu();
  // Builds the frame programs and sizes the output surface.
  Status init_compositor(unsigned width, unsigned height);
  Status resize(unsigned width, unsigned height);
  bool gpu_ready() const;
  bool compositor_ready() const;

  // Makes a texture of that size under `id` (replacing any earlier one) and returns its GPU
  // name, bound, for the glue to fill from a page image.
  Result<unsigned> prepare_texture(const std::string& id, unsigned width, unsigned height);
  // Fills the texture `id` (of that size, created when absent) from straight-alpha RGBA rows.
  Status upload_pixels(const std::string& id, unsigned width, unsigned height, const std::uint8_t* rgba);
  // Fills the texture `id` (created or resized to the picture's size) from a decoded picture's
  // YUV planes, converted to opaque RGBA on the GPU. The planes' own textures are kept under the
  // id and refilled in place while the picture size and layout stay the same. A non-empty side of
  // `shown` converts at that smaller size instead (capped at the picture's), sampling the planes
  // bilinearly: the texture then has that size, and frames draw it as before.
  Status upload_yuv(const std::string& id, const YuvPicture& picture, Size shown = {});
  void release_texture(const std::string& id);
  bool has_texture(const std::string& id) const;

  // Composites and presents one frame.
  Status render_frame(std::string_view frame_json);
  const std::vector<ProfileEntry>& last_frame_profile() const;
  // Composites one frame like render_frame but leaves the output surface as it was and reads the
  // picture back instead (straight RGBA, rows from the top) into frame_pixels(), a buffer kept
  // from frame to frame and valid until the next call.
  Status render_frame_pixels(std::string_view frame_json);
  const std::vector<std::uint8_t>& frame_pixels() const;
  // Composites and presents one frame like render_frame, but with the surface's rows stored from
  // the top: the order in which the web view's video encoder reads a WebGL canvas, which then
  // takes the picture upright straight from the canvas (no read-back into memory).
  Status render_frame_for_capture(std::string_view frame_json);

  // Stand-alone operations on the stored texture `source`; the result's pixels (straight RGBA,
  // rows from the top) are left in result_pixels().
  Status apply_effect_passes(const std::string& source, unsigned width, unsigned height, std::string_view passes_json);
  Status apply_mask_feather(const std::string& mask, unsigned width, unsigned height, double feather);
  const std::vector<std::uint8_t>& result_pixels() const;

  // The context is gone: drop every GPU name without touching the dead context.
  void mark_lost();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vistrel::compositor
