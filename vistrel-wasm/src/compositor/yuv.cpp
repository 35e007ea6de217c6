// Planar YUV pictures: their checks and the YUV-to-RGB coefficients the GPU upload and the CPU
// reference share.
#include "vistrel/compositor/yuv.h"

#include <string>

namespace vistrel::compositor {

YuvToRgb yuv_to_rgb_coefficients(YuvMatrix matrix, bool full_range) {
  const double kr = matrix == YuvMatrix::Bt709 ? 0.2126 : 0.299;
  const double kb = matrix == YuvMatrix::Bt709 ? 0.0722 : 0.114;
  const double kg = 1 - kr - kb;
  // Y' = ay y + by; Cb = ac u + bc (likewise Cr from v), y, u, v being the 0..1 texel values.
  const double mid = 128.0 / 255.0;
  const double ay = full_range ? 1.0 : 255.0 / 219.0;
  const double by = full_range ? 0.0 : mid * (1 - ay);
  const double ac = full_range ? 1.0 : 255.0 / 224.0;
  const double bc = full_range ? -128.0 / 255.0 : -128.0 / 224.0;
  const double rv = 2 * (1 - kr);
  const double bu = 2 * (1 - kb);
  const double gu = 2 * kb * (1 - kb) / kg;
  const double gv = 2 * kr * (1 - kr) / kg;
  return {{
      {ay, 0, rv * ac, by + rv * bc},
      {ay, -gu * ac, -gv * ac, by - (gu + gv) * bc},
      {ay, bu * ac, 0, by + bu * bc},
  }};
}

Status check_yuv_picture(const YuvPicture& p) {
  if (p.width == 0 || p.height == 0 || p.width > 65535 || p.height > 65535) {
    return "uploadYuvTexture: width and height must be whole numbers from 1 to 65535";
  }
  if (!p.data) return "uploadYuvTexture: the picture has no bytes";
  const unsigned cw = chroma_extent(p.width), ch = chroma_extent(p.height);
  for (unsigned i = 0; i < plane_count(p.format); ++i) {
    const unsigned row = i == 0 ? p.width : p.format == YuvFormat::NV12 ? cw * 2 : cw;
    const unsigned rows = i == 0 ? p.height : ch;
    const YuvPlane& plane = p.planes[i];
    const std::size_t end = plane.offset + plane.stride * (rows - 1) + row;
    // An interleaved chroma row is read as whole U, V pairs.
    const bool split_pair = p.format == YuvFormat::NV12 && i == 1 && plane.stride % 2 != 0;
    if (plane.stride < row || end > p.size || end < plane.offset || split_pair) {
      return "uploadYuvTexture: plane " + std::to_string(i) + " does not fit the picture's bytes";
    }
  }
  return std::nullopt;
}

}  // namespace vistrel::compositor
