#pragma once
// Where a layer pass can change pixels, and when it reads its source texel for texel: the
// executor uses these to draw a small layer over its own rectangle only and to sample a decoded
// picture's planes inside the layer pass. Pure arithmetic, no GPU.

#include <cstdint>
#include <optional>

#include "vistrel/compositor/plan.h"

namespace vistrel::compositor {

// Pixels [x0, x1) x [y0, y1), rows from the top. Empty when x0 >= x1 or y0 >= y1.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
  long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
  bool operator==(const PixelRect&) const = default;
};

// The texels of a straight-alpha RGBA picture (rows from the top) whose alpha is not zero; empty
// when every texel is transparent.
PixelRect alpha_bounds(const std::uint8_t* rgba, Size size);

// The frame pixels a layer step can give a non-zero alpha, when its source of size `source` is
// transparent outside the texels `content`: the content (one texel wider on every side, for the
// linear filter) carried through the step's flip, size, rotation and centre, rounded outwards,
// one pixel wider again, and cut to the frame. Every pixel outside it keeps the base unchanged.
PixelRect layer_bounds(const LayerStep& step, Size source, PixelRect content, Size frame);

// True when the step puts a source of that size on the frame one texel per pixel on the pixel
// grid (no rotation, the source's own size, the top-left corner on a whole pixel), so that every
// pixel samples exactly one texel's centre, flipped or not.
bool texel_aligned(const LayerStep& step, Size source);

}  // namespace vistrel::compositor
