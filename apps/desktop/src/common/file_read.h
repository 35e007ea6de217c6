#pragma once
// Whole files read through a close-on-exec descriptor (a std::ifstream's is not, and a process
// another thread starts meanwhile would keep it).
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace zentu {

// The file's bytes, or the system's error.
std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

}  // namespace zentu
