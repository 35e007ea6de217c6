// The web view's data directory is readied before a start: other holders are waited out, and
// databases left unfinished by a kill are cleared (within a bound, writing nothing to the others)
// while every database holding data stays; a slow start names its step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include "shell/start_watch.h"
#include "shell/webview_storage.h"

namespace zentu::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WebviewStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zentu-webview-storage-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root_ = name;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// A child that opens `file` and sleeps `hold_ms` before leaving (forever when 0).
pid_t hold_open(const fs::path& file, int hold_ms) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) _exit(1);
    if (hold_ms == 0) pause();
    usleep(static_cast<useconds_t>(hold_ms) * 1000);
    _exit(0);
  }
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Waits until the child has its file open (the fork returns before the child's open).
void until_held(const fs::path& dir, pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    auto holders = storage_holders({dir});
    if (std::find(holders.begin(), holders.end(), pid) != holders.end()) return;
    std::this_thread::sleep_for(10ms);
  }
  FAIL() << "the child never held its file";
}

TEST_F(WebviewStorageTest, HoldersAreOtherProcessesWithAFileUnderTheDirectory) {
  fs::create_directories(root_ / "data" / "deep");
  fs::create_directories(root_ / "data-other");
  std::ofstream(root_ / "data" / "mine") << "x";
  pid_t inside = hold_open(root_ / "data" / "deep" / "db.sqlite3", 0);
  pid_t beside = hold_open(root_ / "data-other" / "db.sqlite3", 0);  // a sibling sharing the prefix
  int own = open((root_ / "data" / "mine").c_str(), O_RDONLY);  // this process never counts
  until_held(root_ / "data", inside);
  until_held(root_ / "data-other", beside);

  EXPECT_EQ(storage_holders({root_ / "data"}), std::vector<pid_t>{inside});
  EXPECT_EQ(storage_holders({root_ / "data" / ".." / "data/"}), std::vector<pid_t>{inside});
  EXPECT_EQ(storage_holders({root_ / "data-other", root_ / "nowhere"}), std::vector<pid_t>{beside});
  end(inside);
  end(beside);
  close(own);
  EXPECT_TRUE(storage_holders({root_ / "data", root_ / "data-other"}).empty());
}

TEST_F(WebviewStorageTest, WaitEndsWhenTheHolderLeavesOrTheTimeRunsOut) {
  fs::create_directories(root_ / "data");
  pid_t brief = hold_open(root_ / "data" / "a", 300);
  until_held(root_ / "data", brief);
  auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_for_storage_release({root_ / "data"}, 60000ms).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - began, 30000ms);  // when the holder left, not at the limit
  waitpid(brief, nullptr, 0);

  pid_t stays = hold_open(root_ / "data" / "b", 0);
  until_held(root_ / "data", stays);
  began = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_storage_release({root_ / "data"}, 200ms), std::vector<pid_t>{stays});
  EXPECT_GE(std::chrono::steady_clock::now() - began, 200ms);
  end(stays);
}

int byte_order(void*, int a_len, const void* a, int b_len, const void* b) {
  int c = std::memcmp(a, b, static_cast<size_t>(std::min(a_len, b_len)));
  return c != 0 ? c : a_len - b_len;
}

// Writes a database shaped as the web view leaves one: its tables, then `sql` (rows), in WAL mode
// with the changes left in the -wal file as a killed process leaves them.
fs::path make_database(const fs::path& folder, const std::string& sql, bool with_info_table = true) {
  fs::create_directories(folder);
  fs::path file = folder / "IndexedDB.sqlite3";
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_create_collation(db, "IDBKEY", SQLITE_UTF8, nullptr, byte_order);
  std::string schema =
      "PRAGMA journal_mode=WAL;"
      "CREATE TABLE Records (objectStoreID INTEGER NOT NULL, key TEXT COLLATE IDBKEY NOT NULL, value NOT NULL, "
      "recordID INTEGER PRIMARY KEY);"
      "CREATE INDEX RecordsIndex ON Records (objectStoreID, key);"
      "CREATE TABLE BlobFiles (blobURL TEXT NOT NULL, fileName TEXT NOT NULL);";
  if (with_info_table)
    schema += "CREATE TABLE IDBDatabaseInfo (key TEXT NOT NULL UNIQUE ON CONFLICT REPLACE, value TEXT NOT NULL);"
              "CREATE TABLE ObjectStoreInfo (id INTEGER PRIMARY KEY, name TEXT NOT NULL, keyPath BLOB, autoInc INTEGER);";
  EXPECT_EQ(sqlite3_exec(db, (schema + sql).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // Keep the changes in the -wal file: a connection closing last would fold them into the database.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(db);
  return file;
}

TEST_F(WebviewStorageTest, OnlyDatabasesCutOffMidCreationWithoutDataAreUnfinished) {
  const std::string full =
      "INSERT INTO IDBDatabaseInfo VALUES ('MetadataVersion', '1'), ('DatabaseName', 'video-editor-media-p1'),"
      "('DatabaseVersion', '1'), ('MaxObjectStoreID', '1');";
  struct Case {
    const char* what;
    std::string sql;
    bool info_table;
    bool unfinished;
  } cases[] = {
      {"metadata table left empty", "", true, true},
      {"name written, version not", "INSERT INTO IDBDatabaseInfo VALUES ('MetadataVersion', '1'), ('DatabaseName', 'x');",
       true, true},
      {"complete metadata", full, true, false},
      {"complete but for the last row", "INSERT INTO IDBDatabaseInfo VALUES ('MetadataVersion', '1'), "
                                        "('DatabaseName', 'x'), ('DatabaseVersion', '0');",
       true, false},
      {"no metadata table yet (the web view completes it)", "", false, false},
      {"metadata incomplete but records held", "INSERT INTO Records VALUES (1, 'k', 'v', NULL);", true, false},
      {"metadata incomplete but a store described", "INSERT INTO ObjectStoreInfo VALUES (1, 'files', x'00', 0);", true,
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path file = make_database(root_ / std::to_string(n++), c.sql, c.info_table);
    EXPECT_TRUE(fs::exists(file.string() + "-wal")) << c.what;
    EXPECT_EQ(is_unfinished_database(file), c.unfinished) << c.what;
  }
  fs::create_directories(root_ / "junk");
  std::ofstream(root_ / "junk" / "IndexedDB.sqlite3") << "not a database at all, just text that is long enough";
  EXPECT_FALSE(is_unfinished_database(root_ / "junk" / "IndexedDB.sqlite3"));
  EXPECT_FALSE(is_unfinished_database(root_ / "missing" / "IndexedDB.sqlite3"));
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

TEST_F(WebviewStorageTest, RemovalClearsUnfinishedDatabasesAndKeepsTheRest) {
  fs::path origin = root_ / "databases" / "indexeddb" / "v1" / "zentu_localhost_0";
  fs::path cut = make_database(origin / "AAAA", "");
  fs::path cut_with_blob_dir = make_database(origin / "BBBB", "");
  std::ofstream(origin / "BBBB" / "unrelated") << "kept";
  fs::path whole = make_database(origin / "CCCC",
                                 "INSERT INTO IDBDatabaseInfo VALUES ('MetadataVersion', '1'), ('DatabaseName', 'p'),"
                                 "('DatabaseVersion', '1'), ('MaxObjectStoreID', '1');"
                                 "INSERT INTO ObjectStoreInfo VALUES (1, 'projects', x'00', 0);"
                                 "INSERT INTO Records VALUES (1, 'k', 'v', NULL);");

  auto removed = remove_unfinished_databases(root_).removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<fs::path>{cut, cut_with_blob_dir}));
  EXPECT_FALSE(fs::exists(origin / "AAAA"));
  for (const char* part : {"IndexedDB.sqlite3", "IndexedDB.sqlite3-wal", "IndexedDB.sqlite3-shm"})
    EXPECT_FALSE(fs::exists(origin / "BBBB" / part)) << part;
  EXPECT_TRUE(fs::exists(origin / "BBBB" / "unrelated"));
  EXPECT_TRUE(fs::exists(whole));
  EXPECT_FALSE(is_unfinished_database(whole));
  EXPECT_TRUE(remove_unfinished_databases(root_).removed.empty());
}

std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A killed run leaves its last changes in the -wal file. The check reads through it and writes
// nothing back: folding the -wal into the database would sync both to disk, for every database the
// killed run had open, before the window may come.
TEST_F(WebviewStorageTest, CheckingLeavesAKilledRunsChangesInTheWalForTheWebView) {
  fs::path file = make_database(root_ / "databases" / "AAAA",
                                "INSERT INTO IDBDatabaseInfo VALUES ('MetadataVersion', '1'), ('DatabaseName', 'p'),"
                                "('DatabaseVersion', '1');");
  const std::string database = bytes_of(file), wal = bytes_of(file.string() + "-wal");
  ASSERT_GT(wal.size(), 0u);
  const DatabaseCheck check = remove_unfinished_databases(root_);
  EXPECT_EQ(check.checked, 1u);
  EXPECT_TRUE(check.removed.empty());
  EXPECT_EQ(bytes_of(file), database);
  EXPECT_EQ(bytes_of(file.string() + "-wal"), wal);
}

// The check is bounded: past its deadline the databases not reached are left as they are, and
// the start says so.
TEST_F(WebviewStorageTest, TheCheckStopsAtItsDeadlineAndSaysSo) {
  fs::path cut = make_database(root_ / "data" / "AAAA", "");
  fs::path other = make_database(root_ / "data" / "BBBB", "");
  const DatabaseCheck late = remove_unfinished_databases(root_ / "data", std::chrono::steady_clock::now());
  EXPECT_EQ(late.checked, 0u);
  EXPECT_EQ(late.left, 2u);
  EXPECT_TRUE(fs::exists(cut) && fs::exists(other));

  fs::create_directories(root_ / "cache");
  ::testing::internal::CaptureStderr();
  prepare_webview_storage(root_ / "data", root_ / "cache", 0ms, 0ms);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("checking the web view's databases was stopped after "), std::string::npos) << said;
  EXPECT_NE(said.find("; 2 of 2 are left unchecked until the next start"), std::string::npos) << said;
  EXPECT_TRUE(fs::exists(cut) && fs::exists(other));
  prepare_webview_storage(root_ / "data", root_ / "cache", 0ms);  // the default: at least 2 s to check
  EXPECT_FALSE(fs::exists(cut) || fs::exists(other));
}

TEST_F(WebviewStorageTest, PreparingLeavesDatabasesAloneWhileAnotherProcessHoldsTheDirectory) {
  fs::path cut = make_database(root_ / "data" / "AAAA", "");
  fs::create_directories(root_ / "cache");
  pid_t holder = hold_open(root_ / "cache" / "hsts-storage.sqlite", 0);
  until_held(root_ / "cache", holder);
  prepare_webview_storage(root_ / "data", root_ / "cache", 100ms);
  EXPECT_TRUE(fs::exists(cut));
  end(holder);
  prepare_webview_storage(root_ / "data", root_ / "cache", 100ms);
  EXPECT_FALSE(fs::exists(cut));
}

}  // namespace
}  // namespace zentu::shell

namespace zentu::shell {
namespace {

// A start that has not reached its event loop names its step every period, until it is through.
TEST(StartWatch, NamesTheStepOfASlowStartUntilDone) {
  std::mutex mutex;
  std::condition_variable heard;
  std::vector<std::string> lines;
  StartWatch watch(std::chrono::milliseconds(20), [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
    heard.notify_all();
  });
  watch.step("readying the web view's storage");
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(heard.wait_for(lock, std::chrono::seconds(30), [&] { return !lines.empty(); }));
    EXPECT_TRUE(lines[0].starts_with("墨维AI剪辑: still starting after ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" s: readying the web view's storage")) << lines[0];
  }
  watch.done();
  std::lock_guard lock(mutex);
  const std::size_t said = lines.size();
  watch.done();  // a second done is harmless
  EXPECT_EQ(lines.size(), said);
}

}  // namespace
}  // namespace zentu::shell
