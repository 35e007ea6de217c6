// Local ffmpeg export of three clips cut from the middle of a 60 s 1080p source with a gap, against
// one hand-written ffmpeg command that makes the same cut. The ratio of the two wall times is the
// figure of merit: the floor is ffmpeg itself. Each repetition (--benchmark_repetitions=N) is one
// pair, both sides back to back, so that a busy moment of the shared machine falls on both; the
// figure printed at the end is the median of the pairs' ratios.
//
// On a shared machine that ratio moves with the load far more than with the export, so the bench
// also reports each side's overhead: its wall time less the time of its ffmpeg run alone. ffmpeg is
// reached through a small timing wrapper put first on PATH for both sides (a -version run passes
// straight through), which logs when the real ffmpeg started and ended.
//
//   build-*/bench/export/bench_local_export [--benchmark_repetitions=N]
//
// The source is generated once into $TMPDIR/zentu-export-bench-sources.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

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

fs::path ffmpeg_log() { return source_dir() / "ffmpeg-runs.log"; }

// Puts the timing wrapper first on PATH.
void wrap_ffmpeg() {
  std::string real;
  if (FILE* p = ::popen("command -v ffmpeg", "r")) {
    char buf[4096];
    if (std::fgets(buf, sizeof buf, p)) real = buf;
    ::pclose(p);
  }
  while (!real.empty() && (real.back() == '\n' || real.back() == '\r')) real.pop_back();
  if (real.empty() || real.find('\'') != std::string::npos) {
    std::cerr << "ffmpeg not found on PATH\n";
    std::exit(1);
  }
  const auto bin = source_dir() / "timing-bin";
  fs::create_directories(bin);
  const auto wrapper = bin / "ffmpeg";
  std::ofstream(wrapper) << "#!/bin/sh\n"
                         << "[ \"$1\" = -version ] && exec '" << real << "' \"$@\"\n"
                         << "s=$(date +%s%N); '" << real << "' \"$@\"; rc=$?; e=$(date +%s%N)\n"
                         << "echo \"$s $e\" >> '" << ffmpeg_log().string() << "'\n"
                         << "exit $rc\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path ? path : "")).c_str(), 1);
}

// Seconds the logged ffmpeg runs took since the log was last cleared; clears it.
double logged_ffmpeg_seconds() {
  double total = 0;
  std::ifstream in(ffmpeg_log());
  long long s = 0, e = 0;
  while (in >> s >> e) total += static_cast<double>(e - s) / 1e9;
  in.close();
  std::error_code ec;
  fs::remove(ffmpeg_log(), ec);
  return total;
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

// One export through the local export; its wall time in seconds, or the error.
std::expected<double, std::string> local_export(const fs::path& out) {
  ProjectExportRequest request;
  request.output = out.string();
  boost::asio::io_context ctx;
  std::optional<std::expected<json, std::string>> result;
  auto t0 = std::chrono::steady_clock::now();
  boost::asio::co_spawn(ctx, zentu::exporting::export_snapshot_with_local_ffmpeg(snapshot(), request),
                        [&](std::exception_ptr, std::expected<json, std::string> r) { result = std::move(r); });
  ctx.run();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!result) return std::unexpected("no result");
  if (!*result) return std::unexpected(result->error());
  return wall;
}

// The same cut as one would write it by hand: seek each input, scale, a black gap with silence.
std::expected<double, std::string> hand_written(const fs::path& out) {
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
  auto t0 = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return std::unexpected("ffmpeg failed");
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<double> local_times, hand_times, ratios, local_overheads, hand_overheads;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One pair: both sides back to back, the side that goes first alternating from pair to pair.
void BM_LocalExportAgainstHandWritten(benchmark::State& state) {
  const auto local_out = fs::temp_directory_path() / "zentu-bench-local.mp4";
  const auto hand_out = fs::temp_directory_path() / "zentu-bench-hand.mp4";
  for (auto _ : state) {
    std::expected<double, std::string> local, hand;
    double local_ffmpeg = 0, hand_ffmpeg = 0;
    auto run_local = [&] {
      logged_ffmpeg_seconds();
      local = local_export(local_out);
      local_ffmpeg = logged_ffmpeg_seconds();
    };
    auto run_hand = [&] {
      logged_ffmpeg_seconds();
      hand = hand_written(hand_out);
      hand_ffmpeg = logged_ffmpeg_seconds();
    };
    if (ratios.size() % 2 == 0) run_local(), run_hand();
    else run_hand(), run_local();
    if (!local || !hand) {
      state.SkipWithError((!local ? local.error() : hand.error()).c_str());
      return;
    }
    local_times.push_back(*local);
    hand_times.push_back(*hand);
    ratios.push_back(*local / *hand);
    local_overheads.push_back(*local - local_ffmpeg);
    hand_overheads.push_back(*hand - hand_ffmpeg);
    state.counters["local_s"] = *local;
    state.counters["hand_s"] = *hand;
    state.counters["ratio"] = *local / *hand;
    state.counters["local_overhead_ms"] = (*local - local_ffmpeg) * 1000;
    state.counters["hand_overhead_ms"] = (*hand - hand_ffmpeg) * 1000;
  }
}

BENCHMARK(BM_LocalExportAgainstHandWritten)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  make_sources();
  wrap_ffmpeg();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!ratios.empty())
    std::printf("\n| %zu pairs, medians | wall s |\n|---|---|\n| local export | %.2f |\n| hand-written ffmpeg | %.2f |\n"
                "| ratio (median of the pairs' ratios) | %.3f |\n| local export overhead beyond its ffmpeg run | %.0f ms |\n"
                "| hand-written overhead beyond its ffmpeg run | %.0f ms |\n",
                ratios.size(), median(local_times), median(hand_times), median(ratios), median(local_overheads) * 1000,
                median(hand_overheads) * 1000);
  return 0;
}
