// Test-only WebAssembly build of the CPU reference, so that browser tests can hold the GPU's
// pixels against the reference of the same frame in the same page. Not shipped with the editor.
#include <emscripten/emscripten.h>

#include "vistrel/compositor/cpu_reference.h"
#include "vistrel/compositor/yuv.h"

namespace vc = vistrel::compositor;

namespace {
// State shared by the exported calls: images stay in g_store until replaced or cleared, g_result
// holds the last picture that rendered successfully, and g_error owns the text behind returned
// error pointers.
vc::ImageStore g_store;
vc::Image g_result;
std::string g_error;

// Returns null on success, otherwise a message that stays valid only until g_error is next
// changed. A failure leaves g_result as it was, so callers must check the return value before
// reading pixels, or they will see the previous picture.
const char* finish(const vc::Result<vc::DrawList>& list) {
  if (!list) {
    g_error = list.error();
    return g_error.c_str();
  }
  auto image = vc::run_reference(*list, g_store);
  if (!image) {
    g_error = image.error();
    return g_error.c_str();
  }
  g_result = std::move(*image);
  return nullptr;
}

// The returned function looks in g_store when it is called, and reports an unknown id as nullopt.
vc::TextureLookup lookup() {
  return [](const std::string& id) -> std::optional<vc::Size> {
    auto it = g_store.find(id);
    if (it == g_store.end()) return std::nullopt;
    return vc::Size{it->second.width, it->second.height};
  };
}
}  // namespace

extern "C" {
// `rgba` must hold width * height * 4 bytes. They are copied, so the caller may release its buffer
// afterwards; an existing image with the same id is replaced.
EMSCRIPTEN_KEEPALIVE void vr_put_image(const char* id, unsigned width, unsigned height, const std::uint8_t* rgba) {
  vc::Image image(width, height);
  std::copy(rgba, rgba + image.rgba.size(), image.rgba.begin());
  g_store[id] = std::move(image);
}
EMSCRIPTEN_KEEPALIVE void vr_clear_images() { g_store.clear(); }
// Stores under `id` the RGBA conversion of a YUV picture laid out as vc_upload_yuv takes it.
EMSCRIPTEN_KEEPALIVE const char* vr_put_yuv(const char* id, int format, unsigned width, unsigned height,
                                            const std::uint8_t* data, unsigned size, unsigned y_offset, unsigned y_stride,
                                            unsigned u_offset, unsigned u_stride, unsigned v_offset, unsigned v_stride,
                                            int matrix, int full_range) {
  const vc::YuvPicture picture = vc::yuv_picture_of(format, width, height, data, size, y_offset, y_stride, u_offset,
                                                   u_stride, v_offset, v_stride, matrix, full_range);
  auto image = vc::yuv_to_rgba(picture);
  // Returning here leaves any image already stored under `id` untouched.
  if (!image) {
    g_error = image.error();
    return g_error.c_str();
  }
  g_store[id] = std::move(*image);
  return nullptr;
}
// Images the frame refers to must be stored first, since planning asks `lookup` for their sizes
// and the run reads their pixels.
EMSCRIPTEN_KEEPALIVE const char* vr_render_frame(const char* frame_json) {
  auto frame = vc::parse_frame(frame_json);
  if (!frame) {
    g_error = frame.error();
    return g_error.c_str();
  }
  return finish(vc::plan_frame(*frame, lookup()));
}
// The plan uses the width and height passed in, not the stored image's size; `source` is needed in
// g_store only when `finish` runs the plan.
EMSCRIPTEN_KEEPALIVE const char* vr_apply_effect_passes(const char* source, unsigned width, unsigned height,
                                                        const char* passes_json) {
  auto passes = vc::parse_effect_pass_inputs(passes_json);
  if (!passes) {
    g_error = passes.error();
    return g_error.c_str();
  }
  return finish(vc::plan_effect_passes(vc::Size{width, height}, source, *passes));
}
EMSCRIPTEN_KEEPALIVE const char* vr_apply_mask_feather(const char* mask, unsigned width, unsigned height,
                                                       double feather) {
  return finish(vc::plan_mask_feather(vc::Size{width, height}, mask, feather));
}
// Points into g_result, so the pixels must be copied before the next successful render replaces
// them.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vr_result_pixels() { return g_result.rgba.data(); }
EMSCRIPTEN_KEEPALIVE unsigned vr_result_width() { return g_result.width; }
EMSCRIPTEN_KEEPALIVE unsigned vr_result_height() { return g_result.height; }
}
