// One 1280 x 720 preview frame: the reply text alone (the rgba bytes as a
// JSON array of numbers), and the round trip from the request to the text.
// Goals: text at most 15 ms, round trip under 50 ms. The same text made
// through a JSON document is printed for comparison.
//
//   bench_preview [repeats]
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "bench_timing.h"
#include "service/preview.h"
#include "unit/engine/conversion/movie_fixture.h"

// Writes a small generated movie to a scratch folder, loads it through a PreviewService served by
// a separate thread, and times repeated advances. Each pass fetches a frame, turns it into text,
// then builds the same text through a JSON document and stops if the two differ. The service takes
// the sending end of the channel and goes out of scope before the thread is joined.
int main(int argc, char** argv) {
  using namespace vorlux;
  using namespace vorlux::bench;
  namespace fs = std::filesystem;
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 30;
  const fs::path dir = fs::temp_directory_path() / ("bench_preview_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const auto movie = pipeline::test::color_movie(1280, 720, 30, 4);
  const fs::path file = dir / "hd.swf";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // request_load is given its path.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(movie.data()), static_cast<std::streamsize>(movie.size()));

  auto [tx, rx] = make_channel<service::PreviewRequest>(service::kPreviewQueueCapacity);
  std::thread thread(service::preview_thread_main, std::move(rx), make_shared_settings(AppSettings::make_default()));
  std::vector<double> text, trip, doc;
  std::size_t bytes = 0;
  {
    service::PreviewService preview(std::move(tx));
    if (!preview.request_load(file)) {
      std::fprintf(stderr, "load failed\n");
      return 1;
    }
    for (int i = 0; i < repeats; ++i) {
      // t0 covers the request, the wait and the text; t1 starts once the frame is here and covers
      // the text alone. With 9 ms for the frame and 4 ms for the text, trip gets 13 and text gets
      // 4.
      auto t0 = Clock::now();
      auto frame = preview.request_advance();
      if (!frame) {
        std::fprintf(stderr, "frame failed\n");
        return 1;
      }
      auto t1 = Clock::now();
      std::string reply = service::preview_frame_json(*frame);
      const double t_text = seconds_since(t1);
      trip.push_back(seconds_since(t0) * 1e3);
      text.push_back(t_text * 1e3);
      bytes = reply.size();
      auto t2 = Clock::now();
      // ordered_json keeps the keys in insertion order. Plain json would sort them, and the
      // comparison below would fail on order alone.
      nlohmann::ordered_json j;
      j["width"] = frame->width;
      j["height"] = frame->height;
      j["frame"] = frame->frame;
      j["rgba"] = frame->rgba;
      std::string via_doc = j.dump();
      doc.push_back(seconds_since(t2) * 1e3);
      if (via_doc != reply) {
        std::fprintf(stderr, "texts differ\n");
        return 1;
      }
    }
  }
  thread.join();
  std::printf("1280 x 720 preview frame, %d repeats, reply %zu bytes\n", repeats, bytes);
  std::printf("reply text      median %7.2f ms  (goal <= 15 ms)\n", median(text));
  std::printf("round trip      median %7.2f ms  (goal < 50 ms)\n", median(trip));
  std::printf("via a JSON doc  median %7.2f ms  (for comparison)\n", median(doc));
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
