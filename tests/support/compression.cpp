// The encoders of the libraries the web build's own tools stand for.
#include "support/compression.hpp"

#include <brotli/encode.h>
#include <zlib.h>

#include <stdexcept>
#include <utility>

namespace tolvex::testing {

std::string brotli_bytes(std::string_view text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli encoding failed");
  out.resize(size);
  return out;
}

std::string gzip_bytes(std::string_view text, int level) {
  z_stream stream{};
  constexpr int kGzip = 16 + MAX_WBITS;
  constexpr int kMemLevel = 8;
  if (deflateInit2(&stream, level, Z_DEFLATED, kGzip, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip encoding failed");
  std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip encoding failed");
  return out;
}

namespace {

// Bits as deflate packs them: from the lowest bit of each byte up.
class BitWriter {
 public:
  // `length` bits of `value`, lowest first (the form of header fields).
  void bits(std::uint32_t value, int length) {
    for (int i = 0; i < length; ++i) bit((value >> i) & 1U);
  }
  // A Huffman code, its highest bit first.
  void code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bit((value >> i) & 1U);
  }
  std::string finish() {
    if (used_ > 0) out_.push_back(static_cast<char>(current_));
    current_ = 0;
    used_ = 0;
    return std::move(out_);
  }

 private:
  void bit(std::uint32_t b) {
    current_ |= b << used_;
    if (++used_ == 8) {
      out_.push_back(static_cast<char>(current_));
      current_ = 0;
      used_ = 0;
    }
  }
  std::string out_;
  std::uint32_t current_ = 0;
  int used_ = 0;
};

// The CRC-32 of `count` zero bytes, by doubling.
std::uint32_t crc_of_zeros(std::uint64_t count) {
  uLong crc = crc32(0, nullptr, 0);
  const Bytef zero = 0;
  uLong block = crc32(0, &zero, 1);  // of `block_length` zeros
  z_off64_t block_length = 1;
  for (std::uint64_t rest = count; rest > 0; rest >>= 1) {
    if ((rest & 1U) != 0) crc = crc32_combine64(crc, block, block_length);
    block = crc32_combine64(block, block, block_length);
    block_length *= 2;
  }
  return static_cast<std::uint32_t>(crc);
}

}  // namespace

std::string gzip_of_zeros(std::uint64_t count) {
  // The fixed codes of deflate: literal 0 is 00110000, length 258 (symbol 285) 11000101, distance 1
  // is 00000 and the end of the block 0000000.
  constexpr std::uint32_t kLiteralZero = 0x30, kLength258 = 0xc5;
  constexpr std::uint64_t kCopy = 258;
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  BitWriter writer;
  writer.bits(1, 1);  // the last block
  writer.bits(1, 2);  // of fixed codes
  std::uint64_t written = 0;
  if (count > 0) {
    writer.code(kLiteralZero, 8);
    written = 1;
  }
  for (; count - written >= kCopy; written += kCopy) {
    writer.code(kLength258, 8);
    writer.code(0, 5);
  }
  for (; written < count; ++written) writer.code(kLiteralZero, 8);
  writer.code(0, 7);
  out += writer.finish();
  const std::uint32_t crc = crc_of_zeros(count);
  const auto size = static_cast<std::uint32_t>(count);
  for (std::uint32_t value : {crc, size})
    for (int byte = 0; byte < 4; ++byte) out.push_back(static_cast<char>((value >> (byte * 8)) & 0xff));
  return out;
}

}  // namespace tolvex::testing
