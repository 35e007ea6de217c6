#pragma once
// Files are written whole beside the target and only then put in place, so a failure midway
// never destroys the previous file. Where the file system allows, the file has no name until it
// is complete, so a killed write leaves nothing behind; elsewhere it has a temporary name
// ".<name>.tmp-XXXXXX", and such names left by a killed write are removed at a later write to the
// same folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zentu {

// Writes `bytes` (flushed to disk before the rename). nullopt on success, else the system's error text.
std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes);
// Copies `from` over `target` the same way. nullopt on success, else the error text.
std::optional<std::string> copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& target);
// Copies `from` to `target`, which must not exist yet, without the flush to disk: for scratch
// copies nobody relies on after a crash. A failed copy leaves no `target`. nullopt on success,
// else the error text.
std::optional<std::string> copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& target);

// Whether a file could be put at `target` the way these functions put one, its missing folders made
// first: `target` is no folder, and its folder (or, while that is still to be made, the nearest
// folder above it that exists) takes a new file. Asked by making an unnamed file there (or a named
// one, removed at once), so nothing is left behind. nullopt when it could, else the system's text.
std::optional<std::string> file_destination_problem(const std::filesystem::path& target);
// The same for a folder that files are to be written into, made when missing.
std::optional<std::string> folder_destination_problem(const std::filesystem::path& folder);

}  // namespace zentu
