// The CPU conversion of planar YUV pictures that the GPU upload is held against.
#include "vistrel/compositor/yuv.h"

namespace vistrel::compositor {

Result<Image> yuv_to_rgba(const YuvPicture& p) {
  if (auto bad = check_yuv_picture(p)) return fail(*bad);
  const auto m = yuv_to_rgb_coefficients(p.matrix, p.full_range);
  const bool nv12 = p.format == YuvFormat::NV12;
  const std::uint8_t* luma = p.data + p.planes[0].offset;
  const std::uint8_t* u_plane = p.data + p.planes[1].offset;
  const std::uint8_t* v_plane = nv12 ? u_plane + 1 : p.data + p.planes[2].offset;
  const std::size_t u_stride = p.planes[1].stride;
  const std::size_t v_stride = nv12 ? u_stride : p.planes[2].stride;
  const unsigned step = nv12 ? 2 : 1;  // bytes from one chroma sample to the next in a row
  Image out(p.width, p.height);
  for (unsigned y = 0; y < p.height; ++y) {
    for (unsigned x = 0; x < p.width; ++x) {
      const double yy = luma[y * p.planes[0].stride + x] / 255.0;
      const double u = u_plane[(y / 2) * u_stride + (x / 2) * step] / 255.0;
      const double v = v_plane[(y / 2) * v_stride + (x / 2) * step] / 255.0;
      std::uint8_t* px = out.at(x, y);
      for (int i = 0; i < 3; ++i) px[i] = to_byte(m[i][0] * yy + m[i][1] * u + m[i][2] * v + m[i][3]);
      px[3] = 255;
    }
  }
  return out;
}

}  // namespace vistrel::compositor
