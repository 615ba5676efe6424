// A temporary copy of a movie for FFmpeg, which reads plain (FWS) and
// zlib-packed (CWS) movies but not LZMA-packed (ZWS) ones.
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
// a ZWS movie uncompressed, any other byte for byte. Errors: the SwfParse
// error of a ZWS movie that does not decompress, or Io with the system error
// of the file.
Result<platform::TempFile> write_ffmpeg_movie_copy(Bytes file, const std::string& name);

}  // namespace vorlux::swf
