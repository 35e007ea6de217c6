/*
 * Feeds message texts to the MCP readers and to answer_text_frame, with no socket, and compares
 * the replies, often byte for byte. Two forms run side by side: the lenient one answers
 * notifications and writes both `result` and `error`, while the strict one, for the `mcp`
 * subprotocol, follows JSON-RPC 2.0. answer() gives each text a fresh state and runs the coroutine
 * to its end. The last group covers the limit on values per message, using an independent count by
 * the JSON library as the measure. No page serves the queue in these tests.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "bridge/bridge_queue.h"
#include "mcp/json_rpc.h"
#include "mcp/message_bounds.h"
#include "message_fixtures.h"
#include "test_helpers.h"

namespace zentu::mcp {
namespace {

using nlohmann::json;
using testing_support::run_sync;

TEST(McpRequestReader, ReadsObjectsAndThreeElementArrays) {
  // The lenient reader takes a `jsonrpc` other than 2.0 and passes over members it does not know.
  auto r = read_mcp_request(R"({"jsonrpc":"1.0","id":"a","method":"ping","params":{"x":[1,{"y":null}]},"extra":5})");
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(*r->id, "a");
  EXPECT_EQ(r->method, "ping");
  EXPECT_EQ(*r->params, json::parse(R"({"x":[1,{"y":null}]})"));

  auto bare = read_mcp_request(R"({"method":"tools/list"})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->id);
  EXPECT_FALSE(bare->params);

  // A null id or null params reads the same as a missing one, so the lenient form cannot tell a
  // request with a null id from a notification.
  auto nulls = read_mcp_request(R"({"id":null,"method":"x","params":null})");
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->id);
  EXPECT_FALSE(nulls->params);

  // The array form goes by position: id, method, params. The third place must be filled even
  // without params, hence the null; the two-element array in the next test is refused.
  auto arr = read_mcp_request(R"([7,"ping",null])");
  ASSERT_TRUE(arr) << arr.error().text;
  EXPECT_EQ(*arr->id, 7);
  EXPECT_EQ(arr->method, "ping");
  EXPECT_FALSE(arr->params);

  // The lenient reader keeps an id of any JSON type, here an object. The strict form takes only
  // strings and integers.
  auto obj_id = read_mcp_request(R"({"id":{"k":[true]},"method":"m","params":[1,2]})");
  ASSERT_TRUE(obj_id);
  EXPECT_EQ(*obj_id->id, json::parse(R"({"k":[true]})"));
  EXPECT_EQ(*obj_id->params, json::parse("[1,2]"));

  // A repeated name inside params is no error: the later value wins.
  auto inner = read_mcp_request(R"({"method":"m","params":{"a":1,"a":2}})");
  ASSERT_TRUE(inner);
  EXPECT_EQ((*inner->params)["a"], 2);
  // Unknown members may repeat too.
  EXPECT_TRUE(read_mcp_request(R"({"x":1,"x":2,"method":"m"})"));
}

TEST(McpRequestReader, RefusesWhatIsNotARequest) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Each error is searched for as part of the message, so a row may leave out the position. Where
  // it is given, it is the place at which the fault shows. `{}` lacks its method at the closing
  // brace, column 2. The repeated `method` is reported at column 22, the closing quote of the
  // second name.
  const Case cases[] = {
      {"hello", "at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"5", "invalid type: integer `5`, expected struct McpRequest at line 1 column 1"},
      {R"("s")", "invalid type: string \"s\", expected struct McpRequest"},
      {"null", "invalid type: null, expected struct McpRequest"},
      {"{}", "missing field `method` at line 1 column 2"},
      {"{\n\"id\":1\n}", "missing field `method` at line 3 column 1"},
      {R"({"method":5})", "invalid type: integer `5`, expected a string"},
      {R"({"method":{}})", "invalid type: map, expected a string"},
      {R"({"method":"a","method":"b"})", "duplicate field `method` at line 1 column 22"},
      {R"({"id":1,"method":"a","id":2})", "duplicate field `id`"},
      {R"([1,"ping"])", "invalid length 2, expected struct McpRequest with 3 elements"},
      {R"([1,"ping",null,4])", "invalid length 4, expected struct McpRequest with 3 elements"},
      {R"([1,2,null])", "invalid type: integer `2`, expected a string"},
      {R"({"method":"ping"} x)", "at line 1 column"},
  };
  for (const auto& c : cases) {
    auto r = read_mcp_request(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_NE(r.error().text.find(c.error), std::string::npos) << c.text << " -> " << r.error().text;
  }
}

TEST(McpRequestReader, NestingLimitIs127Levels) {
  // `levels` includes the request object, so 127 gives 126 arrays inside it and is read, while 128
  // gives 127 arrays and is refused.
  auto nested = [](int levels) {
    std::string inner = std::string(levels - 1, '[') + std::string(levels - 1, ']');
    return R"({"jsonrpc":"2.0","method":"ping","params":)" + inner + "}";
  };
  EXPECT_TRUE(read_mcp_request(nested(127)));  // the request object plus 126 arrays
  auto refused = read_mcp_request(nested(128));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("recursion limit exceeded at line 1 column"), std::string::npos) << refused.error().text;
  // The strict reader stops at the same depth, while it reads.
  EXPECT_TRUE(read_strict_request(nested(127)).request);
  // The strict reader hands back a finished reply text instead of an error value, so the message
  // is looked for in `reply`.
  auto strict = read_strict_request(nested(128));
  EXPECT_TRUE(strict.is_parse_error);
  EXPECT_NE(strict.reply.find("recursion limit exceeded"), std::string::npos) << strict.reply;
}

TEST(McpReplies, ParseErrorReplyForm) {
  // Members stand in alphabetical order here, while write_response puts `jsonrpc` first. Both
  // orders are compared as text, so neither can change unnoticed.
  EXPECT_EQ(parse_error_reply("missing field `method` at line 1 column 2"),
            R"({"error":{"code":-32700,"message":"Parse error: missing field `method` at line 1 column 2"},"id":null,"jsonrpc":"2.0"})");
}

TEST(McpReplies, ResponseFormsAndUnwritableReply) {
  // With false, the unused one of `result` and `error` is written as null; with true it is left
  // out. The members inside the result are sorted, and neither the slash nor the Chinese character
  // is escaped.
  McpResponse ok{json("a"), json{{"z", 1}, {"a", "名/"}}, std::nullopt};
  EXPECT_EQ(write_response(ok, false), R"({"jsonrpc":"2.0","id":"a","result":{"a":"名/","z":1},"error":null})");
  EXPECT_EQ(write_response(ok, true), R"({"jsonrpc":"2.0","id":"a","result":{"a":"名/","z":1}})");

  McpResponse err{json(nullptr), json(nullptr), McpError{-32601, "Method not found: Ping"}};
  EXPECT_EQ(write_response(err, false),
            R"({"jsonrpc":"2.0","id":null,"result":null,"error":{"code":-32601,"message":"Method not found: Ping"}})");
  EXPECT_EQ(write_response(err, true),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"Method not found: Ping"}})");

  // These two bytes are not UTF-8, which the JSON library refuses to write. The caller still gets
  // a reply: an internal error with the request's id, so it is not left waiting for number 3.
  McpResponse bad{json(3), json{{"text", std::string("\xff\xfe")}}, std::nullopt};
  auto text = write_response(bad, false);
  auto reply = json::parse(text);
  EXPECT_EQ(reply["id"], 3);
  EXPECT_EQ(reply["error"]["code"], -32603);
  EXPECT_TRUE(reply["result"].is_null());
}

// Builds a new queue and new media roots on each call, so no test sees calls or folders left by
// another. The progress hook stays unset; a test that needs it sets it on its own copy.
McpState empty_state() { return McpState{nullptr, bridge::make_bridge_queue(), std::make_shared<media::MediaRoots>()}; }

// An empty result means that nothing is to be sent. Callers that use `->` at once rely on the
// message being one that gets a reply.
std::optional<FrameReply> answer(const std::string& text, bool strict = false) {
  return run_sync(answer_text_frame(empty_state(), text, strict));
}

TEST(McpMethods, AnswersTheFiveMethods) {
  // The client asks for protocol version 2099-01-01 and is told 2024-11-05: the reply names the
  // server's own version and does not echo the request.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})")->text,
            R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"tools":{"listChanged":false}},"protocolVersion":"2024-11-05","serverInfo":{"name":"zentu","version":"0.2.0"}},"error":null})");
  // In the lenient form even a notification is answered, with a null id. The strict form sends
  // nothing for it, as the next test checks.
  EXPECT_EQ(answer(R"({"method":"notifications/initialized"})")->text,
            R"({"jsonrpc":"2.0","id":null,"result":null,"error":null})");
  EXPECT_EQ(answer(R"({"id":"p","method":"ping","params":[1]})")->text,
            R"({"jsonrpc":"2.0","id":"p","result":{},"error":null})");
  EXPECT_EQ(answer(R"([9,"ping",null])")->text, R"({"jsonrpc":"2.0","id":9,"result":{},"error":null})");

  auto list = json::parse(answer(R"({"id":2,"method":"tools/list"})")->text);
  EXPECT_EQ(list["result"]["tools"].size(), 43u);
  EXPECT_TRUE(list["error"].is_null());

  // With no page connected the health tool still succeeds: its text says that it is waiting for
  // the bridge, and `isError` is absent.
  auto call = json::parse(answer(R"({"id":3,"method":"tools/call","params":{"name":"health"}})")->text);
  EXPECT_EQ(call["result"]["content"][0]["text"], "墨维AI剪辑 MCP Server 运行正常，等待 Bridge 连接。");
  EXPECT_FALSE(call["result"].contains("isError"));

  // Method names are matched by exact case, so `Ping` is as unknown as a method that does not
  // exist. The error repeats the name as it was sent.
  for (const char* method : {"Ping", "tools/List", "resources/list"}) {
    auto reply = json::parse(answer(json{{"id", 4}, {"method", method}}.dump())->text);
    EXPECT_TRUE(reply["result"].is_null());
    EXPECT_EQ(reply["error"], (json{{"code", -32601}, {"message", std::string("Method not found: ") + method}}));
  }
}

TEST(McpMethods, ParseErrorsAndNotificationsPerForm) {
  auto parse = answer("hello");
  ASSERT_TRUE(parse);
  EXPECT_TRUE(parse->is_parse_error);
  EXPECT_EQ(json::parse(parse->text)["error"]["code"], -32700);
  // A bare 5 is valid JSON but no request. The lenient form calls that a parse error; the strict
  // form answers -32600 instead.
  EXPECT_TRUE(json::parse(answer("5")->text)["id"].is_null());

  // The `mcp` subprotocol form: notifications get no reply, replies carry result or error.
  EXPECT_FALSE(answer(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", true));
  // Zero is an id like any other. Testing the id for truth instead of presence would turn this
  // request into a notification and drop the reply.
  EXPECT_EQ(answer(R"({"jsonrpc":"2.0","id":0,"method":"ping"})", true)->text, R"({"jsonrpc":"2.0","id":0,"result":{}})");
  EXPECT_TRUE(answer("hello", true)->is_parse_error);
}

// A NUL byte does not end a message: the reader would stop there, and the strict form took the id
// from the text behind it. Such a message is no JSON text and is refused in both forms.
TEST(McpMethods, ANulByteIsRefusedNotTakenForTheEnd) {
  using namespace std::string_literals;
  const std::string first = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  // The `s` suffix keeps the NUL in the string; as a plain literal it would end the text and add
  // nothing. The byte stands before a whole second message, before stray members, at the very end
  // and between two members.
  const std::string texts[] = {
      first + "\0"s + R"({"jsonrpc":"2.0","id":8,"method":"ping"})",
      first + "\0"s + R"(,"id":0001})",
      first + "\0"s,
      R"({"jsonrpc":"2.0","id":7,)" + "\0"s + R"("method":"ping"})",
  };
  for (bool strict : {false, true}) {
    for (const auto& text : texts) {
      auto reply = answer(text, strict);
      ASSERT_TRUE(reply) << strict;
      EXPECT_TRUE(reply->is_parse_error) << strict << " " << reply->text;
      auto parsed = json::parse(reply->text);
      EXPECT_EQ(parsed["error"]["code"], -32700) << reply->text;
      // The id is null although 7 can be read before the NUL: a text refused as a whole has no id
      // to answer to.
      EXPECT_TRUE(parsed["id"].is_null()) << reply->text;
    }
  }
  auto read = read_mcp_request(texts[0]);
  ASSERT_FALSE(read);
  // The complete request in `first` is 40 characters long, so the NUL behind it is at column 41.
  EXPECT_EQ(read.error().text, "unexpected NUL byte at line 1 column 41");
}

TEST(McpMethods, AFailureWhileAnsweringStillAnswersTheRequestWithItsId) {
  // Starting the progress ticker of a tools/call fails: outside the tool's own guard.
  McpState state = empty_state();
  // The hook is called because the message carries a `progressToken`. Its exception must end as an
  // error reply in either form, not escape from the coroutine.
  state.progress = [](json) -> std::shared_ptr<void> { throw std::runtime_error("no room for the ticker"); };
  const std::string text = R"({"jsonrpc":"2.0","id":"c7","method":"tools/call","params":{"name":"health","_meta":{"progressToken":1}}})";
  auto loose = run_sync(answer_text_frame(state, text, false));
  ASSERT_TRUE(loose);
  EXPECT_EQ(loose->text,
            R"({"jsonrpc":"2.0","id":"c7","result":null,"error":{"code":-32603,"message":"Internal error: no room for the ticker"}})");
  auto strict = run_sync(answer_text_frame(state, text, true));
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->text, R"({"jsonrpc":"2.0","id":"c7","error":{"code":-32603,"message":"Internal error: no room for the ticker"}})");
}

// Under the `mcp` subprotocol: strict JSON-RPC 2.0, the id's text kept exactly.
TEST(McpMethods, StrictFormRefusesInvalidRequestsWithTheirIdAndKeepsIdText) {
  // The first id lies above the largest unsigned 64-bit number, 18446744073709551615. Read as a
  // number it would turn into a rounded floating-point value, so the reply has to be made from the
  // id's text. An id of a wrong type, such as 1.5 or an object, is answered with null, while a
  // fault elsewhere in the request keeps the id.
  const std::pair<std::string, std::string> cases[] = {
      // valid requests: the id comes back as its text was sent
      {R"({"jsonrpc":"2.0","id":18446744073709551616123,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":18446744073709551616123,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":-7,"method":"ping"})", R"({"jsonrpc":"2.0","id":-7,"result":{}})"},
      {R"({"jsonrpc":"2.0","id":"aA","method":"ping","params":{}})", R"({"jsonrpc":"2.0","id":"aA","result":{}})"},
      {R"({ "id" : 5 , "jsonrpc":"2.0","method":"Ping"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32601,"message":"Method not found: Ping"}})"},
      // JSON that is not a valid request: -32600 with the id when it can be named
      {R"({"id":3,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\""}})"},
      {R"({"jsonrpc":"1.0","id":"x","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"x","error":{"code":-32600,"message":"Invalid Request: \"jsonrpc\" must be \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":7})",
       R"({"jsonrpc":"2.0","id":4,"error":{"code":-32600,"message":"Invalid Request: \"method\" must be a string"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: \"id\" must be a string or an integer"}})"},
      {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: \"id\" must be a string or an integer"}})"},
      {R"({"jsonrpc":"2.0","id":2,"method":"ping","params":"s"})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32600,"message":"Invalid Request: \"params\" must be an object or an array"}})"},
      {R"([1,"ping",null])",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a request is a JSON object"}})"},
      {"5", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: a request is a JSON object"}})"},
  };
  for (const auto& [in, want] : cases) {
    auto reply = answer(in, true);
    ASSERT_TRUE(reply) << in;
    EXPECT_EQ(reply->text, want) << in;
    // An invalid request is still well-formed JSON, so the parse error flag stays off even though
    // the reply is an error.
    EXPECT_FALSE(reply->is_parse_error) << in;
  }
  // The closing brace is missing. The id 1 has been read by then, yet a parse error is answered
  // with null.
  auto broken = answer(R"({"jsonrpc":"2.0","id":1,"method":"ping")", true);
  ASSERT_TRUE(broken && broken->is_parse_error);
  EXPECT_EQ(json::parse(broken->text)["error"]["code"], -32700);
  EXPECT_TRUE(json::parse(broken->text)["id"].is_null());
  // Two hundred nested arrays pass the depth limit of 127, so this is a parse error and not the
  // -32600 that a shorter array gets.
  EXPECT_TRUE(answer(std::string(200, '[') + std::string(200, ']'), true)->is_parse_error);
  // Without the subprotocol the lenient form stays: no "jsonrpc" needed, parse errors for non-requests.
  EXPECT_EQ(answer(R"({"id":3,"method":"ping"})")->text, R"({"jsonrpc":"2.0","id":3,"result":{},"error":null})");
}

// The values of a well-formed JSON text, counted by the JSON library's own reader.
std::size_t count_values(const std::string& text) {
  // Returning the raised count, which is never zero here, tells the library to go on. Member names
  // are not counted, and a list or object counts once, when it opens: `{"id":5,"method":"m"}`
  // holds three values.
  struct Counter : nlohmann::json_sax<json> {
    std::size_t values = 0;
    bool null() override { return ++values; }
    bool boolean(bool) override { return ++values; }
    bool number_integer(number_integer_t) override { return ++values; }
    bool number_unsigned(number_unsigned_t) override { return ++values; }
    bool number_float(number_float_t, const string_t&) override { return ++values; }
    bool string(string_t&) override { return ++values; }
    bool binary(binary_t&) override { return ++values; }
    bool start_object(std::size_t) override { return ++values; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return ++values; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
  } counter;
  EXPECT_TRUE(json::sax_parse(text, &counter));
  return counter.values;
}

// The expected text of the refusal. Both figures are in it, so a reply that named only the count
// reached when reading stopped would not match.
std::string too_many_text(std::size_t values) {
  return "Invalid Request: the message holds " + std::to_string(values) + " JSON values, more than the " +
         std::to_string(kMaxMessageValues) + " one message may hold";
}

TEST(McpMessageBounds, ScanFindsTheTopLevelIdAndCountsValues) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  // An id that is neither a string nor a number gives an empty text, which differs from no id at
  // all. When the id is repeated the last one counts, and in the array form the first element is
  // taken.
  const Case cases[] = {
      {R"({"id":5,"method":"m"})", "5"},
      // ids and braces inside other members and strings are not the request's
      {R"({"method":"m","params":{"id":9,"s":"}\"id\":[","t":[{"id":8}]},"id" : "x\"y" })", R"("x\"y")"},
      {R"([ 3 , "ping", {"id":1}])", "3"},
      {R"({"id":[1],"method":"m"})", ""},
      {R"({"method":"m","params":[true,null,-1.5e3]})", std::nullopt},
      {R"({"id":1,"method":"m","id":2})", "2"},
  };
  for (const auto& c : cases) {
    const MessageScan scan = scan_message(c.text);
    EXPECT_EQ(scan.id ? std::optional<std::string>(*scan.id) : std::nullopt, c.id) << c.text;
    // The scan must agree with the library's count. The row with `[true,null,-1.5e3]` gives six:
    // the object, the method, the list and its three elements.
    EXPECT_EQ(scan.values, count_values(c.text)) << c.text;
  }
  // A text cut short is read as far as it goes.
  EXPECT_EQ(scan_message(R"({"id":4,"method":"m","params":["abc\)").id, "4");
}

// A message of more values than one may hold is refused as it is read: -32600 naming the bound and
// what the message holds, with the request's id wherever the text names it (the official SDK
// writes it after the params), and nothing reaches the page.
TEST(McpMessageBounds, AMessageOfTooManyValuesIsRefusedWithItsId) {
  const std::size_t bytes = 4u << 20;  // about 1.4 million values
  struct Case {
    std::string text;
    bool strict;
    std::string id;  // as the reply writes it
  };
  // The cases put the id before the params, after them or nowhere. An object id is answered with
  // null even in the lenient form, and the oversized integer must survive as text, although the
  // message is never read in full into values.
  const Case cases[] = {
      {test::tiny_values_message(bytes, "7"), false, "7"},
      {test::tiny_values_message(bytes, R"("z")", true), false, R"("z")"},
      {test::tiny_values_message(bytes, R"({"k":1})"), false, "null"},
      {test::tiny_values_message(bytes, "18446744073709551616123", true), true, "18446744073709551616123"},
      {test::tiny_values_message(bytes, R"("aA")", true), true, R"("aA")"},
      {test::tiny_values_message(bytes, ""), true, "null"},
  };
  for (const auto& c : cases) {
    McpState state = empty_state();
    auto reply = run_sync(answer_text_frame(state, c.text, c.strict));
    ASSERT_TRUE(reply) << c.id;
    EXPECT_FALSE(reply->is_parse_error);
    // The count covers the whole text, not just the part up to the limit. Writing the sentence
    // through the JSON library escapes it as the server's reply does.
    const std::string error = R"({"code":-32600,"message":)" + json(too_many_text(count_values(c.text))).dump() + "}";
    EXPECT_EQ(reply->text, R"({"jsonrpc":"2.0","id":)" + c.id + (c.strict ? "" : R"(,"result":null)") + R"(,"error":)" +
                               error + "}");
    // No call was ever created on the bridge queue, so the refusal came before the tool was
    // started.
    EXPECT_EQ(bridge::bridge_status_snapshot(state.bridge).created_count, 0u) << c.id;
  }
}

// A long text is read off the loop that answers it: work posted to that loop after the frame
// came runs before the frame's reply is ready.
TEST(McpMessageBounds, ALongTextIsReadOffTheLoop) {
  const std::string text = test::tiny_values_message(4u << 20, "1");
  for (bool strict : {false, true}) {
    boost::asio::io_context loop;
    std::optional<FrameReply> reply;
    bool answered = false, ran_meanwhile = false;
    // The order matters: the coroutine is queued first and the posted handler second, on a loop
    // run by one thread. If the text were read on the loop, the coroutine would finish before the
    // handler ran and `ran_meanwhile` would stay false. The captured locals live until loop.run()
    // returns.
    boost::asio::co_spawn(
        loop,
        [&]() -> boost::asio::awaitable<void> {
          reply = co_await answer_text_frame(empty_state(), text, strict);
          answered = true;
        },
        boost::asio::detached);
    boost::asio::post(loop, [&] { ran_meanwhile = !answered; });
    loop.run();
    EXPECT_TRUE(ran_meanwhile) << strict;
    ASSERT_TRUE(reply) << strict;
    EXPECT_EQ(json::parse(reply->text)["error"]["code"], -32600) << strict;
  }
}

TEST(McpMessageBounds, TheBoundItselfIsRead) {
  // The request object, "2.0", the id, the method and the params list: five values besides the zeros.
  auto message = [](std::size_t values) {
    std::string zeros;
    // Starts at five to leave room for the values the frame itself holds. For 7 values it writes
    // two zeros, `0,0`.
    for (std::size_t i = 5; i < values; ++i) zeros += i == 5 ? "0" : ",0";
    return R"({"jsonrpc":"2.0","id":1,"method":"ping","params":[)" + zeros + "]}";
  };
  const std::string at_bound = message(kMaxMessageValues), past = message(kMaxMessageValues + 1);
  // Colons that are no member's hide values from the walk that counts a long text first: the
  // readers' own count stops at the bound all the same.
  std::string hidden = past;
  // Puts the colons just before the closing `]}`, behind the last zero. The text is no longer
  // valid JSON, yet the answer is -32600 and not a parse error, because the reader meets the
  // surplus value before it gets to the colons.
  hidden.insert(hidden.size() - 2, std::string(1000, ':'));
  for (bool strict : {false, true}) {
    // A message with exactly the permitted number of values is answered normally; one more is
    // refused.
    EXPECT_EQ(json::parse(answer(at_bound, strict)->text)["result"], json::object()) << strict;
    EXPECT_EQ(json::parse(answer(past, strict)->text)["error"]["message"], too_many_text(kMaxMessageValues + 1)) << strict;
    EXPECT_EQ(json::parse(answer(hidden, strict)->text)["error"]["code"], -32600) << strict;
  }
}

TEST(McpMessageBounds, TheLargestInputIsWithinTheBounds) {
  const json arguments = test::largest_project_apply_arguments();
  // The arguments are passed in so that this large value is built once and can be compared with
  // what the readers return.
  const std::string text = test::largest_legitimate_message(1, arguments);
  EXPECT_LT(count_values(text), kMaxMessageValues);
  EXPECT_LT(text.size(), kMaxMcpMessageBytes);
  auto lenient = read_mcp_request(text);
  ASSERT_TRUE(lenient) << lenient.error().text;
  auto strict = read_strict_request(text);
  ASSERT_TRUE(strict.request) << strict.reply;
  // Being accepted is not enough: each reader must hand on the arguments complete and unchanged.
  // If the method table's list limits grow, the two size checks above show whether such an input
  // still fits in one message.
  EXPECT_EQ((*lenient->params)["arguments"], arguments);
  EXPECT_EQ((*strict.request->params)["arguments"], arguments);
}

}  // namespace
}  // namespace zentu::mcp
