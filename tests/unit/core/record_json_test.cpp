/*
 * Checks both directions between the settings records and their JSON. Writers append text to a
 * string and can fail on paths that are not valid UTF-8; readers take a parsed value and return
 * either a record or one exact error message. Most reader tests add one member to a minimal valid
 * object, so the outcome can be traced to that member. The last test goes through the command
 * layer, which picks the settings out of the arguments and puts its own words before the reader's
 * error.
 */
#include "core/record_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorlux {
namespace {
using nlohmann::json;

// Parsing runs with exceptions off, so broken text comes back as a discarded value. Checking for
// it here separates a typing error in a test from a refusal by the reader.
json parse(std::string_view text) {
  json v = json::parse(text, nullptr, false);
  EXPECT_FALSE(v.is_discarded()) << text;
  return v;
}

// These are the three required members, without braces so that more can be joined on behind them.
constexpr std::string_view kMinimal = R"("output_format":"mp4","quality":80,"alpha_channel":false)";

json settings_with(std::string_view extra) {
  std::string text = "{" + std::string(kMinimal);
  // The comma is added only when something follows, since JSON does not allow a trailing one.
  if (!extra.empty()) text += "," + std::string(extra);
  return parse(text + "}");
}

std::string written(const ConvertSettings& s) {
  std::string out;
  EXPECT_TRUE(append_json(out, s).ok());
  return out;
}

TEST(RecordNames, FormatsCodecsPositionsStatuses) {
  struct Row {
    OutputFormat f;
    const char *name, *ext, *display;
  };
  // The rows must follow the order of kOutputFormats, because both are walked with the same index.
  // Name and extension are separate columns since they can differ: avi_alpha is saved as avi,
  // png_seq as png and mpeg as mpg.
  const Row rows[] = {
      {OutputFormat::Mp4, "mp4", "mp4", "MP4 (H.264)"},
      {OutputFormat::Avi, "avi", "avi", "AVI (Xvid)"},
      {OutputFormat::AviAlpha, "avi_alpha", "avi", "AVI with Alpha (RGBA)"},
      {OutputFormat::Mov, "mov", "mov", "MOV (ProRes)"},
      {OutputFormat::Flv, "flv", "flv", "FLV"},
      {OutputFormat::Wmv, "wmv", "wmv", "WMV"},
      {OutputFormat::Mkv, "mkv", "mkv", "MKV (VP9)"},
      {OutputFormat::Gif, "gif", "gif", "Animated GIF"},
      {OutputFormat::PngSeq, "png_seq", "png", "PNG Sequence"},
      {OutputFormat::BmpSeq, "bmp_seq", "bmp", "BMP Sequence"},
      {OutputFormat::JpgSeq, "jpg_seq", "jpg", "JPG Sequence"},
      {OutputFormat::TiffSeq, "tiff_seq", "tiff", "TIFF Sequence"},
      {OutputFormat::Mp3, "mp3", "mp3", "MP3 (Audio)"},
      {OutputFormat::Wav, "wav", "wav", "WAV (Audio)"},
      {OutputFormat::Mpeg, "mpeg", "mpg", "MPEG (DVD)"},
      {OutputFormat::ThreeGp, "3gp", "3gp", "3GP (Mobile)"},
  };
  // Stops before the loop if a format was added on one side only, as the index would then run past
  // the shorter list.
  ASSERT_EQ(std::size(rows), kOutputFormats.size());
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(kOutputFormats[i], rows[i].f);
    EXPECT_EQ(output_format_name(rows[i].f), rows[i].name);
    EXPECT_EQ(output_format_extension(rows[i].f), rows[i].ext);
    EXPECT_EQ(output_format_display_name(rows[i].f), rows[i].display);
    // The name has to lead back to the same format, so no two formats can share a name even where
    // they share an extension.
    EXPECT_EQ(output_format_from_name(rows[i].name), rows[i].f);
  }
  EXPECT_EQ(output_format_from_name("MP4"), std::nullopt);

  const char* codec_json[] = {"h264", "hevc", "vp9", "prores", "xvid"};
  const char* codec_diag[] = {"H264", "HEVC", "VP9", "ProRes", "Xvid"};
  // The loop runs to the size of kVideoCodecs, so a new codec needs an entry in both lists above.
  // The first holds the spelling used in JSON, the second the one for diagnostics.
  for (std::size_t i = 0; i < kVideoCodecs.size(); ++i) {
    EXPECT_EQ(video_codec_name(kVideoCodecs[i]), codec_json[i]);
    EXPECT_EQ(video_codec_diagnostic_name(kVideoCodecs[i]), codec_diag[i]);
  }
  const char* positions[] = {"top_left", "top_right", "bottom_left", "bottom_right", "center"};
  for (std::size_t i = 0; i < kWatermarkPositions.size(); ++i)
    EXPECT_EQ(watermark_position_name(kWatermarkPositions[i]), positions[i]);

  std::string out;
  append_json(out, JobStatus::Completed);
  out += ' ';
  // This call writes the key together with the value, while append_json writes the quoted value
  // alone; the space only keeps the two apart in the comparison.
  append_status_member(out, JobStatus::Cancelled);
  EXPECT_EQ(out, R"("Completed" "status":"Cancelled")");
  // A paused job still counts as active, whereas one that is waiting to start does not.
  EXPECT_TRUE(job_status_is_active(JobStatus::Paused));
  EXPECT_FALSE(job_status_is_active(JobStatus::Pending));
}

TEST(RecordNames, CropDiagnosticText) {
  const CropConfig c{8, 0, 624, 352};
  EXPECT_EQ(crop_debug_text(c), "CropConfig { x: 8, y: 0, width: 624, height: 352 }");
  // An optional crop is wrapped in "Some(...)" or shown as "None", while a plain one is printed
  // without a wrapper.
  EXPECT_EQ(crop_debug_text(std::optional<CropConfig>(c)), "Some(CropConfig { x: 8, y: 0, width: 624, height: 352 })");
  EXPECT_EQ(crop_debug_text(std::optional<CropConfig>()), "None");
}

TEST(RecordWriters, ConvertSettingsWithNothingOptional) {
  ConvertSettings s;
  s.quality = 80;
  // Members that are not set are written as null, not left out, and their order is fixed.
  // Comparing the whole text catches a change in either.
  EXPECT_EQ(written(s),
            R"({"output_format":"mp4","video_codec":null,"width":null,"height":null,"fps":null,"quality":80,)"
            R"("start_frame":null,"end_frame":null,"watermark":null,"crop":null,"alpha_channel":false,)"
            R"("output_dir":null,"background_color":null,"export_audio_sidecar":false,"text_watermark":null})");
}

TEST(RecordWriters, ConvertSettingsWithEverything) {
  ConvertSettings s;
  s.output_format = OutputFormat::ThreeGp;
  s.video_codec = VideoCodec::ProRes;
  s.width = 640;
  // Zero is a value here and must be written as 0; only an unset height becomes null.
  s.height = 0;
  s.fps = 30.0;
  // The largest value of an 8-bit number, as 4294967295 below is of a 32-bit one; both must come
  // through undamaged.
  s.quality = 255;
  s.start_frame = 1;
  s.end_frame = 4294967295u;
  // The factors are floats and must be written at that width, as 0.3 and 0.05. The accented letter
  // stays as it is and is not turned into an escape.
  s.watermark = WatermarkConfig{"/w/logo é.png", WatermarkPosition::BottomRight, 0.3f, 0.05f};
  s.crop = CropConfig{1, 2, 3, 4};
  s.alpha_channel = true;
  // The path holds a single backslash, which the JSON text has to double.
  s.output_dir = "/out\\dir";
  s.background_color = "#000000";
  s.export_audio_sidecar = true;
  s.text_watermark = TextWatermarkConfig{"Hi \"there\"\n", WatermarkPosition::Center, 1.0f, 24, "#FF3333", "#FFFFFF"};
  const std::string text = written(s);
  EXPECT_EQ(text,
            R"({"output_format":"3gp","video_codec":"prores","width":640,"height":0,"fps":30.0,"quality":255,)"
            R"("start_frame":1,"end_frame":4294967295,"watermark":{"image_path":"/w/logo é.png",)"
            R"("position":"bottom_right","opacity":0.3,"scale":0.05},"crop":{"x":1,"y":2,"width":3,"height":4},)"
            R"("alpha_channel":true,"output_dir":"/out\\dir","background_color":"#000000",)"
            R"("export_audio_sidecar":true,"text_watermark":{"text":"Hi \"there\"\n","position":"center",)"
            R"("opacity":1.0,"font_size":24,"color":"#FF3333","outline_color":"#FFFFFF"}})");
  // And it reads back to the same record.
  auto back = convert_settings_from_json(parse(text));
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Comparing whole records also covers members whose text could look right and still be read into
  // the wrong place.
  EXPECT_EQ(*back, s);
}

TEST(RecordWriters, SwfInfoKeepsFractionDigits) {
  SwfInfo info;
  info.id = "6f1c2d7e-0000-4000-8000-000000000000";
  info.file_path = "/movies/intro.swf";
  info.file_name = "intro.swf";
  info.file_size = 12345;
  info.width = 550;
  info.height = 400;
  info.fps = 24.0;
  info.total_frames = 0;
  info.version = 10;
  info.has_audio = false;
  info.duration_secs = 0.0;
  std::string out;
  // The same record twice is enough to show the brackets and the comma between elements.
  const SwfInfo list[] = {info, info};
  ASSERT_TRUE(append_json(out, std::span<const SwfInfo>(list)).ok());
  const std::string one =
      R"({"id":"6f1c2d7e-0000-4000-8000-000000000000","file_path":"/movies/intro.swf","file_name":"intro.swf",)"
      R"("file_size":12345,"width":550,"height":400,"fps":24.0,"total_frames":0,"version":10,"has_audio":false,)"
      R"("duration_secs":0.0})";
  EXPECT_EQ(out, "[" + one + "," + one + "]");
}

TEST(RecordWriters, PathNotValidUtf8FailsWithWriterMessage) {
  SwfInfo info;
  // The byte FF cannot occur anywhere in UTF-8, so the path cannot be put into a JSON string.
  info.file_path = "/movies/\xFF.swf";
  std::string out;
  auto st = append_json(out, info);
  ASSERT_FALSE(st.ok());
  // The message is shown without a kind in front of it, unlike the errors that start with "Job
  // error: " or the like.
  EXPECT_EQ(st.error().display(), "path contains invalid UTF-8 characters");

  ConvertSettings s;
  // C0 AF is an overlong encoding of the slash, which strict UTF-8 forbids even though its bit
  // pattern could be decoded.
  s.watermark = WatermarkConfig{"\xC0\xAF", WatermarkPosition::Center, 1, 1};
  out.clear();
  EXPECT_FALSE(append_json(out, s).ok());
  // The bad watermark path is removed first, so the next failure can come only from output_dir.
  s.watermark.reset();
  // ED A0 80 would encode the surrogate U+D800, which is not a valid character in UTF-8.
  s.output_dir = "\xED\xA0\x80";
  EXPECT_FALSE(append_json(out, s).ok());
}

TEST(RecordReaders, AcceptedValues) {
  // Only the three required members: nothing else is set.
  auto minimal = convert_settings_from_json(settings_with(""));
  ASSERT_TRUE(minimal.ok());
  // A default record with only the quality changed is the expected result, which ties the reader's
  // treatment of absent members to the defaults of the struct.
  ConvertSettings expect;
  expect.quality = 80;
  EXPECT_EQ(*minimal, expect);

  // The checks are plain function pointers, so the lambdas in the table cannot capture anything
  // and work on the record alone.
  struct Case {
    const char* extra;
    void (*check)(const ConvertSettings&);
  };
  // Null and absence mean the same for an optional member. An enum may be a string or an object
  // with one key and a null value, and a nested record may be an object or an array in member
  // order. Values are not judged for sense: a negative fps, an opacity of 2.5 and a colour that is
  // no colour are all taken. Unknown members are skipped, and "Quality" counts as one because
  // names are compared with case.
  const Case cases[] = {
      {R"("video_codec":null)", [](const ConvertSettings& s) { EXPECT_FALSE(s.video_codec); }},
      {R"("video_codec":"hevc")", [](const ConvertSettings& s) { EXPECT_EQ(s.video_codec, VideoCodec::Hevc); }},
      {R"("video_codec":{"xvid":null})", [](const ConvertSettings& s) { EXPECT_EQ(s.video_codec, VideoCodec::Xvid); }},
      {R"("width":0)", [](const ConvertSettings& s) { EXPECT_EQ(s.width, 0u); }},
      {R"("end_frame":4294967295)", [](const ConvertSettings& s) { EXPECT_EQ(s.end_frame, 4294967295u); }},
      {R"("fps":25)", [](const ConvertSettings& s) { EXPECT_EQ(s.fps, 25.0); }},
      {R"("fps":29.97)", [](const ConvertSettings& s) { EXPECT_EQ(s.fps, 29.97); }},
      {R"("fps":-1)", [](const ConvertSettings& s) { EXPECT_EQ(s.fps, -1.0); }},
      {R"("export_audio_sidecar":true)", [](const ConvertSettings& s) { EXPECT_TRUE(s.export_audio_sidecar); }},
      {R"("output_dir":"")", [](const ConvertSettings& s) { EXPECT_EQ(s.output_dir, std::filesystem::path()); }},
      {R"("background_color":"not a colour")",
       [](const ConvertSettings& s) { EXPECT_EQ(s.background_color, "not a colour"); }},
      {R"("crop":[0,0,100,100])", [](const ConvertSettings& s) { EXPECT_EQ(s.crop, (CropConfig{0, 0, 100, 100})); }},
      {R"("crop":null)", [](const ConvertSettings& s) { EXPECT_FALSE(s.crop); }},
      {R"("watermark":{"image_path":"a.png","position":"center","opacity":2.5,"scale":1})",
       [](const ConvertSettings& s) {
         ASSERT_TRUE(s.watermark);
         // A whole or fractional number is accepted for a float, and no upper limit of 1 is
         // applied to the opacity.
         EXPECT_EQ(s.watermark->opacity, 2.5f);
         EXPECT_EQ(s.watermark->scale, 1.0f);
       }},
      {R"("watermark":["a.png","top_left",1e39,-1e39])",
       [](const ConvertSettings& s) {
         ASSERT_TRUE(s.watermark);
         // A number beyond the range of float is not refused but becomes infinite, with its sign
         // kept.
         EXPECT_EQ(s.watermark->opacity, std::numeric_limits<float>::infinity());
         EXPECT_EQ(s.watermark->scale, -std::numeric_limits<float>::infinity());
         // Written back, a float that is not finite is null.
         std::string out;
         ASSERT_TRUE(append_json(out, *s.watermark).ok());
         EXPECT_EQ(out, R"({"image_path":"a.png","position":"top_left","opacity":null,"scale":null})");
       }},
      {R"("watermark":["a.png","top_left",3.4028235e38,-3.4028235677973366e38])",
       [](const ConvertSettings& s) {
         // Just beyond the largest float rounds down to it; from halfway to
         // the next power of two on it is infinite.
         EXPECT_EQ(s.watermark->opacity, std::numeric_limits<float>::max());
         // This input is the midpoint 2^128 - 2^103, between the largest float, 2^128 - 2^104, and
         // 2^128. A tie goes to the even side, which here is the overflow.
         EXPECT_EQ(s.watermark->scale, -std::numeric_limits<float>::infinity());
       }},
      {R"("text_watermark":{"text":"","position":"top_right","opacity":1,"font_size":12})",
       [](const ConvertSettings& s) {
         ASSERT_TRUE(s.text_watermark);
         // Both colours may be left out and then take these defaults.
         EXPECT_EQ(s.text_watermark->color, "#FF3333");
         EXPECT_EQ(s.text_watermark->outline_color, "#FFFFFF");
       }},
      {R"("text_watermark":["t","bottom_left",0.5,9,"#000000"])",
       [](const ConvertSettings& s) {
         // The fifth element sets the colour; the missing sixth leaves the outline at its default.
         EXPECT_EQ(s.text_watermark->color, "#000000");
         EXPECT_EQ(s.text_watermark->outline_color, "#FFFFFF");
       }},
      {R"("Quality":5,"job_id":"x","unknown":{"deep":[1,2,{"a":null}]})",
       [](const ConvertSettings& s) { EXPECT_EQ(s.quality, 80); }},
  };
  for (const auto& c : cases) {
    auto r = convert_settings_from_json(settings_with(c.extra));
    ASSERT_TRUE(r.ok()) << c.extra << ": " << r.error().text();
    // The checks dereference optionals and fields of the record, so they run only after the
    // assertion that reading succeeded.
    c.check(*r);
  }

  // These values need a document of their own, since settings_with fixes the format, the quality
  // and the alpha flag.
  auto gif = convert_settings_from_json(parse(R"({"output_format":{"gif":null},"quality":0,"alpha_channel":true})"));
  ASSERT_TRUE(gif.ok());
  EXPECT_EQ(gif->output_format, OutputFormat::Gif);
  EXPECT_EQ(gif->quality, 0);
}

TEST(RecordReaders, ArrayForm) {
  // Twelve elements reach as far as output_dir, and the three after it may be left out. The
  // quality is the sixth element, hence the four nulls between it and the format.
  const char* twelve = R"(["mp4",null,null,null,null,80,null,null,null,null,false,null])";
  auto r = convert_settings_from_json(parse(twelve));
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_FALSE(r->background_color);
  EXPECT_FALSE(r->export_audio_sidecar);
  EXPECT_FALSE(r->text_watermark);

  // The plain numbers 1 to 6 differ from each other, so a shift by one position would show: they
  // fill width, height, fps, quality, start_frame and end_frame in that order.
  auto fifteen = convert_settings_from_json(
      parse(R"(["wav","h264",1,2,3,4,5,6,null,[1,2,3,4],true,"/o","#FFFFFF",true,["t","center",1,2,"#1","#2"]])"));
  ASSERT_TRUE(fifteen.ok()) << fifteen.error().text();
  EXPECT_EQ(fifteen->output_format, OutputFormat::Wav);
  EXPECT_EQ(fifteen->end_frame, 6u);
  EXPECT_EQ(fifteen->text_watermark->outline_color, "#2");
}

TEST(RecordReaders, RejectedValuesCarryTheReaderMessage) {
  struct Case {
    std::string text;
    const char* message;
  };
  // Puts one faulty member behind an otherwise valid object, so the message can only be about that
  // member.
  const auto with = [](std::string_view extra) { return "{" + std::string(kMinimal) + "," + std::string(extra) + "}"; };
  // A wrong JSON type is an "invalid type", while a number of the right type but out of range is
  // an "invalid value". 80.0 and 8e1 are floating point to the parser and are refused for integers
  // even though they are whole; an integer too long for 64 bits becomes floating point too and
  // fails the same way. When several members are missing, as in an empty object, the first in
  // record order is named. Arrays that are too short name the full length, 15 for the settings,
  // although 12 elements would do.
  const Case cases[] = {
      {R"({"output_format":"mp4","alpha_channel":false})", "missing field `quality`"},
      {R"({"quality":1,"alpha_channel":false})", "missing field `output_format`"},
      {R"({"output_format":"mp4","quality":1})", "missing field `alpha_channel`"},
      {R"({"output_format":"mp4","Quality":1,"alpha_channel":false})", "missing field `quality`"},
      {R"({})", "missing field `output_format`"},
      {R"("mp4")", "invalid type: string \"mp4\", expected struct ConvertSettings"},
      {R"(null)", "invalid type: null, expected struct ConvertSettings"},
      {R"(7)", "invalid type: integer `7`, expected struct ConvertSettings"},
      {with(R"("export_audio_sidecar":null)"), "invalid type: null, expected a boolean"},
      {R"({"output_format":"mp4","quality":1,"alpha_channel":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"output_format":null,"quality":1,"alpha_channel":true})",
       "invalid type: null, expected string or map"},
      {with(R"("video_codec":"none")"),
       "unknown variant `none`, expected one of `h264`, `hevc`, `vp9`, `prores`, `xvid`"},
      {with(R"("video_codec":"H264")"),
       "unknown variant `H264`, expected one of `h264`, `hevc`, `vp9`, `prores`, `xvid`"},
      {R"({"output_format":"MP4","quality":1,"alpha_channel":true})",
       "unknown variant `MP4`, expected one of `mp4`, `avi`, `avi_alpha`, `mov`, `flv`, `wmv`, `mkv`, `gif`, "
       "`png_seq`, `bmp_seq`, `jpg_seq`, `tiff_seq`, `mp3`, `wav`, `mpeg`, `3gp`"},
      {R"({"output_format":{"gif":1},"quality":1,"alpha_channel":true})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"output_format":{"gif":null,"mp4":null},"quality":1,"alpha_channel":true})",
       "invalid value: map, expected map with a single key"},
      {R"({"output_format":{},"quality":1,"alpha_channel":true})",
       "invalid value: map, expected map with a single key"},
      {R"({"output_format":["gif"],"quality":1,"alpha_channel":true})",
       "invalid type: sequence, expected string or map"},
      {R"({"output_format":"mp4","quality":300,"alpha_channel":true})",
       "invalid value: integer `300`, expected u8"},
      {R"({"output_format":"mp4","quality":-1,"alpha_channel":true})", "invalid value: integer `-1`, expected u8"},
      {R"({"output_format":"mp4","quality":80.0,"alpha_channel":true})",
       "invalid type: floating point `80.0`, expected u8"},
      {R"({"output_format":"mp4","quality":8e1,"alpha_channel":true})",
       "invalid type: floating point `80.0`, expected u8"},
      {R"({"output_format":"mp4","quality":"80","alpha_channel":true})",
       "invalid type: string \"80\", expected u8"},
      {R"({"output_format":"mp4","quality":123456789012345678901234567890,"alpha_channel":true})",
       "invalid type: floating point `1.2345678901234568e29`, expected u8"},
      {with(R"("start_frame":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(R"("width":640.5)"), "invalid type: floating point `640.5`, expected u32"},
      {with(R"("height":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with(R"("fps":"25")"), "invalid type: string \"25\", expected f64"},
      {with(R"("output_dir":5)"), "invalid type: integer `5`, expected path string"},
      {with(R"("background_color":false)"), "invalid type: boolean `false`, expected a string"},
      {with(R"("crop":{})"), "missing field `x`"},
      {with(R"("crop":[0,0,100])"), "invalid length 3, expected struct CropConfig with 4 elements"},
      {with(R"("crop":[0,0,100,100,5])"), "invalid length 5, expected fewer elements in array"},
      {with(R"("crop":"0,0,1,1")"), "invalid type: string \"0,0,1,1\", expected struct CropConfig"},
      {with(R"("crop":[0,-1,1,1])"), "invalid value: integer `-1`, expected u32"},
      {with(R"("watermark":true)"), "invalid type: boolean `true`, expected struct WatermarkConfig"},
      {with(R"("watermark":["a","center",1])"), "invalid length 3, expected struct WatermarkConfig with 4 elements"},
      {with(R"("watermark":{"image_path":"a","position":"middle","opacity":1,"scale":1})"),
       "unknown variant `middle`, expected one of `top_left`, `top_right`, `bottom_left`, `bottom_right`, "
       "`center`"},
      {with(R"("watermark":{"image_path":"a","position":"center","opacity":"1","scale":1})"),
       "invalid type: string \"1\", expected f32"},
      {with(R"("text_watermark":{"text":"a","position":"center","opacity":1,"font_size":9,"color":null})"),
       "invalid type: null, expected a string"},
      {with(R"("text_watermark":["a","center",1])"),
       "invalid length 3, expected struct TextWatermarkConfig with 6 elements"},
      {with(R"("text_watermark":["a","center",1,2,"#1","#2","#3"])"),
       "invalid length 7, expected fewer elements in array"},
      {with(R"("text_watermark":5)"), "invalid type: integer `5`, expected struct TextWatermarkConfig"},
      {R"(["mp4",null,null,null,null,80,null,null,null,null,false])",
       "invalid length 11, expected struct ConvertSettings with 15 elements"},
      {R"(["mp4",null,null,null,null,80,null,null,null,null,false,null,null,false,null,null])",
       "invalid length 16, expected fewer elements in array"},
      {R"([])", "invalid length 0, expected struct ConvertSettings with 15 elements"},
  };
  for (const auto& c : cases) {
    auto r = convert_settings_from_json(parse(c.text));
    ASSERT_FALSE(r.ok()) << c.text;
    // The text is compared exactly, including the backquotes and the list of variants, so adding a
    // format or codec changes expectations here.
    EXPECT_EQ(r.error().text(), c.message) << c.text;
    // The Message kind adds no prefix, which lets the command layer place this text behind its
    // own.
    EXPECT_EQ(r.error().kind(), ErrorKind::Message);
  }
}

TEST(RecordReaders, CommandArgumentDecoding) {
  // A key given twice counts once, with its last value, as the parsed arguments hold it.
  auto ok = convert_settings_from_command_arg(
      "update_job_settings",
      parse(R"({"jobId":"j","settings":{"output_format":"mp4","quality":10,"quality":20,"alpha_channel":true}})"));
  ASSERT_TRUE(ok.ok());
  // The jobId next to the settings plays no part in the decoding.
  EXPECT_EQ(ok->quality, 20);

  struct Case {
    const char* command;
    const char* args;
    const char* message;
  };
  // Arguments that are not an object are treated like an object without the key. A settings value
  // of null is different: the key is there, so the value goes to the reader and is refused for its
  // type.
  const Case cases[] = {
      {"update_job_settings", R"({"jobId":"j"})",
       "invalid args `settings` for command `update_job_settings`: command update_job_settings missing required key "
       "settings"},
      {"add_batch_job", R"([1,2])",
       "invalid args `settings` for command `add_batch_job`: command add_batch_job missing required key settings"},
      {"add_batch_job", R"({"settings":{"output_format":"mp4","alpha_channel":true}})",
       "invalid args `settings` for command `add_batch_job`: missing field `quality`"},
      {"add_batch_job", R"({"settings":null})",
       "invalid args `settings` for command `add_batch_job`: invalid type: null, expected struct ConvertSettings"},
  };
  for (const auto& c : cases) {
    // The command name is passed in for the message, where it appears once when the reader fails
    // and twice when the key is missing.
    auto r = convert_settings_from_command_arg(c.command, parse(c.args));
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error().display(), c.message);
  }
}

}  // namespace
}  // namespace vorlux
