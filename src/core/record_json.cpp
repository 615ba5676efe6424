/*
 * Writes settings, their nested records and SWF details as JSON text, and reads the settings
 * records back. Writers append members in a fixed order to one string; those that can meet a path
 * return a Status, because a path is the one value that can fail to be written. Readers bind a
 * table of fields to a local record, let read_record fill it, and return the record only if the
 * whole walk succeeds. The member names of a writer and its reader must agree, and the order of a
 * reader's table is itself part of the array form.
 */
#include "core/record_json.h"

#include <charconv>

#include "core/command_args.h"
#include "core/json_number.h"
#include "core/json_read.h"
#include "core/json_text.h"
#include "core/utf8.h"

namespace vorlux {
namespace jr = json_read;
using nlohmann::json;

namespace {

// An empty optional is written as null, so the member is still present. Whatever write returns is
// ignored, so a writer that can fail must not be passed here.
template <class T, class F>
void append_optional(std::string& out, const std::optional<T>& v, F write) {
  if (v) {
    write(out, *v);
  } else {
    out += "null";
  }
}

}  // namespace

void append_json(std::string& out, OutputFormat v) { append_json_string(out, output_format_name(v)); }
void append_json(std::string& out, VideoCodec v) { append_json_string(out, video_codec_name(v)); }
void append_json(std::string& out, WatermarkPosition v) { append_json_string(out, watermark_position_name(v)); }
void append_json(std::string& out, JobStatus v) { append_json_string(out, job_status_name(v)); }

// Adds no comma, so the caller must supply one unless this is the first member.
void append_status_member(std::string& out, JobStatus v) {
  append_json_string(out, "status");
  out.push_back(':');
  append_json(out, v);
}

Status append_json_path(std::string& out, const std::filesystem::path& p) {
  // A POSIX path is a string of bytes that need not be UTF-8, while JSON text must be. The test
  // comes before the append, so a bad path adds nothing itself.
  if (!is_valid_utf8(p.native())) return AppError::message(std::string(kInvalidPathText));
  append_json_string(out, p.native());
  return {};
}

Status append_json(std::string& out, const WatermarkConfig& v) {
  out.push_back('{');
  append_json_key(out, "image_path", true);
  // On failure out keeps the text begun so far, here an open brace and the key, so the caller must
  // discard it.
  VX_TRY_STATUS(append_json_path(out, v.image_path));
  append_json_key(out, "position");
  append_json(out, v.position);
  append_json_key(out, "opacity");
  // The overload follows the member's type: a 32-bit 0.8 is written as 0.8, not with the longer
  // digits it would show after widening to 64 bits.
  append_json_number(out, v.opacity);
  append_json_key(out, "scale");
  append_json_number(out, v.scale);
  out.push_back('}');
  return {};
}

void append_json(std::string& out, const TextWatermarkConfig& v) {
  out.push_back('{');
  append_json_key(out, "text", true);
  append_json_string(out, v.text);
  append_json_key(out, "position");
  append_json(out, v.position);
  append_json_key(out, "opacity");
  append_json_number(out, v.opacity);
  append_json_key(out, "font_size");
  append_json_uint(out, v.font_size);
  append_json_key(out, "color");
  append_json_string(out, v.color);
  append_json_key(out, "outline_color");
  append_json_string(out, v.outline_color);
  out.push_back('}');
}

void append_json(std::string& out, const CropConfig& v) {
  out.push_back('{');
  append_json_key(out, "x", true);
  append_json_uint(out, v.x);
  append_json_key(out, "y");
  append_json_uint(out, v.y);
  append_json_key(out, "width");
  append_json_uint(out, v.width);
  append_json_key(out, "height");
  append_json_uint(out, v.height);
  out.push_back('}');
}

Status append_json(std::string& out, const ConvertSettings& v) {
  const auto u32 = [](std::string& o, std::uint32_t n) { append_json_uint(o, n); };
  out.push_back('{');
  append_json_key(out, "output_format", true);
  append_json(out, v.output_format);
  append_json_key(out, "video_codec");
  // append_json is overloaded, so its bare name cannot be passed as a template argument; the
  // lambda picks the overload.
  append_optional(out, v.video_codec, [](std::string& o, VideoCodec c) { append_json(o, c); });
  append_json_key(out, "width");
  append_optional(out, v.width, u32);
  append_json_key(out, "height");
  append_optional(out, v.height, u32);
  append_json_key(out, "fps");
  append_optional(out, v.fps, [](std::string& o, double d) { append_json_number(o, d); });
  append_json_key(out, "quality");
  append_json_uint(out, unsigned{v.quality});
  append_json_key(out, "start_frame");
  append_optional(out, v.start_frame, u32);
  append_json_key(out, "end_frame");
  append_optional(out, v.end_frame, u32);
  append_json_key(out, "watermark");
  // Written out by hand because append_optional would lose the error of an image path that is not
  // UTF-8. output_dir below is handled the same way for the same reason.
  if (v.watermark) {
    VX_TRY_STATUS(append_json(out, *v.watermark));
  } else {
    out += "null";
  }
  append_json_key(out, "crop");
  append_optional(out, v.crop, [](std::string& o, const CropConfig& c) { append_json(o, c); });
  append_json_key(out, "alpha_channel");
  append_json_bool(out, v.alpha_channel);
  append_json_key(out, "output_dir");
  if (v.output_dir) {
    VX_TRY_STATUS(append_json_path(out, *v.output_dir));
  } else {
    out += "null";
  }
  append_json_key(out, "background_color");
  append_optional(out, v.background_color, [](std::string& o, const std::string& s) { append_json_string(o, s); });
  append_json_key(out, "export_audio_sidecar");
  append_json_bool(out, v.export_audio_sidecar);
  append_json_key(out, "text_watermark");
  append_optional(out, v.text_watermark, [](std::string& o, const TextWatermarkConfig& t) { append_json(o, t); });
  out.push_back('}');
  return {};
}

Status append_json(std::string& out, const SwfInfo& v) {
  out.push_back('{');
  append_json_key(out, "id", true);
  append_json_string(out, v.id);
  append_json_key(out, "file_path");
  VX_TRY_STATUS(append_json_path(out, v.file_path));
  append_json_key(out, "file_name");
  append_json_string(out, v.file_name);
  append_json_key(out, "file_size");
  append_json_uint(out, v.file_size);
  append_json_key(out, "width");
  append_json_uint(out, v.width);
  append_json_key(out, "height");
  append_json_uint(out, v.height);
  append_json_key(out, "fps");
  append_json_number(out, v.fps);
  append_json_key(out, "total_frames");
  append_json_uint(out, v.total_frames);
  append_json_key(out, "version");
  append_json_uint(out, unsigned{v.version});
  append_json_key(out, "has_audio");
  append_json_bool(out, v.has_audio);
  append_json_key(out, "duration_secs");
  append_json_number(out, v.duration_secs);
  out.push_back('}');
  return {};
}

Status append_json(std::string& out, std::span<const SwfInfo> list) {
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(',');
    // One path that cannot be written fails the whole list, not just its entry. An empty list
    // gives [].
    VX_TRY_STATUS(append_json(out, list[i]));
  }
  out.push_back(']');
  return {};
}

// ---- readers ----

Result<OutputFormat> output_format_from_json(const json& v) {
  // Values and names are paired by index, so a new format must take the same position in both
  // tables. The codec and watermark position readers depend on the same pairing.
  return jr::read_enum(v, kOutputFormats, output_format_names());
}
Result<VideoCodec> video_codec_from_json(const json& v) {
  return jr::read_enum(v, kVideoCodecs, video_codec_names());
}
Result<WatermarkPosition> watermark_position_from_json(const json& v) {
  return jr::read_enum(v, kWatermarkPositions, watermark_position_names());
}

namespace {

// Field reader that stores the value of `read` into `dst`.
template <class T, class F>
jr::Field field(std::string_view name, bool required, T& dst, F read) {
  // Holds dst by reference, so the record must outlive the table; the readers below keep both as
  // locals. If read fails, dst is not assigned. A null is passed to read like any other value, so
  // a plain field such as quality rejects it.
  return {name, required, [&dst, read](const json& v) -> Status {
            dst = VX_TRY(read(v));
            return {};
          }};
}

template <class T, class F>
jr::Field optional_field(std::string_view name, std::optional<T>& dst, F read) {
  // A null clears dst, while a missing member never reaches the lambda and leaves dst as it was.
  return {name, false, [&dst, read](const json& v) { return jr::read_optional(v, dst, read); }};
}

}  // namespace

Result<WatermarkConfig> watermark_config_from_json(const json& v) {
  WatermarkConfig r;
  const jr::Field fields[] = {
      field("image_path", true, r.image_path, jr::read_path),
      field("position", true, r.position, watermark_position_from_json),
      field("opacity", true, r.opacity, jr::read_f32),
      field("scale", true, r.scale, jr::read_f32),
  };
  // With a minimum equal to the field count, the array form needs exactly four elements, in table
  // order.
  VX_TRY_STATUS(jr::read_record(v, "struct WatermarkConfig", fields, 4));
  return r;
}

Result<TextWatermarkConfig> text_watermark_config_from_json(const json& v) {
  TextWatermarkConfig r;
  const jr::Field fields[] = {
      field("text", true, r.text, jr::read_string),
      field("position", true, r.position, watermark_position_from_json),
      field("opacity", true, r.opacity, jr::read_f32),
      field("font_size", true, r.font_size, jr::read_u32),
      field("color", false, r.color, jr::read_string),
      field("outline_color", false, r.outline_color, jr::read_string),
  };
  // The minimum of 4 lets an array stop before color or outline_color, which then keep the values
  // a new TextWatermarkConfig has. Fields with such defaults have to stay at the end of the table,
  // because an array can leave out only its tail.
  VX_TRY_STATUS(jr::read_record(v, "struct TextWatermarkConfig", fields, 4));
  return r;
}

Result<CropConfig> crop_config_from_json(const json& v) {
  CropConfig r;
  const jr::Field fields[] = {
      field("x", true, r.x, jr::read_u32),
      field("y", true, r.y, jr::read_u32),
      field("width", true, r.width, jr::read_u32),
      field("height", true, r.height, jr::read_u32),
  };
  // As an array, [10, 20, 640, 480] gives x 10, y 20, width 640 and height 480. The rectangle is
  // not compared with any picture size here.
  VX_TRY_STATUS(jr::read_record(v, "struct CropConfig", fields, 4));
  return r;
}

Result<ConvertSettings> convert_settings_from_json(const json& v) {
  // Fields that have no default when the member is missing.
  constexpr std::size_t kArrayRequired = 12;
  ConvertSettings r;
  const jr::Field fields[] = {
      field("output_format", true, r.output_format, output_format_from_json),
      optional_field("video_codec", r.video_codec, video_codec_from_json),
      optional_field("width", r.width, jr::read_u32),
      optional_field("height", r.height, jr::read_u32),
      optional_field("fps", r.fps, jr::read_f64),
      field("quality", true, r.quality, jr::read_u8),
      optional_field("start_frame", r.start_frame, jr::read_u32),
      optional_field("end_frame", r.end_frame, jr::read_u32),
      optional_field("watermark", r.watermark, watermark_config_from_json),
      optional_field("crop", r.crop, crop_config_from_json),
      field("alpha_channel", true, r.alpha_channel, jr::read_bool),
      optional_field("output_dir", r.output_dir, jr::read_path),
      optional_field("background_color", r.background_color, jr::read_string),
      field("export_audio_sidecar", false, r.export_audio_sidecar, jr::read_bool),
      optional_field("text_watermark", r.text_watermark, text_watermark_config_from_json),
  };
  // The first twelve fields run through output_dir, so arrays of 12 to 15 elements are accepted.
  // Unlike an object, an array must give an explicit null for an unset width or crop, since
  // leaving it out would shift the later elements. A field inserted before the end would likewise
  // change the meaning of existing arrays.
  VX_TRY_STATUS(jr::read_record(v, "struct ConvertSettings", fields, kArrayRequired));
  return r;
}

Result<ConvertSettings> convert_settings_from_command_arg(std::string_view command, const json& args) {
  constexpr std::string_view kKey = "settings";
  // The pointer is used without a copy, so args must stay alive until the conversion is done.
  const json* value = VX_TRY(command_arg(args, kKey, command));
  auto r = convert_settings_from_json(*value);
  // Reader messages do not say which argument they concern, so the command and key are added here.
  // text() is passed rather than display() so that just the carried message is wrapped.
  if (!r.ok()) return AppError::message(invalid_args_text(kKey, command, r.error().text()));
  return r;
}

}  // namespace vorlux
