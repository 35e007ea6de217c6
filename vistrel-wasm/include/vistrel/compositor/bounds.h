#pragma once
// Where a layer pass can change pixels, when it reads its source texel for texel, and which step
// of a frame starts on the canvas: the executor uses these to draw a small layer over its own
// rectangle only, to sample a decoded picture's planes inside the layer pass and to draw the
// trailing small layers straight on the canvas. Pure arithmetic, no GPU.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// Whether the pixels a layer step leaves alone may keep the base as it is (what a whole pass
// writes there too): true unless the list starts from a clear colour with no alpha but some
// colour, which a whole pass turns into (0, 0, 0, 0).
bool layers_may_keep_base(const DrawList& list);

// The first step of a frame's list that draws straight onto the canvas of size `canvas`, or the
// list's size when none does: when the frame ends with layer steps marked in `small` (each drawn
// in place over its part of the frame), the step that makes the picture under them (a layer,
// blur or clear writing that target), which they then go over on the canvas.
std::size_t canvas_start(const DrawList& list, const std::vector<bool>& small, Size canvas);

}  // namespace vistrel::compositor
