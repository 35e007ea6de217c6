#include "common/json_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zentu
