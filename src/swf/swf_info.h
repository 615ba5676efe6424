// SwfInfo: the per-file record the user interface shows and every job
// carries. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/records.h"
#include "core/result.h"
#include "swf/swf_header.h"

namespace vorlux::swf {

using ::vorlux::SwfInfo;  // the shared record, defined with the other records

// Cannot fail. file_name is the last component of path when it is a normal
// name ('/' and '\' both separate), lossily decoded as UTF-8, else empty.
SwfInfo build_swf_info(const SwfHeader& header, std::string id, const std::filesystem::path& path,
                       std::uint64_t file_size);

// read_swf_file(), the file's size (an Io error when its metadata cannot be
// read) and a new random UUID as id.
Result<SwfInfo> load_swf_info(const std::filesystem::path& path);

}  // namespace vorlux::swf
