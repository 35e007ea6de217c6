/*
 * Checks the steps that serve a local media file to the web view: splitting the request address
 * into token and path, turning a Range header into an offset and length, streaming just that slice
 * of a descriptor, and mapping refusals to HTTP statuses. Each step is called on its own, without
 * a web view. The stream tests work on temporary files whose names are removed early, so the open
 * descriptor alone keeps the data alive.
 */
#include "shell/local_media_route.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shell/range_stream.h"

namespace zentu::shell {
namespace {

using Kind = ByteRangeAnswer::Kind;

TEST(LocalMediaRoute, RangeHeaderAnswers) {
  struct Case {
    const char* header;  // nullptr: no header
    std::uint64_t size;
    Kind kind;
    std::uint64_t offset, length;
  };
  // Range ends are inclusive, so 0-99 is 100 bytes, and 900- of 1000 leaves 1000 - 900 = 100. A
  // well-formed range that reaches no byte is Unsatisfiable, while a malformed or multiple one
  // falls back to the whole file. The last header is 2^64, one more than std::uint64_t holds;
  // wrapped to 0 it would wrongly look like a valid range.
  const Case cases[] = {
      {nullptr, 1000, Kind::Whole, 0, 1000},
      {"bytes=0-99", 1000, Kind::Partial, 0, 100},
      {"bytes=900-", 1000, Kind::Partial, 900, 100},
      {"bytes=990-5000", 1000, Kind::Partial, 990, 10},  // cut at the end
      {"bytes=-10", 1000, Kind::Partial, 990, 10},
      {"bytes=-5000", 1000, Kind::Partial, 0, 1000},
      {"bytes=999-999", 1000, Kind::Partial, 999, 1},
      {"bytes=1000-", 1000, Kind::Unsatisfiable, 0, 0},
      {"bytes=-0", 1000, Kind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, Kind::Unsatisfiable, 0, 0},
      {"bytes=5-1", 1000, Kind::Whole, 0, 1000},  // malformed ranges are ignored
      {"bytes=0-1,5-9", 1000, Kind::Whole, 0, 1000},
      {"items=0-1", 1000, Kind::Whole, 0, 1000},
      {"bytes=x-1", 1000, Kind::Whole, 0, 1000},
      {"bytes=18446744073709551616-", 1000, Kind::Whole, 0, 1000},
  };
  for (const auto& c : cases) {
    // A string_view must not be built from a null pointer, so a missing header becomes nullopt.
    auto answer = answer_byte_range(c.header ? std::optional<std::string_view>(c.header) : std::nullopt, c.size);
    SCOPED_TRACE(c.header ? c.header : "(none)");
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.offset, c.offset);
    EXPECT_EQ(answer.length, c.length);
  }
}

TEST(LocalMediaRoute, RequestAddressCarriesTokenAndDecodedPath) {
  // The path decodes as UTF-8, with %20 giving a space and %2B a literal plus.
  auto ok = parse_local_media_request("zentu://localhost/local-media?token=ab12&path=%2Ftmp%2F%E7%B4%A0%E6%9D%90%20a%2Bb.mp4");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->token, "ab12");
  EXPECT_EQ(ok->path, "/tmp/素材 a+b.mp4");
  // Each address breaks one requirement: no token, no path, an empty path, another host, another
  // scheme, another route.
  for (const char* refused : {"zentu://localhost/local-media?path=%2Fa.mp4", "zentu://localhost/local-media?token=x",
                              "zentu://localhost/local-media?token=x&path=", "zentu://evil/local-media?token=x&path=%2Fa",
                              "http://localhost/local-media?token=x&path=%2Fa", "zentu://localhost/other?token=x&path=%2Fa"})
    EXPECT_FALSE(parse_local_media_request(refused)) << refused;
}

TEST(LocalMediaRoute, RangeStreamReadsOnlyItsRangeAndClosesTheFile) {
  char name[] = "/tmp/zentu-range-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string content = "0123456789abcdefghij";
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::unlink(name);
  // The duplicate shares its file offset with fd, and the write left that at 20, the end. The
  // stream therefore has to go to its own start and cannot read on from the current position.
  const int reader = ::dup(fd);
  ::close(fd);
  // Offset 5 and length 8 cover bytes 5 to 12, "56789abc". The 3-byte buffer does not divide 8, so
  // the last read must be cut to what remains of the range.
  GInputStream* stream = range_input_stream_new(reader, 5, 8);
  std::string got;
  char buffer[3];
  for (;;) {
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
    ASSERT_GE(n, 0) << (error ? error->message : "");
    if (n == 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(got, "56789abc");
  // Closing explicitly, before the unref, lets the next check tie the closed descriptor to the
  // close itself.
  ASSERT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
  EXPECT_EQ(::fcntl(reader, F_GETFD), -1);  // the descriptor went with the stream
  g_object_unref(stream);

  // A range running past a file that shrank ends at the file's end.
  char short_name[] = "/tmp/zentu-range-XXXXXX";
  const int small = ::mkstemp(short_name);
  ASSERT_EQ(::write(small, "xyz", 3), 3);
  ::unlink(short_name);
  // The file has 3 bytes, so from offset 1 only 2 of the 100 asked for exist. The stream must
  // report an ordinary end there, not an error.
  GInputStream* cut = range_input_stream_new(small, 1, 100);
  char all[16];
  gsize read = 0;
  ASSERT_TRUE(g_input_stream_read_all(cut, all, sizeof all, &read, nullptr, nullptr));
  EXPECT_EQ(std::string(all, read), "yz");
  g_object_unref(cut);
}

// The web view reads asynchronously, a few kilobytes at a time, across block boundaries.
TEST(LocalMediaRoute, AsynchronousReadsCrossBlocksInOrder) {
  char name[] = "/tmp/zentu-range-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  std::string content(2'621'440 + 13, '\0');
  // Values step by 7 per byte and by one more per 4 KiB, modulo 251, so neighbouring pages differ
  // and swapped or repeated ones show up.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 4096) % 251);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  // The range ends at 100 + 2,097,159 = 2,097,259, short of the file's 2,621,453 bytes, so reading
  // on to the file's end would be noticed.
  const std::uint64_t offset = 100, length = 2'097'152 + 7;
  GInputStream* stream = range_input_stream_new(fd, offset, length);
  // Lives on the test's stack, which is enough because the loop runs until the last callback has
  // finished with it.
  struct State {
    GMainLoop* loop;
    std::string got;
    char buffer[8192];
    bool failed = false;
  } state{g_main_loop_new(nullptr, FALSE), {}, {}};
  struct Reader {
    static void next(GInputStream* s, State* st) {
      // A GInputStream allows one pending operation at a time, and the buffer is reused, so the
      // next read starts only after done has copied the previous bytes.
      g_input_stream_read_async(s, st->buffer, sizeof st->buffer, G_PRIORITY_DEFAULT, nullptr, done, st);
    }
    static void done(GObject* source, GAsyncResult* result, gpointer data) {
      auto* st = static_cast<State*>(data);
      const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
      // Both the end (0) and an error (negative) must quit the loop, or the test would hang.
      if (n <= 0) {
        st->failed = n < 0;
        g_main_loop_quit(st->loop);
        return;
      }
      st->got.append(st->buffer, static_cast<std::size_t>(n));
      next(G_INPUT_STREAM(source), st);
    }
  };
  Reader::next(stream, &state);
  g_main_loop_run(state.loop);
  EXPECT_FALSE(state.failed);
  EXPECT_EQ(state.got.size(), length);
  // Compared inside EXPECT_TRUE so that a failure does not print two megabytes of binary data.
  EXPECT_TRUE(state.got == content.substr(offset, length));
  g_main_loop_unref(state.loop);
  g_object_unref(stream);
}

// Of these four, only the I/O failure counts as the server's fault; the others are answered as
// faults of the request.
TEST(LocalMediaRoute, RefusalsMapToStatuses) {
  EXPECT_EQ(status_for_media_error(media::BridgeError::not_found()), 404);
  EXPECT_EQ(status_for_media_error(media::BridgeError::unauthorized()), 403);
  EXPECT_EQ(status_for_media_error(media::BridgeError::not_file()), 400);
  EXPECT_EQ(status_for_media_error(media::BridgeError::io("boom")), 500);
}

}  // namespace
}  // namespace zentu::shell
