/*
 * Checks the helpers between the web page and the desktop: addresses and origins, command
 * admission, replies, file dialogs, downloads, the browser launcher and model files. Most cases
 * are tables of input and expected result, with refused input beside accepted input. A page
 * command is followed in stages: prepare_command admits it and returns a handler, the handler
 * replies with a CommandResult, and reply_envelope turns that into JSON. Tests that touch
 * process-wide state or the disk change environment variables or temporary folders and put them
 * back or remove them at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <string>
#include <thread>

#include <unistd.h>

#include "context/app_context.h"
#include "shell/shell.h"
#include "test_helpers.h"

namespace zentu::shell {
namespace {

TEST(CloudOrigin, SettingAcceptsTlsOriginsAndLoopbackStandIns) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://Cloud.Example.com", "https://cloud.example.com"},
      {"  https://cloud.example.com/  ", "https://cloud.example.com"},
      {"https://cloud.example.com:8443", "https://cloud.example.com:8443"},
      {"http://127.0.0.1:4990", "http://127.0.0.1:4990"},
      {"http://localhost:4990/", "http://localhost:4990"},
      {"http://cloud.example.com", ""},
      {"https://cloud.example.com/api", ""},
      {"https://user:pw@cloud.example.com", ""},
      {"https://cloud.example.com?x=1", ""},
      {"javascript:alert(1)", ""},
      {"zentu://localhost", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : cases) {
    auto origin = cloud_origin_setting(text);
    // A setting without a value reads as "" here, which is how the table writes a refusal.
    EXPECT_EQ(origin.value_or(""), expected) << text;
  }
}

TEST(CloudOrigin, PageEnvScriptCarriesTheValueAsJson) {
  // Without an origin there is no script at all, not a script carrying an empty value.
  EXPECT_EQ(page_env_script(std::nullopt), "");
  std::string script = page_env_script(std::string("http://127.0.0.1:4990"));
  EXPECT_NE(script.find("__ZENTU_PAGE_ENV__"), std::string::npos);
  // The match is on exact text, so the JSON must stay compact, with no space after the colon.
  EXPECT_NE(script.find(R"({"NEXT_PUBLIC_ZENTU_DESKTOP_API_ORIGIN":"http://127.0.0.1:4990"})"), std::string::npos);
}

TEST(PageOrigin, OfPageAddresses) {
  // The expected "null" is a four-letter string, not a missing value. The zentu scheme has an
  // origin only for the host localhost without a port, and scheme and host compare without regard
  // to case. User details in an http address give "null" too; they are not stripped.
  const std::pair<const char*, const char*> cases[] = {
      {"zentu://localhost/projects/", "zentu://localhost"},
      {"zentu://localhost/editor/?project_id=1", "zentu://localhost"},
      {"ZENTU://LOCALHOST/", "zentu://localhost"},
      {"zentu://other/", "null"},
      {"zentu://localhost:8080/", "null"},
      {"http://localhost:3000/projects/", "http://localhost:3000"},
      {"https://Studio.Zentu.AI/a?b", "https://studio.zentu.ai"},
      {"http://user:pw@localhost:3000/", "null"},
      {"file:///etc/passwd", "null"},
      {"about:blank", "null"},
      {"", "null"},
  };
  for (const auto& [uri, origin] : cases) EXPECT_EQ(page_origin(uri), origin) << uri;
  EXPECT_TRUE(is_app_url("zentu://localhost/editor/"));
  EXPECT_FALSE(is_app_url("https://example.com/"));
}

// Holds a real permission set and a registry of counting handlers, so a test can tell a refused
// command from one that ran. The token "secret" is the one the fixture expects in each message.
class PrepareCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    // These handlers count and never reply, which is enough because prepare_command returns the
    // handler without calling it. bridge_status and the save dialog are registered although the
    // page may not use them, so their refusal must come from the permissions and not from an
    // absent handler.
    for (const char* name : {"desktop_info", "bridge_status", "plugin:dialog|save", "plugin:dialog|open"})
      registry.add(name, [this, name](const CommandCall&, CommandReply) { ++calls[name]; });
  }
  // The defaults describe an admitted caller, so a case has to name only what it changes.
  std::expected<PreparedCommand, std::string> prepare(const std::string& message,
                                                      const std::string& uri = "zentu://localhost/projects/",
                                                      const std::string& window = "main") {
    return prepare_command(message, "secret", window, uri, ctx.permissions, registry);
  }
  // The permissions come from the application's own context, built here with empty assets, so a
  // change to the granted commands shows up in these tests.
  const context::AppContext ctx = context::build_app_context(context::EmbeddedAssets());
  PageCommandRegistry registry;
  std::map<std::string, int> calls;
};

TEST_F(PrepareCommandTest, AdmitsPermittedCommands) {
  auto p = prepare(R"({"token":"secret","cmd":"desktop_info","args":null})");
  ASSERT_TRUE(p.has_value()) << p.error();
  EXPECT_EQ(p->call.name, "desktop_info");
  // A null args becomes an empty object, so a handler can look up keys without first checking for
  // null.
  EXPECT_EQ(p->call.args, nlohmann::json::object());
  EXPECT_EQ(p->call.window_label, "main");
  EXPECT_EQ(p->call.origin, "zentu://localhost");
  ASSERT_NE(p->handler, nullptr);

  auto with_args = prepare(R"({"token":"secret","cmd":"plugin:dialog|open","args":{"options":{"directory":true}}})");
  ASSERT_TRUE(with_args.has_value());
  EXPECT_EQ(with_args->call.args["options"]["directory"], true);

  // This message has no args key at all, and the page comes from a loopback http address; both are
  // admitted, and the call carries that page's origin.
  auto loopback = prepare(R"({"token":"secret","cmd":"desktop_info"})", "http://127.0.0.1:3000/projects/");
  ASSERT_TRUE(loopback.has_value());
  EXPECT_EQ(loopback->call.origin, "http://127.0.0.1:3000");
}

TEST_F(PrepareCommandTest, RefusesBeforeAnyHandlerRuns) {
  struct Case {
    std::string message;
    std::string uri;
    std::string window;
    std::string error;
  };
  const std::string local = "zentu://localhost/projects/";
  // Each row breaks one condition and pins the exact error. A wrong token and an absent one give
  // the same text, so the reply does not tell which it was. Arguments must be an object: an array
  // or a string is refused, though null or no args is accepted above.
  const Case cases[] = {
      {R"({"token":"secret","cmd":"bridge_status","args":{}})", local, "main",
       "command bridge_status is not allowed for window \"main\" at origin zentu://localhost"},
      {R"({"token":"secret","cmd":"plugin:dialog|save"})", local, "main",
       "command plugin:dialog|save is not allowed for window \"main\" at origin zentu://localhost"},
      {R"({"token":"secret","cmd":"desktop_info"})", "https://evil.example/", "main",
       "command desktop_info is not allowed for window \"main\" at origin https://evil.example"},
      {R"({"token":"secret","cmd":"desktop_info"})", local, "other",
       "command desktop_info is not allowed for window \"other\" at origin zentu://localhost"},
      {R"({"token":"guess","cmd":"desktop_info"})", local, "main", "command refused: unknown caller"},
      {R"({"cmd":"desktop_info"})", local, "main", "command refused: unknown caller"},
      {R"({"token":"secret","cmd":"desktop_info","args":[1]})", local, "main",
       "invalid arguments for command desktop_info: expected an object"},
      {R"({"token":"secret","cmd":"desktop_info","args":"x"})", local, "main",
       "invalid arguments for command desktop_info: expected an object"},
      {R"({"token":"secret","cmd":42})", local, "main", "invalid command message"},
      {"not json", local, "main", "invalid command message"},
      // permitted but not registered
      {R"({"token":"secret","cmd":"list_media_folder"})", local, "main", "command list_media_folder not found"},
  };
  for (const auto& c : cases) {
    auto p = prepare(c.message, c.uri, c.window);
    ASSERT_FALSE(p.has_value()) << c.message;
    EXPECT_EQ(p.error(), c.error) << c.message;
  }
  // The counters are still empty after all the rows, so no refusal came after a handler had
  // already run.
  EXPECT_TRUE(calls.empty());
}

// The web process inherits these: the page's heap is collected whole (a young-generation-only
// heap kept every agent call's garbage), and a value the user set wins.
TEST(ChildEnvironment, SettlesTheWebProcessHeapAndKeepsUserValues) {
  const char* names[] = {"MALLOC_ARENA_MAX", "JSC_useGenerationalGC", "JSC_collectionTimerMaxPercentCPU"};
  // Holds only the variables that were set, so the last loop can tell one to restore from one to
  // unset.
  std::map<std::string, std::string> saved;
  for (const char* name : names)
    if (const char* value = std::getenv(name)) saved[name] = value;
  ::unsetenv("MALLOC_ARENA_MAX");
  ::unsetenv("JSC_collectionTimerMaxPercentCPU");
  ::setenv("JSC_useGenerationalGC", "1", 1);

  // The first call meets one variable already set to "1" and two unset: it fills the two and
  // leaves the "1" alone.
  prepare_child_environment();
  EXPECT_STREQ(std::getenv("MALLOC_ARENA_MAX"), "2");
  EXPECT_STREQ(std::getenv("JSC_collectionTimerMaxPercentCPU"), "0.002");
  EXPECT_STREQ(std::getenv("JSC_useGenerationalGC"), "1");

  ::unsetenv("JSC_useGenerationalGC");
  // With that variable now unset, a second call supplies its default "0". This shows the earlier
  // "1" was the kept value and not the default.
  prepare_child_environment();
  EXPECT_STREQ(std::getenv("JSC_useGenerationalGC"), "0");

  for (const char* name : names) {
    if (auto it = saved.find(name); it != saved.end()) ::setenv(name, it->second.c_str(), 1);
    else ::unsetenv(name);
  }
}

TEST(ReplyEnvelope, OkAndError) {
  // Replies are parsed before comparing, so key order and spacing do not matter.
  auto parsed = [](const CommandResult& r) { return nlohmann::json::parse(reply_envelope(r)); };
  // The double braces build an object with one pair, {"a":1}, not a nested array.
  EXPECT_EQ(parsed(nlohmann::json{{"a", 1}}), nlohmann::json::parse(R"({"ok":true,"value":{"a":1}})"));
  // A null result still has its "value" key, so a success without data keeps the same shape as any
  // other.
  EXPECT_EQ(parsed(nlohmann::json(nullptr)), nlohmann::json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(parsed(std::unexpected(std::string("文件不存在"))), nlohmann::json::parse(R"({"ok":false,"error":"文件不存在"})"));
  // invalid UTF-8 from a handler never breaks the reply
  EXPECT_NO_THROW(reply_envelope(std::unexpected(std::string("bad \xff byte"))));
}

TEST(OpenDialog, OptionsAndResult) {
  // The page's settings sit one level down, under "options", and every field is given here.
  auto full = parse_open_dialog_options(nlohmann::json::parse(
      R"({"options":{"title":"选择素材文件夹","defaultPath":"/tmp","directory":true,"multiple":false,
          "filters":[{"name":"Video","extensions":["mp4","mov"]}]}})"));
  ASSERT_TRUE(full.has_value()) << full.error();
  EXPECT_EQ(full->title, "选择素材文件夹");
  EXPECT_EQ(full->start_dir, std::filesystem::path("/tmp"));
  EXPECT_TRUE(full->directory);
  ASSERT_EQ(full->filters.size(), 1u);
  EXPECT_EQ(full->filters[0].extensions, (std::vector<std::string>{"mp4", "mov"}));

  // Without "options" the call is valid and leaves the defaults: one file, no folder mode, no
  // starting folder.
  auto none = parse_open_dialog_options(nlohmann::json::object());
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->directory || none->multiple || none->start_dir);

  // One wrong type refuses the whole request; it is not replaced by a default. A filter must have
  // an extensions list, and each entry in it must be a string.
  for (const char* bad : {R"({"options":[]})", R"({"options":{"title":1}})", R"({"options":{"multiple":"yes"}})",
                          R"({"options":{"filters":[{"name":"x"}]}})",
                          R"({"options":{"filters":[{"name":"x","extensions":[1]}]}})"})
    EXPECT_FALSE(parse_open_dialog_options(nlohmann::json::parse(bad)).has_value()) << bad;

  OpenDialogOptions single;
  // An empty choice becomes JSON null for both single and multiple selection, so the page does not
  // get an empty array when nothing was picked.
  EXPECT_EQ(open_dialog_result(single, {}), nullptr);
  // Single selection yields a bare string, the first path, and drops the rest; multiple selection
  // yields an array.
  EXPECT_EQ(open_dialog_result(single, {"/a", "/b"}), "/a");
  OpenDialogOptions multiple;
  multiple.multiple = true;
  EXPECT_EQ(open_dialog_result(multiple, {"/a", "/b"}), (nlohmann::json{"/a", "/b"}));
  EXPECT_EQ(open_dialog_result(multiple, {}), nullptr);
}

TEST(Downloads, FileNameIsSafeAndNeverOverwrites) {
  // The process id in the name keeps test runs at the same time out of each other's folder.
  auto dir = std::filesystem::temp_directory_path() / ("zentu-dl-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // Both the plain name and number 1 are taken, so clip.mp4 has to move on to "clip (2).mp4".
  for (const char* existing : {"clip.mp4", "clip (1).mp4"}) std::ofstream(dir / existing) << "x";
  EXPECT_EQ(download_file_name(dir.string(), "clip.mp4"), "clip (2).mp4");
  EXPECT_EQ(download_file_name(dir.string(), "new.srt"), "new.srt");
  // The result has no separator left, so it names a file directly in the folder: slashes turn into
  // underscores and the leading dots are gone.
  EXPECT_EQ(download_file_name(dir.string(), "../../etc/passwd"), "_.._etc_passwd");
  EXPECT_EQ(download_file_name(dir.string(), ""), "download");
  // Nothing is left of a name made only of dots, so it gets the same fallback as an empty one.
  EXPECT_EQ(download_file_name(dir.string(), "..."), "download");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zentu::shell

namespace zentu::shell {
namespace {

// xdg-open is looked up in PATH: a stand-in records what it was asked to open.
TEST(OpenInBrowser, OnlyWebAndMailAddressesReachXdgOpen) {
  auto dir = std::filesystem::temp_directory_path() / ("zentu-open-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto log = dir / "opened.txt";
  {
    // The inner block closes the stream, so the script is fully written and no longer open for
    // writing when it is executed; Linux refuses to run a file that is still open for writing.
    std::ofstream script(dir / "xdg-open");
    // Records only the first argument, one line per launch, and appends so that the second launch
    // keeps the first one's line.
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  // Copied into a string because the pointer from getenv may no longer hold the old value after
  // setenv.
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (dir.string() + ":" + old_path).c_str(), 1);

  EXPECT_TRUE(open_in_browser("https://studio.zentu.ai/help?q=1;echo&x='$(id)'"));
  EXPECT_TRUE(open_in_browser("mailto:team@zentu.ai"));
  // A web scheme alone is not enough: the first address is https but contains a space. The refusal
  // is the return value, so it is known at once, unlike the launches.
  for (const char* refused : {"https://studio.zentu.ai/a b", "file:///etc/passwd", "javascript:alert(1)", "zentu://localhost/", "not a url", ""})
    EXPECT_FALSE(open_in_browser(refused)) << refused;

  std::string text;
  // Polls for up to 100 times 20 ms, about two seconds, and stops once both accepted addresses
  // have a line. The folder and PATH must stay in place until then, as the script and its log live
  // there.
  for (int i = 0; i < 100; ++i) {  // the child runs asynchronously
    std::ifstream in(log);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (std::count(text.begin(), text.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::setenv("PATH", old_path.c_str(), 1);
  std::filesystem::remove_all(dir);
  // Each address arrives as one argument, never through a shell.
  EXPECT_NE(text.find("https://studio.zentu.ai/help?q=1;echo&x='$(id)'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("mailto:team@zentu.ai\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace zentu::shell

namespace zentu::shell {
namespace {

// Stands in for the real dialogs: open_files returns the prepared answer at once and keeps the
// options it was given, so a test can check what the page's JSON turned into. The other two
// dialogs act as if cancelled.
class ScriptedDialogs : public Dialogs {
public:
  std::vector<std::filesystem::path> answer;
  OpenDialogOptions seen;
  std::optional<std::filesystem::path> pick_folder(const FolderPickerOptions&) override { return std::nullopt; }
  std::optional<std::filesystem::path> save_file(const SaveDialogOptions&) override { return std::nullopt; }
  std::vector<std::filesystem::path> open_files(const OpenDialogOptions& options) override {
    seen = options;
    return answer;
  }
};

// Calls a handler and waits for its reply, which may come during the call or later from another
// thread.
CommandResult call_open(const CommandHandler& handler, const nlohmann::json& args) {
  std::promise<CommandResult> done;
  auto future = done.get_future();
  // Shared with the callback because the handler may keep its copy after this function has
  // returned.
  auto replies = std::make_shared<std::atomic<int>>(0);
  handler(CommandCall{"plugin:dialog|open", args, "main", "zentu://localhost"},
          [&done, replies](CommandResult r) {
            // Only the first reply touches the promise, since setting it twice would throw. That
            // also makes the reference to done workable: get() waits for the first reply, and a
            // later one only raises the shared counter.
            if (replies->fetch_add(1) == 0) done.set_value(std::move(r));
          });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  return future.get();
}

TEST(OpenDialogCommand, ShowsTheDialogWithThePageOptions) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  // The handler and the test share one dialogs object, so changing answer between calls changes
  // what the next dialog returns.
  auto handler = make_open_dialog_handler(dialogs);

  dialogs->answer = {"/media/clips"};
  auto picked = call_open(handler, nlohmann::json::parse(R"({"options":{"directory":true,"title":"选择文件夹"}})"));
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(*picked, "/media/clips");
  EXPECT_TRUE(dialogs->seen.directory);
  EXPECT_EQ(dialogs->seen.title, "选择文件夹");

  // No chosen path is a success with a null value, whereas a malformed option below is an error.
  dialogs->answer = {};
  auto cancelled = call_open(handler, nlohmann::json::object());
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_TRUE(cancelled->is_null());

  auto bad = call_open(handler, nlohmann::json::parse(R"({"options":{"multiple":1}})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "invalid dialog option multiple: expected a boolean");
}

}  // namespace
}  // namespace zentu::shell

namespace zentu::shell {
namespace {

// What an opened model file holds (its descriptor closed after), or "" when none was opened.
std::string read_model(const std::filesystem::path& models, std::string_view request_path) {
  // The result carries an open descriptor and the file's size; closing the descriptor falls to the
  // caller.
  auto file = open_model_file(models, request_path);
  if (!file) return "";
  std::string bytes(file->size, '\0');
  const ssize_t n = ::pread(file->fd, bytes.data(), bytes.size(), 0);
  ::close(file->fd);
  // Cuts the buffer to what was really read; a failed read returns -1 and so gives an empty
  // string.
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

TEST(ModelFiles, OnlyPlainPathsToFilesInsideTheModelsFolder) {
  namespace fs = std::filesystem;
  testing_support::TempDir base("zentu-models-test");
  const fs::path models = base.path() / "models";
  const fs::path tiny = models / "onnx-community" / "whisper-tiny";
  fs::create_directories(tiny / "onnx");
  std::ofstream(tiny / "config.json") << "config";
  std::ofstream(tiny / "onnx" / "encoder_model_q4.onnx") << "weights";
  std::ofstream(base.path() / "secret.txt") << "SECRET";
  // The request path for this link is plain, so it can be refused only by looking at where the
  // link leads.
  fs::create_symlink(base.path() / "secret.txt", models / "escape.json");
  fs::create_symlink(tiny / "config.json", models / "alias.json");  // a link that stays inside

  EXPECT_EQ(read_model(models, "/models/onnx-community/whisper-tiny/config.json"), "config");
  EXPECT_EQ(read_model(models, "/models/onnx-community/whisper-tiny/onnx/encoder_model_q4.onnx"), "weights");
  EXPECT_EQ(read_model(models, "/models/alias.json"), "config");
  // The rows cover dot segments, a doubled or final slash, a folder instead of a file,
  // percent-encoded dots, the outside link, a missing file and a wrong or bare prefix. The "./"
  // and "//" rows would resolve to an existing file, yet are refused for their form.
  for (std::string_view bad : {"/models/../secret.txt", "/models/onnx-community/../../secret.txt", "/models/./onnx-community/whisper-tiny/config.json",
                               "/models/onnx-community//whisper-tiny/config.json", "/models/onnx-community/whisper-tiny/",
                               "/models/onnx-community/whisper-tiny", "/models/%2e%2e/secret.txt", "/models/escape.json",
                               "/models/onnx-community/whisper-tiny/missing.json", "/other/config.json", "/models/"}) {
    // Asks open_model_file directly, because read_model would give "" for an opened empty file as
    // well.
    EXPECT_FALSE(open_model_file(models, bad).has_value()) << bad;
  }
  // A models folder that does not exist gives no file, just as a missing file does.
  EXPECT_FALSE(open_model_file(base.path() / "no-such-folder", "/models/onnx-community/whisper-tiny/config.json").has_value());
  // The extension is matched without regard to case, and .onnx is served as plain bytes.
  EXPECT_EQ(model_content_type("a/config.JSON"), "application/json");
  EXPECT_EQ(model_content_type("a/vocab.txt"), "text/plain");
  EXPECT_EQ(model_content_type("a/model.onnx"), "application/octet-stream");
}

// A model's folder swapped back and forth with a link to an outside folder while its file is
// opened: every open gives the inside file or nothing, never the outside one.
TEST(ModelFiles, SwappingAFolderForALinkNeverServesAFileOutside) {
  namespace fs = std::filesystem;
  testing_support::TempDir base("zentu-models-race");
  const fs::path models = base.path() / "models";
  // All three names share one parent folder, so each swap is a single rename within one file
  // system.
  const fs::path tiny = models / "whisper-tiny", parked = models / "parked", swap = models / "swap";
  fs::create_directories(tiny);
  fs::create_directories(base.path() / "outside");
  std::ofstream(tiny / "config.json") << "inside!";
  std::ofstream(base.path() / "outside" / "config.json") << "SECRET";
  fs::create_symlink(base.path() / "outside", swap);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // The flag is read only between full rounds of four renames, so the folder is back under its
    // own name when the thread ends. The final read below depends on that.
    while (!stop) {
      ::rename(tiny.c_str(), parked.c_str());
      ::rename(swap.c_str(), tiny.c_str());  // whisper-tiny is now the link
      ::rename(tiny.c_str(), swap.c_str());
      ::rename(parked.c_str(), tiny.c_str());  // whisper-tiny is the folder again
    }
  });
  int inside = 0, outside = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string got = read_model(models, "/models/whisper-tiny/config.json");
    // An open that falls between two renames may find no file; it returns "" and counts for
    // neither side.
    inside += got == "inside!";
    outside += got == "SECRET";
  }
  stop = true;
  swapper.join();
  // Only the outside count must be zero. The inside count depends on timing, so it is just
  // reported.
  EXPECT_EQ(outside, 0) << "of 3000 opens (" << inside << " inside)";
  EXPECT_EQ(read_model(models, "/models/whisper-tiny/config.json"), "inside!");
}

}  // namespace
}  // namespace zentu::shell
