#pragma once
// Saving an export result to a file: the bytes returned as base64, or a copy of a file that an
// export already wrote.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::exporting {

// An absolute path unchanged; a relative one joined to the current working folder (unchanged
// when that cannot be read). Nothing is trimmed or expanded.
std::filesystem::path resolve_output_path(std::string_view path);

// When both are objects, sets every member of `fields` on `target`; otherwise changes nothing.
void merge_json_object_fields(nlohmann::json& target, nlohmann::json fields);

// Writes an export result to `output`. Returns the saved-file members (`byteLength`,
// `downloaded`, `file`, `saved`, `savedFile`), an empty object when the result is not a success,
// or an error text. Files are written under a temporary name and renamed into place; a copy onto
// the very same file (by file identity) is skipped.
std::expected<nlohmann::json, std::string> save_export_buffer_result(const nlohmann::json& result,
                                                                     std::string_view output);

// Strict standard base64 (RFC 4648 alphabet, padding required and canonical).
std::expected<std::vector<unsigned char>, std::string> decode_base64_strict(std::string_view text);

}  // namespace zentu::exporting
