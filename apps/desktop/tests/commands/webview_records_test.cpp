// What a stored IndexedDB record holds on disk, read from the web view's files: a database laid out
// as the web view lays it out (its folder named by the SHA-256 of its name, its records keyed by
// the web view's key encoding, its blobs' files beside it), and whether the storage takes new files.
#include "commands/webview_records.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "../media/temp_tree.h"

namespace zentu::commands {
namespace {

using media::testing::TempTree;
using nlohmann::json;
namespace fs = std::filesystem;

// The web view's folder of the database "media-files-p-fallback" under an origin's folder.
constexpr const char* kDatabase = "media-files-p-fallback";
constexpr const char* kDatabaseHash = "CB5226B9639EFE08DDD656705D5C4AF6977A521CB7562AA91962ED343F4C4E42";

class WebviewRecordsTest : public ::testing::Test {
protected:
  // A database with the web view's tables and the records named, each with the blob files given.
  fs::path make_database(const std::vector<std::pair<std::string, std::vector<std::string>>>& records) {
    const fs::path folder = indexeddb_database_folder_for_test();
    fs::create_directories(folder);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((folder / "IndexedDB.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_create_collation(db, "IDBKEY", SQLITE_UTF8, nullptr,
                             [](void*, int a, const void* x, int b, const void* y) {
                               int c = std::memcmp(x, y, static_cast<size_t>(std::min(a, b)));
                               return c != 0 ? c : a - b;
                             });
    EXPECT_EQ(sqlite3_exec(db,
                           "CREATE TABLE Records (objectStoreID INTEGER NOT NULL, key TEXT COLLATE IDBKEY NOT NULL, "
                           "value NOT NULL, recordID INTEGER PRIMARY KEY);"
                           "CREATE TABLE BlobRecords (objectStoreRow INTEGER NOT NULL, blobURL TEXT NOT NULL);"
                           "CREATE TABLE BlobFiles (blobURL TEXT NOT NULL UNIQUE, fileName TEXT NOT NULL UNIQUE);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    int row = 0;
    for (const auto& [key, files] : records) {
      ++row;
      const std::string stored = indexeddb_string_key(key);
      sqlite3_stmt* put = nullptr;
      sqlite3_prepare_v2(db, "INSERT INTO Records VALUES (1, ?1, x'00', ?2)", -1, &put, nullptr);
      // As the web view stores it: the key's bytes as text.
      sqlite3_bind_text(put, 1, stored.data(), static_cast<int>(stored.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(put, 2, row);
      EXPECT_EQ(sqlite3_step(put), SQLITE_DONE);
      sqlite3_finalize(put);
      for (const auto& file : files) {
        const std::string url = "blob:blobinternal:///" + key + "/" + file;
        const std::string sql = "INSERT INTO BlobRecords VALUES (" + std::to_string(row) + ", '" + url +
                                "'); INSERT INTO BlobFiles VALUES ('" + url + "', '" + file + "');";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      }
    }
    sqlite3_close(db);
    return folder;
  }
  fs::path indexeddb_database_folder_for_test() const {
    return t_.root() / "webview" / "databases" / "indexeddb" / "v1" / "zentu_localhost_0" / kDatabaseHash;
  }
  fs::path storage() const { return t_.root() / "webview"; }

  TempTree t_;
};

TEST(IndexedDbKeyTest, StringKeysAreTheWebViewsEncoding) {
  EXPECT_EQ(indexeddb_string_key("e5"), std::string("\x00\x60\x02\x00\x00\x00\x65\x00\x35\x00", 10));
  // A character outside the basic plane is two UTF-16 units; 项 is one.
  EXPECT_EQ(indexeddb_string_key("项😀"),
            std::string("\x00\x60\x03\x00\x00\x00\x79\x98\x3d\xd8\x00\xde", 12));
  EXPECT_EQ(indexeddb_string_key(std::string("\xff", 1)), "");
}

TEST(IndexedDbOriginTest, OriginsFolderIsSchemeHostAndPort) {
  EXPECT_EQ(indexeddb_origin_folder("zentu://localhost"), "zentu_localhost_0");
  EXPECT_EQ(indexeddb_origin_folder("http://127.0.0.1:4990"), "http_127.0.0.1_4990");
  EXPECT_EQ(indexeddb_origin_folder("http://127.0.0.1:4990/page"), "http_127.0.0.1_4990");
  for (const char* none : {"", "localhost", "://x", "http://", "http://h:x", "http://..:1"})
    EXPECT_EQ(indexeddb_origin_folder(none), "") << none;
}

// The calling page's origin's database, or any origin's where the storage has no folder for it.
TEST_F(WebviewRecordsTest, FindsTheDatabaseByItsNameAndTheCallersOrigin) {
  EXPECT_TRUE(indexeddb_database_folder(storage(), kDatabase).empty());
  const fs::path folder = make_database({});
  EXPECT_EQ(indexeddb_database_folder(storage(), kDatabase), folder);
  EXPECT_EQ(indexeddb_database_folder(storage(), kDatabase, "zentu://localhost"), folder);
  EXPECT_EQ(indexeddb_database_folder(storage(), kDatabase, "https://unknown.example"), folder);
  fs::create_directories(storage() / "databases" / "indexeddb" / "v1" / "http_127.0.0.1_4990");
  EXPECT_TRUE(indexeddb_database_folder(storage(), kDatabase, "http://127.0.0.1:4990").empty());
  EXPECT_TRUE(indexeddb_database_folder(storage(), "media-files-q-fallback").empty());
}

// The record's files as a fresh start reads them: there with their size, or missing (the web view
// could not put the file into the folder and said nothing); a record without files, and one or a
// database not stored.
TEST_F(WebviewRecordsTest, AnswersTheStoredRecordsFilesAsTheyAreOnDisk) {
  const fs::path folder = make_database({{"m1", {"1.blob"}}, {"m2", {"2.blob"}}, {"m3", {}}});
  t_.file((folder / "1.blob").lexically_relative(t_.root()).string(), "12345");

  auto whole = stored_record_files(storage(), kDatabase, "m1");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, (json{{"found", true}, {"files", {{{"name", "1.blob"}, {"bytes", 5}}}}, {"writable", true}}));

  auto lost = stored_record_files(storage(), kDatabase, "m2");
  ASSERT_TRUE(lost) << lost.error();
  EXPECT_EQ(lost->at("files"), (json{{{"name", "2.blob"}, {"bytes", nullptr}}}));

  EXPECT_EQ(stored_record_files(storage(), kDatabase, "m3")->at("files"), json::array());
  EXPECT_EQ(stored_record_files(storage(), kDatabase, "m3")->at("found"), true);
  EXPECT_EQ(stored_record_files(storage(), kDatabase, "gone")->at("found"), false);
  auto absent = stored_record_files(storage(), "media-files-q-fallback", "m1");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(absent->at("found"), false);
  EXPECT_EQ(absent->at("files"), json::array());
}

// A file name that is not a plain name of the folder is never followed.
TEST_F(WebviewRecordsTest, NeverFollowsAFileNameOutOfTheDatabasesFolder) {
  make_database({{"m1", {"../../outside.blob"}}});
  t_.file("webview/databases/indexeddb/v1/outside.blob", "x");
  EXPECT_EQ(stored_record_files(storage(), kDatabase, "m1")->at("files"),
            (json{{{"name", "../../outside.blob"}, {"bytes", nullptr}}}));
}

TEST_F(WebviewRecordsTest, SaysWhetherTheStorageTakesNewFiles) {
  make_database({});
  EXPECT_EQ(storage_write_check(storage()), (json{{"writable", true}}));
  // /proc takes no file, for root as for anyone.
  const json refused = storage_write_check("/proc");
  EXPECT_EQ(refused.at("writable"), false);
  EXPECT_TRUE(refused.at("writeError").get<std::string>().starts_with("E")) << refused;
  EXPECT_EQ(stored_record_files("", kDatabase, "m1").error(), "这个窗口没有网页存储文件夹");
}

}  // namespace
}  // namespace zentu::commands
