#pragma once
// The codes of a validation's findings in order, comma-separated: what the export tests compare.
#include <string>
#include <vector>

#include "export/validation.h"

namespace zentu::exporting {

inline std::string issue_codes(const std::vector<ValidationIssue>& list) {
  std::string out;
  for (const auto& i : list) out += (out.empty() ? "" : ",") + i.code;
  return out;
}

}  // namespace zentu::exporting
