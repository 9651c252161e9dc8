// Crash analysis on a 1 MB and a 200 MB latest.log with the same tail: the time should not grow with the size.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crash/analysis.hpp"

namespace fs = std::filesystem;
using morva::Paths;

namespace {

// Writes two synthetic logs under one temporary data root, as the instances "small" and "big", and
// compares the median analysis times. The padding goes in front of the shared tail, so the two
// logs differ only in how much text comes before it. median_us also checks the result: it ends the
// process unless an analysis finds three issues.
const char* kTail =
    "[12:00:01] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.15.11\n"
    "[12:00:02] [main/ERROR]: Mod 'Sodium Extra' (sodium-extra) 0.5.4 requires version 0.5.0 of mod 'Sodium' "
    "(sodium), which is missing!\n"
    "[12:00:03] [Render thread/ERROR]: Mixin apply failed lithium.mixins.json:ai.PathfindMixin\n"
    "java.lang.OutOfMemoryError: Java heap space\n";

// Pads up to `bytes` and adds one newline before the tail, so the file is bytes + 1 long. When
// `bytes` is no larger than the tail, only the newline and the tail are written.
void write_log(const fs::path& file, std::size_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::string line = "[11:59:59] [Server thread/INFO]: Preparing spawn area: 42% - filler text über Ränder\n";
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += line;
  std::size_t tail = std::char_traits<char>::length(kTail);
  std::size_t left = bytes > tail ? bytes - tail : 0;
  while (left >= chunk.size()) {
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    left -= chunk.size();
  }
  // Less than one chunk is left here, and chunk holds whole lines, so its prefix can supply them.
  // Rounding down keeps the two-byte letters of the filler from being cut in half.
  std::size_t whole_lines = left / line.size() * line.size();
  out.write(chunk.data(), static_cast<std::streamsize>(whole_lines));
  // The remainder is shorter than a line; the newline makes the tail start on a line of its own.
  out << std::string(left - whole_lines, 'x') << '\n';
  out << kTail;
}

// Median time of one analysis, in microseconds.
double median_us(const Paths& paths, const std::string& id, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto a = morva::crash::analyze(paths, id);
    auto end = std::chrono::steady_clock::now();
    if (a.issues.size() != 3) {
      std::fprintf(stderr, "unexpected analysis for %s: %zu issues\n", id.c_str(), a.issues.size());
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  // With 31 runs this is element 15, the exact middle.
  return times[times.size() / 2];
}

}  // namespace

int main() {
  fs::path root = fs::temp_directory_path() / ("morva-bench-crash-" + std::to_string(::getpid()));
  Paths paths(root);
  write_log(paths.instance_dir("small") / "logs" / "latest.log", std::size_t{1} << 20);
  write_log(paths.instance_dir("big") / "logs" / "latest.log", std::size_t{200} << 20);

  const int runs = 31;
  median_us(paths, "small", 3);  // warm-up
  median_us(paths, "big", 3);
  double small = median_us(paths, "small", runs);
  double big = median_us(paths, "big", runs);
  std::error_code ec;
  fs::remove_all(root, ec);

  std::printf("small (1 MB): %.1f us\n", small);
  std::printf("big (200 MB): %.1f us\n", big);
  std::printf("ratio: %.3f\n", big / small);
  return 0;
}
