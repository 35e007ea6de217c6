#pragma once
// Decoded pictures in their own planar YUV layout (8-bit 4:2:0, as I420 or NV12) and the maths
// that turns them into the straight-alpha RGBA every texture of the store holds. The GPU upload
// (src/gl/) and the CPU reference below use the same coefficients and the same chroma sampling.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "vistrel/compositor/cpu_reference.h"
#include "vistrel/compositor/result.h"

namespace vistrel::compositor {

// I420: Y, U and V planes; NV12: Y and one plane of interleaved U, V pairs. Chroma planes are
// half the luma size, rounded up.
enum class YuvFormat { I420, NV12 };
// BT.601 (also named bt470bg and smpte170m) or BT.709 luma weights.
enum class YuvMatrix { Bt601, Bt709 };

struct YuvPlane {
  std::size_t offset = 0;  // of the plane's first row in the picture's bytes
  std::size_t stride = 0;  // bytes from one row to the next
};

// One picture's bytes as the decoder copied them out.
struct YuvPicture {
  YuvFormat format = YuvFormat::I420;
  unsigned width = 0, height = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // bytes readable at data
  std::array<YuvPlane, 3> planes{};  // Y, U, V (NV12: Y, UV; the third is unused)
  YuvMatrix matrix = YuvMatrix::Bt709;
  bool full_range = false;
};

// A picture as the module's entry points pass it: format 0 I420, 1 NV12; matrix 0 BT.601, 1 BT.709.
inline YuvPicture yuv_picture_of(int format, unsigned width, unsigned height, const std::uint8_t* data, unsigned size,
                                 unsigned y_offset, unsigned y_stride, unsigned u_offset, unsigned u_stride,
                                 unsigned v_offset, unsigned v_stride, int matrix, int full_range) {
  YuvPicture picture;
  picture.format = format == 1 ? YuvFormat::NV12 : YuvFormat::I420;
  picture.width = width;
  picture.height = height;
  picture.data = data;
  picture.size = size;
  picture.planes = {YuvPlane{y_offset, y_stride}, YuvPlane{u_offset, u_stride}, YuvPlane{v_offset, v_stride}};
  picture.matrix = matrix == 0 ? YuvMatrix::Bt601 : YuvMatrix::Bt709;
  picture.full_range = full_range != 0;
  return picture;
}

inline unsigned chroma_extent(unsigned luma) { return (luma + 1) / 2; }
inline unsigned plane_count(YuvFormat format) { return format == YuvFormat::I420 ? 3 : 2; }

// The affine map from (y, u, v), each 0..1 as an 8-bit texture holds it, to RGB:
// rgb[i] = row[i][0] y + row[i][1] u + row[i][2] v + row[i][3]. It is the conversion this web
// view's 2-D draw of a decoded picture applies, so a picture looks the same whichever way it
// reaches the compositor: limited range stretches luma by 255/219 about mid grey (128 stays 128,
// 235 becomes 253) and chroma by 255/224 about 128; full range takes luma as it is.
using YuvToRgb = std::array<std::array<double, 4>, 3>;
YuvToRgb yuv_to_rgb_coefficients(YuvMatrix matrix, bool full_range);

// Refuses a picture whose planes do not fit its size and bytes, with the text shown to callers.
Status check_yuv_picture(const YuvPicture& picture);

// The picture as opaque RGBA on the CPU: each chroma sample covers the 2 x 2 luma pixels it
// belongs to (no filtering between chroma samples, as the 2-D draw does), each channel rounded to
// 8 bits as a GPU render target does.
Result<Image> yuv_to_rgba(const YuvPicture& picture);

}  // namespace vistrel::compositor
