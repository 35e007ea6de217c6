#pragma once
// Files land under a temporary name beside the target and are renamed into place, so a failure
// midway never destroys the previous file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentu {

// Writes `bytes` (flushed to disk before the rename). nullopt on success, else the system's error text.
std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes);
// Copies `from` over `target` the same way. nullopt on success, else the error text.
std::optional<std::string> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& target);

}  // namespace zentu
