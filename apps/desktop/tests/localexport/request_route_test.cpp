// The export request, the page's export arguments, the fallback test, and the export route and
// tool driven through a scripted bridge.
#include <deque>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/export_route.h"
#include "test_helpers.h"

using namespace zentu::exporting;
using nlohmann::json;
using zentu::testing_support::run_sync;
using zentu::testing_support::TempDir;
namespace asio = boost::asio;

// Each body goes through project_export_request_from_text, and the request that comes back is
// compared in its to_json form. That form leaves out members that were not given, so a null format
// and the unknown member "other" both vanish from the expected object.
TEST(ExportRequest, StrictReadingOfBodies) {
  struct Case {
    std::string body;
    std::string error;  // empty: read
    json expected;      // the request's given members
  };
  // A body may be an object or an array of all eight members in a fixed order. In the array row,
  // index 0 is format, 2 is fps, 4 is download and 7 is timeoutMs, while nulls leave their member
  // unset. A whole number for fps is read as a double, output keeps its outer spaces, and a
  // repeated key is an error even when the body is otherwise valid.
  const std::vector<Case> cases = {
      {"{}", "", json::object()},
      {R"({"format":null,"fps":30,"other":{"x":1}})", "", {{"fps", 30.0}}},
      {R"({"fps":30.0,"timeoutMs":5,"output":" a.mp4 ","includeAudio":false})", "",
       {{"fps", 30.0}, {"timeoutMs", 5}, {"output", " a.mp4 "}, {"includeAudio", false}}},
      {R"(["mp4",null,24,null,true,null,null,7])", "", {{"format", "mp4"}, {"fps", 24.0}, {"download", true}, {"timeoutMs", 7}}},
      {R"({"timeoutMs":-5})", "timeoutMs: invalid value: integer `-5`, expected u64", {}},
      {R"({"timeoutMs":1.5})", "timeoutMs: invalid type: floating point `1.5`, expected u64", {}},
      {R"({"format":1})", "format: invalid type: integer `1`, expected a string", {}},
      {R"({"includeAudio":"yes"})", "includeAudio: invalid type: string \"yes\", expected a boolean", {}},
      {R"({"format":"mp4","format":"mov"})", "duplicate field `format`", {}},
      {R"(["mp4",null,30])", "invalid length 3, expected struct ProjectExportRequest with 8 elements", {}},
      {R"("mp4")", "invalid type: string \"mp4\", expected struct ProjectExportRequest", {}},
      {"null", "invalid type: null, expected struct ProjectExportRequest", {}},
  };
  for (const auto& c : cases) {
    auto got = project_export_request_from_text(c.body);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.body << ": " << got.error().message;
      EXPECT_EQ(to_json(*got), c.expected) << c.body;
    } else {
      // These bodies are well-formed JSON of the wrong shape, so syntax_error stays false and the
      // message must match word for word.
      ASSERT_FALSE(got) << c.body;
      EXPECT_FALSE(got.error().syntax_error);
      EXPECT_EQ(got.error().message, c.error);
    }
  }
  // A cut-off object, a ninth array element and a second value after the first count as syntax
  // errors. An array that is too short does not: the three-element row above is reported as an
  // invalid length with syntax_error false.
  for (const char* syntax : {"{\"format\":", "[1,2,3,4,5,6,7,8,9]", "{} {}"}) {
    auto broken = project_export_request_from_text(syntax);
    ASSERT_FALSE(broken) << syntax;
    EXPECT_TRUE(broken.error().syntax_error) << syntax;
  }
}

TEST(ExportRequest, PageArgumentsFollowOutputAndDefaults) {
  // The comparison is on dumped text, which works because json keeps object keys sorted. An fps
  // that was not given is sent as an explicit null rather than left out, while the other options
  // get their defaults.
  EXPECT_EQ(export_project_arguments({}).dump(),
            R"({"download":true,"options":{"format":"mp4","fps":null,"includeAudio":true,"quality":"high"}})");
  ProjectExportRequest r;
  // An output of only spaces counts as no output, so download follows the request, first false and
  // then true.
  r.output = "   ";
  r.download = false;
  EXPECT_EQ(export_project_arguments(r)["download"], false);
  r.download = true;
  EXPECT_EQ(export_project_arguments(r)["download"], true);
  // A real output overrides the request: download is still true in r from the step above, yet the
  // page must be told false so that it hands back the bytes to be saved.
  r.output = "/out/a.mp4";
  r.fps = 30;
  r.format = "webm";
  auto args = export_project_arguments(r);
  EXPECT_EQ(args["download"], false);
  // The 30 assigned above is held as a double and has to reach the page as 30.0, not as an
  // integer.
  EXPECT_TRUE(args["options"]["fps"].is_number_float());
  EXPECT_EQ(args["options"]["format"], "webm");
}

TEST(ExportRequest, LenientToolArguments) {
  // Tool arguments are never refused here; a member of the wrong type is simply dropped. The
  // string "30", the negative timeout, the blank output and the string "no" all disappear, but an
  // empty format is still a string and is kept.
  auto r = project_export_request_from_arguments(
      {{"fps", "30"}, {"timeoutMs", -5}, {"output", "  "}, {"format", ""}, {"includeAudio", "no"}, {"ffmpeg", "/x/ffmpeg"}});
  EXPECT_EQ(to_json(r), (json{{"format", ""}, {"ffmpeg", "/x/ffmpeg"}}));
  // A fractional timeout is dropped, not rounded to 1.
  EXPECT_FALSE(project_export_request_from_arguments({{"timeoutMs", 1.5}}).timeout_ms);
  // Only a wholly blank output is dropped; any other keeps its leading space.
  EXPECT_EQ(project_export_request_from_arguments({{"output", " a.mp4"}}).output, " a.mp4");
}

TEST(FallbackFailure, RecognisedByItsWordsInAnyCase) {
  // The failure is recognised when its text holds "exportProject", "full frontend" and
  // "fallback_indexeddb" together, in any order and any letter case. The text may be the error
  // member, the message member or a bare JSON string.
  EXPECT_TRUE(is_fallback_export_bridge_failure(
      {{"error", "exportProject requires full frontend; fallback_indexeddb bridge"}, {"method", "exportProject"}}));
  EXPECT_TRUE(is_fallback_export_bridge_failure(json("EXPORTPROJECT needs the FULL FRONTEND, not FALLBACK_INDEXEDDB")));
  EXPECT_TRUE(is_fallback_export_bridge_failure({{"message", "exportProject: fallback_indexeddb lacks full frontend"}}));
  // This text has two of the three phrases but lacks "full frontend".
  EXPECT_FALSE(is_fallback_export_bridge_failure({{"message", "exportProject failed in fallback_indexeddb"}}));
  // The method member does not make up for a phrase that is absent from the message, so this is
  // not a fallback failure although exportProject appears in the object.
  EXPECT_FALSE(is_fallback_export_bridge_failure({{"message", "full frontend fallback_indexeddb"}, {"method", "exportProject"}}));

  // Without a message the whole answer is dumped into error, so {"error":"boom"} becomes an
  // escaped string and not just boom. A missing callId turns into null and a missing method into
  // exportProject.
  EXPECT_EQ(summarize_export_bridge_failure({{"error", "boom"}}).dump(),
            R"({"callId":null,"error":"{\"error\":\"boom\"}","method":"exportProject"})");
  // A message is used as it is, and a method that is present but null stays null; the default is
  // for an absent method only.
  EXPECT_EQ(summarize_export_bridge_failure({{"callId", "call_1"}, {"message", "m"}, {"method", nullptr}}).dump(),
            R"({"callId":"call_1","error":"m","method":null})");
}

TEST(BridgeResultRule, FailedAnswersAndTheirTexts) {
  // An answer marked isError yields its message.
  EXPECT_EQ(bridge_error_message({{"isError", true}, {"message", "m"}}), "m");
  // An error of plain true carries no text, so the whole answer is dumped as the message.
  EXPECT_EQ(bridge_error_message({{"error", true}, {"x", 1}}), R"({"error":true,"x":1})");
  EXPECT_EQ(bridge_error_message({{"error", {{"message", "inner"}}}}), "inner");
  EXPECT_EQ(bridge_error_message({{"error", "text"}}), "text");
  // An error member of false or null means no failure, and an answer that is not an object is
  // never one, even the string "error".
  EXPECT_FALSE(bridge_error_message({{"error", false}}));
  EXPECT_FALSE(bridge_error_message({{"error", nullptr}}));
  EXPECT_FALSE(bridge_error_message(json("error")));
}

namespace {

// The error text holds the three phrases that is_fallback_export_bridge_failure looks for, so this
// answer sends the route on to the local export. It has no message member, which is why its
// summary later contains the whole object as a dumped string.
const json kFallbackError = {{"bridgeResult", {{"error", true}}},
                             {"callId", "call_9"},
                             {"error", "exportProject requires the full frontend bridge; fallback_indexeddb cannot render"},
                             {"method", "exportProject"}};

// Answers HTTP bridge calls from a script and records them.
struct ScriptedHttpBridge {
  // Replies are handed out front first. Calling front on an empty deque is undefined, so a test
  // must script at least as many replies as it expects calls.
  std::deque<JsonReply> replies;
  // Each entry is the method, its arguments if there were any, and the timeout; the tests read
  // them by index with std::get.
  std::vector<std::tuple<std::string, std::optional<json>, std::uint64_t>> calls;
  // The coroutine reaches this struct through the lambda's capture, so both the struct and the
  // returned function must live until the coroutine ends. Passing bridge.fn() inside the run_sync
  // expression is enough, as a temporary lasts to the end of the full expression.
  HttpBridgeCall fn() {
    return [this](std::string method, std::optional<json> args, std::uint64_t timeout) -> asio::awaitable<JsonReply> {
      // The call is recorded before a reply is taken, so the calls list shows the order in which
      // the code under test asked.
      calls.emplace_back(method, args, timeout);
      auto reply = replies.front();
      replies.pop_front();
      co_return reply;
    };
  }
};

// Stands in for the local export: it returns the prepared result, ignores the request and keeps
// the snapshot it was given. An empty snapshot means it was never called. The result must stay the
// first member, since tests fill it by aggregate initialisation.
struct FakeLocalExport {
  std::expected<json, std::string> result;
  std::optional<json> snapshot;
  LocalExportFn fn() {
    return [this](json snap, ProjectExportRequest) -> asio::awaitable<std::expected<json, std::string>> {
      snapshot = snap;
      co_return result;
    };
  }
};

}  // namespace

TEST(ExportRoute, PageAnswersPassThroughAndBuffersAreSavedToOutput) {
  TempDir dir;
  {
    ScriptedHttpBridge bridge;
    bridge.replies = {{200, {{"success", false}, {"cancelled", true}}}};
    auto reply = run_sync(api_project_export({}, bridge.fn()));
    EXPECT_EQ(reply.status, 502u);
    // A cancelled export comes without an error text, so the route adds one and keeps the page's
    // other members.
    EXPECT_EQ(reply.body, (json{{"success", false}, {"cancelled", true}, {"error", "导出已取消"}}));
    ASSERT_EQ(bridge.calls.size(), 1u);
    EXPECT_EQ(std::get<0>(bridge.calls[0]), "exportProject");
    // With no timeoutMs in the request the export call is given 300.
    EXPECT_EQ(std::get<2>(bridge.calls[0]), 300u);
  }
  {
    ScriptedHttpBridge bridge;
    bridge.replies = {{200, {{"success", true}, {"bufferBase64", "aGVsbG8="}, {"durationSeconds", 2.5}}}};
    ProjectExportRequest r;
    // The folder "sub" does not exist yet; saving has to create it.
    r.output = (dir.path() / "sub" / "out.mp4").string();
    auto reply = run_sync(api_project_export(r, bridge.fn()));
    EXPECT_EQ(reply.status, 200u);
    // The request did not set download; the output alone turns it off, so the page returns a
    // buffer instead of downloading the file itself.
    EXPECT_EQ(std::get<1>(bridge.calls[0])->at("download"), false);
    EXPECT_EQ(reply.body["saved"], true);
    // The page gave no byteLength, so it is counted from the decoded buffer: "aGVsbG8=" is the
    // five bytes of "hello".
    EXPECT_EQ(reply.body["byteLength"], 5);
    EXPECT_EQ(reply.body["file"], r.output);
    // The saved file is named with its size and duration; the bytes are not sent back.
    EXPECT_FALSE(reply.body.contains("bufferBase64"));
    EXPECT_EQ(reply.body["durationSeconds"], 2.5);
    std::ifstream in(*r.output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
  }
  {
    ScriptedHttpBridge bridge;
    // The page reports success but kept the file for itself, so there is nothing to write to
    // output. That is a 500 and not a success that names a file which does not exist.
    bridge.replies = {{200, {{"success", true}, {"downloaded", true}}}};
    ProjectExportRequest r;
    r.output = (dir.path() / "never.mp4").string();
    auto reply = run_sync(api_project_export(r, bridge.fn()));
    EXPECT_EQ(reply.status, 500u);
    EXPECT_THAT(reply.body["error"].get<std::string>(), testing::StartsWith("导出结果没有返回 bufferBase64"));
    EXPECT_FALSE(std::filesystem::exists(*r.output));
  }
}

TEST(ExportRoute, AFailedPageExportIsAFailureAndWritesNothing) {
  TempDir dir;
  // The page's own failure is a 502; options the page refused (its refusal code) are the caller's: 400;
  // a timeline whose clips have all lost their media, or an empty one, is the project's state: 409, as
  // is a project closed (deleted) while it was exported.
  const json refused = {{"success", false}, {"error", "options.fps must be a frame rate"}, {"code", "invalid_argument"}};
  const json missing = {{"success", false},
                        {"error", "无法导出：时间线上所有片段的素材都已丢失（clip.mp4）。"},
                        {"code", "media_missing"},
                        {"missingMedia", json::array({{{"mediaId", "m1"}, {"name", "clip.mp4"}}})}};
  const json empty = {{"success", false}, {"error", "Project is empty"}, {"code", "project_empty"}};
  const json closed = {{"success", false}, {"error", "导出期间项目「剪辑」（id p1）被关闭或删除，导出已停止，没有写出任何文件。"}, {"code", "no_current_project"}};
  // The status follows the code member: invalid_argument gives 400, and media_missing,
  // project_empty and no_current_project give 409. The first answer has no code and falls to 502.
  for (const auto& [answer, status] : {std::pair{json{{"success", false}, {"error", "Export failed"}}, 502u},
                                       std::pair{refused, 400u}, std::pair{missing, 409u}, std::pair{empty, 409u},
                                       std::pair{closed, 409u}}) {
    ScriptedHttpBridge bridge;
    bridge.replies = {{200, answer}};
    ProjectExportRequest r;
    r.output = (dir.path() / "out.mp4").string();
    auto reply = run_sync(api_project_export(r, bridge.fn()));
    EXPECT_EQ(reply.status, status);
    // The answer is passed on unchanged, so the caller still sees code and missingMedia.
    EXPECT_EQ(reply.body, answer);
    EXPECT_FALSE(std::filesystem::exists(*r.output));
  }
}

TEST(ExportRoute, OutOfRangeRequestsAreRefusedBeforeAnyWork) {
  struct Case {
    std::optional<double> fps;
    std::optional<std::string> format, quality;
    std::string error;  // empty: allowed
  };
  // Both ends of the frame rate range are allowed: 1 and 120 pass while 0.5 and 120.5 are refused.
  // Format and quality are matched without regard to letter case, and the spaces around " WebM "
  // do not matter. The number in each message is written in short form, 100000 rather than
  // 100000.0.
  const Case cases[] = {
      {100000.0, {}, {}, "fps must be a frame rate from 1 to 120 frames per second (got 100000)"},
      {0.5, {}, {}, "fps must be a frame rate from 1 to 120 frames per second (got 0.5)"},
      {120.5, {}, {}, "fps must be a frame rate from 1 to 120 frames per second (got 120.5)"},
      {-30.0, {}, {}, "fps must be a frame rate from 1 to 120 frames per second (got -30)"},
      {{}, {}, "best", "Unsupported export quality: best (allowed: low, medium, high, very_high)"},
      {{}, "gif", {}, "Unsupported export format: gif (allowed: mp4, webm)"},
      {120.0, " WebM ", "Very_High", ""},
      {1.0, "mp4", "low", ""},
  };
  for (const auto& c : cases) {
    ProjectExportRequest r;
    r.fps = c.fps;
    r.format = c.format;
    r.quality = c.quality;
    // No range error is turned into an empty string, so allowed and refused rows share one
    // comparison.
    EXPECT_EQ(export_request_range_error(r).value_or(""), c.error);
    // Allowed requests stop here: the route would go on to call the bridge, which has no reply
    // scripted in this test.
    if (c.error.empty()) continue;
    ScriptedHttpBridge bridge;
    auto reply = run_sync(api_project_export(r, bridge.fn()));
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, (json{{"error", c.error}, {"success", false}}));
    // The refusal must come before the bridge is used at all, not merely before a file is written.
    EXPECT_TRUE(bridge.calls.empty());
  }
}

TEST(ExportRoute, ARelativeOutputIsRefusedBeforeAnyWork) {
  ScriptedHttpBridge bridge;
  ProjectExportRequest r;
  // The path has a folder but no leading slash. It is refused rather than resolved against the
  // working directory of the process.
  r.output = "导出/out.mp4";
  auto reply = run_sync(api_project_export(r, bridge.fn()));
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.body, (json{{"error", "导出路径必须是绝对路径: 导出/out.mp4"}, {"success", false}}));
  EXPECT_TRUE(bridge.calls.empty());
}

TEST(ExportRoute, FailuresAndTheLocalFallback) {
  using Local = std::expected<json, std::string>;
  // One row is the bridge replies in order, the result the local export would give if it ran, and
  // the expected status, body and number of bridge calls. One call means the route gave up after
  // exportProject; two mean it also asked for the snapshot.
  struct Case {
    std::vector<JsonReply> replies;
    std::expected<json, std::string> local;
    unsigned status;
    json body;
    std::size_t calls;
  };
  const json other_error = {{"callId", "c"}, {"error", "page crashed"}, {"method", "exportProject"}};
  const json timeout_body = {{"diagnosis", "frontend_not_polling"}, {"error", "Bridge 调用超时（10秒）"}};
  const json snapshot = {{"media", json::array()}};
  std::vector<Case> cases;
  // This error lacks the fallback phrases, so the page's status and body come back untouched and
  // no snapshot is read.
  cases.push_back({{JsonReply{500, other_error}}, Local(json::object()), 500, other_error, 1});
  // The export failure asks for the fallback, but the snapshot call fails as well. The body keeps
  // both failures apart, the first under bridgeExportResult and the second under snapshotError.
  cases.push_back({{JsonReply{408, kFallbackError}, JsonReply{408, timeout_body}},
                   Local(json::object()),
                   408,
                   json{{"bridgeExportResult", kFallbackError},
                        {"error", "fallback local export could not read current project snapshot"},
                        {"snapshotError", timeout_body},
                        {"success", false}},
                   2});
  // The snapshot call itself answers 200, yet its body is marked isError. It must count as a
  // failure, with its message added to the error text; going by the status alone would hand this
  // object to the local export as a project.
  const json no_project = {{"isError", true}, {"message", "no project"}};
  cases.push_back({{JsonReply{500, kFallbackError}, JsonReply{200, no_project}},
                   Local(json::object()),
                   502,
                   json{{"bridgeExportResult", kFallbackError},
                        {"error", "fallback local export could not read current project snapshot: no project"},
                        {"snapshot", no_project},
                        {"success", false}},
                   2});
  // The snapshot is good and the local export itself fails. Its own text becomes the error, and
  // bridgeMode is added beside the original bridge failure.
  cases.push_back({{JsonReply{500, kFallbackError}, JsonReply{200, snapshot}},
                   Local(std::unexpect, "fallback local export requires at least one main video/image clip."),
                   502,
                   json{{"bridgeExportResult", kFallbackError},
                        {"bridgeMode", "fallback_indexeddb"},
                        {"error", "fallback local export requires at least one main video/image clip."},
                        {"success", false}},
                   2});
  // An empty timeline is refused as the page refuses it, before any local work.
  const json empty = {{"media", json::array()}, {"project", {{"durationSeconds", 0}}}};
  // The prepared local error would show up in the body if the local export were reached, so the
  // expected project_empty answer also proves that it was not.
  cases.push_back({{JsonReply{500, kFallbackError}, JsonReply{200, empty}},
                   Local(std::unexpect, "the local export ran"),
                   409,
                   json{{"code", "project_empty"}, {"error", "Project is empty"}, {"success", false}},
                   2});
  // The expected reason is the summary of kFallbackError: as that has no message, its error is the
  // full dump, while callId and method are carried over. A successful fallback adds this to the
  // local result.
  json reason = {{"callId", "call_9"}, {"error", kFallbackError.dump()}, {"method", "exportProject"}};
  cases.push_back({{JsonReply{500, kFallbackError}, JsonReply{200, snapshot}},
                   Local(json{{"success", true}, {"exportMode", "fallback_local_ffmpeg"}}),
                   200,
                   json{{"success", true}, {"exportMode", "fallback_local_ffmpeg"}, {"bridgeExportFallbackReason", reason}},
                   2});
  for (const auto& c : cases) {
    ScriptedHttpBridge bridge;
    bridge.replies.assign(c.replies.begin(), c.replies.end());
    FakeLocalExport local{c.local};
    auto reply = run_sync(api_project_export({}, bridge.fn(), local.fn()));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    ASSERT_EQ(bridge.calls.size(), c.calls);
    // The second call reads the project: it carries no arguments at all, not even an empty object,
    // and is given 10 instead of the 300 of the export.
    if (c.calls == 2) {
      EXPECT_EQ(std::get<0>(bridge.calls[1]), "getProjectSnapshot");
      EXPECT_FALSE(std::get<1>(bridge.calls[1]));
      EXPECT_EQ(std::get<2>(bridge.calls[1]), 10u);
    }
  }
}

namespace {

// The tool's counterpart of ScriptedHttpBridge: a failure is a plain string with no status,
// arguments are always present and no timeout is passed. The same rule holds that replies must not
// run out.
struct ScriptedRawBridge {
  std::deque<std::expected<json, std::string>> replies;
  std::vector<std::pair<std::string, json>> calls;
  RawBridgeCall fn() {
    return [this](std::string method, json args) -> asio::awaitable<std::expected<json, std::string>> {
      calls.emplace_back(method, args);
      auto reply = replies.front();
      replies.pop_front();
      co_return reply;
    };
  }
};

// The result must hold at least one content item with a text; a missing key on a const json is not
// checked for.
std::string tool_text(const json& result) { return result["content"][0]["text"].get<std::string>(); }

}  // namespace

// An output no file can be saved to is refused before the page renders anything, naming the path,
// by the route and the tool alike; the check makes nothing, and an output whose folders are still
// to be made goes on to the page.
TEST(ExportRoute, AnUnwritableOutputIsRefusedBeforeAnyWork) {
  TempDir dir;
  // A regular file standing where a folder is needed, used for the second refusal below.
  zentu::testing_support::write_file(dir / "file", "x");
  const std::string under_file = (dir / "file" / "out.mp4").string();
  // The three rows are a place where the system lets no file be created, a path that runs through
  // a regular file, and a path that is itself a folder. The first depends on Linux's /proc, and
  // the endings are the system's own error texts.
  const std::pair<std::string, std::string> refused[] = {
      {"/proc/self/x.mp4", "导出路径无法写入 /proc/self/x.mp4：Operation not permitted"},
      {under_file, "导出路径无法写入 " + under_file + "：Not a directory"},
      {dir.path().string(), "导出路径无法写入 " + dir.path().string() + "：Is a directory"},
  };
  for (const auto& [output, error] : refused) {
    ScriptedHttpBridge http;
    ProjectExportRequest r;
    r.output = output;
    auto reply = run_sync(api_project_export(r, http.fn()));
    EXPECT_EQ(reply.status, 400u) << output;
    EXPECT_EQ(reply.body, (json{{"error", error}, {"success", false}}));
    EXPECT_TRUE(http.calls.empty());
    // The same output goes through the tool, which must give the same text as an error result and
    // likewise leave its bridge unused.
    ScriptedRawBridge raw;
    auto result = run_sync(execute_project_export({{"output", output}}, raw.fn()));
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(tool_text(result), error);
    EXPECT_TRUE(raw.calls.empty());
  }
  ScriptedHttpBridge http;
  // The page answers with a failure, so nothing is saved, and a "new" folder found afterwards
  // could only come from the check. The status is 502 and not 409 because this answer has the text
  // "Project is empty" but no code.
  http.replies = {JsonReply{200, {{"success", false}, {"error", "Project is empty"}}}};
  ProjectExportRequest r;
  r.output = (dir / "new" / "out.mp4").string();
  EXPECT_EQ(run_sync(api_project_export(r, http.fn())).status, 502u);
  ASSERT_EQ(http.calls.size(), 1u);
  EXPECT_EQ(std::get<0>(http.calls[0]), "exportProject");
  EXPECT_FALSE(std::filesystem::exists(dir / "new")) << "the check made no folder";
}

TEST(ProjectExportTool, ArgumentsAnswersAndFailures) {
  const std::string fallback_text = kFallbackError["error"];
  {
    ScriptedRawBridge bridge;
    auto result = run_sync(execute_project_export({{"output", "out.mp4"}}, bridge.fn()));
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(tool_text(result), "导出路径必须是绝对路径: out.mp4");
    EXPECT_TRUE(bridge.calls.empty());
  }
  // The tool applies the same range rules as the route, also before any bridge call.
  for (const auto& [args, error] : std::vector<std::pair<json, std::string>>{
           {{{"fps", 100000}}, "fps must be a frame rate from 1 to 120 frames per second (got 100000)"},
           {{{"quality", "ultra"}}, "Unsupported export quality: ultra (allowed: low, medium, high, very_high)"}}) {
    ScriptedRawBridge bridge;
    auto result = run_sync(execute_project_export(args, bridge.fn()));
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(tool_text(result), error);
    EXPECT_TRUE(bridge.calls.empty());
  }
  // A failed answer becomes plain error text, not JSON: its own error if it has one, the cancelled
  // text if it was cancelled, and a general failure text otherwise.
  for (const auto& [answer, error] : std::vector<std::pair<json, std::string>>{
           {{{"success", false}, {"cancelled", true}}, "导出已取消"},
           {{{"success", false}}, "导出失败"},
           {{{"success", false}, {"error", "无法导出：时间线上所有片段的素材都已丢失（clip.mp4）。"}, {"code", "media_missing"}},
            "无法导出：时间线上所有片段的素材都已丢失（clip.mp4）。"}}) {
    ScriptedRawBridge bridge;
    bridge.replies = {answer};
    auto result = run_sync(execute_project_export(json::object(), bridge.fn()));
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(tool_text(result), error);
  }
  {
    ScriptedRawBridge bridge;
    bridge.replies = {json{{"success", true}, {"b", 1}}};
    // The tool passes fps on as the string "30", although project_export_request_from_arguments
    // would drop it; judging that value is left to the page. The blank output is ignored, so
    // download stays as the caller set it.
    auto result = run_sync(execute_project_export({{"fps", "30"}, {"output", "  "}, {"download", false}}, bridge.fn()));
    EXPECT_FALSE(result.contains("isError"));
    // A successful answer is printed with an indent of two spaces and with its keys sorted.
    EXPECT_EQ(tool_text(result), "{\n  \"b\": 1,\n  \"success\": true\n}");
    EXPECT_EQ(bridge.calls[0].second.dump(),
              R"({"download":false,"options":{"format":"mp4","fps":"30","includeAudio":true,"quality":"high"}})");
  }
  {
    // Saved to `output`: the answer names the file, without a copy of its bytes.
    TempDir dir;
    const auto out = dir.path() / "tool.mp4";
    ScriptedRawBridge bridge;
    bridge.replies = {json{{"success", true}, {"bufferBase64", "aGVsbG8="}, {"byteLength", 5}, {"durationSeconds", 9.6}}};
    // download is not given here; naming an output is enough to have the buffer written to the
    // file and removed from the answer.
    auto result = run_sync(execute_project_export({{"output", out.string()}}, bridge.fn()));
    EXPECT_FALSE(result.contains("isError"));
    auto body = json::parse(tool_text(result));
    EXPECT_FALSE(body.contains("bufferBase64"));
    EXPECT_EQ(body["file"], out.string());
    EXPECT_EQ(body["byteLength"], 5);
    EXPECT_EQ(body["durationSeconds"], 9.6);
    EXPECT_EQ(std::filesystem::file_size(out), 5u);
  }
  {
    // In memory, as asked (download false, no output): the bytes come back.
    ScriptedRawBridge bridge;
    bridge.replies = {json{{"success", true}, {"bufferBase64", "aGVsbG8="}}};
    auto result = run_sync(execute_project_export({{"download", false}}, bridge.fn()));
    EXPECT_EQ(json::parse(tool_text(result))["bufferBase64"], "aGVsbG8=");
  }
  {
    ScriptedRawBridge bridge;
    // Both calls time out. The snapshot is still tried after the export's timeout, and the tool
    // joins the two texts so that neither cause is lost.
    bridge.replies = {std::unexpected(std::string("Bridge 调用超时（300秒）")), std::unexpected(std::string("Bridge 调用超时（10秒）"))};
    auto result = run_sync(execute_project_export(json::object(), bridge.fn()));
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(tool_text(result), "Bridge 调用超时（300秒）；fallback snapshot failed: Bridge 调用超时（10秒）");
    EXPECT_EQ(bridge.calls[1].second, json::object());
  }
  {
    // The page went away with the export: answered at once, without asking the reloaded page.
    ScriptedRawBridge bridge;
    // The text is built by the bridge's own function, so this test keeps using the wording that
    // the bridge really produces for a crashed page.
    const std::string gone = zentu::bridge::page_gone_answer("exportProject", zentu::bridge::PageEnd::crashed)["message"];
    bridge.replies = {std::unexpected(gone)};
    auto result = run_sync(execute_project_export(json::object(), bridge.fn()));
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(tool_text(result), json({{"error", gone}, {"method", "exportProject"}}).dump());
    EXPECT_EQ(bridge.calls.size(), 1u);
  }
  {
    ScriptedRawBridge bridge;
    // The snapshot is read successfully, but "page crashed" lacks the fallback phrases, so the
    // original error is returned with the method name.
    bridge.replies = {std::unexpected(std::string("page crashed")), json::object()};
    auto result = run_sync(execute_project_export(json::object(), bridge.fn()));
    EXPECT_EQ(tool_text(result), R"({"error":"page crashed","method":"exportProject"})");
    EXPECT_EQ(bridge.calls.size(), 2u);  // the snapshot is read before the test
  }
  {
    ScriptedRawBridge bridge;
    bridge.replies = {std::unexpected(fallback_text), json{{"media", json::array()}}};
    FakeLocalExport local{json{{"success", true}}};
    auto result = run_sync(execute_project_export(json::object(), bridge.fn(), local.fn()));
    auto body = json::parse(tool_text(result));
    // A raw bridge failure is only text and carries no call id, so the reason has null there. Its
    // error is the dump of the object that the tool wraps around that text.
    EXPECT_EQ(body["bridgeExportFallbackReason"]["callId"], nullptr);
    EXPECT_EQ(body["bridgeExportFallbackReason"]["error"],
              json({{"error", fallback_text}, {"method", "exportProject"}}).dump());
    // The local export must receive the very snapshot the bridge returned.
    EXPECT_EQ(local.snapshot, (json{{"media", json::array()}}));
  }
  {
    ScriptedRawBridge bridge;
    bridge.replies = {std::unexpected(fallback_text), json::object()};
    // When the local export fails, the tool returns its text alone, whereas the route adds the
    // bridge failure to the body.
    FakeLocalExport local{std::unexpected(std::string("fallback ffmpeg export failed (1)"))};
    auto result = run_sync(execute_project_export(json::object(), bridge.fn(), local.fn()));
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(tool_text(result), "fallback ffmpeg export failed (1)");
  }
}
