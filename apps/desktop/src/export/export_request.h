#pragma once
// The export request: what a caller asks of an export of the open project.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zentu::exporting {

struct ProjectExportRequest {
  std::optional<std::string> format;
  std::optional<std::string> quality;
  std::optional<double> fps;
  std::optional<bool> include_audio;   // "includeAudio"
  std::optional<bool> download;
  std::optional<std::string> output;
  std::optional<std::string> ffmpeg;
  std::optional<std::uint64_t> timeout_ms;  // "timeoutMs"

  bool operator==(const ProjectExportRequest&) const = default;
};

// Strict reading of a decoded JSON value: an object (unknown members skipped, null = absent),
// or an array of the eight values in declaration order. The error is the decoder's message,
// prefixed with "<member>: " when one member has the wrong type.
std::expected<ProjectExportRequest, std::string> project_export_request_from_json(const nlohmann::json& value);

// Reading from body text: also refuses a member given twice ("duplicate field `format`").
// A text that is not one well-formed JSON value is reported with `syntax_error` set, so that
// the HTTP layer can answer 400 rather than 422.
struct RequestReadError {
  bool syntax_error = false;
  std::string message;
};
std::expected<ProjectExportRequest, RequestReadError> project_export_request_from_text(std::string_view text);

// Lenient reading of MCP tool arguments: a member of another JSON type counts as not given;
// `output` counts only when it is not blank (it is kept untrimmed).
ProjectExportRequest project_export_request_from_arguments(const nlohmann::json& arguments);

// The first value of the request outside what an export can make, as the refusal text callers
// see (the same words as the page's): a frame rate outside 1 to 120, an unknown format or quality.
// nullopt when every given value is allowed.
std::optional<std::string> export_request_range_error(const ProjectExportRequest& request);

// The request as a JSON object (members given only), for logs and tests.
nlohmann::json to_json(const ProjectExportRequest& request);

// True when the text is empty after removing Unicode white space at both ends.
bool is_blank(std::string_view text);

}  // namespace zentu::exporting
