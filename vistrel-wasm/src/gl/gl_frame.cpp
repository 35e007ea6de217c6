// The compositor's frame: a draw list run pass by pass (layers that change little drawn in place over
// their own rectangle, the last pass straight onto the canvas), and a frame from its description to
// the canvas or to memory.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "gl_state.h"

namespace vistrel::compositor {
namespace {

double now_ms() { return emscripten_get_now(); }

}  // namespace

// Tells whether everything under the layer can be left undrawn. In a 1920 x 1080 frame, a layer
// centred at (960, 540) with size 1920 x 1080 has its left edge at 0 and its right edge at 1920
// and passes; at 1918 wide its left edge is at 1 and it fails.
bool Compositor::Impl::covers_opaquely(const LayerStep& s, Size frame) const {
  if (s.opacity < 1 || s.mask || s.mode != BlendMode::Normal || !fusable_planes(s)) return false;
  return s.center[0] - s.size[0] / 2 <= 0 && s.center[1] - s.size[1] / 2 <= 0 &&
         s.center[0] + s.size[0] / 2 >= frame.width && s.center[1] + s.size[1] / 2 >= frame.height;
}

// Follows the chain of layers, each drawn over the target of the one before, and returns the index
// of the last one that hides what is under it. Step 0 is the clear, so 0 can stand for none. For
// clear, A, B covering, C, present it returns 2. The walk ends at the first step that does not
// continue the chain, so a covering layer has no effect or mask steps before it.
std::size_t Compositor::Impl::covered_until(const DrawList& list) const {
  const auto* clear = list.steps.empty() ? nullptr : std::get_if<ClearStep>(&list.steps[0]);
  if (!clear) return 0;
  std::size_t found = 0;
  int chain = clear->target;
  for (std::size_t i = 1; i < list.steps.size(); ++i) {
    const auto* layer = std::get_if<LayerStep>(&list.steps[i]);
    if (!layer || layer->base != chain || layer->target < 0) break;
    if (covers_opaquely(*layer, list.targets[static_cast<std::size_t>(layer->target)])) found = i;
    // Past a layer that reads a computed picture (a target or a mask) nothing under a later one is skipped.
    if (layer->source.target >= 0 || layer->mask) break;
    chain = layer->target;
  }
  return found;
}

// The rectangle a layer can change, when drawing just that part is worth the extra copy. No value
// means a full pass: the source is a computed target, is unknown or has no measured content, or
// the rectangle is too large.
std::optional<PixelRect> Compositor::Impl::small_bounds(const LayerStep& s, Size frame) {
  if (s.source.target >= 0) return std::nullopt;
  auto it = store.find(s.source.texture);
  if (it == store.end() || !it->second.content) return std::nullopt;
  const Texture& t = it->second;
  const PixelRect r = layer_bounds(s, Size{t.width, t.height}, *t.content, frame);
  const long long whole = static_cast<long long>(frame.width) * frame.height;
  // The limit is three quarters: in a 1000 x 1000 frame, 750,000 pixels give 3,000,000 on both
  // sides and take the full pass.
  if (r.area() * 4 >= whole * 3) return std::nullopt;  // nearly all of it: a plain pass is as cheap
  return r;
}

// Unlike small_bounds it sets no size limit and takes the whole texture when its content is not
// measured, since drawing with GPU blending needs no copy to pay for.
std::optional<PixelRect> Compositor::Impl::draw_bounds(const LayerStep& s, Size frame) {
  if (s.source.target >= 0) return std::nullopt;
  auto it = store.find(s.source.texture);
  if (it == store.end()) return std::nullopt;
  const Texture& t = it->second;
  const PixelRect whole{0, 0, static_cast<int>(t.width), static_cast<int>(t.height)};
  return layer_bounds(s, Size{t.width, t.height}, t.content.value_or(whole), frame);
}

// Draws a layer over its own base. A pass must not sample the texture it renders to, so the pixels
// under r are first copied to the scratch texture and the shader reads the base from there.
void Compositor::Impl::run_in_place(const LayerStep& s, const PixelRect& r, bool on_surface) {
  if (!r.empty()) {
    const Size size = on_surface ? surface : at(s.base).size;
    // Storage made by glTexStorage2D cannot change size, so a different size needs a new texture.
    if (scratch.size != size) {
      if (scratch.texture) glDeleteTextures(1, &scratch.texture);
      glGenTextures(1, &scratch.texture);
      glBindTexture(GL_TEXTURE_2D, scratch.texture);
      glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
      scratch.size = size;
    }
    // The surface shows its last row at the top unless it holds a frame for capture.
    const bool flipped = on_surface && !rows_from_top;
    glBindFramebuffer(GL_FRAMEBUFFER, on_surface ? 0 : at(s.base).framebuffer);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scratch.texture);
    // On a flipped surface the picture's rows count downwards. With height 100 and r from row 10
    // to 30, the copy starts at surface row 70, which holds picture row 29; that is why the origin
    // given to the draw below is r.y1 - 1.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r.x0, flipped ? static_cast<GLint>(size.height) - r.y1 : r.y0,
                        r.x1 - r.x0, r.y1 - r.y0);
    run(s, LayerDraw{on_surface ? -1 : s.base, scratch.texture, {r.x0, flipped ? r.y1 - 1 : r.y0}, flipped, r});
  }
  // The result sits in the base's texture, so swapping the slots gives it the target's number
  // without a copy. This is done for an empty r too: the layer then changes nothing and its target
  // is simply the base.
  if (!on_surface) std::swap(slots[static_cast<std::size_t>(s.base)], slots[static_cast<std::size_t>(s.target)]);
}

// The canvas is a separate surface, so the base can be sampled directly: it is presented whole,
// then the layer is drawn over it inside r. No scratch copy or slot swap is needed.
void Compositor::Impl::run_last_in_place(const LayerStep& s, const PixelRect& r) {
  run(PresentStep{s.base});
  if (!r.empty()) run(s, LayerDraw{-1, at(s.base).texture, {0, 0}, false, r});
}

// Decides whether one buffer and the GPU's own blending can replace a pass per layer. It needs an
// opaque clear, Normal layers throughout, no other step reading the picture built so far, and a
// final present of that picture. A list that does not start with a clear, such as a stand-alone
// operation's, is refused.
bool Compositor::Impl::blends_in_place(const DrawList& list) const {
  const auto* clear = list.steps.empty() ? nullptr : std::get_if<ClearStep>(&list.steps[0]);
  // Opacity is judged as the stored byte: alpha 0.999 rounds to 255 and passes, 0.99 rounds to 252
  // and fails. Over an opaque buffer the blended colour needs no division by the resulting alpha.
  if (!clear || std::lround(std::clamp(clear->color[3], 0.0, 1.0) * 255) != 255) return false;
  int chain = clear->target;
  for (std::size_t i = 1; i < list.steps.size(); ++i) {
    const DrawStep& step = list.steps[i];
    if (const auto* present = std::get_if<PresentStep>(&step)) return present->source == chain && i + 1 == list.steps.size();
    if (const auto* layer = std::get_if<LayerStep>(&step); layer && layer->base == chain) {
      if (layer->mode != BlendMode::Normal || layer->target < 0) return false;
      chain = layer->target;
      continue;
    }
    // Steps beside the chain, such as placing a layer or blurring it, may run between layers if
    // they leave the chain's picture unread. A kind not listed here counts as reading it.
    const bool reads_chain = std::visit(
        [chain](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, LayerStep>) return s.base >= 0 || s.source.target == chain || (s.mask && s.mask->target == chain);
          if constexpr (std::is_same_v<T, BlurStep>) return s.source.target == chain;
          if constexpr (std::is_same_v<T, DownsampleStep>) return s.source == chain;
          if constexpr (std::is_same_v<T, JumpFloodInitStep>) return s.mask.target == chain;
          if constexpr (std::is_same_v<T, JumpFloodStep>) return s.source == chain;
          if constexpr (std::is_same_v<T, MaskDistanceStep>) return s.inside == chain || s.outside == chain;
          return true;
        },
        step);
    if (reads_chain) return false;
  }
  return false;
}

// Requires blends_in_place(list), which guarantees that step 0 is the clear. Returns the present
// step when the picture is in a target for the caller to read, and null when it is already on the
// canvas.
const PresentStep* Compositor::Impl::execute_in_place(const DrawList& list, bool to_surface) {
  measure_contents(list);
  const int buffer = to_surface ? -1 : std::get<ClearStep>(list.steps[0]).target;
  const Size frame = to_surface ? surface : at(buffer).size;
  // Everything under a layer that hides it is not drawn (those steps are all of the picture).
  const std::size_t covering = covered_until(list);
  int chain = std::get<ClearStep>(list.steps[0]).target;
  for (std::size_t i = 0; i < list.steps.size(); ++i) {
    const DrawStep& step = list.steps[i];
    if (const auto* present = std::get_if<PresentStep>(&step)) return to_surface ? nullptr : present;
    glBindVertexArray(vao);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    if (const auto* clear = std::get_if<ClearStep>(&step); clear && clear->target == chain) {
      // The covering layer writes the buffer without blending, so clearing it first would be
      // wasted.
      if (covering > 0) continue;
      glBindFramebuffer(GL_FRAMEBUFFER, to_surface ? 0 : at(buffer).framebuffer);
      glClearColor(static_cast<float>(clear->color[0]), static_cast<float>(clear->color[1]),
                   static_cast<float>(clear->color[2]), static_cast<float>(clear->color[3]));
      glClear(GL_COLOR_BUFFER_BIT);
      continue;
    }
    const auto* layer = std::get_if<LayerStep>(&step);
    // Not a layer of the chain: it draws into a target of its own. None is lost to the covering
    // skip, since covered_until stops at the first such step.
    if (!layer || layer->base != chain) {
      convert_sources(step);
      std::visit([this](const auto& s) { run(s); }, step);
      continue;
    }
    // The buffer now holds the layer's target number too (a swap keeps every number on its own texture).
    const int base = chain;
    chain = layer->target;
    if (!to_surface) std::swap(slots[static_cast<std::size_t>(base)], slots[static_cast<std::size_t>(chain)]);
    // Skipped only after the chain and slots have moved on, so that the next layer finds the
    // buffer under the number it expects.
    if (i < covering) continue;
    convert_sources(step);
    LayerStep over = *layer;
    // No base for the shader to read: the blending below mixes the layer with what the buffer
    // holds.
    over.base = -1;
    std::optional<PixelRect> bounds = draw_bounds(*layer, frame);
    if (bounds && bounds->empty()) continue;
    // The covering layer must replace whatever the uncleared buffer holds, so it is drawn with
    // blending off. Without one, covering is 0 and every layer blends.
    if (i != covering) {
      glEnable(GL_BLEND);
      // Alpha has its own factors so that the buffer stays opaque: a layer pixel of alpha 0.5 over
      // alpha 1 gives 0.5 + 1 x 0.5 = 1.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    run(over, LayerDraw{to_surface ? -1 : chain, 0, {0, 0}, false, bounds});
  }
  return nullptr;
}

// Runs a list, using the single-buffer path when it applies. Otherwise it looks for layers that
// can be drawn over a small rectangle and for the point from which drawing can go straight to the
// canvas. A present step is returned when one is still to be carried out; null means the canvas
// has the picture or the list presents nothing.
const PresentStep* Compositor::Impl::execute(const DrawList& list, bool to_surface) {
  if (blends_in_place(list)) return execute_in_place(list, to_surface);
  const bool may_skip = layers_may_keep_base(list);
  // Comes before the search for small rectangles, as small_bounds gives none for a texture without
  // measured content.
  measure_contents(list);
  const std::size_t n = list.steps.size();
  std::vector<std::optional<PixelRect>> small(n);
  for (std::size_t i = 0; i < n && may_skip; ++i) {
    const auto* layer = std::get_if<LayerStep>(&list.steps[i]);
    // run_in_place swaps the two slots, so the base and target must have the same size.
    if (layer && layer->base >= 0 && layer->target >= 0 &&
        list.targets[static_cast<std::size_t>(layer->base)] == list.targets[static_cast<std::size_t>(layer->target)])
      small[i] = small_bounds(*layer, list.targets[static_cast<std::size_t>(layer->target)]);
  }
  std::vector<bool> is_small(n);
  for (std::size_t i = 0; i < n; ++i) is_small[i] = small[i].has_value();
  // The index of the step that begins drawing on the canvas, or n when no step does.
  const std::size_t on_surface = to_surface ? canvas_start(list, is_small, surface) : n;
  // A layer that hides the clear and every layer under it is drawn without its base, and what it
  // hides is not drawn.
  const std::size_t covering = covered_until(list);
  std::optional<DrawStep> alone;
  // If the canvas began before the covering layer, starting the loop there would jump over the
  // step that begins it, so the list is then run in full.
  if (covering > 0 && on_surface >= covering) {
    LayerStep layer = std::get<LayerStep>(list.steps[covering]);
    layer.base = -1;
    alone = layer;
  }
  const PresentStep* present = nullptr;
  for (std::size_t i = alone ? covering : 0; i < n; ++i) {
    const auto& step = alone && i == covering ? *alone : list.steps[i];
    if (const auto* p = std::get_if<PresentStep>(&step)) {
      // With drawing already on the canvas there is nothing left to present.
      if (on_surface == n) present = p;
      continue;
    }
    convert_sources(step);
    glBindVertexArray(vao);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    // From here the canvas itself is the base, so the step has to be a layer with a small
    // rectangle; canvas_start is given is_small for that choice.
    if (i > on_surface) {
      run_in_place(std::get<LayerStep>(step), *small[i], true);
      continue;
    }
    const auto* next = i + 1 < n ? std::get_if<PresentStep>(&list.steps[i + 1]) : nullptr;
    const bool last_to_surface =
        i == on_surface || (to_surface && next && surface == list.targets[static_cast<std::size_t>(next->source)]);
    // A last step can skip its target and draw on the canvas if it is a layer or blur that writes
    // the presented target. The sizes must match, as checked above. Other kinds run normally and
    // are presented afterwards.
    const bool folds = last_to_surface && (i == on_surface || std::visit([next](const auto& s) {
                                             using T = std::decay_t<decltype(s)>;
                                             if constexpr (std::is_same_v<T, LayerStep> || std::is_same_v<T, BlurStep>)
                                               return s.target == next->source;
                                             return false;
                                           }, step));
    if (const auto* layer_step = std::get_if<LayerStep>(&step)) {
      if (folds) {
        // The step that begins the canvas is drawn in full instead, because its base has not been
        // presented there.
        if (small[i] && i != on_surface) {
          run_last_in_place(*layer_step, *small[i]);
        } else {
          LayerStep direct = *layer_step;
          direct.target = -1;
          run(direct);
        }
        // Steps over the present that was just folded in. At on_surface the next step may be
        // another layer, so it is left for the loop.
        if (i != on_surface) ++i;
        continue;
      }
      if (small[i]) {
        run_in_place(*layer_step, *small[i]);
        continue;
      }
    }
    if (folds) {
      if (const auto* blur_step = std::get_if<BlurStep>(&step)) {
        BlurStep direct = *blur_step;
        direct.target = -1;
        run(direct);
      } else if (const auto* clear = std::get_if<ClearStep>(&step)) {
        // A clear reaches this point only as the step that begins the canvas, since the folding
        // test above refuses it otherwise.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glClearColor(static_cast<float>(clear->color[0]), static_cast<float>(clear->color[1]),
                     static_cast<float>(clear->color[2]), static_cast<float>(clear->color[3]));
        glClear(GL_COLOR_BUFFER_BIT);
      }
      if (i != on_surface) ++i;
      continue;
    }
    std::visit([this](const auto& s) { run(s); }, step);
  }
  return present;
}

// Takes a frame from its JSON to the canvas, or into out when that is given. Parsing and planning
// come before any change to the surface, so a bad description leaves the surface and the last
// profile as they were.
Status Compositor::Impl::composite(std::string_view frame_json, std::vector<std::uint8_t>* out) {
  if (surface == Size{}) return "Compositor is not initialized. Call initCompositor() first.";
  const double start = now_ms();
  std::vector<ProfileEntry> steps;
  auto frame = parse_frame(frame_json);
  if (!frame) return frame.error();
  auto list = plan_frame(*frame, lookup(), feather_lookup());
  if (!list) return list.error();
  const double parsed = now_ms();
  steps.push_back({"wasm.deserialize", parsed - start});
  // The frame decides the surface size.
  if (surface != Size{frame->width, frame->height}) surface = Size{frame->width, frame->height};
  if (auto bad = ensure_targets(*list)) return bad;
  const double configured = now_ms();
  steps.push_back({"wasm.surfaceConfigure", configured - parsed});
  const PresentStep* present = execute(*list, out == nullptr);
  // Must follow execute, which draws the feathered masks, and come before another frame can draw
  // over their targets.
  keep_feathered(*list);
  const double composited = now_ms();
  steps.push_back({"wasm.compositeToTexture", composited - configured});
  // A null present means execute has already put the picture on the canvas, and neither branch
  // runs.
  if (present && out) {
    const Target& t = at(present->source);
    // resize, not assign: a buffer of the same size is reused without clearing it first.
    out->resize(std::size_t{t.size.width} * t.size.height * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(t.size.width), static_cast<GLsizei>(t.size.height), GL_RGBA,
                 GL_UNSIGNED_BYTE, out->data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  } else if (present) {
    run(*present);
  }
  const double presented = now_ms();
  steps.push_back({out ? "wasm.readPixels" : "wasm.presentToSurface", presented - composited});
  // Spans the whole call, so it repeats the time of the four entries before it. GL commands are
  // queued, so the drawing entries mostly measure issuing them, while reading pixels waits for the
  // GPU.
  steps.push_back({"wasm.renderFrameToSurface", presented - start});
  profile = std::move(steps);
  return std::nullopt;
}

Status Compositor::Impl::read_result(const DrawList& list) {
  // The slot is looked up after execute, because swaps may have moved the result to another
  // texture.
  const Target& t = at(list.result);
  // Zero-filled first, so a read that fails leaves transparent black and not the previous result.
  pixels.assign(std::size_t{t.size.width} * t.size.height * 4, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, static_cast<GLsizei>(t.size.width), static_cast<GLsizei>(t.size.height), GL_RGBA,
               GL_UNSIGNED_BYTE, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return std::nullopt;
}

}  // namespace vistrel::compositor
