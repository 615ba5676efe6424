/*
 * Turns the bytes of a SWF file into an unpacked body plus its header values. decompress_swf picks
 * the unpacking by signature, and both decoders fill the same output vector, enlarging it through
 * grow() whenever it is full and trimming it to the bytes really produced. Damage after some
 * output is logged and the output kept, so a broken movie can still be opened up to that point.
 * The frame fields are then read from the unpacked body, and where they end is where the tags
 * begin.
 */
#include "swf/decompress.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <new>

#include "core/log.h"

namespace vorlux::swf {
namespace {

constexpr const char* kLog = "vorlux_lib::swf";
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kLzmaPropsBytes = 5;
// 8 + 4 + 5 = 17: the compressed data of a ZWS file starts here, and the 4 bytes before the
// properties are stepped over unread.
constexpr std::size_t kZwsHeaderBytes = kHeaderBytes + 4 + kLzmaPropsBytes;
constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
constexpr std::uint8_t kMinZlibVersion = 6;
constexpr std::uint8_t kMinLzmaVersion = 13;
// Memory liblzma may use for its dictionary; real movies use a few MiB.
constexpr std::uint64_t kLzmaMemLimit = std::uint64_t{1} << 31;

AppError invalid(const char* what) { return AppError::swf_parse(std::string("Invalid data: ") + what); }

// Grows out for the next inflate step: doubles, bounded by the cap. Returns
// false when the cap is reached or memory is refused.
bool grow(std::vector<std::uint8_t>& out, std::size_t used, std::size_t hint, std::size_t cap) {
  if (used >= cap) return false;
  // With a small hint the sizes run 64 KiB, 128 KiB, 256 KiB and so on. The 64 KiB floor matters
  // on the first call, when used is 0 and doubling would give nothing.
  std::size_t next = std::max({used * 2, hint, kFirstChunk});
  next = std::min(next, cap);
  try {
    out.resize(next);
  } catch (const std::bad_alloc&) {
    // A refused resize leaves the vector as it was, so the bytes already decoded survive.
    return false;
  }
  return true;
}

void log_cap(std::size_t cap) {
  VX_LOG_ERROR(kLog, "SWF body exceeds {} bytes; keeping the first {} bytes", cap, cap);
}

// Inflates a zlib stream. A damaged or cut-short stream keeps what was inflated.
void inflate_zlib(Bytes in, std::size_t hint, std::size_t cap, std::vector<std::uint8_t>& out) {
  // The zeroed structure makes zlib use its default allocator.
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) {
    VX_LOG_ERROR(kLog, "zlib initialisation failed");
    return;
  }
  zs.next_in = const_cast<Bytef*>(in.data());
  std::size_t in_left = in.size();
  std::size_t used = 0;
  for (;;) {
    if (used == out.size() && !grow(out, used, hint, cap)) {
      if (used >= cap) log_cap(cap);
      else VX_LOG_ERROR(kLog, "out of memory inflating SWF body; keeping {} bytes", used);
      break;
    }
    // zlib counts in uInt, which is narrower than size_t on 64-bit systems, so input and output
    // are offered in slices of at most 1 GiB. Both pointers are worked out again each round from
    // in_left and used.
    const uInt in_chunk = static_cast<uInt>(std::min<std::size_t>(in_left, 1u << 30));
    const uInt out_chunk = static_cast<uInt>(std::min<std::size_t>(out.size() - used, 1u << 30));
    zs.next_in = const_cast<Bytef*>(in.data() + (in.size() - in_left));
    zs.avail_in = in_chunk;
    zs.next_out = out.data() + used;
    zs.avail_out = out_chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    in_left -= in_chunk - zs.avail_in;
    used += out_chunk - zs.avail_out;
    if (rc == Z_STREAM_END) break;
    // Input that ends early also comes through here: the next call has nothing to read, makes no
    // progress and returns Z_BUF_ERROR with output space left, which falls to the error below.
    if (rc == Z_OK) continue;
    // A full output slice is no damage; the next round offers more space.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;
    VX_LOG_ERROR(kLog, "damaged zlib stream in SWF body ({}); keeping {} inflated bytes",
                 zs.msg ? zs.msg : (in_left == 0 ? "unexpected end of data" : "inflate error"), used);
    break;
  }
  inflateEnd(&zs);
  out.resize(used);
}

// Decodes raw LZMA data with the 5 property bytes, as an LZMA-alone stream of
// unknown size: it ends at the end marker or at the end of the input.
Status inflate_lzma(Bytes props, Bytes in, std::size_t hint, std::size_t cap, std::vector<std::uint8_t>& out) {
  std::uint8_t alone_header[kLzmaPropsBytes + 8];
  std::copy(props.begin(), props.end(), alone_header);
  // Eight 0xff bytes in the size field mean "unknown size" in the LZMA-alone format.
  std::fill(alone_header + kLzmaPropsBytes, alone_header + sizeof alone_header, 0xff);

  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&ls, kLzmaMemLimit) != LZMA_OK) return invalid("Unable to decompress LZMA SWF.");
  ls.next_in = alone_header;
  ls.avail_in = sizeof alone_header;
  std::size_t used = 0;
  bool header_fed = false;
  lzma_ret rc = LZMA_OK;
  for (;;) {
    // The stream is fed in two parts, the 13 built header bytes and then the file's own data,
    // which saves joining them in one buffer.
    if (ls.avail_in == 0 && !header_fed) {
      header_fed = true;
      ls.next_in = in.data();
      ls.avail_in = in.size();
    }
    if (used == out.size() && !grow(out, used, hint, cap)) {
      if (used >= cap) log_cap(cap);
      else VX_LOG_ERROR(kLog, "out of memory decoding SWF body; keeping {} bytes", used);
      break;
    }
    ls.next_out = out.data() + used;
    ls.avail_out = out.size() - used;
    // LZMA_FINISH tells the decoder that no more input will come, so it may be passed only once
    // the file's data is used up, not when the built header is.
    rc = lzma_code(&ls, header_fed && ls.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    used = out.size() - ls.avail_out;
    if (rc == LZMA_STREAM_END) break;
    if (rc == LZMA_OK) {
      // A full output buffer may mean the decoder still holds data, so the loop stops only when
      // space was left over.
      if (header_fed && ls.avail_in == 0 && ls.avail_out != 0) break;  // input used up
      continue;
    }
    if (rc == LZMA_BUF_ERROR) break;  // input ended before an end marker
    // Data, format, option or memory errors.
    break;
  }
  lzma_end(&ls);
  out.resize(used);
  // Stopping at the cap or for lack of memory leaves rc at LZMA_OK and therefore counts as
  // success.
  if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) {
    if (used == 0) return invalid("Unable to decompress LZMA SWF.");
    VX_LOG_ERROR(kLog, "damaged LZMA stream in SWF body; keeping {} decoded bytes", used);
  }
  return {};
}

}  // namespace

Result<SwfBuffer> decompress_swf(Bytes file, std::size_t max_body) {
  if (file.size() < kHeaderBytes) return AppError::swf_parse(kShortReadText);
  ByteReader r(file);
  // The three declarators are evaluated from left to right, so the bytes are read in file order.
  const std::uint8_t s0 = r.u8(), s1 = r.u8(), s2 = r.u8();
  SwfBuffer out;
  if (s0 == 'F' && s1 == 'W' && s2 == 'S') out.compression = Compression::None;
  else if (s0 == 'C' && s1 == 'W' && s2 == 'S') out.compression = Compression::Zlib;
  else if (s0 == 'Z' && s1 == 'W' && s2 == 'S') out.compression = Compression::Lzma;
  else if (s0 == 'G' && s1 == 'F' && s2 == 'X') out.compression = Compression::None;
  else if (s0 == 'C' && s1 == 'F' && s2 == 'X') out.compression = Compression::Zlib;
  else return invalid("Invalid SWF");
  out.version = r.u8();
  out.uncompressed_length = r.u32();
  if (out.version == 0) return invalid("Invalid SWF version");

  // Expected body size, only as a first allocation hint: never trusted
  // beyond what the input can plausibly give.
  const std::size_t declared_body =
      out.uncompressed_length > kHeaderBytes ? out.uncompressed_length - kHeaderBytes : 0;
  try {
    switch (out.compression) {
      case Compression::None:
        out.data.assign(file.begin() + kHeaderBytes,
                        file.begin() + kHeaderBytes + std::min(file.size() - kHeaderBytes, max_body));
        break;
      case Compression::Zlib: {
        if (out.version < kMinZlibVersion)
          VX_LOG_WARN(kLog, "zlib-compressed SWF with version {} (compression needs 6 or later)", out.version);
        // Limits what a false header can make us allocate: a 1000-byte file declaring 50,000,000
        // bytes gets a hint of 992 * 4 + 65536 = 69504.
        const std::size_t hint = std::min(declared_body, (file.size() - kHeaderBytes) * 4 + kFirstChunk);
        inflate_zlib(file.subspan(kHeaderBytes), hint, max_body, out.data);
        break;
      }
      case Compression::Lzma: {
        // Must come before the subspan calls below, which need all 17 bytes to be present.
        if (file.size() < kZwsHeaderBytes) return AppError::swf_parse(kShortReadText);
        if (out.version < kMinLzmaVersion)
          VX_LOG_WARN(kLog, "LZMA-compressed SWF with version {} (LZMA needs 13 or later)", out.version);
        const std::size_t hint = std::min(declared_body, (file.size() - kZwsHeaderBytes) * 8 + kFirstChunk);
        VX_TRY_STATUS(inflate_lzma(file.subspan(kHeaderBytes + 4, kLzmaPropsBytes),
                                   file.subspan(kZwsHeaderBytes), hint, max_body, out.data));
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    return AppError::swf_parse("Invalid data: SWF body too large");
  }

  // A wrong declared length is only reported; later code goes by the real size of data.
  if (out.data.size() + kHeaderBytes != out.uncompressed_length)
    VX_LOG_WARN(kLog, "SWF header declares {} bytes, body holds {}", out.uncompressed_length,
                out.data.size() + kHeaderBytes);

  ByteReader body(out.data);
  // Five bits give the width of the four rectangle fields. With nbits = 15 they take 65 bits in
  // all, so u16() skips the 7 bits left in the ninth byte, the rate starts at offset 9 and the
  // tags at 13.
  const unsigned nbits = body.ub(5);
  out.frame_size.x_min = body.sb(nbits);
  out.frame_size.x_max = body.sb(nbits);
  out.frame_size.y_min = body.sb(nbits);
  out.frame_size.y_max = body.sb(nbits);
  out.frame_rate = body.u16();
  out.num_frames = body.u16();
  // One test covers all the reads above, as a failure sticks.
  if (!body.ok()) return AppError::swf_parse(kShortReadText);
  out.tags_offset = body.pos();
  return out;
}

}  // namespace vorlux::swf
