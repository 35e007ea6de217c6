// Local ffmpeg export of three clips cut from the middle of a 60 s 1080p source with a gap, against
// one hand-written ffmpeg command that makes the same cut. The ratio of the two wall times is the
// figure of merit: the floor is ffmpeg itself. Repetitions (--benchmark_repetitions=N)
// run each side N times.
//
//   build-*/bench/export/bench_local_export [--benchmark_repetitions=N]
//
// The source is generated once into $TMPDIR/zentu-export-bench-sources.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "export/local_export.h"

namespace fs = std::filesystem;
using nlohmann::json;
using zentu::exporting::ProjectExportRequest;

namespace {

const fs::path& source_dir() {
  static const fs::path dir = fs::temp_directory_path() / "zentu-export-bench-sources";
  return dir;
}

// One 60 s 1920x1080 30 fps source with sound.
fs::path source() { return source_dir() / "source-60s.mp4"; }

void make_sources() {
  fs::create_directories(source_dir());
  if (fs::exists(source())) return;
  const auto part = source_dir() / "source-60s.part.mp4";
  std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30 -f lavfi -i sine=f=440:r=48000"
                    " -t 60 -c:v libx264 -preset ultrafast -crf 23 -c:a aac -shortest '" + part.string() + "'";
  if (std::system(cmd.c_str()) != 0) {
    std::cerr << "could not generate " << source() << "\n";
    std::exit(1);
  }
  fs::rename(part, source());
}

// Three 4 s clips cut from the middle of the source (at 20, 30 and 40 s), the third after a 1 s gap.
constexpr double kStarts[] = {0, 4, 9};
constexpr double kSourceStarts[] = {20, 30, 40};

json snapshot() {
  json media = json::array({{{"id", "src"}, {"type", "video"}, {"path", source().string()}}});
  json main = json::array();
  for (int i = 0; i < 3; ++i)
    main.push_back({{"mediaId", "src"}, {"startSeconds", kStarts[i]}, {"durationSeconds", 4},
                    {"trimStartSeconds", kSourceStarts[i]}});
  return {{"project", {{"canvasSize", {{"width", 1920}, {"height", 1080}}}}},
          {"media", media},
          {"timeline", {{"main", main}}}};
}

double last_local = 0, last_hand = 0;

void BM_LocalExport(benchmark::State& state) {
  const auto out = fs::temp_directory_path() / "zentu-bench-local.mp4";
  for (auto _ : state) {
    ProjectExportRequest request;
    request.output = out.string();
    boost::asio::io_context ctx;
    std::optional<std::expected<json, std::string>> result;
    auto t0 = std::chrono::steady_clock::now();
    boost::asio::co_spawn(ctx, zentu::exporting::export_snapshot_with_local_ffmpeg(snapshot(), request),
                          [&](std::exception_ptr, std::expected<json, std::string> r) { result = std::move(r); });
    ctx.run();
    last_local = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!result || !*result) {
      state.SkipWithError(result ? result->error().c_str() : "no result");
      return;
    }
    state.counters["outputSeconds"] = (**result)["durationSeconds"].get<double>();
  }
}

void BM_HandWrittenFfmpeg(benchmark::State& state) {
  const auto out = fs::temp_directory_path() / "zentu-bench-hand.mp4";
  // The same cut as one would write it by hand: seek each input, scale, a black gap with silence.
  const std::string scale = "scale=1920:1080:force_original_aspect_ratio=increase,crop=1920:1080,setsar=1,fps=30,format=yuv420p";
  std::string cmd = "ffmpeg -v error -y -nostdin";
  for (int i = 0; i < 3; ++i)
    cmd += " -ss " + std::to_string(static_cast<int>(kSourceStarts[i])) + " -t 4 -i '" + source().string() + "'";
  cmd += " -filter_complex '[0:v]" + scale + "[v0];[1:v]" + scale + "[v1];[2:v]" + scale + "[v3];"
         "color=c=black:s=1920x1080:r=30:d=1,format=yuv420p[v2];"
         "anullsrc=channel_layout=stereo:sample_rate=48000,atrim=duration=1[a2];"
         "[v0][0:a][v1][1:a][v2][a2][v3][2:a]concat=n=4:v=1:a=1[v][a]' -map '[v]' -map '[a]'"
         " -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p -c:a aac -b:a 192k -ar 48000"
         " -movflags +faststart '" + out.string() + "'";
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    last_hand = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
}

BENCHMARK(BM_LocalExport)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_HandWrittenFfmpeg)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  make_sources();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (last_local > 0 && last_hand > 0)
    std::printf("\n| run | wall s |\n|---|---|\n| local export | %.2f |\n| hand-written ffmpeg | %.2f |\n| ratio | %.2f |\n",
                last_local, last_hand, last_local / last_hand);
  return 0;
}
