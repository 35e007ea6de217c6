// Export validation of a 60 s 1080p clip against the same ffprobe/ffmpeg commands run directly,
// one after another (the validation runs its independent passes side by side).
// The difference is the validation's own overhead (process plumbing, parsing, judging, report).
//
//   validation_bench [--benchmark_repetitions=3]
// The clip is made once with ffmpeg into $TMPDIR/zentu-validation-bench-1080p60.mp4.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "export/command_runner.h"
#include "export/validation.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zentu::exporting;

fs::path clip() {
  static const fs::path path = [] {
    const fs::path p = fs::temp_directory_path() / "zentu-validation-bench-1080p60.mp4";
    if (!fs::exists(p)) {
      const fs::path tmp = p.string() + ".part.mp4";
      const std::string cmd =
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 "
          "-f lavfi -i sine=frequency=220:duration=60 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
          "-c:a aac -shortest '" + tmp.string() + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("could not make the clip");
      fs::rename(tmp, p);
    }
    return p;
  }();
  return path;
}

const fs::path& frames_dir() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "zentu-validation-bench-frames";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Runs one command with its output discarded and waits for it.
void run_direct(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    throw std::runtime_error("spawn failed: " + argv[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void commands_by_hand(const std::string& file) {
  run_direct({"ffprobe", "-v", "error", "-show_entries", "format=duration,size,bit_rate", "-show_entries",
              "stream=index,codec_type,codec_name,width,height,duration,bit_rate,sample_rate,channels,"
              "channel_layout,avg_frame_rate",
              "-of", "json", file});
  run_direct({"ffmpeg", "-hide_banner", "-i", file, "-af", "volumedetect", "-vn", "-sn", "-dn", "-f", "null", "-"});
  run_direct({"ffmpeg", "-hide_banner", "-i", file, "-af", "silencedetect=n=-35dB:d=0.2", "-vn", "-sn", "-dn",
              "-f", "null", "-"});
  int n = 0;
  for (const double t : build_review_frame_times(60.0, 4)) {
    run_direct({"ffmpeg", "-hide_banner", "-ss", shortest_number(t), "-i", file, "-frames:v", "1", "-vf",
                "scale=360:-2", "-q:v", "3", "-y", (frames_dir() / ("hand-" + std::to_string(++n) + ".jpg")).string()});
  }
}

bool validation(const std::string& file) {
  ExportValidationRequest req;
  req.file = file;
  req.ffmpeg = "ffmpeg";
  req.ffprobe = "ffprobe";
  req.review_frames_dir = frames_dir().string();
  req.report = (frames_dir() / "report.md").string();
  boost::asio::io_context ctx;
  auto fut = boost::asio::co_spawn(ctx, validate_export_file(req), boost::asio::use_future);
  ctx.run();
  auto result = fut.get();
  return result && result->review_evidence.frame_count == 4;
}

double seconds_of(const auto& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs both, back to back, so that they share the machine's load; the counters
// give the mean wall time of each and the validation's overhead in percent.
void BM_ValidationVsByHand(benchmark::State& state) {
  const std::string file = fs::canonical(clip()).string();
  double hand = 0, validated = 0;
  bool ok = true;
  for (auto _ : state) {
    hand += seconds_of([&] { commands_by_hand(file); });
    validated += seconds_of([&] { ok = validation(file) && ok; });
  }
  if (!ok) state.SkipWithError("validation did not run fully");
  const double n = static_cast<double>(state.iterations());
  state.counters["by_hand_ms"] = hand / n * 1000;
  state.counters["validation_ms"] = validated / n * 1000;
  state.counters["overhead_pct"] = (validated - hand) / hand * 100;
  state.counters["ratio"] = validated / hand;  // the passes run side by side: goal at most 0.6
}

// The plumbing of one tool run on its own: a trivial program through the runner and directly.
void BM_RunnerTrivialProgram(benchmark::State& state) {
  boost::asio::io_context ctx;
  for (auto _ : state) {
    auto fut = boost::asio::co_spawn(ctx, run_command("/bin/true", {}, 10000, "bench", false), boost::asio::use_future);
    ctx.restart();
    ctx.run();
    if (!fut.get()) state.SkipWithError("run failed");
  }
}

void BM_DirectTrivialProgram(benchmark::State& state) {
  for (auto _ : state) run_direct({"/bin/true"});
}

BENCHMARK(BM_RunnerTrivialProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_DirectTrivialProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);
BENCHMARK(BM_ValidationVsByHand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
