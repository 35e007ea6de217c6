// JSON texts as the decoders name them, and the weight that sends a value's writing off the loop.
#include "common/json_text.h"

#include <gtest/gtest.h>

#include "common/json_weight.h"

namespace zentu {
namespace {

using nlohmann::json;

TEST(JsonKindText, NamesEachKindAsDecodersReportIt) {
  const std::pair<json, std::string> cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {false, "boolean `false`"},
      {-5, "integer `-5`"},
      {json(std::uint64_t{18446744073709551615ull}), "integer `18446744073709551615`"},
      {1.5, "floating point `1.5`"},
      {"a \"b\"", R"(string "a \"b\"")"},
      {json::array({1}), "sequence"},
      {json::object(), "map"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(json_kind_text(value), text) << value.dump();
}

// Which values are written out on the blocking pool: past the loop's count of values, or at the
// bytes of text the loop reads itself, strings and member names counted alike.
TEST(JsonWeight, HeavyToWriteByValuesOrByText) {
  const std::size_t text = kParseOnLoopBytes;
  json named_by_keys = json::object();  // names of 1 KiB each, to the bound exactly
  for (std::size_t i = 0; named_by_keys.size() * 1024 < text; ++i)
    named_by_keys[std::string(1024 - std::to_string(i).size(), 'k') + std::to_string(i)] = 0;
  struct Case {
    const char* what;
    json value;
    bool heavy;
  } cases[] = {
      {"a small answer", {{"ok", true}, {"service", "zentu"}}, false},
      {"the values the loop writes, itself counted", std::vector<json>(kLoopWorkValues - 1, 0), false},
      {"one value more", std::vector<json>(kLoopWorkValues, 0), true},
      {"the same deeper", {{"a", {{"b", std::vector<json>(kLoopWorkValues, 0)}}}}, true},
      {"a text just short of the bound", std::string(text - 1, 'x'), false},
      {"a text at the bound", std::string(text, 'x'), true},
      {"texts that reach it together", {std::string(text / 2, 'x'), std::string(text / 2, 'y')}, true},
      {"member names that reach it", named_by_keys, true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_heavy_to_write(c.value), c.heavy) << c.what;
}

}  // namespace
}  // namespace zentu
