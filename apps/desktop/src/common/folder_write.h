#pragma once
// Whether a folder takes a new file: the question a start asks of the profile folder and the page
// asks of its storage folder before it writes.
#include <filesystem>
#include <string>

namespace zentu {

// 0 when `folder` takes a new file and a byte in it, else the system's error number. The file has
// no name (or, where the file system has no unnamed files, is removed at once), so nothing is left
// behind.
int new_file_error(const std::filesystem::path& folder);

// The error number's symbolic name ("EROFS"), or "E<number>" for one the system does not name.
std::string error_name(int err);

}  // namespace zentu
