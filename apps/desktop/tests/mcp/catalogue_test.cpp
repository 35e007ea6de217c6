/*
 * Pins the tool list that tool_definitions() returns, since clients see its names, counts, schemas
 * and texts as they stand. One table fixes order and argument counts, and a recursive walk holds
 * each schema to a small set of keywords. Exact dumps freeze a few entries, and the later tests
 * compare limits with the figures of the bridge's method table. Each test builds its own list and
 * looks tools up with entry(), so no state passes between tests. A changed argument, limit or
 * wording usually has to be followed in several of these tests.
 */
#include <gtest/gtest.h>

#include <set>

#include "bridge/bridge_protocol.h"
#include "mcp/catalogue.h"

namespace zentu::mcp {
namespace {

using nlohmann::json;

// Returns a reference into `tools`, so the list must outlive the result. The callers keep it in a
// local variable for that reason; passing the result of tool_definitions() directly would leave
// the reference dangling.
const json& entry(const json& tools, const std::string& name) {
  for (const auto& t : tools)
    if (t["name"] == name) return t;
  // A missing name throws, which fails the calling test with the tool's name instead of letting it
  // go on with a null value.
  throw std::runtime_error("no tool " + name);
}

// The served list, tool by tool: name, number of arguments and required ones, in order.
TEST(Catalogue, HoldsTheFortyThreeToolsInOrder) {
  struct Entry {
    const char* name;
    std::size_t arguments;
    std::vector<std::string> required;
  };
  // The number counts the top-level properties alone, not members nested in them: `timeline_apply`
  // has five arguments however many fields a clip has. Required names are compared in order too.
  const std::vector<Entry> expected = {
      {"health", 0, {}}, {"capabilities", 0, {}}, {"bridge_call", 2, {"method"}}, {"bridge_status", 0, {}},
      {"project_create", 1, {}}, {"project_list", 0, {}}, {"project_current", 1, {}}, {"project_open", 1, {"id"}},
      {"project_snapshot", 1, {}}, {"project_validate", 1, {}}, {"media_import", 2, {"media"}},
      {"timeline_apply", 5, {"timeline"}}, {"project_apply", 10, {}}, {"bgm_apply", 19, {}},
      {"audio_mix_apply", 2, {"updates"}}, {"transitions_apply", 5, {}}, {"project_polish", 5, {}},
      {"ai_editing_workflow", 7, {"goal"}}, {"ai_editing_from_folder", 14, {"folder", "goal"}},
      {"ai_cut_review", 10, {"goal"}}, {"ai_export_review_loop", 33, {"goal", "output"}},
      {"local_essence_cut_help", 0, {}}, {"narration_audit", 6, {}}, {"subtitle_import_srt", 4, {"srtText"}},
      {"subtitle_replace_from_native_audio", 4, {}}, {"mute_all_video_source_audio", 1, {}},
      {"set_all_video_source_audio", 2, {}}, {"cloud_login", 2, {"username", "password"}}, {"cloud_status", 0, {}},
      {"cloud_upload_media", 3, {}}, {"cloud_video_advice", 3, {"mediaId"}}, {"local_media_available", 0, {}},
      {"local_media_roots", 0, {}}, {"local_media_authorize", 1, {"path"}}, {"local_media_list", 3, {"path"}},
      {"local_media_read", 2, {"path"}}, {"project_export", 7, {}}, {"export_validate", 22, {"file"}},
      {"project_export_validate", 11, {"file"}}, {"player_play", 0, {}}, {"player_pause", 0, {}},
      {"player_seek", 1, {"seconds"}}, {"player_state", 0, {}}};
  json tools = tool_definitions();
  // Stops the test on a wrong length, because the loop below indexes `tools` by the positions of
  // `expected`. A tool added to the list needs its row here and this figure raised.
  ASSERT_EQ(tools.size(), 43u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& schema = tools[i]["inputSchema"];
    EXPECT_EQ(tools[i]["name"], expected[i].name) << i;
    EXPECT_EQ(schema["properties"].size(), expected[i].arguments) << expected[i].name;
    // A schema without `required` reads as an empty list and so matches `{}` in the table. A list
    // that is present but empty would match as well; check_schema is what refuses that one.
    EXPECT_EQ(schema.value("required", json::array()), json(expected[i].required)) << expected[i].name;
  }
}

// Walks every schema: only the allowed keywords, scalars all strings but `maxItems` and
// `maxLength`, `required` only at the top and never empty, every `required` name declared.
void check_schema(const json& schema, bool top, const std::string& where) {
  // A keyword outside this set fails the test, for example `minimum` or `default`. Ranges and
  // defaults are therefore told in the description texts.
  static const std::set<std::string> allowed = {"type", "description", "enum", "items", "maxItems", "maxLength", "properties", "oneOf", "required"};
  for (auto& [k, v] : schema.items()) {
    EXPECT_TRUE(allowed.count(k)) << where << " " << k;
    // The value must be stored as an unsigned number. The JSON library keeps a plain C++ `int` as
    // signed, so a limit built from one fails here even when it is positive. The type is tested
    // first, so get() is reached only for a number.
    if (k == "maxItems" || k == "maxLength") {
      EXPECT_TRUE(v.is_number_unsigned() && v.get<std::uint64_t>() > 0) << where;
      continue;
    }
    // `top` is true just for the call from the test and false in each recursion, so a nested
    // object that lists required members fails. Which nested fields are needed has to be said in
    // words.
    if (k == "required") {
      EXPECT_TRUE(top) << where;
      EXPECT_FALSE(v.empty()) << where;
      for (auto& name : v) EXPECT_TRUE(schema["properties"].contains(name)) << where << " " << name;
    }
    if (k == "type" || k == "description") EXPECT_TRUE(v.is_string()) << where;
    if (k == "enum") for (auto& e : v) EXPECT_TRUE(e.is_string()) << where;
  }
  // The keys under `properties` are argument names, not keywords, so the walk goes into their
  // values. That is why `transitions_apply` may have an argument called `type`. `where` grows on
  // the way down: its pair fields are reported as `transitions_apply/pairs/items/durationSeconds`.
  if (schema.contains("properties"))
    for (auto& [name, prop] : schema["properties"].items()) check_schema(prop, false, where + "/" + name);
  if (schema.contains("items")) check_schema(schema["items"], false, where + "/items");
  // The alternatives share one path ending in `/oneOf`, so a failure names the argument but not
  // which alternative broke.
  if (schema.contains("oneOf"))
    for (auto& alt : schema["oneOf"]) check_schema(alt, false, where + "/oneOf");
}

TEST(Catalogue, EveryEntryHasTheDeclaredForm) {
  for (const auto& t : tool_definitions()) {
    // The three members are name, description and inputSchema. A fourth member on any tool ends
    // the test there.
    ASSERT_EQ(t.size(), 3u);
    const auto& schema = t["inputSchema"];
    EXPECT_EQ(schema["type"], "object");
    EXPECT_TRUE(schema["properties"].is_object());
    check_schema(schema, true, t["name"]);
  }
}

// Compares exact text. The JSON library keeps object members sorted by name, so the expected
// strings are alphabetical whatever order the catalogue adds them in, and dump() leaves the
// Chinese text unescaped. Any edit of a description used here has to be made in the string as
// well.
TEST(Catalogue, GoldenEntries) {
  json tools = tool_definitions();
  EXPECT_EQ(tools[0].dump(),
            R"({"description":"检查墨维AI剪辑服务连接状态和 Bridge 就绪情况","inputSchema":{"properties":{},"type":"object"},"name":"health"})");
  EXPECT_EQ(entry(tools, "player_seek").dump(),
            R"({"description":"跳转到指定时间点","inputSchema":{"properties":{"seconds":{"description":"目标时间（秒）；负数按 0，超过项目时长按项目末尾","type":"number"}},"required":["seconds"],"type":"object"},"name":"player_seek"})");
  EXPECT_EQ(entry(tools, "transitions_apply")["inputSchema"].dump(),
            R"({"properties":{"applyTo":{"description":"默认 all；selection 必须显式传 pairs，避免误改全部主轨","enum":["all","selection"],"type":"string"},"durationSeconds":{"description":"转场时长秒，默认 0.35，范围 0.05-2（超出被拒绝）；每个转场还不超过相邻两个片段各自时长的一半","type":"number"},"pairs":{"description":"可选指定片段对：fromElementId/toElementId/durationSeconds（0.05-2 秒，且不超过两个片段各自时长的一半）","items":{"properties":{"durationSeconds":{"type":"number"},"fromElementId":{"type":"string"},"toElementId":{"type":"string"}},"type":"object"},"maxItems":10000,"type":"array"},"projectId":{"description":"可选：调用方要操作的项目 id。给出且是另一个已保存的项目时，调用被拒绝且不做任何改动（MCP isError，HTTP 409），错误信息写明两个 id；指向不存在的项目时同样被拒绝（HTTP 404，project_not_found）；不给或为空字符串时作用于当前项目","type":"string"},"type":{"description":"转场类型，当前仅 crossfade","enum":["crossfade"],"type":"string"}},"type":"object"})");
  EXPECT_EQ(entry(tools, "project_polish")["inputSchema"]["properties"]["transitions"].dump(),
            R"({"description":"转场设置；false 表示跳过转场","oneOf":[{"type":"boolean"},{"properties":{"applyTo":{"enum":["all","selection"],"type":"string"},"durationSeconds":{"description":"默认 0.35 秒；范围 0.05-2 秒，且不超过相邻两个片段各自时长的一半","type":"number"},"enabled":{"type":"boolean"},"pairs":{"description":"可选指定片段对","maxItems":10000,"type":"array"},"type":{"enum":["crossfade"],"type":"string"}},"type":"object"}]})");
  EXPECT_EQ(entry(tools, "cloud_login")["inputSchema"]["required"], json({"username", "password"}));
  EXPECT_EQ(entry(tools, "ai_export_review_loop")["inputSchema"]["required"], json({"goal", "output"}));
  // Parsed before comparing, so the order of the members in this literal does not matter, unlike
  // in the dumps above.
  EXPECT_EQ(entry(tools, "ai_editing_from_folder")["inputSchema"]["properties"]["mediaTypes"]["items"],
            json::parse(R"({"enum":["video","audio","image"],"type":"string"})"));
}

// Every list a tool takes states its bound, the method table's for the list's member name (a
// list's items are named by the list), as the page refuses a longer one.
void check_list_bounds(const json& schema, const std::string& name, const std::string& where, int& lists) {
  // A list without `maxItems` yields null here, which differs from the table's number, so a
  // forgotten limit is reported as a failed comparison and does not throw.
  if (schema.value("type", "") == "array") {
    ++lists;
    EXPECT_EQ(schema.value("maxItems", json()), json(bridge::bridge_list_bound(name))) << where;
  }
  // Going into a property changes the name to look up, while items and alternatives keep the one
  // they got. In `project_polish`, `transitions` passes its name to its alternatives, and the
  // `pairs` list inside one is then looked up as `pairs`.
  if (schema.contains("properties"))
    for (auto& [member, prop] : schema["properties"].items()) check_list_bounds(prop, member, where + "/" + member, lists);
  if (schema.contains("items")) check_list_bounds(schema["items"], name, where + "/items", lists);
  if (schema.contains("oneOf"))
    for (auto& alt : schema["oneOf"]) check_list_bounds(alt, name, where + "/oneOf", lists);
}

TEST(Catalogue, EveryListStatesTheBoundOfTheMethodTable) {
  const json tools = tool_definitions();
  int lists = 0;
  for (const auto& t : tools) check_list_bounds(t["inputSchema"], "", t["name"], lists);
  // Counts the lists at each depth the walk reaches, those inside alternatives included. Without
  // it the test would still pass if the walk found no list. A new list argument raises the figure.
  EXPECT_EQ(lists, 18);
  const auto& apply = entry(tools, "project_apply")["inputSchema"]["properties"];
  // Literal figures, because the walk only shows that schema and table agree. If both changed
  // together, these two lines would still notice.
  EXPECT_EQ(apply["media"]["maxItems"], 500);
  EXPECT_EQ(apply["captions"]["maxItems"], 10000);
  // The cues of a subtitle text are no JSON list: their bounds are in the text's description.
  for (const char* tool : {"project_apply", "subtitle_import_srt"}) {
    const std::string text = entry(tools, tool)["inputSchema"]["properties"]["srtText"]["description"];
    EXPECT_NE(text.find("最多 10000 条，任一时刻最多重叠 8 条"), std::string::npos) << tool;
  }
}

// The bounds that are no list's state the method table's figures: the longest project name (a
// schema's maxLength and its text), the clips music may be looped into and the range of its fades.
TEST(Catalogue, ProjectNamesAndMusicStateTheBoundsOfTheMethodTable) {
  const json tools = tool_definitions();
  const auto& bounds = bridge::bridge_input_bounds();
  // The phrase is built from the table's figure, so the description must carry the same number as
  // `maxLength` and the exact wording around it.
  const std::string name_text = "最多 " + std::to_string(bounds.project_name) + " 个字符，不能含控制字符";
  for (const auto& [tool, member] : {std::pair{"project_create", "name"}, std::pair{"ai_editing_from_folder", "projectName"}}) {
    const auto& prop = entry(tools, tool)["inputSchema"]["properties"][member];
    EXPECT_EQ(prop["maxLength"], bounds.project_name) << tool;
    EXPECT_NE(prop["description"].get<std::string>().find(name_text), std::string::npos) << tool;
  }
  const std::string loop_text = "一次最多铺 " + std::to_string(bounds.looped_clips) + " 段";
  // The music settings appear twice, as the arguments of `bgm_apply` and as the object form of
  // `bgm` in `project_polish`. That form is found by its position, so reordering the alternatives
  // breaks this lookup. The array holds copies of both property sets.
  const json music[] = {entry(tools, "bgm_apply")["inputSchema"]["properties"],
                        entry(tools, "project_polish")["inputSchema"]["properties"]["bgm"]["oneOf"][1]["properties"]};
  for (const auto& props : music) {
    EXPECT_NE(props["duration"]["description"].get<std::string>().find(loop_text), std::string::npos);
    // The fade range is written out here instead of being taken from `bounds`, so a change of it
    // has to be made in this text by hand.
    for (const char* fade : {"fadeInSeconds", "fadeOutSeconds"})
      EXPECT_NE(props[fade]["description"].get<std::string>().find("0 到 86400 秒，超出或不是数值被拒绝"), std::string::npos) << fade;
  }
}

TEST(Catalogue, NestedArgumentsAndTexts) {
  json tools = tool_definitions();
  // The settings nested in `project_polish` have as many members as `bgm_apply` has arguments, 19,
  // but not the same texts: ducking defaults to true here and to false there. Sharing one
  // description between the two would state a wrong default.
  auto bgm_alt = entry(tools, "project_polish")["inputSchema"]["properties"]["bgm"]["oneOf"][1]["properties"];
  EXPECT_EQ(bgm_alt.size(), 19u);
  EXPECT_EQ(bgm_alt["ducking"]["description"], "默认 true");
  EXPECT_EQ(entry(tools, "bgm_apply")["inputSchema"]["properties"]["ducking"]["description"],
            "是否遇到主口播/原声时压低 BGM，默认 false");
  EXPECT_EQ(entry(tools, "audio_mix_apply")["inputSchema"]["properties"]["updates"]["items"]["properties"].size(), 9u);
  // These two arguments carry no description at all; an added text, even an empty one, fails.
  EXPECT_FALSE(entry(tools, "audio_mix_apply")["inputSchema"]["properties"]["updates"].contains("description"));
  EXPECT_FALSE(entry(tools, "ai_export_review_loop")["inputSchema"]["properties"]["fps"].contains("description"));
}

TEST(Catalogue, ProjectScopedToolsTakeAProjectIdAndItemsDescribeTheirFields) {
  json tools = tool_definitions();
  // A sample of the tools that work on a project, not the full set of those with a `projectId`.
  for (const char* name : {"project_snapshot", "media_import", "timeline_apply", "project_apply", "bgm_apply",
                           "project_export", "project_polish", "ai_export_review_loop", "mute_all_video_source_audio"}) {
    const auto& schema = entry(tools, name)["inputSchema"];
    EXPECT_EQ(schema["properties"]["projectId"]["type"], "string") << name;
    // Optional: no tool requires it.
    if (schema.contains("required")) {
      for (const auto& r : schema["required"]) EXPECT_NE(r, "projectId") << name;
    }
  }
  // Tools that list, create or open projects, report the player or browse folders must not offer
  // the argument. `project_open` names its project with `id` instead.
  for (const char* name : {"project_list", "project_create", "project_open", "player_state", "local_media_list"})
    EXPECT_FALSE(entry(tools, name)["inputSchema"]["properties"].contains("projectId")) << name;
  // Looks below the top level, where the argument counts of the first test do not reach: a media
  // item, a clip of the main track and a caption must each declare the named field.
  const auto& apply = entry(tools, "project_apply")["inputSchema"]["properties"];
  EXPECT_TRUE(apply["media"]["items"]["properties"].contains("tauriPath"));
  EXPECT_TRUE(apply["timeline"]["properties"]["main"]["items"]["properties"].contains("sourceEnd"));
  EXPECT_TRUE(apply["captions"]["items"]["properties"].contains("duration"));
  EXPECT_EQ(entry(tools, "media_import")["inputSchema"]["required"], json({"media"}));
  EXPECT_EQ(entry(tools, "timeline_apply")["inputSchema"]["required"], json({"timeline"}));
  // `project_apply` can be called with any subset of its arguments, so the `required` member is
  // absent altogether.
  EXPECT_FALSE(entry(tools, "project_apply")["inputSchema"].contains("required"));
}

}  // namespace
}  // namespace zentu::mcp
