// Start-up, the JSON body rules, 404/405/HEAD, the cross-origin layer and the Host/Origin refusal.
#include <cstdlib>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/server_listening.h"

#include "http/external_routes.h"
#include "http/json_body.h"
#include "http/routes.h"
#include "common/env.h"
#include "http/server_internal.h"
#include "test_support.h"

namespace zentu::http::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

json page_ok(const bridge::BridgeCallPayload&) { return json{{"ok", true}}; }

TEST(HttpStartup, AnnouncesTheBoundPortAndAnswersHealth) {
  ::testing::internal::CaptureStderr();
  // The capture has to begin before the server is built, because the line is printed while it
  // starts.
  TestServer server;
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("墨维AI剪辑 HTTP Server 已启动: http://127.0.0.1:" + std::to_string(server.port()) +
                             "/api/health\n"));
  // Exactly one event is expected, and its payload holds the port and nothing else.
  auto events = server.app().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "zentu-http-ready");
  EXPECT_EQ(events[0].second, (json{{"port", server.port()}}));
  // The comparisons above would also pass if both sides said 0, so a really bound port is checked
  // for on its own.
  EXPECT_NE(server.port(), 0);

  // The query takes no part in finding the route.
  auto health = server.get("/api/health?probe=1");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.header("content-type"), "application/json");
  EXPECT_EQ(health.body, R"({"ok":true,"servers":{"http":{"port":)" + std::to_string(server.port()) +
                             R"(,"state":"listening"}},"service":"zentu","version":"0.2.0"})");
}

// Health says the app takes connections only once every server it starts listens: while the MCP
// server the app announced has not bound its port, 503 servers_starting naming it (Retry-After 1);
// then 200 with both ports. A server that gave up (its port taken) is named with why, and health
// answers 200: it will not listen in this run.
TEST(HttpStartup, HealthAnswers200OnlyOnceEveryServerListens) {
  ::zentu::test::forget_servers();
  // The list of servers belongs to the process, not to one TestServer: it is emptied at both ends
  // of the test so that neither earlier nor later tests share an "mcp" entry. Announcing the
  // server without a port is what makes it "starting".
  expect_server("mcp");
  TestServer server;
  const std::string http = R"("http":{"port":)" + std::to_string(server.port()) + R"(,"state":"listening"})";
  auto starting = server.get("/api/health");
  EXPECT_EQ(starting.status, 503);
  EXPECT_EQ(starting.header("retry-after"), "1");
  // Compared as parsed JSON because the expected text puts mcp before http. The ready answer below
  // is compared as text, where the keys have to come in sorted order.
  EXPECT_EQ(starting.json(), json::parse(R"({"code":"servers_starting","error":"the MCP server is not listening yet; ask /api/health again shortly",)"
                                         R"("ok":false,"servers":{"mcp":{"state":"starting"},)" + http + R"(},"service":"zentu","version":"0.2.0"})"));

  server_listening("mcp", 4890);
  auto ready = server.get("/api/health");
  EXPECT_EQ(ready.status, 200);
  EXPECT_EQ(ready.body, R"({"ok":true,"servers":{)" + http + R"(,"mcp":{"port":4890,"state":"listening"}},"service":"zentu","version":"0.2.0"})");

  server_failed("mcp", "Address already in use");
  auto without = server.get("/api/health");
  EXPECT_EQ(without.status, 200);
  // A failed entry carries the reason in place of a port.
  EXPECT_EQ(without.json()["servers"]["mcp"], (json{{"error", "Address already in use"}, {"state", "failed"}}));
  ::zentu::test::forget_servers();
}

TEST(HttpStartup, PortSettingAndRouteTable) {
  // A value counts only as a whole: an optional plus sign, then digits, up to 65535. So " 4892"
  // falls back to 4891 for its space and "65536" for not fitting 16 bits, while "00080" is read as
  // 80 and "0" is kept as a valid setting.
  struct Case {
    const char* value;  // nullptr: unset
    std::uint16_t port;
  } cases[] = {{nullptr, 4891}, {"", 4891},     {" 4892", 4891}, {"4892 ", 4891}, {"-1", 4891},
               {"65536", 4891}, {"48a2", 4891}, {"+", 4891},     {"+4892", 4892}, {"00080", 80},
               {"65535", 65535}, {"0", 0},      {"4.5", 4891}};
  for (const auto& c : cases) {
    if (c.value) setenv("ZENTU_HTTP_PORT", c.value, 1);
    else unsetenv("ZENTU_HTTP_PORT");
    EXPECT_EQ(port_from_env("ZENTU_HTTP_PORT", 4891), c.port) << (c.value ? c.value : "(unset)");
  }
  // The environment is shared by the whole process, so the last case's value would otherwise reach
  // the tests that run after this one.
  unsetenv("ZENTU_HTTP_PORT");

  Router router;
  register_routes(router, AppState{});
  // No request is handled here, so an empty AppState will do. Adding or removing a route means
  // changing this count, which keeps one from vanishing unnoticed.
  EXPECT_EQ(router.size(), 36u);
}

TEST(HttpStartup, PortInUsePrintsTheFailureLineAndSendsNoEvent) {
  boost::asio::io_context io;
  // Port 0 lets the system pick a free port. The acceptor stays open to the end of the test, so
  // serve_http finds exactly that port taken.
  boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto port = taken.local_endpoint().port();
  auto app = std::make_shared<FakeAppHandle>();
  AppState state{app, bridge::make_bridge_queue(), std::make_shared<media::MediaRoots>()};
  ::testing::internal::CaptureStderr();
  // Nothing runs until io.run(), which returns because the failed start leaves no work behind. The
  // future then rethrows anything that escaped the coroutine, so get() also checks that the
  // failure was handled inside it.
  auto done = boost::asio::co_spawn(io, serve_http(state, port), boost::asio::use_future);
  io.run();
  done.get();  // the coroutine completed: binding failed
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, StartsWith("墨维AI剪辑 HTTP Server 启动失败 (端口 " + std::to_string(port) + "): "));
  // The reason after the colon is the system's wording, so only this much of it is matched.
  EXPECT_THAT(err, HasSubstr("in use"));
  EXPECT_TRUE(app->events().empty());
}

TEST(HttpJsonBodyRules, ContentTypes) {
  // Accepted are application/json and application/<name>+json, whatever their case and parameters.
  // "application/+json" has nothing before the plus, "application/jsonx" only starts like the real
  // type, and "text/json" is of the wrong top-level type.
  struct Case {
    const char* type;
    bool ok;
  } cases[] = {{"application/json", true},
               {"application/json; charset=utf-8", true},
               {"Application/JSON", true},
               {"application/vnd.api+json", true},
               {"application/problem+json; charset=utf-8", true},
               {"text/json", false},
               {"application/jsonx", false},
               {"application/+json", false},
               {"text/plain", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_json_content_type(c.type), c.ok) << c.type;
}

TEST(HttpJsonBodyRules, StrictParsing) {
  EXPECT_TRUE(parse_json_text(" {\"a\": [1, 2]} \n"));
  // The result is true when parsing succeeded, whatever the value: null is a whole document, while
  // the empty text below is none.
  EXPECT_TRUE(parse_json_text("null"));
  EXPECT_FALSE(parse_json_text(""));
  EXPECT_FALSE(parse_json_text("{} {}"));
  EXPECT_FALSE(parse_json_text("{\"a\":1,}"));
  EXPECT_FALSE(parse_json_text("\"\xff\""));  // not UTF-8
  // Made of brackets alone, so the nesting depth is the number of opening ones. The pair sits on
  // either side of the limit: kMaxJsonDepth levels are still taken, one more is refused.
  std::string deep_ok(kMaxJsonDepth, '['), deep_bad(kMaxJsonDepth + 1, '[');
  deep_ok += std::string(kMaxJsonDepth, ']');
  deep_bad += std::string(kMaxJsonDepth + 1, ']');
  EXPECT_TRUE(parse_json_text(deep_ok));
  auto too_deep = parse_json_text(deep_bad);
  ASSERT_FALSE(too_deep);
  EXPECT_THAT(too_deep.error(), HasSubstr("recursion limit"));
  auto syntax = parse_json_text("{\"a\" 1}");
  ASSERT_FALSE(syntax);
  // In {"a" 1} the brace is column 1, the quoted key columns 2 to 4 and the space column 5, so the
  // 1 standing where a colon belongs is column 6.
  EXPECT_THAT(syntax.error(), HasSubstr("line 1, column 6"));
  // The JSON library starts its messages with an exception tag, which must not show in the answer
  // to a client.
  EXPECT_THAT(syntax.error(), ::testing::Not(StartsWith("[json.exception")));

  // "method" is repeated both at the top and inside "x", but only the top-level repeat is
  // reported, and once. The value kept is the last one, "b".
  auto repeated = parse_json_text(R"({"method":"a","x":{"method":1,"method":2},"method":"b","args":null})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->repeated_top_level_keys, std::vector<std::string>{"method"});
  EXPECT_EQ(repeated->value["method"], "b");
}

// A NUL byte does not end the body: the reader would stop there and take what came before for
// the whole text, so a body holding one is refused and reaches no handler.
TEST(HttpJsonBodyRules, ANulByteIsRefusedNotTakenForTheEnd) {
  using namespace std::string_literals;
  TestServer server;
  FakePage page(server.state().bridge_queue, page_ok);
  const std::pair<std::string, std::string> cases[] = {
      {"{\"name\":\"x\"}\0junk"s, "line 1, column 13"},
      {"{\"name\":\"x\"}\0"s, "line 1, column 13"},
      {"{\n\"name\":\0\"x\"}"s, "line 2, column 8"},
      {"\0{\"name\":\"x\"}"s, "line 1, column 1"},
  };
  for (const auto& [body, place] : cases) {
    auto r = server.post_json("/api/projects/create", body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "Failed to parse the request body as JSON: parse error at " + place +
                          ": syntax error - unexpected NUL byte (U+0000)");
  }
  EXPECT_EQ(bridge::bridge_status_snapshot(server.state().bridge_queue).created_count, 0u);
  // The same route takes a good body, so the count of 0 above comes from the refusals and not from
  // a route that never calls the page.
  EXPECT_EQ(server.post_json("/api/projects/create", R"({"name":"x"})").status, 200);
}

TEST(HttpFramework, JsonBodyChecksRunInOrderBeforeTheHandler) {
  TestServer server;
  FakePage page(server.state().bridge_queue, page_ok);

  // The body is valid JSON, so the missing content type is the only thing that can be refused.
  auto no_type = server.request("POST", "/api/projects/create", "{}");
  EXPECT_EQ(no_type.status, 415);
  EXPECT_EQ(no_type.body, "Expected request with `Content-Type: application/json`");
  EXPECT_THAT(no_type.header("content-type"), StartsWith("text/plain"));

  // Content type is checked before size and syntax.
  auto big_text = server.request("POST", "/api/media/import", std::string(3'000'000, 'x'),
                                 {{"Content-Type", "text/plain"}});
  EXPECT_EQ(big_text.status, 415);

  // Spaces between brackets are a valid empty array, so nothing but the size is wrong with this
  // body.
  auto big = server.request("POST", "/api/media/import", "[" + std::string(3'000'000, ' ') + "]",
                            {{"Content-Type", "application/json"}});
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");

  // An empty body is a syntax error; it is not taken for null or for an empty object.
  auto empty = server.post_json("/api/projects/create", "");
  EXPECT_EQ(empty.status, 400);
  EXPECT_THAT(empty.body, StartsWith("Failed to parse the request body as JSON: "));

  auto trailing = server.post_json("/api/projects/create", "{} x");
  EXPECT_EQ(trailing.status, 400);
  EXPECT_THAT(trailing.body, StartsWith("Failed to parse the request body as JSON: "));

  // None of the refused bodies reached the page.
  EXPECT_EQ(bridge::bridge_status_snapshot(server.state().bridge_queue).created_count, 0u);

  auto charset = server.request("POST", "/api/projects/create", "{}",
                                {{"Content-Type", "application/json; charset=utf-8"}});
  EXPECT_EQ(charset.status, 200);
  // Exactly at the limit is taken.
  std::string at_limit = "{\"a\":\"" + std::string(kBodyLimit - 8, 'a') + "\"}";
  // The frame {"a":" takes 6 bytes and "} takes 2, so with kBodyLimit - 8 letters between them the
  // body is exactly kBodyLimit bytes long.
  EXPECT_EQ(server.post_json("/api/timeline/apply", at_limit).status, 200);
  EXPECT_EQ(page.last().args, (json{{"a", std::string(kBodyLimit - 8, 'a')}}));

  // Routes that do not read their body accept anything, or nothing.
  EXPECT_EQ(server.request("POST", "/api/mute-all").status, 200);
  // Neither the type nor the text is JSON, so a route that ran the body checks would answer 415
  // here.
  EXPECT_EQ(server.request("POST", "/api/player/play", "not json", {{"Content-Type", "text/plain"}}).status, 200);
  EXPECT_EQ(page.last().method, "player.play");
}

// A body of up to a million values takes hundreds of milliseconds to parse: a long body is parsed
// off the loop that answers it, so work posted to that loop after the request runs before the answer.
TEST(HttpFramework, ALongBodyIsParsedOffTheLoop) {
  // The router is driven directly on a loop run by this one thread, without a server or socket, so
  // the order in which work runs on the loop can be observed.
  Router router;
  register_routes(router, AppState{});
  Request request;
  request.method = "POST";
  request.target = "/api/projects/create";
  request.headers = {{"content-type", "application/json"}};
  // The text stays valid up to its last character, so the parser has to go through all 256 KiB
  // before it can refuse it.
  request.body = "[0";
  while (request.body.size() < 256 * 1024) request.body += ",0";
  request.body += "] x";  // refused once read whole: no handler, no page
  boost::asio::io_context loop;
  std::optional<Response> answer;
  bool ran_meanwhile = false;
  boost::asio::co_spawn(
      loop, [&]() -> boost::asio::awaitable<void> { answer = co_await router.handle(request); }, boost::asio::detached);
  // Queued after the coroutine, so it runs second. Parsing on the loop would carry the coroutine
  // through to its answer first, and ran_meanwhile would stay false; it turns true only if the
  // coroutine gave up the loop while the parse was under way.
  boost::asio::post(loop, [&] { ran_meanwhile = !answer; });
  // Returns once the coroutine has finished too, so the answer is set and the locals captured by
  // reference are no longer in use.
  loop.run();
  EXPECT_TRUE(ran_meanwhile);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_THAT(answer->body, StartsWith("Failed to parse the request body as JSON: "));
}

TEST(HttpFramework, ChunkedBodiesAndExpectContinueAreTaken) {
  TestServer server;
  FakePage page(server.state().bridge_queue, page_ok);
  std::string port = std::to_string(server.port());
  // The chunks of 4 and 3 bytes, {"a" and :1}, make up {"a":1}. Neither is JSON by itself, so the
  // body must be joined before it is parsed.
  auto chunked = parse_response(server.raw(
      "POST /api/timeline/apply HTTP/1.1\r\nHost: 127.0.0.1:" + port +
      "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "4\r\n{\"a\"\r\n3\r\n:1}\r\n0\r\n\r\n"));
  EXPECT_EQ(chunked.status, 200);
  EXPECT_EQ(page.last().args, (json{{"a", 1}}));

  auto expect = server.raw("POST /api/timeline/apply HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                           "\r\nContent-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: 2\r\n"
                           "Connection: close\r\n\r\n{}");
  // The client sends its body without waiting for leave, yet the interim answer still comes first,
  // followed by the real one on the same connection.
  EXPECT_THAT(expect, StartsWith("HTTP/1.1 100 Continue\r\n"));
  EXPECT_THAT(expect, HasSubstr("HTTP/1.1 200 OK\r\n"));
}

TEST(HttpFramework, KeepAliveServesSeveralRequestsOnOneConnection) {
  TestServer server;
  std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  // Both requests go out in one write. Only the second asks for the close, so the first must leave
  // the connection open for it.
  std::string out = server.raw("GET /api/health HTTP/1.1\r\n" + host + "\r\n" +
                               "GET /api/local-media/available HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
  // The first answer's status line is at index 0; searching from 1 passes over it and finds the
  // second.
  auto second = out.find("HTTP/1.1 200", 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(parse_response(out.substr(second)).body, "true");
}

TEST(HttpFramework, UnknownPathsMethodsAndHead) {
  TestServer server;
  auto missing = server.get("/api/nothing");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
  // A trailing slash makes another path; it is neither dropped nor redirected.
  EXPECT_EQ(server.get("/api/health/").status, 404);

  // The path is known and only the method is wrong, hence 405 with the methods that would work
  // rather than 404.
  auto wrong = server.get("/api/export");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("allow"), "POST");
  EXPECT_EQ(wrong.body, "");
  auto post_health = server.request("POST", "/api/health");
  EXPECT_EQ(post_health.status, 405);
  // A route for GET takes HEAD as well, and the Allow header lists both.
  EXPECT_EQ(post_health.header("allow"), "GET,HEAD");

  auto head = server.request("HEAD", "/api/health");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // As long as the GET answer's body.
  EXPECT_EQ(head.header("content-length"), std::to_string(server.get("/api/health").body.size()));
  // HEAD comes only with GET, so a route for POST refuses it.
  EXPECT_EQ(server.request("HEAD", "/api/export").status, 405);
}

TEST(HttpFramework, PathParameterIsOneDecodedSegment) {
  TestServer server;
  // %2D becomes a hyphen and %20 a space. The 404 here is the handler's own, for a file it does
  // not have: its JSON body repeats the decoded name, which a path without a route would not do.
  auto r = server.get("/api/skills/download/Zentu%2Dauto%20cover.md");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.json()["fileName"], "Zentu-auto cover.md");
  // A slash ends the parameter, so two segments match no route, and neither does an empty one.
  EXPECT_EQ(server.get("/api/skills/download/a/b").status, 404);
  EXPECT_EQ(server.get("/api/skills/download/").status, 404);
  // %ff decodes to the byte 0xFF, which cannot occur in UTF-8. The request is refused as malformed
  // instead of being looked up as a file name.
  EXPECT_EQ(server.get("/api/skills/download/%ff").status, 400);
}

TEST(HttpFramework, DocumentsAndExportRoutesAreWiredIn) {
  TestServer server;
  auto caps = server.get("/api/capabilities");
  EXPECT_EQ(caps.status, 200);
  EXPECT_EQ(caps.json()["service"], "zentu");
  // The document has to name the port really bound, which in these tests is not the default.
  EXPECT_THAT(caps.body, HasSubstr("127.0.0.1:" + std::to_string(server.port())));
  auto skills = server.get("/api/skills");
  EXPECT_EQ(skills.status, 200);

  // The body is good JSON with a field of the wrong type, so it is 422 and names the field; 400 is
  // kept for text that does not parse.
  auto bad = server.post_json("/api/export", R"({"fps":"fast"})");
  EXPECT_EQ(bad.status, 422);
  EXPECT_THAT(bad.body, StartsWith("Failed to deserialize the JSON body into the target type: fps"));
  // The parser would keep the last of two equal keys, so the route has to refuse the repeat itself
  // or "mp4" would be dropped without a word.
  EXPECT_EQ(server.post_json("/api/export", R"({"format":"mp4","format":"webm"})").status, 422);

  FakePage page(server.state().bridge_queue, [](const bridge::BridgeCallPayload&) {
    return json{{"success", true}, {"downloaded", true}, {"filename", "a.mp4"}};
  });
  auto ok = server.post_json("/api/export", "{}");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.json(), (json{{"downloaded", true}, {"filename", "a.mp4"}, {"success", true}}));
  EXPECT_EQ(page.last().method, "exportProject");
  // The request was an empty object, so the download flag and the mp4 format are defaults filled
  // in before the call reaches the page.
  EXPECT_EQ(page.last().args["download"], true);
  EXPECT_EQ(page.last().args["options"]["format"], "mp4");
}

TEST(HttpFramework, ExportValidateDecodesItsRecord) {
  TestServer server;
  auto missing = server.post_json("/api/export/validate", "{}");
  EXPECT_EQ(missing.status, 422);
  EXPECT_EQ(missing.body, "Failed to deserialize the JSON body into the target type: missing field `file`");
  auto wrong = server.post_json("/api/export/validate", R"({"file":5})");
  EXPECT_EQ(wrong.status, 422);
  EXPECT_THAT(wrong.body, HasSubstr("file"));
  // The record decodes and the path is absolute, so this failure comes from looking for the file:
  // 400 with a JSON body, unlike the plain-text 422 above.
  auto absent = server.post_json("/api/export/validate", R"({"file":"/nonexistent/zentu-export.mp4"})");
  EXPECT_EQ(absent.status, 400);
  auto body = absent.json();
  EXPECT_THAT(body["error"].get<std::string>(), StartsWith("导出文件不存在"));
  EXPECT_EQ(body["ok"], false);
  EXPECT_EQ(body["status"], "failed");
  // Refused for its form: a relative path would depend on the directory the app happens to run in.
  auto relative = server.post_json("/api/export/validate", R"({"file":"exports/out.mp4"})");
  EXPECT_EQ(relative.status, 400);
  EXPECT_EQ(relative.json()["error"], "导出文件路径必须是绝对路径: exports/out.mp4");
}

TEST(HttpFramework, FolderWorkflowRouteRunsTheWorkflow) {
  TestServer server;
  // null stands for no arguments and fails like {}, on the missing folder. Other values that are
  // not objects are quoted back in the message, and nine media types go one over the limit of 8.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {{"{}", "folder is required."},
               {"null", "folder is required."},
               {"[]", "ai_editing_from_folder takes an object of named arguments (got [])"},
               {R"("x")", R"(ai_editing_from_folder takes an object of named arguments (got "x"))"},
               {R"({"folder":"/tmp","goal":"g","mediaTypes":["video","video","video","video","video","video","video","video","video"]})",
                "ai_editing_from_folder mediaTypes must hold at most 8 items (got 9)"}};
  for (const auto& c : cases) {
    auto r = server.post_json("/api/ai-editing/from-folder", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.json(), (json{{"error", c.error}})) << c.body;
  }
  // Sent without a content type, so the usual body check refuses it before the workflow sees the
  // "{}" that gives 400 above.
  EXPECT_EQ(server.request("POST", "/api/ai-editing/from-folder", "{}").status, 415);
}

TEST(HttpFramework, FolderWorkflowRouteUsesTheInstalledHandler) {
  TestServer server;
  // The handler is set for the whole process, not for this server, so the test clears whatever an
  // earlier one may have left.
  set_folder_workflow_handler(nullptr);
  auto without = server.post_json("/api/ai-editing/from-folder", R"({"folder":"/x","goal":"g"})");
  EXPECT_EQ(without.status, 502);
  EXPECT_TRUE(without.json()["error"].is_string());

  json seen;
  // The handler writes to a local of this test, so it has to be cleared before the test ends; line
  // by line that is why the reset follows the request at once, ahead of the checks.
  set_folder_workflow_handler([&seen](AppState, json body) -> boost::asio::awaitable<BridgeReply> {
    seen = body;
    co_return BridgeReply{400, json{{"error", "goal is required."}}};
  });
  auto with = server.post_json("/api/ai-editing/from-folder", R"({"folder":"/x"})");
  set_folder_workflow_handler(nullptr);
  // The status and body are the handler's, passed on unchanged, and a body without a goal still
  // reached it: judging the arguments is left to the handler.
  EXPECT_EQ(with.status, 400);
  EXPECT_EQ(with.body, R"({"error":"goal is required."})");
  EXPECT_EQ(seen, (json{{"folder", "/x"}}));
}

TEST(HttpFramework, BrokenBodyTransferIsABadRequest) {
  TestServer server;
  // "zz" is not a hexadecimal chunk size, so the body cannot even be read to its end. The message
  // therefore speaks of buffering, not of JSON, and no call reaches the page.
  auto r = parse_response(server.raw("POST /api/timeline/apply HTTP/1.1\r\nHost: 127.0.0.1:" +
                                     std::to_string(server.port()) +
                                     "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "zz\r\n{}\r\n0\r\n\r\n"));
  EXPECT_EQ(r.status, 400);
  EXPECT_THAT(r.body, StartsWith("Failed to buffer the request body: "));
  EXPECT_EQ(bridge::bridge_status_snapshot(server.state().bridge_queue).created_count, 0u);
}

class HttpCors : public ::testing::Test {
protected:
  void SetUp() override {
    // The variable is needed only while the server is built, so it is unset right after and does
    // not leak into other tests. The space after the comma is no part of the second origin, which
    // the tests below rely on.
    setenv("ZENTU_ALLOWED_ORIGINS", "http://allowed.example, zentu://localhost", 1);
    server = std::make_unique<TestServer>();
    unsetenv("ZENTU_ALLOWED_ORIGINS");
  }
  std::unique_ptr<TestServer> server;
};

TEST_F(HttpCors, PreflightIsAnsweredByTheLayer) {
  const std::string vary = "origin, access-control-request-method, access-control-request-headers";
  // The route takes only POST, so the 200 must come from the layer, which answers before the
  // method is checked.
  auto admitted = server->request("OPTIONS", "/api/export", "",
                                  {{"Origin", "http://allowed.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(admitted.status, 200);
  EXPECT_EQ(admitted.body, "");
  EXPECT_EQ(admitted.header("access-control-allow-origin"), "http://allowed.example");
  EXPECT_EQ(admitted.header("access-control-allow-methods"), "*");
  EXPECT_EQ(admitted.header("access-control-allow-headers"), "*");
  EXPECT_EQ(admitted.header("vary"), vary);
  EXPECT_FALSE(admitted.has_header("access-control-allow-credentials"));
  EXPECT_FALSE(admitted.has_header("access-control-max-age"));

  // A preflight from a foreign origin is not an error: the browser holds the real request back
  // because the allow-origin header is missing. The second path has no route, which shows the
  // answer does not depend on the table.
  for (const char* path : {"/api/export", "/not/in/table"}) {
    auto other = server->request("OPTIONS", path, "", {{"Origin", "http://evil.example"}});
    EXPECT_EQ(other.status, 200) << path;
    EXPECT_FALSE(other.has_header("access-control-allow-origin")) << path;
    EXPECT_EQ(other.header("vary"), vary);
  }
  EXPECT_EQ(server->request("OPTIONS", "/nowhere").status, 200);
}

TEST_F(HttpCors, AdmittedOriginsAreServedForeignOnesRefused) {
  auto admitted = server->request("GET", "/api/health", "", {{"Origin", "zentu://localhost"}});
  EXPECT_EQ(admitted.status, 200);
  EXPECT_EQ(admitted.header("access-control-allow-origin"), "zentu://localhost");
  EXPECT_EQ(admitted.header("access-control-expose-headers"), "*");
  // Even a 404 needs the header, or the browser would hide the status from the page that asked.
  EXPECT_EQ(server->request("GET", "/missing", "", {{"Origin", "zentu://localhost"}}).header(
                "access-control-allow-origin"),
            "zentu://localhost");

  auto foreign = server->request("GET", "/api/health", "", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.status, 403);
  EXPECT_FALSE(foreign.has_header("access-control-allow-origin"));
  // Browsers send "null" for pages without an origin of their own, such as sandboxed frames. It
  // counts as foreign, and the refusal comes before the handler, so no bridge call is made.
  auto foreign_post = server->request("POST", "/api/mute-all", "", {{"Origin", "null"}});
  EXPECT_EQ(foreign_post.status, 403);
  EXPECT_EQ(bridge::bridge_status_snapshot(server->state().bridge_queue).created_count, 0u);

  auto plain = server->get("/api/health");
  EXPECT_EQ(plain.status, 200);
  EXPECT_FALSE(plain.has_header("access-control-allow-origin"));
  // Vary is sent even when the request has no Origin, so that a cache does not hand this answer to
  // a page whose request needs the cross-origin headers.
  EXPECT_EQ(plain.header("vary"), "origin, access-control-request-method, access-control-request-headers");
}

TEST(HttpFramework, DefaultSettingAdmitsNoOrigin) {
  // Cleared first so that a value in the environment of whoever runs the tests cannot change the
  // result.
  unsetenv("ZENTU_ALLOWED_ORIGINS");
  TestServer server;
  // A page on localhost gets no exception: another port makes another origin, and it has to be
  // listed like any other.
  EXPECT_EQ(server.request("GET", "/api/health", "", {{"Origin", "http://localhost:3000"}}).status, 403);
  auto preflight = server.request("OPTIONS", "/api/health", "", {{"Origin", "http://localhost:3000"}});
  EXPECT_EQ(preflight.status, 200);
  EXPECT_FALSE(preflight.has_header("access-control-allow-origin"));
}

TEST(HttpFramework, HostMustNameLoopbackWithOurPort) {
  TestServer server;
  std::string port = std::to_string(server.port());
  struct Case {
    std::string host;
    int status;
  } cases[] = {{"127.0.0.1:" + port, 200},
               {"localhost:" + port, 200},
               {"LOCALHOST:" + port, 200},
               {"evil.example:" + port, 403},
               {"127.0.0.1.nip.io:" + port, 403},
               {"127.0.0.1:1", 403},
               {"localhost", 403}};
  for (const auto& c : cases) {
    auto r = server.request("GET", "/api/health", "", {{"Host", c.host}}, false);
    EXPECT_EQ(r.status, c.status) << c.host;
  }
  auto refused = server.request("GET", "/api/health", "", {{"Host", "evil.example"}}, false);
  EXPECT_EQ(refused.json()["error"], "Host not allowed");
  // HTTP/1.0 clients may send no Host at all.
  auto old = parse_response(server.raw("GET /api/health HTTP/1.0\r\n\r\n"));
  EXPECT_EQ(old.status, 200);
}

}  // namespace
}  // namespace zentu::http::test
