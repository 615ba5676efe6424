// A temporary copy of a movie for FFmpeg. FFmpeg cannot read LZMA-packed
// (ZWS) movies at all, and misreads zlib-packed (CWS) ones (its inflating
// reader hands out damaged packets: broken pictures, lost sound), so it is
// given every packed movie uncompressed (FWS).
//
// Pure apart from the one file it creates; any thread.
#pragma once

#include <string>
#include <vector>

#include "core/result.h"
#include "platform/temp_file.h"
#include "swf/byte_reader.h"

namespace vorlux::swf {

// The movie as an uncompressed (FWS) file: header with the true length,
// then the decompressed body. The decompressor's SwfParse errors.
Result<std::vector<std::uint8_t>> uncompressed_movie(Bytes file);

// Writes the movie to `name` in the temporary folder (see platform::TempFile):
// an FWS movie byte for byte, any other uncompressed. Errors: the SwfParse
// error of a movie that does not decompress, or Io with the system error of
// the file.
Result<platform::TempFile> write_ffmpeg_movie_copy(Bytes file, const std::string& name);

}  // namespace vorlux::swf
