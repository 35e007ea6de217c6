// The YUV-to-RGB conversion on the CPU: the web view's colours for each matrix and range, the two
// layouts agreeing, chroma per 2 x 2 block, and pictures whose planes do not fit refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vistrel/compositor/yuv.h"

namespace vc = vistrel::compositor;

namespace {

// A w x h I420 picture with every plane row padded by `pad` bytes, filled by the callbacks.
struct Planar {
  std::vector<std::uint8_t> bytes;
  vc::YuvPicture picture;
};

template <class Y, class U, class V>
Planar i420(unsigned w, unsigned h, unsigned pad, Y luma, U cb, V cr) {
  const unsigned cw = vc::chroma_extent(w), ch = vc::chroma_extent(h);
  Planar p;
  const std::size_t ys = w + pad, cs = cw + pad;
  p.bytes.assign(ys * h + cs * ch * 2, 0);
  p.picture.format = vc::YuvFormat::I420;
  p.picture.width = w;
  p.picture.height = h;
  p.picture.planes = {vc::YuvPlane{0, ys}, vc::YuvPlane{ys * h, cs}, vc::YuvPlane{ys * h + cs * ch, cs}};
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) p.bytes[y * ys + x] = luma(x, y);
  for (unsigned y = 0; y < ch; ++y)
    for (unsigned x = 0; x < cw; ++x) {
      p.bytes[ys * h + y * cs + x] = cb(x, y);
      p.bytes[ys * h + cs * ch + y * cs + x] = cr(x, y);
    }
  p.picture.data = p.bytes.data();
  p.picture.size = p.bytes.size();
  return p;
}

// The same picture with its chroma interleaved (NV12), rows unpadded.
Planar to_nv12(const Planar& src) {
  const auto& s = src.picture;
  const unsigned cw = vc::chroma_extent(s.width), ch = vc::chroma_extent(s.height);
  Planar p;
  p.picture = s;
  p.picture.format = vc::YuvFormat::NV12;
  p.bytes.assign(std::size_t{s.width} * s.height + std::size_t{cw} * ch * 2, 0);
  for (unsigned y = 0; y < s.height; ++y)
    for (unsigned x = 0; x < s.width; ++x) p.bytes[y * s.width + x] = s.data[s.planes[0].offset + y * s.planes[0].stride + x];
  const std::size_t uv = std::size_t{s.width} * s.height;
  for (unsigned y = 0; y < ch; ++y)
    for (unsigned x = 0; x < cw; ++x) {
      p.bytes[uv + y * cw * 2 + x * 2] = s.data[s.planes[1].offset + y * s.planes[1].stride + x];
      p.bytes[uv + y * cw * 2 + x * 2 + 1] = s.data[s.planes[2].offset + y * s.planes[2].stride + x];
    }
  p.picture.planes = {vc::YuvPlane{0, s.width}, vc::YuvPlane{uv, std::size_t{cw} * 2}, vc::YuvPlane{}};
  p.picture.data = p.bytes.data();
  p.picture.size = p.bytes.size();
  return p;
}

vc::Image convert(const Planar& p) {
  auto image = vc::yuv_to_rgba(p.picture);
  EXPECT_TRUE(image) << image.error();
  return image ? *image : vc::Image{};
}

}  // namespace

// Colours as this web view's 2-D draw shows decoded pictures (read back from its canvas): the
// conversion that keeps pictures as they were before they reached the compositor as planes.
TEST(YuvToRgba, ConvertsAsTheWebViewsDrawDoes) {
  struct Case {
    const char* name;
    vc::YuvMatrix matrix;
    bool full;
    std::array<int, 3> yuv;
    std::array<int, 3> rgb;  // -1: not measured
  };
  const Case cases[] = {
      {"601 limited black", vc::YuvMatrix::Bt601, false, {16, 128, 128}, {0, 0, 0}},
      {"601 limited 75% grey", vc::YuvMatrix::Bt601, false, {180, 128, 128}, {188, 188, 188}},
      {"601 limited white", vc::YuvMatrix::Bt601, false, {235, 128, 128}, {253, 253, 253}},
      {"601 limited dark grey", vc::YuvMatrix::Bt601, false, {60, 128, 128}, {49, 49, 49}},
      {"601 limited Cr 200", vc::YuvMatrix::Bt601, false, {128, 128, 200}, {243, 69, -1}},
      {"601 limited Cb 60", vc::YuvMatrix::Bt601, false, {128, 60, 128}, {-1, 154, -1}},
      {"601 limited Cb 100", vc::YuvMatrix::Bt601, false, {128, 100, 128}, {-1, -1, 73}},
      {"709 limited Cr 170", vc::YuvMatrix::Bt709, false, {128, 128, 170}, {203, -1, -1}},
      {"709 limited Cr 200", vc::YuvMatrix::Bt709, false, {128, 128, 200}, {255, 89, -1}},
      {"709 limited Cb 170", vc::YuvMatrix::Bt709, false, {128, 170, 128}, {-1, -1, 217}},
      {"709 limited Cb 200", vc::YuvMatrix::Bt709, false, {128, 200, 128}, {-1, 112, 255}},
      {"601 full grey", vc::YuvMatrix::Bt601, true, {77, 128, 128}, {77, 77, 77}},
      {"601 full Cr 200", vc::YuvMatrix::Bt601, true, {128, 128, 200}, {229, 76, -1}},
      {"601 full Cb 60", vc::YuvMatrix::Bt601, true, {128, 60, 128}, {-1, 151, -1}},
      {"601 full Cb 100", vc::YuvMatrix::Bt601, true, {128, 100, 128}, {-1, -1, 79}},
  };
  for (const auto& c : cases) {
    auto p = i420(4, 2, 0, [&](unsigned, unsigned) { return c.yuv[0]; }, [&](unsigned, unsigned) { return c.yuv[1]; },
                  [&](unsigned, unsigned) { return c.yuv[2]; });
    p.picture.matrix = c.matrix;
    p.picture.full_range = c.full;
    const auto image = convert(p);
    for (int i = 0; i < 3; ++i) {
      if (c.rgb[i] >= 0) EXPECT_LE(std::abs(image.at(1, 1)[i] - c.rgb[i]), 1) << c.name << " channel " << i;
    }
    EXPECT_EQ(image.at(1, 1)[3], 255) << c.name;
  }
}

TEST(YuvToRgba, LayoutsAndPaddingGiveTheSamePicture) {
  // Odd sizes: the last chroma column and row cover a single luma column and row.
  auto planar = i420(
      7, 5, 3, [](unsigned x, unsigned y) { return 20 + x * 25 + y * 9; }, [](unsigned x, unsigned y) { return 60 + x * 40 + y * 7; },
      [](unsigned x, unsigned y) { return 200 - x * 30 - y * 11; });
  const auto a = convert(planar);
  const auto b = convert(to_nv12(planar));
  ASSERT_EQ(a.width, 7u);
  ASSERT_EQ(a.height, 5u);
  EXPECT_EQ(a.rgba, b.rgba);
}

TEST(YuvToRgba, EachChromaSampleCoversItsTwoByTwoBlock) {
  // A chroma step between the first and second chroma column and row: no pixel gets a mix.
  auto p = i420(5, 4, 1, [](unsigned, unsigned) { return 128; }, [](unsigned, unsigned) { return 128; },
                [](unsigned x, unsigned y) { return x == 0 && y == 0 ? 128 : 200; });
  const auto image = convert(p);
  for (unsigned y = 0; y < 4; ++y)
    for (unsigned x = 0; x < 5; ++x) {
      const bool first = x < 2 && y < 2;
      EXPECT_EQ(image.at(x, y)[0] == 128, first) << x << "," << y << " red " << int(image.at(x, y)[0]);
      if (!first) EXPECT_EQ(image.at(x, y)[0], image.at(4, 3)[0]) << x << "," << y;
    }
}

TEST(YuvToRgba, RefusesPlanesThatDoNotFit) {
  auto p = i420(8, 4, 0, [](unsigned, unsigned) { return 16; }, [](unsigned, unsigned) { return 128; },
                [](unsigned, unsigned) { return 128; });
  auto short_bytes = p;
  short_bytes.picture.size -= 1;
  auto result = vc::yuv_to_rgba(short_bytes.picture);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "uploadYuvTexture: plane 2 does not fit the picture's bytes");
  auto narrow = p;
  narrow.picture.planes[0].stride = 7;
  EXPECT_EQ(vc::check_yuv_picture(narrow.picture).value_or(""), "uploadYuvTexture: plane 0 does not fit the picture's bytes");
  auto empty = p;
  empty.picture.width = 0;
  EXPECT_TRUE(vc::check_yuv_picture(empty.picture).has_value());
}
