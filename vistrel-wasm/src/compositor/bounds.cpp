// Layer bounds and texel alignment for the executor.
#include "vistrel/compositor/bounds.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vistrel::compositor {

// Works out which pixels a layer can touch and which shortcuts a draw list allows. alpha_bounds
// scans tightly packed RGBA rows for the content rectangle, and layer_bounds carries such a
// rectangle through the layer transform into the frame; both use rectangles whose right and bottom
// edges are exclusive. The remaining functions decide from step data alone, without reading
// pixels. No state is kept between calls.
PixelRect alpha_bounds(const std::uint8_t* rgba, Size size) {
  // Starts inside out, so the first row with content sets all the edges and an image without alpha
  // fails the final test.
  PixelRect r{static_cast<int>(size.width), static_cast<int>(size.height), 0, 0};
  const std::size_t row_bytes = std::size_t{size.width} * 4;
  for (unsigned y = 0; y < size.height; ++y) {
    const std::uint8_t* row = rgba + y * row_bytes;
    int first = -1, last = -1;
    for (unsigned x = 0; x < size.width; ++x) {
      if (row[x * 4 + 3]) {
        first = static_cast<int>(x);
        break;
      }
    }
    if (first < 0) continue;
    // The test runs before the decrement, so the unsigned x goes from width - 1 down to first and
    // stops without wrapping, even when first is 0.
    for (unsigned x = size.width; x-- > static_cast<unsigned>(first);) {
      if (row[x * 4 + 3]) {
        last = static_cast<int>(x);
        break;
      }
    }
    r.x0 = std::min(r.x0, first);
    r.x1 = std::max(r.x1, last + 1);
    r.y0 = std::min(r.y0, static_cast<int>(y));
    r.y1 = static_cast<int>(y) + 1;
  }
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return PixelRect{};
  return r;
}

PixelRect layer_bounds(const LayerStep& step, Size source, PixelRect content, Size frame) {
  // The negated comparisons also reject NaN sizes and opacity.
  if (content.empty() || source.width == 0 || source.height == 0 || !(step.size[0] > 0) || !(step.size[1] > 0) ||
      !(step.opacity > 0))
    return PixelRect{};
  const double tw = source.width, th = source.height;
  // The content in uv, one texel wider for the linear filter, within 0..1 (outside it nothing is drawn).
  double u0 = std::max(0.0, (content.x0 - 1) / tw), u1 = std::min(1.0, (content.x1 + 1) / tw);
  double v0 = std::max(0.0, (content.y0 - 1) / th), v1 = std::min(1.0, (content.y1 + 1) / th);
  // Mirroring swaps the ends, so the smaller one stays first: 0.1..0.4 becomes 0.6..0.9.
  if (step.flip_x) std::tie(u0, u1) = std::pair(1 - u1, 1 - u0);
  if (step.flip_y) std::tie(v0, v1) = std::pair(1 - v1, 1 - v0);
  const double c = std::cos(step.rotation_radians), s = std::sin(step.rotation_radians);
  double x_min = INFINITY, y_min = INFINITY, x_max = -INFINITY, y_max = -INFINITY;
  for (double u : {u0, u1}) {
    for (double v : {v0, v1}) {
      // The layer pass maps a pixel d (from the centre) to uv = R(-angle) d / size + 0.5.
      const double lx = (u - 0.5) * step.size[0], ly = (v - 0.5) * step.size[1];
      const double x = step.center[0] + c * lx - s * ly, y = step.center[1] + s * lx + c * ly;
      x_min = std::min(x_min, x), x_max = std::max(x_max, x);
      y_min = std::min(y_min, y), y_max = std::max(y_max, y);
    }
  }
  // A NaN centre leaves the starting infinities in place, so it is caught here too. The whole
  // frame is the answer that cannot cut off drawn pixels.
  if (!std::isfinite(x_min) || !std::isfinite(y_min) || !std::isfinite(x_max) || !std::isfinite(y_max)) {
    return PixelRect{0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height)};
  }
  // Clamps before the cast, since converting an out-of-range double to int is undefined.
  const auto cut = [](double v, unsigned limit) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  PixelRect r{cut(std::floor(x_min) - 1, frame.width), cut(std::floor(y_min) - 1, frame.height),
              cut(std::ceil(x_max) + 1, frame.width), cut(std::ceil(y_max) + 1, frame.height)};
  return r.empty() ? PixelRect{} : r;
}

// True when each pixel centre falls on a texel centre, so linear filtering would change nothing. A
// source 101 wide centred at 50.5 starts at 0 and passes; centred at 50 it starts at -0.5 and
// fails.
bool texel_aligned(const LayerStep& step, Size source) {
  if (step.rotation_radians != 0) return false;
  if (step.size[0] != source.width || step.size[1] != source.height) return false;
  const double left = step.center[0] - step.size[0] / 2, top = step.center[1] - step.size[1] / 2;
  return left == std::floor(left) && top == std::floor(top);
}

// A fully transparent layer over a transparent base writes zero colour, so a clear to {1, 0, 0, 0}
// would not survive it. Keeping the base is therefore allowed only if the clear has alpha or is
// all zero, judged on the rounded bytes.
bool layers_may_keep_base(const DrawList& list) {
  if (list.steps.empty()) return false;
  const auto* clear = std::get_if<ClearStep>(&list.steps.front());
  if (!clear) return false;
  const auto byte = [](double v) { return std::lround(std::clamp(v, 0.0, 1.0) * 255); };
  const auto& c = clear->color;
  return byte(c[3]) != 0 || (byte(c[0]) == 0 && byte(c[1]) == 0 && byte(c[2]) == 0);
}

// Returns the index of the step whose output feeds the trailing run of small layers, or the step
// count when there is no such run. `small` is indexed like the steps.
std::size_t canvas_start(const DrawList& list, const std::vector<bool>& small, Size canvas) {
  const std::size_t n = list.steps.size();
  const auto* present = n > 0 ? std::get_if<PresentStep>(&list.steps[n - 1]) : nullptr;
  if (!present || canvas != list.targets[static_cast<std::size_t>(present->source)]) return n;
  int chain = present->source;
  std::size_t j = n - 1;
  // Walks back from the present step while each small layer writes the target the next one reads.
  // With clear to 0, large layer 0 to 1, small layer 1 to 2 and present 2, it stops at j = 2 and
  // the result is 1.
  for (; j > 0; --j) {
    const auto* layer = std::get_if<LayerStep>(&list.steps[j - 1]);
    if (!layer || !small[j - 1] || layer->target != chain) break;
    chain = layer->base;
  }
  if (j == 0 || j == n - 1) return n;  // no trailing small layer: the usual fold onto the canvas
  const bool writes = std::visit(
      [chain](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, LayerStep> || std::is_same_v<T, BlurStep> || std::is_same_v<T, ClearStep>)
          return s.target == chain;
        return false;
      },
      list.steps[j - 1]);
  return writes ? j - 1 : n;
}

}  // namespace vistrel::compositor
