// Bitmaps, sound, video and the small control and script tags.
#include "swf/parse_util.h"
#include "swf/tag_body.h"

namespace vorlux::swf {

using namespace detail;

namespace {

// Decodes bitmap, sound, video, script and other control tags into TagData. parse_media_tag and
// parse_control_tag each put a ByteReader over the tag body and switch on the tag code. Reads
// happen in stored order, since each one moves the shared reader forward. Where fields are
// decoded, the filled struct usually goes through done, which reports a short read once at the end
// instead of after each field. Bodies without fields to split off are wrapped whole, and a code
// the called function does not handle gives an empty RawTag.
constexpr std::uint16_t kSoundStreamHeadMp3 = static_cast<std::uint16_t>(SoundCompression::Mp3);

// The result is a view of b, not a copy, so it is usable only as long as the underlying bytes
// live.
std::string_view as_text(Bytes b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

// Takes exactly 8 bits (4 + 2 + 1 + 1), so it can start on a byte boundary and end on one. For
// example 0x2f gives compression 2, rate 3, and both flags set.
SoundFormat read_sound_format(ByteReader& r) {
  SoundFormat f;
  f.compression = static_cast<SoundCompression>(r.ub(4));
  f.rate = static_cast<std::uint8_t>(r.ub(2));
  f.is_16bit = r.flag();
  f.is_stereo = r.flag();
  return f;
}

// The flags byte decides which fields follow. Absent ones take no space and keep their SoundInfo
// defaults, so the tests must stay in this order: in point, out point, loop count, envelope.
SoundInfo read_sound_info(ByteReader& r) {
  SoundInfo s;
  const std::uint8_t flags = r.u8();
  s.stop = flags & 0x20;
  s.no_multiple = flags & 0x10;
  if (flags & 0x01) s.in_point = r.u32();
  if (flags & 0x02) s.out_point = r.u32();
  if (flags & 0x04) s.loop_count = r.u16();
  if (flags & 0x08) {
    const std::size_t n = r.u8();
    // A point takes 8 bytes: a 4-byte sample position and two 2-byte levels.
    reserve_bounded(s.envelope, n, r, 8);
    for (std::size_t i = 0; i < n && r.ok(); ++i) {
      SoundEnvelopePoint p;
      p.sample = r.u32();
      p.left = r.u16();
      p.right = r.u16();
      s.envelope.push_back(p);
    }
  }
  return s;
}

std::vector<SymbolEntry> read_symbols(ByteReader& r) {
  std::vector<SymbolEntry> out;
  const std::size_t n = r.u16();
  // The smallest entry is 3 bytes: a 2-byte id and the terminator of an empty name.
  reserve_bounded(out, n, r, 3);
  for (std::size_t i = 0; i < n && r.ok(); ++i) {
    SymbolEntry e;
    e.id = r.u16();
    e.name = r.cstring();
    out.push_back(e);
  }
  return out;
}

// Because r is a reference, its state is tested after any reads made while building the value
// argument, as in the SetBackgroundColor case. Values read from missing data are dropped here and
// never reach the caller.
template <class T>
Result<TagData> done(std::uint16_t code, const ByteReader& r, T&& value) {
  if (!r.ok()) return tag_error(code, kShortReadText);
  return TagData(std::forward<T>(value));
}

}  // namespace

Result<TagData> parse_media_tag(std::uint16_t code, Bytes body) {
  ByteReader r(body);
  switch (static_cast<TagCode>(code)) {
    case TagCode::DefineBits: {
      DefineBits b;
      b.id = r.u16();
      b.jpeg_data = r.rest();
      return done(code, r, b);
    }
    case TagCode::JpegTables:
      return TagData(JpegTables{body});
    case TagCode::DefineBitsJpeg2:
    case TagCode::DefineBitsJpeg3:
    case TagCode::DefineBitsJpeg4: {
      DefineBitsJpeg b;
      const TagCode k = static_cast<TagCode>(code);
      b.version = k == TagCode::DefineBitsJpeg2 ? 2 : k == TagCode::DefineBitsJpeg3 ? 3 : 4;
      b.id = r.u16();
      if (b.version == 2) {
        b.image_data = r.rest();
        return done(code, r, b);
      }
      // The image length is what separates the image from the alpha data, which simply takes the
      // remaining bytes. In version 4 the deblocking value sits between this length and the image.
      const std::uint32_t image_size = r.u32();
      if (b.version == 4) b.deblocking = r.u16();
      b.image_data = r.bytes(image_size);
      b.alpha_data = r.rest();
      return done(code, r, b);
    }
    case TagCode::DefineBitsLossless:
    case TagCode::DefineBitsLossless2: {
      DefineBitsLossless b;
      b.version = static_cast<TagCode>(code) == TagCode::DefineBitsLossless ? 1 : 2;
      b.id = r.u16();
      const std::uint8_t format = r.u8();
      // r.ok() is tested first so that a missing format byte is reported by done as a short read,
      // not as a bad format.
      if (r.ok() && (format < 3 || format > 5)) return tag_error(code, "Invalid data: Invalid bitmap format");
      b.format = static_cast<BitmapFormat>(format);
      b.width = r.u16();
      b.height = r.u16();
      // The stored byte is the colour count less one: 0 means 1 colour and 255 means 256, which is
      // why the result needs 16 bits.
      if (b.format == BitmapFormat::ColorMap8) b.num_colors = static_cast<std::uint16_t>(r.u8() + 1);
      b.data = r.rest();
      return done(code, r, b);
    }
    case TagCode::DefineSound: {
      DefineSound s;
      s.id = r.u16();
      s.format = read_sound_format(r);
      s.sample_count = r.u32();
      s.data = r.rest();
      return done(code, r, s);
    }
    case TagCode::SoundStreamHead:
    case TagCode::SoundStreamHead2: {
      SoundStreamHead h;
      h.version = static_cast<TagCode>(code) == TagCode::SoundStreamHead ? 1 : 2;
      r.ub(4);  // reserved; the playback format has no compression field
      h.playback.rate = static_cast<std::uint8_t>(r.ub(2));
      h.playback.is_16bit = r.flag();
      h.playback.is_stereo = r.flag();
      h.stream = read_sound_format(r);
      h.samples_per_block = r.u16();
      // Some writers leave out the MP3 latency field.
      if (static_cast<std::uint16_t>(h.stream.compression) == kSoundStreamHeadMp3 && r.remaining() >= 2)
        h.latency_seek = r.i16();
      return done(code, r, h);
    }
    case TagCode::SoundStreamBlock:
      return TagData(SoundStreamBlock{body});
    case TagCode::StartSound:
    case TagCode::StartSound2: {
      StartSound s;
      if (static_cast<TagCode>(code) == TagCode::StartSound) {
        s.id = r.u16();
      } else {
        s.version = 2;
        s.class_name = r.cstring();
      }
      s.info = read_sound_info(r);
      return done(code, r, std::move(s));
    }
    case TagCode::DefineVideoStream: {
      DefineVideoStream v;
      v.id = r.u16();
      v.num_frames = r.u16();
      v.width = r.u16();
      v.height = r.u16();
      const std::uint8_t flags = r.u8();
      // Deblocking is in bits 1 to 3 and smoothing in bit 0: flags of 0x05 give deblocking 2 with
      // smoothing on.
      v.deblocking = (flags >> 1) & 0x07;
      v.smoothing = flags & 0x01;
      v.codec = r.u8();
      return done(code, r, v);
    }
    case TagCode::VideoFrame: {
      VideoFrame v;
      v.stream_id = r.u16();
      v.frame_num = r.u16();
      v.data = r.rest();
      return done(code, r, v);
    }
    default:
      return TagData(RawTag{});
  }
}

Result<TagData> parse_control_tag(std::uint16_t code, Bytes body) {
  ByteReader r(body);
  switch (static_cast<TagCode>(code)) {
    case TagCode::SetBackgroundColor:
      return done(code, r, SetBackgroundColor{read_rgb(r)});
    case TagCode::DoAction:
      return TagData(DoAction{body});
    case TagCode::DoInitAction: {
      DoInitAction a;
      a.sprite_id = r.u16();
      a.actions = r.rest();
      return done(code, r, a);
    }
    case TagCode::DoAbc:
      return TagData(DoAbc{false, 0, {}, body});
    case TagCode::DoAbc2: {
      DoAbc a;
      a.has_header = true;
      a.flags = r.u32();
      a.name = r.cstring();
      a.data = r.rest();
      return done(code, r, a);
    }
    case TagCode::ExportAssets: {
      ExportAssets e{read_symbols(r)};
      return done(code, r, std::move(e));
    }
    case TagCode::SymbolClass: {
      SymbolClass s{read_symbols(r)};
      return done(code, r, std::move(s));
    }
    case TagCode::FrameLabel: {
      FrameLabel l;
      // Old writers may leave out the terminator.
      ByteReader probe = r;
      l.label = probe.cstring();
      // Without a terminator the whole body becomes the label and no anchor byte can follow. The
      // read was made on a copy of the reader, so its failure does not touch r.
      if (!probe.ok()) return TagData(FrameLabel{as_text(body), false});
      // The anchor byte after the terminator is optional, hence the at_end test before reading it.
      // Only the value 1 marks an anchor.
      l.is_anchor = !probe.at_end() && probe.u8() == 1;
      return TagData(l);
    }
    case TagCode::FileAttributes: {
      FileAttributes f;
      const std::uint8_t b = r.u8();
      f.use_direct_blit = b & 0x40;
      f.use_gpu = b & 0x20;
      f.has_metadata = b & 0x10;
      f.actionscript3 = b & 0x08;
      f.use_network = b & 0x01;
      f.flags = b;
      // Only the first byte is required. Up to three more are added, lowest first, and missing
      // ones count as zero: a body of 08 gives flags 8, and 08 01 gives 0x108.
      for (unsigned i = 1; i < 4 && !r.at_end(); ++i) f.flags |= static_cast<std::uint32_t>(r.u8()) << (8 * i);
      return done(code, r, f);
    }
    case TagCode::Metadata: {
      ByteReader probe = r;
      std::string_view xml = probe.cstring();
      // Text without a terminator is accepted too, and then runs to the end of the body.
      return TagData(Metadata{probe.ok() ? xml : as_text(body)});
    }
    default:
      return TagData(RawTag{});
  }
}

}  // namespace vorlux::swf
