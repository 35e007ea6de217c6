#include "workflows/folder_workflow.h"

#include <gtest/gtest.h>

#include "blank_text_cases.h"
#include "test_support.h"

namespace zentu::workflows {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::run_sync;
using test::ScriptedPage;
using test::TempDir;
using test::text_of;

// Builds a listing entry for a path under "/m/". The three characters cut off for the id are that
// prefix, so "/m/x/a.mp4" gets id "x/a.mp4" and name "a.mp4". A path shorter than three characters
// would make substr throw.
media::MediaEntry entry(std::string path, std::string type) {
  media::MediaEntry e;
  e.path = path;
  e.id = path.substr(3);
  e.name = fs::path(path).filename().string();
  e.type = std::move(type);
  return e;
}

// Keeps the order of the items, since the tests compare order as well as content. Names are last
// path parts, so two items from different folders can give the same name.
std::vector<std::string> names(const json& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item["name"]);
  return out;
}

// Videos come first, then audio, then images, and within a kind the listing order stays. Here
// a.png is listed before c.mp3 but comes out last. Captions are left out even when asked for by
// name.
TEST(FolderMediaSelection, KindsOrderAndLimits) {
  // In listing order (by path), as the listing gives them.
  std::vector<media::MediaEntry> entries = {
      entry("/m/B.mov", "video"),   entry("/m/a.mov", "video"),  entry("/m/a.png", "image"),
      entry("/m/b.mp4", "video"),   entry("/m/c.mp3", "audio"),  entry("/m/s.srt", "subtitle"),
      entry("/m/x.mp4", "video"),   entry("/m/x/a.mp4", "video"),
  };
  struct Case {
    const char* name;
    json media_types;  // discarded: absent
    json max_media;
    std::vector<std::string> expected;
  };
  // A discarded value marks an argument that was not given. Null could not serve, because it is a
  // value a caller can really send.
  const json absent = json::value_t::discarded;
  // Seven of the eight entries: s.srt is dropped. This is below the default limit, so a maxMedia
  // that falls back to the default gives the same list as none at all.
  const std::vector<std::string> all = {"B.mov", "a.mov", "b.mp4", "x.mp4", "a.mp4", "c.mp3", "a.png"};
  // A mediaTypes that is not an array, or is an empty one, means no filter, while an array with
  // nothing usable in it selects nothing. For maxMedia, 0 is raised to 1, but a negative number, a
  // fraction or a string is ignored in favour of the default.
  for (const auto& c : std::vector<Case>{
           {"absent", absent, absent, all},
           {"empty array", json::array(), absent, all},
           {"a string", "video", absent, all},
           {"an object", {{"video", true}}, absent, all},
           {"audio only", {"audio"}, absent, {"c.mp3"}},
           {"subtitle never", {"subtitle"}, absent, {}},
           {"capitals match nothing", {"VIDEO"}, absent, {}},
           {"non-strings ignored", {"image", 5, nullptr, "video"}, absent,
            {"B.mov", "a.mov", "b.mp4", "x.mp4", "a.mp4", "a.png"}},
           {"max 0 gives one", absent, 0, {"B.mov"}},
           {"max 2", absent, 2, {"B.mov", "a.mov"}},
           {"max 1000", absent, 1000, all},
           {"negative is default", absent, -5, all},
           {"fraction is default", absent, 2.5, all},
           {"string is default", absent, "1", all},
       }) {
    SCOPED_TRACE(c.name);
    // The functions take pointers so that a missing argument, a null pointer, stays apart from a
    // given one.
    const json* types = c.media_types.is_discarded() ? nullptr : &c.media_types;
    const json* max = c.max_media.is_discarded() ? nullptr : &c.max_media;
    EXPECT_EQ(names(build_folder_import_items(select_folder_media(entries, types), max)), c.expected);
  }
}

TEST(FolderMediaSelection, DefaultLimitIsTwentyAndItemsCarryTheirPath) {
  std::vector<media::MediaEntry> entries;
  // Counting from 100 keeps the names at three digits, so number order and path order agree, also
  // for the entries up to 699 added further down.
  for (int i = 0; i < 25; ++i) entries.push_back(entry("/m/" + std::to_string(100 + i) + ".mkv", "video"));
  auto items = build_folder_import_items(select_folder_media(entries, nullptr), nullptr);
  ASSERT_EQ(items.size(), 20u);
  // An extension without a known MIME type yields a null mimeType, and the member is still there.
  // The id is the path without "/m/", while tauriPath keeps it whole.
  EXPECT_EQ(items[0], (json{{"id", "100.mkv"}, {"mimeType", nullptr}, {"name", "100.mkv"},
                            {"tauriPath", "/m/100.mkv"}, {"type", "video"}}));
  // No more than one import takes, whatever maxMedia asks.
  for (int i = 25; i < 600; ++i) entries.push_back(entry("/m/" + std::to_string(100 + i) + ".mkv", "video"));
  // Needs a variable of its own because its address is passed. All 600 entries are videos, so the
  // 500 that come back are the upper limit at work and not a shortage of media.
  const json asked = 600;
  EXPECT_EQ(build_folder_import_items(select_folder_media(entries, nullptr), &asked).size(), 500u);
}

// The extension is what follows the last dot, compared without regard to case: "a.b.jpeg" is
// judged by "jpeg". A name with no dot is taken as the extension itself, so "mp4" is a video, and
// "a." has an empty one and gets no type.
TEST(FolderMediaSelection, MimeTypesByExtension) {
  struct Case {
    const char* name;
    const char* mime;  // nullptr: none
  };
  for (const auto& c : std::vector<Case>{
           {"Clip.MP4", "video/mp4"},   {"a.m4v", "video/mp4"},      {"a.mov", "video/quicktime"},
           {"a.webm", "video/webm"},    {"a.mp3", "audio/mpeg"},     {"a.m4a", "audio/mp4"},
           {"voice.AAC", "audio/mp4"},  {"a.wav", "audio/wav"},      {"a.ogg", "audio/ogg"},
           {"a.flac", "audio/flac"},    {"a.jpg", "image/jpeg"},     {"a.b.jpeg", "image/jpeg"},
           {"a.png", "image/png"},      {"a.webp", "image/webp"},    {"a.gif", "image/gif"},
           {"scene.mkv", nullptr},      {"still.tiff", nullptr},     {"mp4", "video/mp4"},
           {"a.", nullptr},
       }) {
    auto mime = mime_type_from_name(c.name);
    // Wrapped in a string_view so that the text is compared and not the pointer. A null mime must
    // go to the other branch, since no string_view may be built from it.
    if (c.mime) EXPECT_EQ(mime, std::optional<std::string_view>(c.mime)) << c.name;
    else EXPECT_FALSE(mime.has_value()) << c.name;
  }
}

// A folder of raw media: two videos, a song, a picture, captions, and a clip one level down.
struct MediaFolder {
  TempDir dir;
  MediaFolder() {
    // Written out of path order, so a sorted result cannot come from the order of creation. Of the
    // seven files, six count as listing entries (notes.txt does not) and five can be imported
    // (captions.srt cannot).
    for (const char* name : {"b.mp4", "a.mp4", "c.mp3", "a.png", "captions.srt", "more/d.mov", "notes.txt"})
      test::write_file(dir / name, "x");
  }
  std::string path() const { return dir.path().string(); }
};

// The nested values differ from the top-level ones so that a field lifted from the wrong place
// shows: agentNextAction is "export_review" at the top but "none" under assetUnderstanding.
json workflow_answer() {
  return {{"status", "completed"},
          {"agentStatus", "rough_cut_ready"},
          {"agentNextAction", "export_review"},
          {"agentNextStep", "导出复审"},
          {"assetUnderstanding", {{"status", "ok"}, {"coverageRatio", 0.75}, {"agentNextAction", "none"}}},
          {"review", {{"qualityGate", {{"status", "pass"}, {"nextAction", "approve_for_export"}}}}}};
}

TEST(FolderWorkflowMcp, RunsTheThreeCallsAndLiftsTheAgentFields) {
  MediaFolder folder;
  auto roots = std::make_shared<media::MediaRoots>();
  ScriptedPage page([](const std::string& method, const json&) -> json {
    // Says 4 although five items are sent, so the check on importResult proves that the page's
    // answer is passed on and not counted again.
    if (method == "importMedia") return {{"imported", 4}};
    if (method == "runAiEditingWorkflow") return workflow_answer();
    return {{"id", "p1"}};
  });
  // The goal is trimmed before it is sent but the project name keeps its spaces. The string "no"
  // is not a boolean, so autoPlayPreview falls back to true.
  json args = {{"folder", folder.path()}, {"goal", "  做一条旅行 vlog "}, {"reviewIterations", 7},
               {"projectName", " 旅行 "}, {"language", "zh"}, {"autoPlayPreview", "no"}};
  auto out = run_sync(execute_ai_editing_from_folder(args, roots, page.call()));
  ASSERT_FALSE(out.contains("isError")) << out;
  // Held in a local because media and wf below are references into it.
  auto calls = page.calls();
  // Must stop the test on a mismatch, since the lines after it index the three calls.
  ASSERT_EQ(page.methods(), (std::vector<std::string>{"createProject", "importMedia", "runAiEditingWorkflow"}));
  EXPECT_EQ(calls[0].second, (json{{"name", " 旅行 "}}));
  const json& media = calls[1].second["media"];
  ASSERT_EQ(media.size(), 5u);
  // The order is by path within each kind, so "more/d.mov" follows "b.mp4".
  EXPECT_EQ(names(media), (std::vector<std::string>{"a.mp4", "b.mp4", "d.mov", "c.mp3", "a.png"}));
  EXPECT_EQ(media[2]["id"], "more/d.mov");
  EXPECT_EQ(media[2]["tauriPath"], (folder.dir / "more/d.mov").string());
  EXPECT_EQ(media[2]["mimeType"], "video/quicktime");
  const json& wf = calls[2].second;
  // The page gets the full set of members, with null for an argument the caller left out, as
  // script shows.
  EXPECT_EQ(wf.size(), 11u);
  EXPECT_EQ(wf["goal"], "做一条旅行 vlog");
  EXPECT_EQ(wf["reviewIterations"], 7);
  EXPECT_EQ(wf["autoPlayPreview"], true);
  EXPECT_EQ(wf["language"], "zh");
  EXPECT_EQ(wf["script"], nullptr);
  EXPECT_TRUE(wf.contains("aiAgentToken"));

  auto r = text_of(out);
  EXPECT_EQ(r["status"], "completed");
  EXPECT_EQ(r["agentStatus"], "rough_cut_ready");
  EXPECT_EQ(r["assetUnderstandingCoverageRatio"], 0.75);
  EXPECT_EQ(r["qualityGateNextAction"], "approve_for_export");
  EXPECT_EQ(r["qualityStatus"], "pass");
  EXPECT_EQ(r["importResult"], (json{{"imported", 4}}));
  EXPECT_EQ(r["authorizedRoot"], (json{{"path", folder.path()}}));
  // The scan limits are the defaults, as args names none. totalEntries counts the captions too, so
  // it is 6 where selectedMedia has 5.
  EXPECT_EQ(r["listing"], (json{{"root", folder.path()},
                                {"scan", {{"maxDepth", 6}, {"maxEntries", 2000}, {"truncated", false}}},
                                {"totalEntries", 6}}));
  EXPECT_EQ(r["selectedMedia"], media);
  EXPECT_EQ(r["workflow"], workflow_answer());
  EXPECT_FALSE(r.contains("warnings"));
  // The folder stays authorized.
  EXPECT_EQ(media::get_authorized_media_roots_inner(*roots)->size(), 1u);
}

// There are two ways to end before the workflow runs. Bad arguments and failed calls give an
// isError answer, whereas a scan that was cut short or found no media gives a normal answer with a
// status and a warning.
TEST(FolderWorkflowMcp, EarlyFormsAndFailures) {
  MediaFolder folder;
  auto roots = std::make_shared<media::MediaRoots>();
  ScriptedPage page([](const std::string& method, const json&) -> json {
    if (method == "importMedia") return {{"isError", true}, {"message", "读不到文件"}};
    return json::object();
  });
  struct Case {
    const char* name;
    json args;
    const char* error;   // a failure text, or nullptr
    const char* status;  // the early form's status
  };
  auto f = folder.path();
  // The folder is checked before the goal, so a call lacking both hears about the folder.
  // allowTruncatedScan must be the boolean true; the string "true" does not count. Zero maxEntries
  // is accepted, and with truncation allowed it ends as needs_media because nothing was selected.
  for (const auto& c : std::vector<Case>{
           {"nothing", json::object(), "folder is required.", nullptr},
           {"blank goal", {{"folder", f}, {"goal", "  "}}, "goal is required.", nullptr},
           {"no folder, no goal", {{"goal", 3}}, "folder is required.", nullptr},
           {"untrimmed folder", {{"folder", f + " "}, {"goal", "g"}}, "Path does not exist.", nullptr},
           {"a file", {{"folder", f + "/a.mp4"}, {"goal", "g"}}, "Path is not a directory.", nullptr},
           {"truncated", {{"folder", f}, {"goal", "g"}, {"maxEntries", 2}}, nullptr, "needs_narrower_folder"},
           {"truncated, string true", {{"folder", f}, {"goal", "g"}, {"maxDepth", 0}, {"allowTruncatedScan", "true"}},
            nullptr, "needs_narrower_folder"},
           {"zero entries allowed", {{"folder", f}, {"goal", "g"}, {"maxEntries", 0}, {"allowTruncatedScan", true}},
            nullptr, "needs_media"},
           {"subtitles only", {{"folder", f}, {"goal", "g"}, {"mediaTypes", {"subtitle"}}}, nullptr, "needs_media"},
           {"import fails", {{"folder", f}, {"goal", "g"}, {"createProject", false}}, "importMedia 失败：读不到文件",
            nullptr},
       }) {
    SCOPED_TRACE(c.name);
    auto out = run_sync(execute_ai_editing_from_folder(c.args, roots, page.call()));
    if (c.error) {
      EXPECT_EQ(out["isError"], true);
      EXPECT_EQ(out["content"][0]["text"], c.error);
      continue;
    }
    ASSERT_FALSE(out.contains("isError")) << out;
    auto r = text_of(out);
    EXPECT_EQ(r["status"], c.status);
    // Empty array here, but null for the two results below: the selection was made and is empty,
    // while the import and the workflow were not run.
    EXPECT_EQ(r["selectedMedia"], json::array());
    EXPECT_EQ(r["importResult"], nullptr);
    EXPECT_EQ(r["workflow"], nullptr);
    EXPECT_EQ(r["warnings"].size(), 1u);
    // Turned into a std::string because comparing two char pointers would compare addresses. The
    // zero-entries case expects the media warning alone, not one about the scan as well.
    EXPECT_EQ(r["warnings"][0], std::string(c.status) == "needs_media" ? kNoMediaWarning : kTruncatedScanWarning);
  }
  // Only the last case reached the page, and it skipped the project.
  EXPECT_EQ(page.methods(), std::vector<std::string>{"importMedia"});
}

// A project name that shows nothing is no name, as the page judges it: the default name is taken;
// one that shows is kept as given.
TEST(FolderWorkflowPayload, BlankProjectNamesTakeTheDefault) {
  MediaFolder folder;
  media::MediaRoots roots;
  const auto name_for = [&](const std::string& name) {
    auto payload = build_ai_editing_from_folder_payload({{"folder", folder.path()}, {"goal", "g"}, {"projectName", name}}, roots);
    // A refusal becomes text that matches no expected name, so it shows in the failure message
    // instead of reading a value that is not there.
    return payload ? payload->project_name : "refused: " + payload.error();
  };
  for (const auto& [label, text] : zentu::test::blank_text_cases("blank")) EXPECT_EQ(name_for(text), "AI代理剪辑") << label;
  for (const auto& [label, text] : zentu::test::blank_text_cases("visible")) EXPECT_EQ(name_for(text), text) << label;
}

// A goal that shows nothing is no goal, by the rule the page judges goals, names and captions by:
// refused before the folder is authorized or the page asked for anything; one that shows is taken.
TEST(FolderWorkflowPayload, BlankGoalsAreRefused) {
  MediaFolder folder;
  auto roots = std::make_shared<media::MediaRoots>();
  // One page and one set of roots serve all the blank goals, so the two checks after the loop
  // cover every one of them.
  ScriptedPage page([](const std::string&, const json&) -> json { return json::object(); });
  for (const auto& [label, text] : zentu::test::blank_text_cases("blank")) {
    auto out = run_sync(execute_ai_editing_from_folder({{"folder", folder.path()}, {"goal", text}}, roots, page.call()));
    EXPECT_EQ(out["content"][0]["text"], "goal is required.") << label;
  }
  EXPECT_EQ(page.methods(), std::vector<std::string>{});
  EXPECT_EQ(*roots->with_roots([](const auto& authorized) { return authorized.size(); }), 0u);
  // Comes after the count of roots, because accepting a goal may authorize the folder in the same
  // roots.
  for (const auto& [label, text] : zentu::test::blank_text_cases("visible")) {
    auto payload = build_ai_editing_from_folder_payload({{"folder", folder.path()}, {"goal", text}}, *roots);
    EXPECT_TRUE(payload.has_value()) << label;
  }
}

TEST(FolderWorkflowMcp, LimitsAndTimeOut) {
  MediaFolder folder;
  auto roots = std::make_shared<media::MediaRoots>();
  ScriptedPage page([](const std::string& method, const json&) -> json {
    // Long enough to run into the shortened wait asked for with call(true). The error text still
    // names the method's regular 900 seconds.
    if (method == "runAiEditingWorkflow") std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return {{"ok", true}};
  });
  json args = {{"folder", folder.path()}, {"goal", "g"}, {"maxDepth", 40}, {"maxEntries", 50000}, {"projectName", "  "}};
  auto out = run_sync(execute_ai_editing_from_folder(args, roots, page.call(true)));
  EXPECT_EQ(out["isError"], true);
  EXPECT_EQ(out["content"][0]["text"], "runAiEditingWorkflow 失败：Bridge 调用超时（900秒）");
  EXPECT_EQ(page.calls()[0].second, (json{{"name", "AI代理剪辑"}}));

  // The failed run answers with error text alone, so the limits are read from a payload built from
  // the same arguments. Oversized values are lowered, not refused: maxDepth 40 becomes 16 and
  // maxEntries 50000 becomes 20000.
  auto payload = build_ai_editing_from_folder_payload(args, *roots);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->listing["scan"], (json{{"maxDepth", 16}, {"maxEntries", 20000}, {"truncated", false}}));
  EXPECT_EQ(payload->workflow_arguments["reviewIterations"], 3);
}

// The HTTP door with a scripted bridge: each call answers with the status and body given.
struct ScriptedHttp {
  // A method with no entry here answers 200 with {"ok": true}, so a case scripts just the step it
  // is about.
  std::map<std::string, JsonReply> replies;
  std::vector<std::pair<std::string, std::uint64_t>> calls;
  HttpBridgeCall call() {
    // The coroutine body starts when it is awaited and reaches this through the lambda, so both
    // the returned callable and this object must outlive the call. The method name is taken by
    // value for the same reason.
    return [this](std::string method, std::optional<json>, std::uint64_t seconds) -> boost::asio::awaitable<JsonReply> {
      // Recorded before the reply is looked up, so a step that fails is in the list too.
      calls.emplace_back(method, seconds);
      auto it = replies.find(method);
      co_return it == replies.end() ? JsonReply{200, json{{"ok", true}}} : it->second;
    };
  }
};

TEST(FolderWorkflowHttp, StatusCodes) {
  MediaFolder folder;
  auto roots = std::make_shared<media::MediaRoots>();
  json good = {{"folder", folder.path()}, {"goal", "g"}};
  // Names 120 seconds although createProject is given 20, which shows that the bridge's body is
  // handed on untouched.
  json timeout_body = {{"error", "Bridge 调用超时（120秒）"}, {"method", "createProject"}, {"timeoutSeconds", 120}};
  {
    // A refused project name leaves the folder unauthorized.
    auto fresh = std::make_shared<media::MediaRoots>();
    ScriptedHttp http{{}};
    // 101 characters is one over the limit.
    auto reply = run_sync(api_ai_editing_from_folder({{"folder", folder.path()}, {"goal", "g"}, {"projectName", std::string(101, 'x')}}, fresh, http.call()));
    EXPECT_EQ(reply.body, (json{{"error", "ai_editing_from_folder projectName must hold at most 100 characters (got 101)"}}));
    EXPECT_TRUE(media::get_authorized_media_roots_inner(*fresh)->empty());
    EXPECT_TRUE(http.calls.empty());
  }
  struct Case {
    const char* name;
    json body;
    std::map<std::string, JsonReply> replies;
    unsigned status;
    json expected;  // the whole body, or a part checked by member
    // Ends with the step that failed, as no later step may be called; empty when the arguments are
    // refused.
    std::vector<std::string> methods;
  };
  // Refused arguments give 400. An error status from the bridge is passed on with its body, but a
  // 200 whose body reports an error becomes 502 and names the phase. Positions in a name count
  // characters from 1, not bytes: in "旅行\n短片" the newline is character 3, though six bytes of
  // UTF-8 precede it.
  for (auto& c : std::vector<Case>{
           {"empty body", json::object(), {}, 400, {{"error", "folder is required."}}, {}},
           {"array body", json::array({1}), {}, 400,
            {{"error", "ai_editing_from_folder takes an object of named arguments (got [1])"}}, {}},
           {"too many media types", {{"folder", folder.path()}, {"goal", "g"}, {"mediaTypes", json::array({"video", "audio", "image", "video", "audio", "image", "video", "audio", "image"})}}, {}, 400,
            {{"error", "ai_editing_from_folder mediaTypes must hold at most 8 items (got 9)"}}, {}},
           {"a project name no project may take", {{"folder", folder.path()}, {"goal", "g"}, {"projectName", "旅行\n短片"}}, {}, 400,
            {{"error", "ai_editing_from_folder projectName must hold no control character (got U+000A at character 3)"}}, {}},
           {"a file", {{"folder", folder.path() + "/a.mp4"}, {"goal", "g"}}, {}, 400,
            {{"error", "Path is not a directory."}}, {}},
           {"create times out", good, {{"createProject", {408, timeout_body}}}, 408, timeout_body, {"createProject"}},
           {"create error true", good, {{"createProject", {500, {{"error", "Bridge 调用失败"}}}}}, 500,
            {{"error", "Bridge 调用失败"}}, {"createProject"}},
           {"import isError", good, {{"importMedia", {200, {{"isError", true}, {"message", "坏文件"}}}}}, 502,
            {{"error", "坏文件"}, {"phase", "importMedia"}}, {"createProject", "importMedia"}},
           {"workflow error text", good, {{"runAiEditingWorkflow", {200, {{"error", "模型不可用"}}}}}, 502,
            {{"error", "模型不可用"}, {"phase", "runAiEditingWorkflow"}},
            {"createProject", "importMedia", "runAiEditingWorkflow"}},
       }) {
    SCOPED_TRACE(c.name);
    // New for each case so that its call list starts empty; the roots are shared.
    ScriptedHttp http{c.replies};
    auto reply = run_sync(api_ai_editing_from_folder(c.body, roots, http.call()));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.expected);
    std::vector<std::string> methods;
    for (auto& [m, s] : http.calls) methods.push_back(m);
    EXPECT_EQ(methods, c.methods);
  }

  ScriptedHttp http{{{"importMedia", {200, {{"imported", 5}}}}, {"runAiEditingWorkflow", {200, workflow_answer()}}}};
  auto reply = run_sync(api_ai_editing_from_folder(good, roots, http.call()));
  EXPECT_EQ(reply.status, 200u);
  // Each step waits as long as the bridge method table gives the method's route, not longer.
  EXPECT_EQ(http.calls, (std::vector<std::pair<std::string, std::uint64_t>>{
                            {"createProject", 20}, {"importMedia", 120}, {"runAiEditingWorkflow", 900}}));
  EXPECT_EQ(reply.body["agentNextStep"], "导出复审");
  EXPECT_EQ(reply.body["importResult"], (json{{"imported", 5}}));
  EXPECT_EQ(reply.body.size(), 14u);
  auto text = reply.body.dump();
  // Object keys are dumped in sorted order, and "as" sorts before "au".
  EXPECT_LT(text.find("\"assetUnderstandingStatus\""), text.find("\"authorizedRoot\""));
  // The first and last match agree, so the key is written once and the workflow answer is not
  // nested a second time.
  EXPECT_EQ(text.rfind("\"workflow\""), text.find("\"workflow\""));

  ScriptedHttp early;
  // One entry allowed where six exist cuts the scan short. That is a 200 with a status to act on,
  // not an HTTP error, and the bridge is not called.
  auto cut = run_sync(api_ai_editing_from_folder({{"folder", folder.path()}, {"goal", "g"}, {"maxEntries", 1}}, roots,
                                                 early.call()));
  EXPECT_EQ(cut.status, 200u);
  EXPECT_EQ(cut.body["status"], "needs_narrower_folder");
  EXPECT_EQ(cut.body["listing"]["scan"]["truncated"], true);
  EXPECT_TRUE(early.calls.empty());
}

}  // namespace
}  // namespace zentu::workflows
