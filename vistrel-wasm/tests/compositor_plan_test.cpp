// Reading frame descriptions and planning them: the texts of every refusal, and the shape of the
// draw lists (what runs, in which order, over how many targets).
#include <gtest/gtest.h>

#include <string>

#include "vistrel/compositor/plan.h"

namespace vc = vistrel::compositor;

namespace {

// Builds a layer that fills the 8 x 8 frame: centre 4,4 and size 8 by 8. The groups and mask
// arguments are pasted in as raw JSON, and extra lands right after the mask, so a non-empty one
// has to begin with its own comma.
std::string layer_json(const std::string& extra = "", const std::string& groups = "[]", const std::string& mask = "null") {
  return R"({"type":"layer","textureId":"root:0:source","transform":{"centerX":4,"centerY":4,"width":8,"height":8,)"
         R"("rotationDegrees":0,"flipX":false,"flipY":false},"opacity":1,"blendMode":"normal","effectPassGroups":)" +
         groups + R"(,"mask":)" + mask + extra + "}";
}

// The items are pasted between the brackets as they come; several of them must already be joined
// with commas.
std::string frame_json(const std::string& items) {
  return R"({"width":8,"height":8,"clear":{"color":[0,0,0,1]},"items":[)" + items + "]}";
}

vc::TextureLookup store_of_8x8(std::initializer_list<std::string> ids) {
  std::vector<std::string> known(ids);
  // The ids are captured as a copy, because the array behind an initializer_list is gone once the
  // calling expression ends while the returned lookup is called later.
  return [known](const std::string& id) -> std::optional<vc::Size> {
    for (const auto& k : known)
      if (k == id) return vc::Size{8, 8};
    return std::nullopt;
  };
}

// Gives the first refusal from either stage, reading before planning, or an empty string when both
// succeed. This lets one table of cases cover the errors of both.
std::string plan_error(const std::string& json) {
  auto frame = vc::parse_frame(json);
  if (!frame) return frame.error();
  auto list = vc::plan_frame(*frame, store_of_8x8({"root:0:source", "root:0:mask"}));
  return list ? std::string() : list.error();
}

// One pass without array brackets, so tests can place it in groups of their own making. Its
// uniforms use both accepted spellings, a bare number and an array.
const std::string kBlur = R"({"shader":"gaussian-blur","uniforms":{"u_sigma":2,"u_step":1,"u_direction":[1,0]}})";

}  // namespace

TEST(CompositorFrame, ReadsEveryMemberOfALayer) {
  auto frame = vc::parse_frame(frame_json(
      R"({"type":"layer","textureId":"t","transform":{"centerX":1.5,"centerY":2,"width":3,"height":4,)"
      R"("rotationDegrees":37,"flipX":true,"flipY":false},"opacity":0.25,"blendMode":"color-dodge",)"
      R"("effectPassGroups":[[)" + kBlur + R"(],[]],"mask":{"textureId":"m","feather":6,"inverted":true}},)"
      R"({"type":"sceneEffect","effectPassGroups":[]})"));
  ASSERT_TRUE(frame) << frame.error();
  ASSERT_EQ(frame->items.size(), 2u);
  const auto& layer = frame->items[0].layer;
  EXPECT_EQ(layer.texture_id, "t");
  EXPECT_EQ(layer.transform.center_x, 1.5);
  EXPECT_EQ(layer.transform.rotation_degrees, 37);
  EXPECT_TRUE(layer.transform.flip_x);
  EXPECT_EQ(layer.opacity, 0.25);
  EXPECT_EQ(layer.blend_mode, vc::BlendMode::ColorDodge);
  // The second group is empty and still counts: reading keeps empty groups, and it is planning
  // that lets them add no steps.
  ASSERT_EQ(layer.effect_pass_groups.size(), 2u);
  EXPECT_EQ(layer.effect_pass_groups[0][0].uniforms.size(), 3u);
  ASSERT_TRUE(layer.mask);
  EXPECT_EQ(layer.mask->feather, 6);
  EXPECT_TRUE(layer.mask->inverted);
  EXPECT_EQ(frame->items[1].type, vc::FrameItem::Type::SceneEffect);
}

TEST(CompositorFrame, AllSeventeenBlendModeNamesRoundTrip) {
  // Casting each index below the count relies on the enumerators running from 0 without gaps.
  for (int i = 0; i < vc::kBlendModeCount; ++i) {
    auto mode = static_cast<vc::BlendMode>(i);
    EXPECT_EQ(vc::blend_mode_from_name(vc::blend_mode_name(mode)), mode);
  }
  EXPECT_FALSE(vc::blend_mode_from_name("add"));
}

TEST(CompositorFrame, RefusalsCarryTheirTexts) {
  struct Case {
    std::string json, error;
  };
  // Leaves two arrays and the pass object open after the uniforms key, so each case using it
  // supplies the uniforms and then closes with }]].
  const std::string pass = R"([[{"shader":"gaussian-blur","uniforms":)";
  // Some cases have more than one fault and so pin which is reported first. The layer with only a
  // textureId also lacks its opacity, yet the transform is named; the pass with a malformed
  // u_sigma also lacks u_step, yet the value's type is named. In the replace calls, 8 is the
  // length of "normal" with its quotes and 13 that of root:0:source.
  const Case cases[] = {
      {R"({"height":8,"clear":{"color":[0,0,0,1]},"items":[]})", "Missing property 'width'"},
      {R"({"width":8,"height":8,"clear":{"color":[0,0,1]},"items":[]})", "Property 'color' must hold exactly 4 numbers"},
      {R"({"width":8,"height":8,"clear":{"color":[0,0,0,1]}})", "Missing property 'items'"},
      {"{", "The frame description is not valid JSON"},
      {frame_json(R"({"type":"video"})"), "Unknown frame item type 'video'"},
      {frame_json(layer_json().replace(layer_json().find("\"normal\""), 8, "\"add\"")), "Unknown blend mode 'add'"},
      {frame_json(R"({"type":"layer","textureId":"root:0:source"})"), "Missing property 'transform'"},
      {frame_json(layer_json("", pass + R"({"u_sigma":"2"}}]])")),
       "data did not match any variant of untagged enum EffectUniformValueDescriptor"},
      {frame_json(layer_json("", pass + R"({"u_sigma":[1,null]}}]])")),
       "data did not match any variant of untagged enum EffectUniformValueDescriptor"},
      {frame_json(layer_json("", R"([[{"shader":"sharpen","uniforms":{}}]])")), "Unknown effect shader 'sharpen'"},
      {frame_json(layer_json("", pass + R"({"u_sigma":2,"u_step":1}}]])")),
       "Missing uniform 'u_direction' for shader 'gaussian-blur'"},
      {frame_json(layer_json("", pass + R"({"u_sigma":2,"u_step":1,"u_direction":[1,0],"u_gain":1}}]])")),
       "Shader 'gaussian-blur' does not support uniform 'u_gain'"},
      {frame_json(layer_json("", pass + R"({"u_sigma":2,"u_step":1,"u_direction":1}}]])")),
       "Uniform 'u_direction' for shader 'gaussian-blur' expects 2 numbers"},
      {frame_json(R"({"type":"sceneEffect","effectPassGroups":[[{"shader":"glow","uniforms":{}}]]})"),
       "Unknown effect shader 'glow'"},
      {frame_json(layer_json().replace(layer_json().find("root:0:source"), 13, "root:9:source")),
       "Unknown texture id 'root:9:source'"},
      {frame_json(layer_json("", "[]", R"({"textureId":"root:3:mask","feather":0,"inverted":false})")),
       "Unknown texture id 'root:3:mask'"},
      {frame_json(layer_json("", "[]", R"({"textureId":"root:0:mask","inverted":false})")),
       "Missing property 'feather'"},
      {R"({"width":0,"height":8,"clear":{"color":[0,0,0,1]},"items":[]})",
       "The frame size must be at least 1 x 1 pixels"},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_error(c.json), c.error) << c.json;
}

TEST(CompositorPlan, APlainLayerIsOnePassBetweenClearAndPresent) {
  auto frame = vc::parse_frame(frame_json(layer_json()));
  auto list = vc::plan_frame(*frame, store_of_8x8({"root:0:source"}));
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->steps.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<vc::ClearStep>(list->steps[0]));
  const auto& layer = std::get<vc::LayerStep>(list->steps[1]);
  EXPECT_EQ(layer.source.texture, "root:0:source");
  // The layer blends over what the clear wrote and the present reads the layer's own target, so
  // the three steps form one chain.
  EXPECT_EQ(layer.base, std::get<vc::ClearStep>(list->steps[0]).target);
  EXPECT_EQ(std::get<vc::PresentStep>(list->steps[2]).source, layer.target);
}

TEST(CompositorPlan, PassGroupsRunInOrderAndEmptyGroupsAddNothing) {
  auto frame = vc::parse_frame(frame_json(layer_json("", "[[],[" + kBlur + "," + kBlur + "],[]]")));
  auto list = vc::plan_frame(*frame, store_of_8x8({"root:0:source"}));
  ASSERT_TRUE(list) << list.error();
  // clear, place, blur, blur, blend, present
  ASSERT_EQ(list->steps.size(), 6u);
  const auto& place = std::get<vc::LayerStep>(list->steps[1]);
  // No base: the texture is first placed on its own, so that the blurs don't smear what lies
  // beneath it. Blending over the frame waits until the last pass is done.
  EXPECT_EQ(place.base, -1);
  const auto& first = std::get<vc::BlurStep>(list->steps[2]);
  const auto& second = std::get<vc::BlurStep>(list->steps[3]);
  EXPECT_EQ(first.source.target, place.target);
  EXPECT_EQ(second.source.target, first.target);
  const auto& blend = std::get<vc::LayerStep>(list->steps[4]);
  // The blend takes the output of the second blur instead of the original texture. Its width of 8
  // is that of both the layer and the frame here.
  EXPECT_EQ(blend.source.target, second.target);
  EXPECT_EQ(blend.size[0], 8);

  auto empty = vc::parse_frame(frame_json(R"({"type":"sceneEffect","effectPassGroups":[[],[]]})"));
  // The lookup knows no ids at all, which is enough because a scene effect names no texture.
  auto unchanged = vc::plan_frame(*empty, store_of_8x8({}));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->steps.size(), 2u);
}

TEST(CompositorPlan, FeatherRunsTwoJumpFloodsOfCeilLog2Steps) {
  // The count follows the longer side, as the power of two needed to reach it: 1 needs none, 8 x 3
  // needs 3 since 2^3 = 8, and 1920 x 1080 needs 11 since 2^10 = 1024 falls short and 2^11 = 2048
  // covers it.
  EXPECT_EQ(vc::jump_flood_pass_count({1, 1}), 0);
  EXPECT_EQ(vc::jump_flood_pass_count({8, 3}), 3);
  EXPECT_EQ(vc::jump_flood_pass_count({1920, 1080}), 11);
  auto frame = vc::parse_frame(
      frame_json(layer_json("", "[]", R"({"textureId":"root:0:mask","feather":4,"inverted":false})")));
  auto list = vc::plan_frame(*frame, store_of_8x8({"root:0:source", "root:0:mask"}));
  ASSERT_TRUE(list) << list.error();
  std::vector<int> steps;
  int inits = 0;
  for (const auto& s : list->steps) {
    if (auto* j = std::get_if<vc::JumpFloodStep>(&s)) steps.push_back(j->step);
    if (std::holds_alternative<vc::JumpFloodInitStep>(s)) ++inits;
  }
  EXPECT_EQ(inits, 2);
  // For 8 x 8 each flood starts at half the side and halves down to 1, giving 4, 2, 1. The second
  // starts again at 4 only after the first has finished, and each has an init step of its own.
  EXPECT_EQ(steps, (std::vector<int>{4, 2, 1, 4, 2, 1}));
  // Counted from the end, the list closes with the mask distance, the layer and the present.
  const auto& distance = std::get<vc::MaskDistanceStep>(list->steps[list->steps.size() - 3]);
  // Half of the feather of 4 in the description.
  EXPECT_EQ(distance.half_feather, 2);
  // The layer reads its mask from the target the distance step wrote, not from the mask texture.
  EXPECT_EQ(std::get<vc::LayerStep>(list->steps[list->steps.size() - 2]).mask->target, distance.target);
}

TEST(CompositorPlan, TargetsAreReusedAcrossLayers) {
  std::string items;
  // Each layer needs a placement, a blur and a blend, so with the clear there are 1 + 8 * 3 = 25
  // steps that write a target. A limit of 4 holds only if targets are handed back once their last
  // reader has run.
  for (int i = 0; i < 8; ++i) items += (i ? "," : "") + layer_json("", "[[" + kBlur + "]]");
  auto frame = vc::parse_frame(frame_json(items));
  auto list = vc::plan_frame(*frame, store_of_8x8({"root:0:source"}));
  ASSERT_TRUE(list) << list.error();
  EXPECT_LE(list->targets.size(), 4u);
}

TEST(CompositorPlan, StandaloneOperations) {
  EXPECT_EQ(vc::plan_effect_passes({4, 4}, "s", {}).error(), "At least one effect pass is required");
  // This input differs from the frame description: uniforms come as an array of name and value
  // pairs instead of an object keyed by name.
  auto passes = vc::parse_effect_pass_inputs(
      R"([{"shader":"gaussian-blur","uniforms":[{"name":"u_sigma","value":[2]},{"name":"u_step","value":[1]},)"
      R"({"name":"u_direction","value":[0,1]}]}])");
  ASSERT_TRUE(passes) << passes.error();
  auto list = vc::plan_effect_passes({4, 4}, "s", *passes);
  ASSERT_TRUE(list);
  // The blur is already step 0, as no clear or placement comes before it here. Index 1 is the
  // second component of the direction [0,1].
  EXPECT_EQ(std::get<vc::BlurStep>(list->steps[0]).direction[1], 1);
  // The entry has a name but no value, and this is refused while reading, before the absent u_step
  // and u_direction could matter.
  auto missing = vc::parse_effect_pass_inputs(R"([{"shader":"gaussian-blur","uniforms":[{"name":"u_sigma"}]}])");
  EXPECT_EQ(missing.error(), "Missing property 'value'");
}
