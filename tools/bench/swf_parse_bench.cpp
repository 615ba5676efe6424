// Reader throughput: whole-file reads (decompress + parse) of the largest
// corpus movies, and the tag parse alone of a generated movie with 100,000
// shape records. The corpus folder comes from VORLUX_CORPUS_DIR, else the
// build's default; movies that are absent are skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "swf/tag_parser.h"

namespace {

namespace fs = std::filesystem;
using vorlux::swf::Bytes;

// Measures the reader in two ways: read_swf on whole corpus files, and parse_tags alone on a movie
// written bit by bit in memory. The corpus cases are registered at run time from main, before the
// library reads its arguments, and hold references into the static list returned by movies(). The
// generated case is registered statically and unpacks its movie once, outside the timed loop. A
// read or parse error marks the case as skipped with the reader's message.
constexpr int kGeneratedRecords = 100'000;
constexpr std::size_t kLargestMovies = 4;

// Just enough of a bit writer to generate a movie.
struct Bits {
  std::vector<std::uint8_t> out;
  // Bits taken in the last byte; 8 means it is full, so the first put on an empty buffer appends a
  // byte.
  unsigned used = 8;
  // Writes the low n bits of v, highest first, across byte borders; n may be at most 32. On a
  // fresh byte, put(16, 5) leaves 0x80 with three bits free.
  void put(std::uint32_t v, unsigned n) {
    for (unsigned i = n; i > 0; --i) {
      if (used == 8) out.push_back(0), used = 0;
      out.back() |= static_cast<std::uint8_t>(((v >> (i - 1)) & 1u) << (7 - used++));
    }
  }
  // Starts a new byte, leaving unused bits of the previous one at zero, and marks it full so a
  // later put starts on a byte border too.
  void byte(std::uint8_t b) { used = 8, out.push_back(b); }
  void u16(std::uint16_t v) { byte(v & 0xff), byte(static_cast<std::uint8_t>(v >> 8)); }
  void u32(std::uint32_t v) { u16(v & 0xffff), u16(static_cast<std::uint16_t>(v >> 16)); }
};

// A DefineShape3 whose records alternate straight and curved edges with
// changing widths, every 100th record a style change with a move.
std::vector<std::uint8_t> generated_movie(int records) {
  Bits shape;
  shape.u16(1);
  // The bounds are signed 16-bit fields; 20000 is below 32768 and so stays positive.
  shape.put(16, 5), shape.put(0, 16), shape.put(20000, 16), shape.put(0, 16), shape.put(20000, 16);
  shape.byte(1), shape.byte(0x00), shape.byte(200), shape.byte(10), shape.byte(10), shape.byte(255);
  shape.byte(1), shape.u16(20), shape.byte(0), shape.byte(0), shape.byte(0), shape.byte(255);
  shape.put(1, 4), shape.put(1, 4);
  for (int i = 0; i < records; ++i) {
    if (i % 100 == 0) {
      // Flags 0x07 announce a move and both fill indices, which is why two one-bit values follow
      // the coordinates. The coordinates stay below 16384, so they are positive in 15 signed bits.
      shape.put(0, 1), shape.put(0x07, 5), shape.put(15, 5), shape.put(i % 9000, 15), shape.put(i % 7000, 15);
      shape.put(1, 1), shape.put(1, 1);
    } else if (i % 2 == 0) {
      // The width changes with i, but the deltas are at most 6 and fit even in 4 signed bits. For
      // i = 6 the width is 10 and the deltas are 1 and 6. The record stores the width less 2.
      const unsigned n = 4 + i % 8;
      shape.put(3, 2), shape.put(n - 2, 4), shape.put(1, 1), shape.put(i % 5, n), shape.put(i % 7, n);
    } else {
      // Here i is odd, so the width is 6, 8 or 10, enough for deltas up to 10. For i = 1 the four
      // deltas are 1, 2, 3 and 4.
      const unsigned n = 5 + i % 6;
      shape.put(2, 2), shape.put(n - 2, 4);
      for (int k = 0; k < 4; ++k) shape.put((i + k) % 11, n);
    }
  }
  shape.put(0, 6);
  Bits movie;
  for (char c : {'F', 'W', 'S'}) movie.byte(static_cast<std::uint8_t>(c));
  movie.byte(10), movie.u32(0);
  movie.put(16, 5), movie.put(0, 16), movie.put(11000, 16), movie.put(0, 16), movie.put(8000, 16);
  movie.u16(0x1800), movie.u16(1);
  // A length field of 0x3f says that the real length follows in 32 bits, as the shape is far too
  // long for the six-bit form.
  movie.u16(static_cast<std::uint16_t>(32 << 6 | 0x3f)), movie.u32(static_cast<std::uint32_t>(shape.out.size()));
  movie.out.insert(movie.out.end(), shape.out.begin(), shape.out.end());
  movie.u16(1 << 6), movie.u16(0);
  const auto len = static_cast<std::uint32_t>(movie.out.size());
  // Fills in the length left at zero above, now that the size is known, lowest byte first: 0x12345
  // becomes 45 23 01 00.
  for (int i = 0; i < 4; ++i) movie.out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(len >> (8 * i));
  return movie.out;
}

void BM_ReadFile(benchmark::State& state, const std::vector<std::uint8_t>& file) {
  std::size_t tags = 0;
  for (auto _ : state) {
    auto swf = vorlux::swf::read_swf(file);
    if (!swf.ok()) {
      state.SkipWithError(swf.error().text().c_str());
      return;
    }
    tags = swf->tags.size();
    benchmark::DoNotOptimize(swf);
  }
  // Throughput counts the file's bytes as stored, before decompression.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["tags"] = static_cast<double>(tags);
}

void BM_ParseGenerated(benchmark::State& state) {
  const auto file = generated_movie(static_cast<int>(state.range(0)));
  auto buffer = vorlux::swf::decompress_swf(file);
  if (!buffer.ok()) {
    state.SkipWithError(buffer.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    auto tags = vorlux::swf::parse_tags(*buffer);
    if (!tags.ok()) {
      state.SkipWithError(tags.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(tags);
  }
  // Items are shape records, so the rates at 10,000 and 100,000 records can be compared directly.
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_ParseGenerated)->Arg(kGeneratedRecords / 10)->Arg(kGeneratedRecords)->Unit(benchmark::kMillisecond);

std::vector<std::vector<std::uint8_t>>& movies() {
  static std::vector<std::vector<std::uint8_t>> m;
  return m;
}

void register_corpus_movies() {
  const char* env = std::getenv("VORLUX_CORPUS_DIR");
  const fs::path dir = env && *env ? fs::path(env) : fs::path(VORLUX_BENCH_CORPUS);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  std::vector<std::pair<std::uintmax_t, fs::path>> all;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.path().extension() == ".swf" && e.path().string().find("malformed") == std::string::npos)
      all.emplace_back(e.file_size(), e.path());
  // Sorting through reverse iterators puts the largest file first; equal sizes fall back to the
  // path.
  std::sort(all.rbegin(), all.rend());
  all.resize(std::min(all.size(), kLargestMovies));
  // Needed before the loop: each registered case keeps a reference to its element, and a
  // reallocation would leave the earlier ones dangling.
  movies().reserve(all.size());
  for (const auto& [size, path] : all) {
    std::ifstream f(path, std::ios::binary);
    movies().emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    // The case is named after the movie's folder below the corpus root, without the file name.
    const std::string name = "BM_ReadFile/" + fs::relative(path, dir).parent_path().string();
    benchmark::RegisterBenchmark(name.c_str(), BM_ReadFile, std::cref(movies().back()))->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_corpus_movies();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
