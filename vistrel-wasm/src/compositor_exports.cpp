// C entry points of the compositor in the WebAssembly build. Calls that can fail return null on
// success or the error text (valid until the next call); the page glue throws it as an Error.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vistrel/compositor/compositor.h"

namespace vc = vistrel::compositor;

namespace {
vc::Compositor& compositor() {
  static vc::Compositor instance;
  return instance;
}
std::string g_error;
std::string g_profile;

const char* report(const vc::Status& status) {
  if (!status) return nullptr;
  g_error = *status;
  return g_error.c_str();
}

// JSON string literal of plain text (names here are fixed ASCII, but escape anyway).
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* vc_initialize_gpu() { return report(compositor().initialize_gpu()); }
EMSCRIPTEN_KEEPALIVE const char* vc_init_compositor(unsigned width, unsigned height) {
  return report(compositor().init_compositor(width, height));
}
EMSCRIPTEN_KEEPALIVE const char* vc_resize_compositor(unsigned width, unsigned height) {
  return report(compositor().resize(width, height));
}
EMSCRIPTEN_KEEPALIVE int vc_gpu_ready() { return compositor().gpu_ready() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE int vc_compositor_ready() { return compositor().compositor_ready() ? 1 : 0; }

// Returns the texture's GPU name (bound to unit 0) for the glue to fill, or 0 with vc_error().
EMSCRIPTEN_KEEPALIVE unsigned vc_prepare_texture(const char* id, unsigned width, unsigned height) {
  auto name = compositor().prepare_texture(id, width, height);
  if (!name) {
    g_error = name.error();
    return 0;
  }
  return *name;
}
EMSCRIPTEN_KEEPALIVE const char* vc_error() { return g_error.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* vc_upload_pixels(const char* id, unsigned width, unsigned height,
                                                  const std::uint8_t* rgba) {
  return report(compositor().upload_pixels(id, width, height, rgba));
}

// A buffer kept between calls for the page to copy a decoded picture's bytes into; its address
// may change when it grows, so the page asks for it before every upload.
EMSCRIPTEN_KEEPALIVE std::uint8_t* vc_yuv_buffer(unsigned size) {
  static std::vector<std::uint8_t> buffer;
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}
// The picture in the yuv buffer (format 0 I420, 1 NV12; matrix 0 BT.601, 1 BT.709) into texture `id`,
// converted at shown_width x shown_height (0: the picture's own side).
EMSCRIPTEN_KEEPALIVE const char* vc_upload_yuv(const char* id, int format, unsigned width, unsigned height,
                                               const std::uint8_t* data, unsigned size, unsigned y_offset,
                                               unsigned y_stride, unsigned u_offset, unsigned u_stride,
                                               unsigned v_offset, unsigned v_stride, int matrix, int full_range,
                                               unsigned shown_width, unsigned shown_height) {
  const vc::YuvPicture picture = vc::yuv_picture_of(format, width, height, data, size, y_offset, y_stride, u_offset,
                                                   u_stride, v_offset, v_stride, matrix, full_range);
  return report(compositor().upload_yuv(id, picture, vc::Size{shown_width, shown_height}));
}
EMSCRIPTEN_KEEPALIVE void vc_release_texture(const char* id) { compositor().release_texture(id); }
EMSCRIPTEN_KEEPALIVE int vc_has_texture(const char* id) { return compositor().has_texture(id) ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE const char* vc_render_frame(const char* frame_json) {
  return report(compositor().render_frame(frame_json));
}

// The frame presented with its rows from the top, for the video encoder to take from the canvas.
EMSCRIPTEN_KEEPALIVE const char* vc_render_frame_for_capture(const char* frame_json) {
  return report(compositor().render_frame_for_capture(frame_json));
}

// The frame composited and read back (not presented); its pixels are at vc_frame_pixels().
EMSCRIPTEN_KEEPALIVE const char* vc_render_frame_pixels(const char* frame_json) {
  return report(compositor().render_frame_pixels(frame_json));
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vc_frame_pixels() { return compositor().frame_pixels().data(); }
EMSCRIPTEN_KEEPALIVE unsigned vc_frame_pixels_size() {
  return static_cast<unsigned>(compositor().frame_pixels().size());
}

// [{"name": ..., "durationMs": ...}, ...]
EMSCRIPTEN_KEEPALIVE const char* vc_last_frame_profile() {
  g_profile = "[";
  for (const auto& entry : compositor().last_frame_profile()) {
    char ms[64];
    std::snprintf(ms, sizeof ms, "%.6f", entry.duration_ms);
    if (g_profile.size() > 1) g_profile += ",";
    g_profile += "{\"name\":" + quoted(entry.name) + ",\"durationMs\":" + ms + "}";
  }
  g_profile += "]";
  return g_profile.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* vc_apply_effect_passes(const char* source, unsigned width, unsigned height,
                                                        const char* passes_json) {
  return report(compositor().apply_effect_passes(source, width, height, passes_json));
}
EMSCRIPTEN_KEEPALIVE const char* vc_apply_mask_feather(const char* mask, unsigned width, unsigned height,
                                                       double feather) {
  return report(compositor().apply_mask_feather(mask, width, height, feather));
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vc_result_pixels() { return compositor().result_pixels().data(); }
EMSCRIPTEN_KEEPALIVE unsigned vc_result_size() {
  return static_cast<unsigned>(compositor().result_pixels().size());
}

EMSCRIPTEN_KEEPALIVE void vc_mark_lost() { compositor().mark_lost(); }
}
