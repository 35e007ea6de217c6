#pragma once
// The compositor's maths on the CPU: runs a draw list over 8-bit RGBA images exactly as the GPU
// passes do (straight alpha, rows from the top, every pass written back as 8-bit). Tests use it
// as the reference the GPU output is held against.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vistrel/compositor/plan.h"
#include "vistrel/compositor/result.h"

namespace vistrel::compositor {

struct Image {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, row 0 at the top

  Image() = default;
  Image(unsigned w, unsigned h) : width(w), height(h), rgba(std::size_t{w} * h * 4, 0) {}
  std::uint8_t* at(unsigned x, unsigned y) { return &rgba[(std::size_t{y} * width + x) * 4]; }
  const std::uint8_t* at(unsigned x, unsigned y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

using ImageStore = std::map<std::string, Image>;
using Rgb = std::array<double, 3>;

// The colour function B(base, layer) of a blend mode, per the compositing tables.
Rgb blend_colour(BlendMode mode, const Rgb& base, const Rgb& layer);

// Runs the list; returns the image of its result target.
Result<Image> run_reference(const DrawList& list, const ImageStore& store);

// 0..1 to a byte, rounding to nearest as the GPU's 8-bit targets do.
std::uint8_t to_byte(double value);

}  // namespace vistrel::compositor
