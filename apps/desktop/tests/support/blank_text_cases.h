#pragma once
// The table of blank and visible texts the page's tests read too (apps/web/test/texts/
// blank-text-cases.json), for a test executable built with ZENTU_BLANK_TEXT_CASES set to its path.
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::test {

// The [label, text] pairs of the table's list `kind` ("blank" or "visible").
inline std::vector<std::pair<std::string, std::string>> blank_text_cases(const char* kind) {
  std::ifstream in(ZENTU_BLANK_TEXT_CASES);
  const auto table = nlohmann::json::parse(in);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& row : table.at(kind)) out.emplace_back(row.at(0).get<std::string>(), row.at(1).get<std::string>());
  return out;
}

}  // namespace zentu::test
