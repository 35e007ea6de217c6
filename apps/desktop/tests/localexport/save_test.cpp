// Saving an export result: base64 buffers, copies of an exported file, and their failures.
#include <sys/stat.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export/export_save.h"
#include "test_helpers.h"

using namespace zentu::exporting;
using nlohmann::json;
using testing::StartsWith;
using zentu::testing_support::read_file;
using zentu::testing_support::TempDir;
namespace fs = std::filesystem;

namespace {
// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line reads or copies it.
void write_all(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
// Counts the direct entries of a folder, without going into subfolders; a leftover temporary file
// would raise the count.
std::size_t entries(const fs::path& dir) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
}  // namespace

TEST(Base64, StrictStandardAlphabetWithCanonicalPadding) {
  EXPECT_EQ(decode_base64_strict("aGVsbG8=").value(), (std::vector<unsigned char>{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(decode_base64_strict("").value().size(), 0u);
  // The characters stand for 62, 63 and 60, that is 111110 111111 111100. The first sixteen bits
  // are fb ff and the two left over are zero, as canonical padding requires.
  EXPECT_EQ(decode_base64_strict("+/8=").value(), (std::vector<unsigned char>{0xfb, 0xff}));
  // In order: padding missing, one padding sign too many, padding in the middle, leftover bits
  // that are not zero, a space inside, and the URL-safe alphabet. In "aGVsbG9=" the 9 stands for
  // 111101, whose last two bits are 01 where "aGVsbG8=" has 00.
  for (const char* bad : {"aGVsbG8", "aGVsbG8==", "aGV=bG8=", "aGVsbG9=", "aGVs bG8=", "-_8="})
    EXPECT_FALSE(decode_base64_strict(bad)) << bad;
}

TEST(SaveExport, WritesDecodedBytesThroughATemporaryName) {
  TempDir dir;
  // Neither "deep" nor "er" exists yet, so the save has to create the whole chain of folders.
  auto target = dir.path() / "deep" / "er" / "out.mp4";
  auto saved = save_export_buffer_result({{"success", true}, {"bufferBase64", "aGVsbG8="}}, target.string());
  ASSERT_TRUE(saved) << saved.error();
  // The result holds only the members that describe the saved file, ready to be merged into an
  // answer; success and the buffer are not repeated. The count of 5 comes from the decoded bytes.
  EXPECT_EQ(saved->dump(), R"({"byteLength":5,"downloaded":false,"file":")" + target.string() +
                               R"(","saved":true,"savedFile":")" + target.string() + "\"}");
  EXPECT_EQ(read_file(target), "hello");
  EXPECT_EQ(entries(target.parent_path()), 1u);  // no temporary left behind

  // byteLength from the result when it is a non-negative integer; an existing file is replaced.
  saved = save_export_buffer_result({{"success", true}, {"bufferBase64", "aGk="}, {"byteLength", 99}}, target.string());
  // The given 99 is passed through although the buffer decodes to two bytes.
  EXPECT_EQ((*saved)["byteLength"], 99);
  EXPECT_EQ(read_file(target), "hi");

  // A file beside the buffer is not copied: the buffer wins.
  auto other = dir.path() / "other.mp4";
  write_all(other, "other");
  saved = save_export_buffer_result({{"success", true}, {"file", other.string()}, {"bufferBase64", "aGk="}},
                                    target.string());
  EXPECT_EQ(read_file(target), "hi");
}

TEST(SaveExport, NothingToSaveAndErrors) {
  TempDir dir;
  auto target = (dir.path() / "out.mp4").string();
  auto existing = dir.path() / "exported.mp4";
  write_all(existing, "video");

  // An answer that is not a success yields an empty object rather than an error, so merging it
  // changes nothing. Success must be the boolean true: the string "true" does not count, and
  // neither does an answer that is not an object.
  EXPECT_EQ(save_export_buffer_result({{"success", false}, {"cancelled", true}}, target).value(), json::object());
  EXPECT_EQ(save_export_buffer_result({{"success", "true"}, {"bufferBase64", "aGk="}}, target).value(), json::object());
  EXPECT_EQ(save_export_buffer_result(json::array(), target).value(), json::object());

  const std::string no_buffer =
      "导出结果没有返回 bufferBase64，无法保存到本地文件；请设置 download=false 或检查桌面端导出能力。";
  // A success with neither a buffer nor a file is an error, as the caller asked for a file and
  // there is nothing to write.
  EXPECT_EQ(save_export_buffer_result({{"success", true}}, target).error(), no_buffer);
  // A null buffer still rules out the copy.
  EXPECT_EQ(save_export_buffer_result({{"success", true}, {"file", existing.string()}, {"bufferBase64", nullptr}}, target)
                .error(),
            no_buffer);
  // A `file` member of any value hides savedFile.
  EXPECT_EQ(save_export_buffer_result({{"success", true}, {"file", 3}, {"savedFile", existing.string()}}, target).error(),
            no_buffer);
  // "aGk" lacks its padding sign, so the strict decoder refuses it.
  EXPECT_THAT(save_export_buffer_result({{"success", true}, {"bufferBase64", "aGk"}}, target).error(),
              StartsWith("导出 bufferBase64 解码失败："));
  // None of the calls so far may leave a file behind, not even an empty one from the failed
  // decoding.
  EXPECT_FALSE(fs::exists(target));

  // A regular file where the folder should be.
  auto blocked = dir.path() / "file-not-dir";
  write_all(blocked, "x");
  // Creating the folder fails first, so the message names the folder and not the target file.
  EXPECT_THAT(save_export_buffer_result({{"success", true}, {"bufferBase64", "aGk="}}, (blocked / "a.mp4").string()).error(),
              StartsWith("创建导出目录失败 " + blocked.string() + "："));
  // A folder in the target's place: reported, nothing claimed saved.
  fs::create_directory(dir.path() / "taken.mp4");
  EXPECT_THAT(save_export_buffer_result({{"success", true}, {"bufferBase64", "aGk="}}, (dir.path() / "taken.mp4").string())
                  .error(),
              StartsWith("保存导出文件失败 " + (dir.path() / "taken.mp4").string() + "："));
  // The same blocked target reached by way of a copy: the message is a different one and names
  // both source and target.
  EXPECT_THAT(save_export_buffer_result({{"success", true}, {"file", existing.string()}}, (dir.path() / "taken.mp4").string())
                  .error(),
              StartsWith("复制 fallback 导出文件失败 " + existing.string() + " -> " + (dir.path() / "taken.mp4").string() + "："));
}

TEST(SaveExport, CopiesAnExportedFileButNeverOntoItself) {
  TempDir dir;
  auto exported = dir.path() / "staged" / "output.mp4";
  fs::create_directories(exported.parent_path());
  write_all(exported, "rendered video");

  auto target = dir.path() / "final" / "movie.mp4";
  // With no file member and no buffer, savedFile is the source of the copy.
  auto saved = save_export_buffer_result({{"success", true}, {"savedFile", exported.string()}}, target.string());
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_file(target), "rendered video");
  // The count is the size of the copied file: "rendered video" is 14 bytes.
  EXPECT_EQ((*saved)["byteLength"], 14);

  // The same file under another spelling, and through a symbolic link: left untouched.
  auto alias = dir.path() / "final" / "." / "movie.mp4";
  // Gives the final folder a second name, so the same file can be reached by a path that differs
  // in more than spelling.
  fs::create_directory_symlink(dir.path() / "final", dir.path() / "link");
  for (const auto& same : {alias, dir.path() / "link" / "movie.mp4"}) {
    // Source and target are one file here. Comparing the path strings would miss that, and a copy
    // that first emptied its target would destroy the video, so the content is checked after each
    // call.
    saved = save_export_buffer_result({{"success", true}, {"file", same.string()}, {"byteLength", 14}}, target.string());
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_file(target), "rendered video");
    // The answer names the target as the caller wrote it, not the other spelling found in the
    // result.
    EXPECT_EQ((*saved)["file"], target.string());
  }
  // The roles are swapped: now the target goes through the link and the source is the direct path.
  saved = save_export_buffer_result({{"success", true}, {"file", target.string()}}, (dir.path() / "link" / "movie.mp4").string());
  ASSERT_TRUE(saved);
  EXPECT_EQ(read_file(target), "rendered video");
}

TEST(SaveExport, RelativeOutputsAndMerging) {
  TempDir dir;
  // The working directory belongs to the whole process. It is put back before the first ASSERT,
  // because a failing ASSERT returns at once and would leave later tests inside the temporary
  // folder.
  auto previous = fs::current_path();
  fs::current_path(dir.path());
  auto saved = save_export_buffer_result({{"success", true}, {"bufferBase64", "aGk="}}, "exports/a.mp4");
  fs::current_path(previous);
  ASSERT_TRUE(saved) << saved.error();
  // A relative output is resolved against the working directory at the time of the call, and the
  // answer gives the absolute path.
  EXPECT_EQ((*saved)["file"], (dir.path() / "exports" / "a.mp4").string());
  EXPECT_EQ(read_file(dir.path() / "exports" / "a.mp4"), "hi");
  // An absolute path is returned as it is, with the "." part kept; a relative one is joined to the
  // working directory without trimming its leading space.
  EXPECT_EQ(resolve_output_path("/abs/./x.mp4"), fs::path("/abs/./x.mp4"));
  EXPECT_EQ(resolve_output_path(" rel.mp4"), fs::current_path() / " rel.mp4");

  json target = {{"a", 1}, {"b", 2}};
  // A field present on both sides takes the new value, so b goes from 2 to 3, while a is kept and
  // c is added.
  merge_json_object_fields(target, {{"b", 3}, {"c", 4}});
  EXPECT_EQ(target, (json{{"a", 1}, {"b", 3}, {"c", 4}}));
  // Merging does nothing unless both sides are objects: the array leaves target at three members,
  // and the scalar stays 5.
  merge_json_object_fields(target, json::array({1}));
  json scalar = 5;
  merge_json_object_fields(scalar, {{"x", 1}});
  EXPECT_EQ(scalar, 5);
  EXPECT_EQ(target.size(), 3u);
}

// Images inline in an answer go to files: a frame that names its file drops the copy, other
// images are written and named by path; what cannot be decoded stays as it was. Each distinct image
// is one file: a copy carried again, or one whose file the answer names elsewhere, names that file.
TEST(InlineImages, LeaveTheAnswerForFiles) {
  TempDir dir;
  const std::string png = "data:image/png;base64,aGVsbG8=";     // "hello"
  const std::string jpeg = "data:image/jpeg;base64,aGk=";       // "hi"
  json answer = {
      {"review", {{"frames", json::array({{{"timeSeconds", 1}, {"thumbnailDataUrl", png}},
                                          {{"index", 1}, {"path", "/x/f-01.jpg"}, {"dataUrl", jpeg}}})}}},
      {"cover", {{"thumbnailDataUrl", png}}},
      {"images", json::array({jpeg, "plain text"})},
      {"broken", {{"thumbnailDataUrl", "data:image/png;base64,@@"}}},
      {"note", "data:text/plain;base64,aGk="},
  };
  const auto folder = dir.path() / "frames";
  // The four are the first frame's thumbnail, the second frame's dataUrl, the cover and the first
  // entry of images. The broken image, the plain text and the text data URL are not counted.
  EXPECT_EQ(externalize_inline_images(answer, folder), 4u);

  const auto& frames = answer["review"]["frames"];
  EXPECT_FALSE(frames[0].contains("thumbnailDataUrl"));
  EXPECT_EQ(read_file(frames[0]["thumbnailPath"].get<std::string>()), "hello");
  EXPECT_TRUE(frames[0]["thumbnailPath"].get<std::string>().ends_with(".png"));
  // The cover carries the same picture as the first frame, so it names that file instead of
  // writing a second one.
  EXPECT_EQ(answer["cover"], (json{{"thumbnailPath", frames[0]["thumbnailPath"]}}));
  EXPECT_EQ(frames[1], (json{{"index", 1}, {"path", "/x/f-01.jpg"}}));
  // This copy takes the path that the second frame names for the same picture, even though
  // "images" sorts before "review" in the object. The named file is used as it stands and does not
  // have to exist.
  EXPECT_EQ(answer["images"], json::array({"/x/f-01.jpg", "plain text"}));
  EXPECT_EQ(answer["broken"]["thumbnailDataUrl"], "data:image/png;base64,@@");
  EXPECT_EQ(answer["note"], "data:text/plain;base64,aGk=");
  // Only the "hello" picture had no file yet, so four replacements lead to a single written file.
  EXPECT_EQ(entries(folder), 1u);
  EXPECT_LT(answer.dump().size(), 400u);

  // Nothing to write: no folder is asked for.
  json plain = {{"frames", json::array({{{"path", "/x/f-01.jpg"}, {"dataUrl", jpeg}}})}};
  // The folder can also be given as a function that is called only when a picture has to be
  // written. Here the frame already names its file, so dropping the copy is enough and the
  // function must not run.
  bool asked = false;
  externalize_inline_images(plain, [&]() -> std::expected<fs::path, std::string> {
    asked = true;
    return fs::path("/nowhere");
  });
  EXPECT_FALSE(asked);
}
