#pragma once
// The page's IndexedDB storage as a fresh start of the web view reads it: from the web view's own
// files, not from what its storage process holds in memory. The web view answers a stored file
// it was handed by reference from the page's copy as long as the page keeps that copy, and it
// does not fail a write whose file it could not put into the database's folder; a fresh start
// reads the file in the folder, or nothing. The page asks here after such a write.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zentu::commands {

// The name of the folder the web view keeps an origin's databases in: `<scheme>_<host>_<port>`
// ("zentu_localhost_0" for "zentu://localhost"); empty for text that is no origin.
std::string indexeddb_origin_folder(std::string_view origin);

// The folder the web view keeps the IndexedDB database `name` of `origin` in, under its storage
// folder: `databases/indexeddb/v1/<origin folder>/<SHA-256 of the name, upper-case hex>`. Where the
// storage holds no folder for `origin` (or none is given) any origin's folder holding the database
// serves. Empty when none holds it.
std::filesystem::path indexeddb_database_folder(const std::filesystem::path& storage_dir, std::string_view name,
                                                std::string_view origin = {});

// The key of a string record as the web view stores it: a version byte, the string type, the
// length (32 bits, little-endian) and the UTF-16 code units (little-endian). Empty for text that
// is not UTF-8.
std::string indexeddb_string_key(std::string_view key);

// What the stored record under the string key `key` of database `name` (of `origin`) holds on disk:
//   {"found": bool, "files": [{"name": "<file>", "bytes": <size> | null when missing}],
//    "writable": bool, "writeError": "<EROFS…>" when the database's folder takes no new file}
// `found` is false (and `files` empty) when the database or the record is not stored. Read-only:
// nothing is written to the database or its folder. The rejection text when the database cannot
// be read. Blocks on the disk: call it off the GTK thread.
std::expected<nlohmann::json, std::string> stored_record_files(const std::filesystem::path& storage_dir,
                                                                std::string_view name, std::string_view key,
                                                                std::string_view origin = {});

// {"writable": bool, "writeError": "<EROFS…>" when not}: whether the storage folder and the
// folders its IndexedDB databases are made in take a new file (the first that does not names the
// error). Blocks on the disk.
nlohmann::json storage_write_check(const std::filesystem::path& storage_dir);

}  // namespace zentu::commands
