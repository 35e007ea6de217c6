#include "commands/shell_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <utime.h>

#include "../media/temp_tree.h"
#include "test_helpers.h"
#include "media/media_files.h"

namespace zentu::commands {
namespace {

using media::testing::TempTree;
using testing_support::read_file;
using testing_support::ScopedEnv;
using nlohmann::json;

// A file's modification time as the page's read answers it: milliseconds, to the microsecond.
double modified_ms_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + static_cast<double>(st.st_mtim.tv_nsec / 1000) / 1000.0;
}

class ScriptedDialogs : public Dialogs {
public:
  std::optional<std::filesystem::path> pick_folder(const FolderPickerOptions&) override { return std::nullopt; }
  std::vector<std::filesystem::path> open_files(const OpenDialogOptions&) override { return {}; }
  std::optional<std::filesystem::path> save_file(const SaveDialogOptions& options) override {
    seen.push_back(options);
    if (gate.valid()) gate.wait();
    if (fail) throw std::runtime_error("dialog broke");
    return answer;
  }
  std::vector<SaveDialogOptions> seen;
  std::optional<std::filesystem::path> answer;
  bool fail = false;
  std::shared_future<void> gate;
};

class ShellCommandsTest : public ::testing::Test {
protected:
  void SetUp() override { register_with({.maker_hosts = {"www.zentu.example", "app.zentu.example"}}); }
  void register_with(ShellCommandOptions options) {
    registry_ = PageCommandRegistry();
    register_shell_commands(registry_, std::make_shared<testing_support::NullAppHandle>(), dialogs_, roots_, std::move(options));
  }

  // Starts a command; the future settles with the reply.
  std::future<CommandResult> start(const std::string& name, json args = json::object()) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    const auto* handler = registry_.find(name);
    EXPECT_NE(handler, nullptr) << name;
    if (handler)
      (*handler)(CommandCall{name, std::move(args), "main", "zentu://localhost"},
                 [promise](CommandResult r) { promise->set_value(std::move(r)); });
    return future;
  }
  CommandResult invoke(const std::string& name, json args = json::object()) {
    auto future = start(name, std::move(args));
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << name << " never replied";
      return std::unexpected(std::string("no reply"));
    }
    return future.get();
  }
  static std::string rejection(const CommandResult& r) { return r ? "resolved: " + r->dump() : r.error(); }

  TempTree t_;
  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  media::MediaRootsPtr roots_ = std::make_shared<media::MediaRoots>();
  PageCommandRegistry registry_;
};

TEST_F(ShellCommandsTest, RegistersTheElevenCommands) {
  EXPECT_EQ(registry_.names(),
            (std::vector<std::string>{"authorize_media_folder", "desktop_info", "get_authorized_media_roots",
                                      "list_media_folder", "open_external_url", "open_folder",
                                      "read_media_file_base64", "revoke_media_roots", "save_text_file",
                                      "storage_volume", "stored_record_files"}));
}

TEST_F(ShellCommandsTest, DesktopInfoReportsThisPlatform) {
  EXPECT_EQ(*invoke("desktop_info"), (json{{"platform", "linux"}, {"version", "0.2.0"}}));
}

// An app with a models folder names it, so that the page can tell the person where models go.
TEST_F(ShellCommandsTest, DesktopInfoNamesTheModelsFolder) {
  struct WithModels : testing_support::NullAppHandle {
    std::filesystem::path models_dir() const override { return "/home/u/.local/share/ai.zentu.desktop/models"; }
  };
  registry_ = PageCommandRegistry();
  register_shell_commands(registry_, std::make_shared<WithModels>(), dialogs_, roots_);
  EXPECT_EQ(*invoke("desktop_info"), (json{{"platform", "linux"},
                                           {"version", "0.2.0"},
                                           {"modelsFolder", "/home/u/.local/share/ai.zentu.desktop/models"}}));
}

// The disk of the web view's storage folder, as statvfs reads it: the page checks a large write's
// room against it. Without a folder, or with one that is gone, the command says why.
TEST_F(ShellCommandsTest, StorageVolumeReportsTheDiskOfTheStorageFolder) {
  struct WithStorage : testing_support::NullAppHandle {
    std::filesystem::path folder;
    std::filesystem::path storage_dir() const override { return folder; }
  };
  auto app = std::make_shared<WithStorage>();
  app->folder = t_ / "webview";
  std::filesystem::create_directories(app->folder);
  registry_ = PageCommandRegistry();
  register_shell_commands(registry_, app, dialogs_, roots_);

  const auto answer = invoke("storage_volume");
  ASSERT_TRUE(answer) << answer.error();
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(app->folder.c_str(), &disk), 0);
  EXPECT_EQ(answer->at("path"), app->folder.string());
  EXPECT_EQ(answer->at("totalBytes").get<std::uint64_t>(), static_cast<std::uint64_t>(disk.f_blocks) * disk.f_frsize);
  const auto free = answer->at("freeBytes").get<std::uint64_t>();
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, answer->at("totalBytes").get<std::uint64_t>());
  EXPECT_EQ(answer->at("writable"), true);

  app->folder = t_ / "gone";
  EXPECT_EQ(rejection(invoke("storage_volume")),
            "无法读取存储文件夹所在的磁盘（" + (t_ / "gone").string() + "）：No such file or directory");
  app->folder.clear();
  EXPECT_EQ(rejection(invoke("storage_volume")), "这个窗口没有网页存储文件夹");
}

TEST(ShellUrlAllowListTest, TrickyUrls) {
  const std::vector<std::string> makers = {"www.zentu.example", "app.zentu.example"};
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:4891/api/health", true},
      {"http://localhost:3000/auth/callback?code=1#x", true},
      {"http://127.0.0.1:8080", true},
      {"https://www.zentu.example/login?next=/", true},
      {"https://app.zentu.example/", true},
      {"https://127.0.0.1:4891/api/health", false},        // https on loopback
      {"HTTP://127.0.0.1:4891/", false},                   // upper-case scheme
      {"http://LOCALHOST:4891/", false},
      {"http://127.0.0.1/api/health", false},              // no explicit port
      {"http://127.0.0.1:/x", false},                      // empty port
      {"http://127.0.0.1:99999/", false},
      {"http://127.0.0.1:1@evil.example/", false},         // user information
      {"http://user:pw@127.0.0.1:4891/", false},
      {"http://127.0.0.1.evil.example:80/", false},
      {"http://localhost.evil.example:80/", false},
      {"http://[::1]:4891/", false},
      {"http://127.0.0.1:4891\\@evil.example/", false},
      {"http://127.0.0.1:4891 /x", false},
      {"https://www.zentu.example", false},                // no "/" after the host
      {"https://www.zentu.example.evil.example/", false},  // longer host
      {"https://www.zentu.example:8443/", false},
      {"https://evil@www.zentu.example/", false},
      {"http://www.zentu.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"//127.0.0.1:4891/", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(is_openable_url(url, makers), allowed) << url;
  EXPECT_FALSE(is_openable_url("https://www.zentu.example/", {})) << "no maker hosts configured";
}

TEST(ShellUrlAllowListTest, MakerHostsFromEnvironment) {
  ScopedEnv env("ZENTU_MAKER_WEB_HOSTS", " www.zentu.example, ,app.zentu.example ");
  EXPECT_EQ(maker_hosts_from_env(), (std::vector<std::string>{"www.zentu.example", "app.zentu.example"}));
  ScopedEnv unset("ZENTU_MAKER_WEB_HOSTS", std::nullopt);
  EXPECT_TRUE(maker_hosts_from_env().empty());
}

TEST_F(ShellCommandsTest, OpenExternalUrlRunsTheOpenerFromPathWithTheUrlAsOneArgument) {
  auto bin = t_.dir("bin");
  const auto log = t_ / "opened.txt";
  t_.file("bin/good-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log.string() + "'\n");
  t_.file("bin/bad-open", "#!/bin/sh\nexit 3\n");
  t_.file("bin/crash-open", "#!/bin/sh\nkill -9 $$\n");
  for (const char* name : {"good-open", "bad-open", "crash-open"})
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

  register_with({.maker_hosts = {}, .url_opener = "good-open"});
  const std::string url = "http://127.0.0.1:4891/api/health?a=1&b=$(touch%20x);'*";
  EXPECT_EQ(*invoke("open_external_url", {{"url", url}}), json(nullptr));
  EXPECT_EQ(read_file(log), "1|" + url + "|");

  std::filesystem::remove(log);
  EXPECT_EQ(rejection(invoke("open_external_url", {{"url", "https://127.0.0.1:4891/"}})), "不允许打开该授权地址");
  EXPECT_FALSE(std::filesystem::exists(log)) << "a refused URL runs nothing";

  register_with({.maker_hosts = {}, .url_opener = "bad-open"});
  EXPECT_EQ(rejection(invoke("open_external_url", {{"url", url}})), "打开浏览器失败: exit status: 3");
  register_with({.maker_hosts = {}, .url_opener = "crash-open"});
  EXPECT_EQ(rejection(invoke("open_external_url", {{"url", url}})), "打开浏览器失败: signal: 9 (SIGKILL)");
  register_with({.maker_hosts = {}, .url_opener = "no-such-opener"});
  EXPECT_EQ(rejection(invoke("open_external_url", {{"url", url}})), "No such file or directory");
}

TEST_F(ShellCommandsTest, OpenFolderOpensAnExistingFolderOnlyAndNamesAFailure) {
  auto bin = t_.dir("bin");
  const auto log = t_ / "opened.txt";
  t_.file("bin/good-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + log.string() + "'\n");
  t_.file("bin/bad-open", "#!/bin/sh\nexit 4\n");
  for (const char* name : {"good-open", "bad-open"}) std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  const auto folder = t_.dir("下载");
  t_.file("下载/a.mp4", "x");

  register_with({.maker_hosts = {}, .url_opener = "good-open"});
  EXPECT_EQ(*invoke("open_folder", {{"path", folder.string()}}), json(nullptr));
  EXPECT_EQ(read_file(log), "1|" + folder.string() + "|");
  std::filesystem::remove(log);
  for (const std::string refused : {(folder / "a.mp4").string(), (folder / "gone").string(), std::string("下载")})
    EXPECT_EQ(rejection(invoke("open_folder", {{"path", refused}})), "该文件夹不存在") << refused;
  EXPECT_FALSE(std::filesystem::exists(log)) << "a refused path runs nothing";
  register_with({.maker_hosts = {}, .url_opener = "bad-open"});
  EXPECT_EQ(rejection(invoke("open_folder", {{"path", folder.string()}})), "打开文件夹失败: exit status: 4");
}

TEST_F(ShellCommandsTest, ArgumentsAreCheckedBeforeAnythingRuns) {
  const std::tuple<std::string, json, std::string> cases[] = {
      {"open_external_url", json::object(), "invalid args `url` for command `open_external_url`: missing required key url"},
      {"list_media_folder", {{"path", 3}},
       "invalid args `path` for command `list_media_folder`: invalid type: number, expected a string"},
      {"save_text_file", {{"fileName", "a.md"}}, "invalid args `content` for command `save_text_file`: missing required key content"},
  };
  for (const auto& [name, args, text] : cases) EXPECT_EQ(rejection(invoke(name, args)), text);
  EXPECT_TRUE(dialogs_->seen.empty());
}

TEST_F(ShellCommandsTest, SaveTextFileOffersTheNamesExtensionAndWritesTheChoice) {
  auto home = t_.dir("home");
  ScopedEnv env("HOME", home.string());
  const auto chosen = t_ / "out/skill.md";
  t_.file("out/skill.md", "old content that is longer");
  dialogs_->answer = chosen;
  EXPECT_EQ(*invoke("save_text_file", {{"fileName", "剪辑.md"}, {"content", "# 技能\n"}}), json(chosen.string()));
  EXPECT_EQ(read_file(chosen), "# 技能\n");
  ASSERT_EQ(dialogs_->seen.size(), 1u);
  const auto& offered = dialogs_->seen[0];
  EXPECT_EQ(offered.title, "保存墨维AI剪辑 Skill");
  EXPECT_EQ(offered.file_name, "剪辑.md");
  EXPECT_EQ(offered.start_dir, home) << "no Downloads folder: the home folder";
  ASSERT_EQ(offered.filters.size(), 1u);
  EXPECT_EQ(offered.filters[0].name, "Skill 文件");
  EXPECT_EQ(offered.filters[0].extensions, std::vector<std::string>{"md"});

  t_.dir("home/Downloads");
  ASSERT_TRUE(invoke("save_text_file", {{"fileName", "README"}, {"content", ""}}));
  EXPECT_EQ(dialogs_->seen[1].start_dir, home / "Downloads");
  EXPECT_EQ(dialogs_->seen[1].filters[0].extensions, std::vector<std::string>{"txt"});
  EXPECT_EQ(read_file(chosen), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t_ / "out"), {}), 1) << "no temporary left behind";
}

TEST(ShellSaveHelpersTest, ExtensionDefaultsAndStartFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"skill.md", "md"}, {"a.b.JSON", "JSON"}, {"README", "txt"}, {".bashrc", "txt"}, {"trailing.", ""},
      {"bad.\xFF", "txt"},
  };
  for (const auto& [name, ext] : cases) EXPECT_EQ(save_extension_for(name), ext) << name;

  ScopedEnv unset("HOME", std::nullopt);
  EXPECT_EQ(default_save_dir(), std::filesystem::current_path());
}

TEST_F(ShellCommandsTest, SaveFailuresWriteNothing) {
  EXPECT_EQ(rejection(invoke("save_text_file", {{"fileName", "a.md"}, {"content", "x"}})), "Save was cancelled.");

  dialogs_->fail = true;
  EXPECT_EQ(rejection(invoke("save_text_file", {{"fileName", "a.md"}, {"content", "x"}})),
            "Could not access file: dialog broke");

  dialogs_->fail = false;
  dialogs_->answer = t_ / "missing-dir/a.md";
  EXPECT_EQ(rejection(invoke("save_text_file", {{"fileName", "a.md"}, {"content", "x"}})),
            "Could not access file: No such file or directory");
  dialogs_->answer = t_.dir("a-folder");
  EXPECT_EQ(rejection(invoke("save_text_file", {{"fileName", "a.md"}, {"content", "x"}})),
            "Could not access file: Is a directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t_.root()), {}), 1);
}

TEST(ShellSaveHelpersTest, ReadOnlyVolumeGetsTheHint) {
  EXPECT_EQ(describe_write_error(std::error_code(30, std::system_category())),
            "保存位置是只读磁盘，请选择“下载”“桌面”或其他可写文件夹。");
  EXPECT_EQ(describe_write_error(std::error_code(ENOSPC, std::system_category())), "No space left on device");
  EXPECT_EQ(media::BridgeError::io(describe_write_error(std::error_code(30, std::generic_category()))).message(),
            "Could not access file: 保存位置是只读磁盘，请选择“下载”“桌面”或其他可写文件夹。");
}

TEST_F(ShellCommandsTest, TheSaveDialogDoesNotHoldTheCallingThread) {
  std::promise<void> release;
  dialogs_->gate = release.get_future().share();
  dialogs_->answer = t_ / "late.md";
  auto pending = start("save_text_file", {{"fileName", "late.md"}, {"content", "ok"}});
  // The handler has returned while the dialog is still open.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(*pending.get(), json((t_ / "late.md").string()));
}

TEST_F(ShellCommandsTest, MediaCommandsShareOneAllowList) {
  t_.file("media/clips/Clip.MP4", "abc");
  t_.file("media/notes.txt", "hi");
  const auto media = (t_ / "media").string();
  EXPECT_EQ(*invoke("get_authorized_media_roots"), json::array());
  EXPECT_EQ(rejection(invoke("list_media_folder", {{"path", media}})), "Path is outside the authorized media folders.");

  EXPECT_EQ(*invoke("authorize_media_folder", {{"path", media + "/clips/.."}}), (json{{"path", media}}));
  EXPECT_EQ(*invoke("get_authorized_media_roots"), (json::array({{{"path", media}}})));
  EXPECT_TRUE(media::ensure_authorized(t_ / "media", *roots_)) << "the agent doors see the same list";

  auto listing = *invoke("list_media_folder", {{"path", media}});
  EXPECT_EQ(listing["scan"], (json{{"maxDepth", 6}, {"maxEntries", 2000}, {"truncated", false}}));
  EXPECT_EQ(listing["root"], media);
  EXPECT_EQ(listing["entries"],
            (json::array({{{"id", "clips/Clip.MP4"}, {"path", media + "/clips/Clip.MP4"}, {"name", "Clip.MP4"},
                           {"extension", "mp4"}, {"type", "video"}, {"size", 3}}})));

  EXPECT_EQ(*invoke("read_media_file_base64", {{"path", media + "/clips/Clip.MP4"}}),
            (json{{"path", media + "/clips/Clip.MP4"}, {"name", "Clip.MP4"}, {"mime_type", "video/mp4"},
                  {"size", 3}, {"modified_ms", modified_ms_of(t_ / "media/clips/Clip.MP4")}, {"base64", "YWJj"}}));
  EXPECT_EQ((*invoke("read_media_file_base64", {{"path", media + "/notes.txt"}}))["mime_type"],
            "application/octet-stream");
  EXPECT_EQ(rejection(invoke("read_media_file_base64", {{"path", media + "/clips"}})), "Path is not a file.");
  EXPECT_EQ(rejection(invoke("authorize_media_folder", {{"path", ""}})), "Path does not exist.");

  EXPECT_EQ(*invoke("revoke_media_roots"), json(nullptr));
  EXPECT_EQ(rejection(invoke("list_media_folder", {{"path", media}})), "Path is outside the authorized media folders.");
  EXPECT_EQ(*invoke("get_authorized_media_roots"), json::array());
}

TEST_F(ShellCommandsTest, PageReadsAByteRangeWhenAskedAndTheWholeFileOtherwise) {
  auto clip = t_.file("range.mp4", "0123456789");
  ASSERT_TRUE(invoke("authorize_media_folder", {{"path", t_.root().string()}}));
  const std::string path = clip.string();
  struct Case {
    json args;
    std::string base64;
    std::uint64_t offset, length;
  };
  // "0123456789" in base64 pieces: 012 -> MDEy, 345 -> MzQ1, 89 -> ODk=, 9 -> OQ==.
  for (const auto& c : std::vector<Case>{
           {{{"offset", 0}, {"length", 3}}, "MDEy", 0, 3},
           {{{"offset", 3}, {"length", 3}}, "MzQ1", 3, 3},
           {{{"offset", 8}, {"length", 100}}, "ODk=", 8, 2},
           {{{"offset", 9}}, "OQ==", 9, 1},
           {{{"length", 3}}, "MDEy", 0, 3},
           {{{"offset", 10}, {"length", 4}}, "", 10, 0},
           {{{"offset", 3.0}, {"length", 3}}, "MzQ1", 3, 3},
       }) {
    json args = c.args;
    args["path"] = path;
    auto read = invoke("read_media_file_base64", args);
    ASSERT_TRUE(read) << args.dump();
    EXPECT_EQ((*read)["base64"], c.base64) << args.dump();
    EXPECT_EQ((*read)["offset"], c.offset) << args.dump();
    EXPECT_EQ((*read)["length"], c.length) << args.dump();
    EXPECT_EQ((*read)["size"], 10) << args.dump();
  }
  auto whole = *invoke("read_media_file_base64", {{"path", path}, {"offset", nullptr}});
  EXPECT_EQ(whole["base64"], "MDEyMzQ1Njc4OQ==");
  EXPECT_FALSE(whole.contains("offset"));

  EXPECT_EQ(rejection(invoke("read_media_file_base64", {{"path", path}, {"offset", 11}})),
            "Could not access file: offset 11 is past the end of the file (10 bytes)");
  for (const json& bad : {json(-1), json(1.5), json("3"), json(true)}) {
    EXPECT_EQ(rejection(invoke("read_media_file_base64", {{"path", path}, {"offset", bad}})),
              "invalid args `offset` for command `read_media_file_base64`: expected a non-negative whole number of bytes")
        << bad.dump();
  }
  EXPECT_EQ(rejection(invoke("read_media_file_base64", {{"path", path}, {"length", -3}})),
            "invalid args `length` for command `read_media_file_base64`: expected a non-negative whole number of bytes");
}

// A read of no bytes is how the page looks at a file it holds an import of: its size and
// modification time, which change when the file is written again, and the read's refusals.
TEST_F(ShellCommandsTest, PageReadOfNoBytesAnswersTheFilesSizeAndModificationTime) {
  auto voice = t_.file("voice.wav", "two s");
  ASSERT_TRUE(invoke("authorize_media_folder", {{"path", t_.root().string()}}));
  const json look = {{"path", voice.string()}, {"offset", 0}, {"length", 0}};
  auto before = invoke("read_media_file_base64", look);
  ASSERT_TRUE(before);
  EXPECT_EQ((*before)["base64"], "");
  EXPECT_EQ((*before)["size"], 5);
  EXPECT_EQ((*before)["modified_ms"], modified_ms_of(voice));

  // Rendered again to the same path: same size, later time; then longer.
  const utimbuf later{.actime = 2'000'000'000, .modtime = 2'000'000'000};
  std::ofstream(voice, std::ios::trunc) << "2 s!!";
  ASSERT_EQ(::utime(voice.c_str(), &later), 0);
  auto again = *invoke("read_media_file_base64", look);
  EXPECT_EQ(again["size"], 5);
  EXPECT_EQ(again["modified_ms"], 2'000'000'000'000.0);
  std::ofstream(voice, std::ios::trunc) << "five seconds";
  EXPECT_EQ((*invoke("read_media_file_base64", look))["size"], 12);

  std::filesystem::remove(voice);
  EXPECT_EQ(rejection(invoke("read_media_file_base64", look)), "Path does not exist.");
}

TEST_F(ShellCommandsTest, PageRangeReadOfAHugeFileIsBoundedByTheRangeNotTheFile) {
  const auto limit = media::page_base64_read_limit();
  auto huge = t_.file("huge-range.mp4");
  std::filesystem::resize_file(huge, limit + 10);  // sparse: nothing is written
  ASSERT_TRUE(invoke("authorize_media_folder", {{"path", t_.root().string()}}));
  auto tail = invoke("read_media_file_base64", {{"path", huge.string()}, {"offset", limit + 7}, {"length", 3}});
  ASSERT_TRUE(tail);
  EXPECT_EQ((*tail)["base64"], "AAAA");
  EXPECT_EQ((*tail)["size"], limit + 10);
  EXPECT_EQ(rejection(invoke("read_media_file_base64", {{"path", huge.string()}, {"offset", 1}})),
            "File is too large for base64 read (" + std::to_string(limit + 9) + " bytes > " + std::to_string(limit) +
                " bytes). Use tauriPath import for large videos.");
}

TEST_F(ShellCommandsTest, PageReadRefusesFilesTooLargeForOneScriptString) {
  const auto limit = media::page_base64_read_limit();
  auto huge = t_.file("huge.mp4");
  std::filesystem::resize_file(huge, limit + 1);  // sparse: nothing is written
  ASSERT_TRUE(invoke("authorize_media_folder", {{"path", t_.root().string()}}));
  EXPECT_EQ(rejection(invoke("read_media_file_base64", {{"path", huge.string()}})),
            "File is too large for base64 read (" + std::to_string(limit + 1) + " bytes > " + std::to_string(limit) +
                " bytes). Use tauriPath import for large videos.");
}

}  // namespace
}  // namespace zentu::commands
