// Local ffmpeg export of a 60 s 1080p timeline of three clips, against one hand-written ffmpeg
// command that makes the same cut. The ratio of the two wall times is the figure of merit: the
// floor is ffmpeg itself.
//
//   build-*/bench/export/bench_local_export [--benchmark_repetitions=N]
//
// Sources (three 25 s 1920x1080 30 fps clips with sound) are generated once into
// $TMPDIR/zentu-export-bench-sources.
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

fs::path source(int i) { return source_dir() / ("clip-" + std::to_string(i) + ".mp4"); }

void make_sources() {
  fs::create_directories(source_dir());
  const char* patterns[] = {"testsrc2", "smptehdbars", "mandelbrot"};
  for (int i = 0; i < 3; ++i) {
    if (fs::exists(source(i))) continue;
    std::string cmd = std::string("ffmpeg -v error -y -f lavfi -i ") + patterns[i] +
                      "=s=1920x1080:r=30 -f lavfi -i sine=f=" + std::to_string(300 + 100 * i) +
                      " -t 25 -c:v libx264 -preset ultrafast -crf 23 -c:a aac -shortest '" + source(i).string() + "'";
    if (std::system(cmd.c_str()) != 0) {
      std::cerr << "could not generate " << source(i) << "\n";
      std::exit(1);
    }
  }
}

json snapshot() {
  json media = json::array();
  json main = json::array();
  for (int i = 0; i < 3; ++i) {
    media.push_back({{"id", "m" + std::to_string(i)}, {"type", "video"}, {"path", source(i).string()}});
    main.push_back({{"mediaId", "m" + std::to_string(i)},
                    {"startSeconds", 20 * i},
                    {"durationSeconds", 20},
                    {"trimStartSeconds", 2}});
  }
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
    // Each run leaves its staging folder (copied inputs and the staged render) behind.
    fs::remove_all(fs::path((**result)["stagedFile"].get<std::string>()).parent_path());
    state.counters["outputSeconds"] = (**result)["durationSeconds"].get<double>();
  }
}

void BM_HandWrittenFfmpeg(benchmark::State& state) {
  const auto out = fs::temp_directory_path() / "zentu-bench-hand.mp4";
  std::string cmd = "ffmpeg -v error -y -nostdin";
  for (int i = 0; i < 3; ++i) cmd += " -ss 2 -t 20 -i '" + source(i).string() + "'";
  cmd += " -filter_complex '[0:v][0:a][1:v][1:a][2:v][2:a]concat=n=3:v=1:a=1[v][a]' -map '[v]' -map '[a]'"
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
