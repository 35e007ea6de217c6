/*
 * Answers what an IndexedDB record holds on disk by reading the web view's SQLite database and
 * files directly. The origin and database name become a folder path, the key becomes the byte
 * string it is stored under, and a read-only query lists the file names joined to that record.
 * Each name is then looked up in the same folder, so a file the database names but the disk lacks
 * shows a null size. Answers also say whether a folder takes new files, a probe that
 * storage_write_check runs over the storage folder and the origins' folders.
 */
#include "commands/webview_records.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <openssl/evp.h>
#include <sqlite3.h>

#include "common/folder_write.h"

namespace zentu::commands {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kDatabaseFile = "IndexedDB.sqlite3";

// Where the web view keeps the origins' IndexedDB folders, under its storage folder.
fs::path origins_folder(const fs::path& storage_dir) { return storage_dir / "databases" / "indexeddb" / "v1"; }

// The result names a folder, so its letter case matters on a case-sensitive file system. Each
// digest byte gives two characters, high half first: 0xA7 becomes "A7", and the 32 bytes become 64
// characters.
std::string sha256_upper_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

// UTF-16 code units of UTF-8 text; nullopt when it is not UTF-8.
std::optional<std::u16string> utf16_of(std::string_view text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The count of continuation bytes the lead byte announces; 4 marks a byte that cannot start a
    // sequence.
    const size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : 4;
    if (extra == 4 || i + extra >= text.size()) return std::nullopt;
    // The mask keeps the lead byte's payload bits. For E4 B8 AD, extra is 2 and the mask 0x0F,
    // leaving 4; the two continuation bytes then make it 0x138 and 0x4E2D.
    char32_t c = extra == 0 ? lead : lead & (0x7F >> (extra + 1));
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    // Code points above the 16-bit range take two units: U+1F600 leaves 0xF600 after the
    // subtraction, giving 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += extra + 1;
  }
  return out;
}

// The web view compares stored keys by a collation of its own; reading a record by its whole key
// needs one of that name, and byte order serves for equality.
int byte_order(void*, int a_len, const void* a, int b_len, const void* b) {
  // The shorter length bounds the comparison; when one key is a prefix of the other, the shorter
  // sorts first.
  int c = std::memcmp(a, b, static_cast<size_t>(std::min(a_len, b_len)));
  return c != 0 ? c : a_len - b_len;
}

json write_state(const fs::path& folder) {
  const int err = new_file_error(folder);
  json state = {{"writable", err == 0}};
  if (err != 0) state["writeError"] = error_name(err);
  return state;
}

}  // namespace

// The key "a" becomes 00 60 01 00 00 00 61 00. The bytes include zeros from the first one on, so
// the size must travel with them. An empty key still yields six bytes, which is why an empty
// result can only mean invalid UTF-8.
std::string indexeddb_string_key(std::string_view key) {
  auto units = utf16_of(key);
  if (!units) return {};
  std::string bytes;
  bytes.push_back('\x00');  // the serialization's version
  bytes.push_back('\x60');  // a string key
  const auto length = static_cast<std::uint32_t>(units->size());
  // The length counts UTF-16 units, not bytes or code points, so a surrogate pair adds two.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
  for (char16_t unit : *units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

std::string indexeddb_origin_folder(std::string_view origin) {
  const size_t scheme_end = origin.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  std::string_view rest = origin.substr(scheme_end + 3);
  // Drops any path after the authority; without a slash, find gives npos and the whole text stays.
  rest = rest.substr(0, rest.find('/'));
  std::string_view host = rest;
  std::string_view port = "0";
  if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return {};
  }
  if (host.empty() || host.find_first_of("/\\") != std::string_view::npos || host == "." || host == "..") return {};
  return std::string(origin.substr(0, scheme_end)) + "_" + std::string(host) + "_" + std::string(port);
}

fs::path indexeddb_database_folder(const fs::path& storage_dir, std::string_view name, std::string_view origin) {
  const std::string hashed = sha256_upper_hex(name);
  std::error_code ec;
  // Once the origin has a folder, only that folder counts: a database missing there gives an empty
  // path, so another origin's database of the same name is not mistaken for it.
  if (const std::string own = indexeddb_origin_folder(origin); !own.empty() && fs::is_directory(origins_folder(storage_dir) / own, ec)) {
    fs::path folder = origins_folder(storage_dir) / own / hashed;
    return fs::exists(folder / kDatabaseFile, ec) ? folder : fs::path();
  }
  // A missing origins' folder sets ec, which skips the loop and ends in the empty path.
  for (fs::directory_iterator it(origins_folder(storage_dir), ec), end; !ec && it != end; it.increment(ec)) {
    fs::path folder = it->path() / hashed;
    if (fs::exists(folder / kDatabaseFile, ec)) return folder;
  }
  return {};
}

std::expected<json, std::string> stored_record_files(const fs::path& storage_dir, std::string_view name, std::string_view key,
                                                     std::string_view origin) {
  if (storage_dir.empty()) return std::unexpected(std::string("这个窗口没有网页存储文件夹"));
  const fs::path folder = indexeddb_database_folder(storage_dir, name, origin);
  json answer = {{"found", false}, {"files", json::array()}};
  // A database that is not stored is an answer, not an error; with no database folder to probe,
  // the storage folder's write state is reported.
  if (folder.empty()) {
    answer.update(write_state(storage_dir));
    return answer;
  }
  const std::string stored_key = indexeddb_string_key(key);
  if (stored_key.empty()) return std::unexpected(std::string("记录的键不是 UTF-8 文本"));

  sqlite3* db = nullptr;
  const fs::path file = folder / kDatabaseFile;
  // A failed open can still leave a handle, which holds the error message and has to be closed.
  // The message is copied before the close.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string reason = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return std::unexpected("无法读取数据库 " + std::string(name) + "：" + reason);
  }
  // Must come before the prepare, where SQLite looks up the collations a statement needs.
  sqlite3_create_collation(db, "IDBKEY", SQLITE_UTF8, nullptr, byte_order);
  // A record and the files its value names: the record's row, then its blobs' files, if any.
  const char* sql =
      "SELECT r.recordID, f.fileName FROM Records r "
      "LEFT JOIN BlobRecords b ON b.objectStoreRow = r.recordID "
      "LEFT JOIN BlobFiles f ON f.blobURL = b.blobURL WHERE r.key = ?1";
  sqlite3_stmt* statement = nullptr;
  std::string failure;
  std::vector<std::string> names;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    failure = sqlite3_errmsg(db);
  } else {
    // The web view stores the key's bytes as text (its IDBKEY collation compares them).
    sqlite3_bind_text(statement, 1, stored_key.data(), static_cast<int>(stored_key.size()), SQLITE_TRANSIENT);
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
      answer["found"] = true;
      // The left joins give a record without blobs one row with a null file name, so it counts as
      // found with no files.
      if (const auto* text = sqlite3_column_text(statement, 1)) names.emplace_back(reinterpret_cast<const char*>(text));
    }
    // The loop also ends on an error, and only SQLITE_DONE means that every row was read. The text
    // is copied here because finalizing and closing come next.
    if (step != SQLITE_DONE) failure = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  if (!failure.empty()) return std::unexpected("无法读取数据库 " + std::string(name) + "：" + failure);

  for (const auto& stored : names) {
    json entry = {{"name", stored}, {"bytes", nullptr}};
    // A name of the database's own making is a plain file name; anything else is never followed.
    struct stat info {};
    if (stored.find('/') == std::string::npos && stored != "." && stored != ".." &&
        ::stat((folder / stored).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      entry["bytes"] = static_cast<std::uint64_t>(info.st_size);
    answer["files"].push_back(std::move(entry));
  }
  answer.update(write_state(folder));
  return answer;
}

// The storage folder is probed first, then each origin's folder, and the first refusal is returned
// at once. When no origins' folder exists yet, the storage folder's own state stands.
json storage_write_check(const fs::path& storage_dir) {
  json state = write_state(storage_dir);
  if (!state["writable"].get<bool>()) return state;
  // New databases are made in the origins' folders; one that takes no new file refuses them.
  std::error_code ec;
  for (fs::directory_iterator it(origins_folder(storage_dir), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec)) continue;
    json origin = write_state(it->path());
    if (!origin["writable"].get<bool>()) return origin;
  }
  return state;
}

}  // namespace zentu::commands
