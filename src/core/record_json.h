// JSON forms of the shared records.
//
// Writers append compact JSON (no white space) to the caller's string: every
// member always, in field order, absent optionals as null, non-finite
// floats as null. Only a path that is not valid UTF-8 fails; the output then
// holds a partial text that the caller must discard. The failure carries the
// JSON writer's message (kind Message).
//
// Readers take a parsed JSON value: an object (members by exact name,
// unknown ones skipped) or an array (the fields in order). They return the
// whole record or the reader's message (kind Message), never a part. No
// value is range-checked beyond its type. Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/result.h"

namespace vorlux {

// The writer's message for a path that is not valid UTF-8.
inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

void append_json(std::string& out, OutputFormat v);
void append_json(std::string& out, VideoCodec v);
void append_json(std::string& out, WatermarkPosition v);
void append_json(std::string& out, JobStatus v);
// The member `"status":"<name>"` of the job record and the job-list rows.
void append_status_member(std::string& out, JobStatus v);

// A path as a JSON string, or the writer's failure.
Status append_json_path(std::string& out, const std::filesystem::path& p);

Status append_json(std::string& out, const WatermarkConfig& v);
void append_json(std::string& out, const TextWatermarkConfig& v);
void append_json(std::string& out, const CropConfig& v);
Status append_json(std::string& out, const ConvertSettings& v);
Status append_json(std::string& out, const SwfInfo& v);
// A JSON array of the records, in list order.
Status append_json(std::string& out, std::span<const SwfInfo> list);

Result<OutputFormat> output_format_from_json(const nlohmann::json& v);
Result<VideoCodec> video_codec_from_json(const nlohmann::json& v);
Result<WatermarkPosition> watermark_position_from_json(const nlohmann::json& v);
Result<WatermarkConfig> watermark_config_from_json(const nlohmann::json& v);
Result<TextWatermarkConfig> text_watermark_config_from_json(const nlohmann::json& v);
Result<CropConfig> crop_config_from_json(const nlohmann::json& v);
Result<ConvertSettings> convert_settings_from_json(const nlohmann::json& v);

// Decodes the member `settings` of a command's parsed arguments (commands
// update_job_settings and add_batch_job). A failure carries the desktop
// shell's invalid-argument text naming `settings` and `command`.
Result<ConvertSettings> convert_settings_from_command_arg(std::string_view command, const nlohmann::json& args);

}  // namespace vorlux
