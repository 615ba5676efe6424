/*
 * Prepares a movie file for FFmpeg by writing it to a temporary file, unpacked first where needed.
 * write_ffmpeg_movie_copy passes a plain movie straight on and sends the rest through
 * uncompressed_movie, which puts a new header before the unpacked body.
 */
#include "swf/movie_copy.h"

#include <new>

#include "swf/decompress.h"

namespace vorlux::swf {
namespace {

constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kSignatureBytes = 3;
constexpr std::uint8_t kPlainSignature[kSignatureBytes] = {'F', 'W', 'S'};

// A GFX file fails this test although its body is not packed, so it is rewritten with the FWS
// signature.
bool is_plain_movie(Bytes file) {
  return file.size() >= kSignatureBytes && file[0] == kPlainSignature[0] && file[1] == kPlainSignature[1] &&
         file[2] == kPlainSignature[2];
}

}  // namespace

Result<std::vector<std::uint8_t>> uncompressed_movie(Bytes file) {
  const SwfBuffer swf = VX_TRY(decompress_swf(file));
  // The body is capped well below 4 GiB, so the length fits its field.
  const auto length = static_cast<std::uint32_t>(kHeaderBytes + swf.data.size());
  std::vector<std::uint8_t> out;
  try {
    out.reserve(length);
  } catch (const std::bad_alloc&) {
    return AppError::swf_parse("Invalid data: out of memory copying the movie");
  }
  out.insert(out.end(), {'F', 'W', 'S', swf.version});
  // Lowest byte first: 0x00012345 is written as 45 23 01 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  out.insert(out.end(), swf.data.begin(), swf.data.end());
  return out;
}

Result<platform::TempFile> write_ffmpeg_movie_copy(Bytes file, const std::string& name) {
  // Declared outside the if because file may point into it until the copy is written.
  std::vector<std::uint8_t> plain;
  if (!is_plain_movie(file)) {
    plain = VX_TRY(uncompressed_movie(file));
    file = plain;
  }
  platform::TempFile copy;
  if (int err = platform::TempFile::create(name, file, copy); err != 0) return AppError::io_errno(err);
  return copy;
}

}  // namespace vorlux::swf
