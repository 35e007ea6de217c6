#pragma once
// Saving an export result to a file: the bytes returned as base64, or a copy of a file that an
// export already wrote.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zentu::exporting {

// An absolute path unchanged; a relative one joined to the current working folder (unchanged
// when that cannot be read). Nothing is trimmed or expanded.
std::filesystem::path resolve_output_path(std::string_view path);

// The refusal of an `output` that no file can be saved to (see file_destination_problem), checked
// before anything is rendered: "导出路径无法写入 {path}：{detail}"; nullopt when one can be.
std::optional<std::string> output_destination_error(std::string_view output);

// When both are objects, sets every member of `fields` on `target`; otherwise changes nothing.
void merge_json_object_fields(nlohmann::json& target, nlohmann::json fields);

// Writes an export result to `output`. Returns the saved-file members (`byteLength`,
// `downloaded`, `file`, `saved`, `savedFile`), an empty object when the result is not a success,
// or an error text. Files are written under a temporary name and renamed into place; a copy onto
// the very same file (by file identity) is skipped.
std::expected<nlohmann::json, std::string> save_export_buffer_result(const nlohmann::json& result,
                                                                     std::string_view output);

// Moves the images that an answer carries inline (image data URLs, "data:image/...;base64,...")
// out into files, so that the answer names them instead of carrying them. A member whose object
// already names the file (`dataUrl` beside `path`, `xDataUrl` beside `xPath`) is dropped; any
// other image is written as image-NNN.ext into the folder that `make_folder` gives at the first
// image (once per answer) and the member `dataUrl`, `xDataUrl` or `x` gives way to `path`, `xPath`
// or `xPath` holding the file's path; an image in an array is replaced by the path itself. Each
// distinct image is written once: where the answer carries it again, or carries an image whose
// file it names elsewhere, that file is named. An image that cannot be decoded or written (or has
// no folder) stays inline. Returns how many images left the answer.
using ImageFolderMaker = std::function<std::expected<std::filesystem::path, std::string>()>;
std::size_t externalize_inline_images(nlohmann::json& value, ImageFolderMaker make_folder);
// The same with a fixed folder, created when needed.
std::size_t externalize_inline_images(nlohmann::json& value, const std::filesystem::path& dir);

// Strict standard base64 (RFC 4648 alphabet, padding required and canonical).
std::expected<std::vector<unsigned char>, std::string> decode_base64_strict(std::string_view text);

}  // namespace zentu::exporting
