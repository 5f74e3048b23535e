/*
 * Compresses strings in memory into zlib, gzip, Brotli or Zstandard bodies, so a test can feed
 * them to a decoder. The encoders share no state, and each returns the finished bytes in a string.
 * Those that take data size the output for the worst case, compress in one call and then trim; the
 * one for zeros streams through fixed buffers instead, so the decoded size is never held in
 * memory.
 */
#pragma once

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <stdexcept>
#include <string>

namespace vellora::test {

// Bodies as a server would encode them for "Content-Encoding".
inline std::string zlibEncoded(const std::string& data, bool gzip, int level = 6) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper; plain 15 gives the zlib one.
    if (deflateInit2(&stream, level, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // The bound depends on the stream's settings, so it comes after the init; it lets a single
    // Z_FINISH call complete.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// gzip of `length` zero bytes, made in pieces: a small body that decodes into a huge one.
inline std::string gzipOfZeros(std::uint64_t length) {
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (std::uint64_t left = length; left > 0 || stream.avail_in > 0;) {
        // A length of 2.5 MiB goes in as 1, 1 and 0.5 MiB, and only the last piece carries
        // Z_FINISH, which writes the trailer. A length of 0 never enters the loop and gives an
        // empty string.
        const bool last = left <= zeros.size();
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(last ? left : zeros.size());
        left -= stream.avail_in;
        // A full buffer may mean more output is pending, so deflate runs again until it leaves
        // room.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        if (last) {
            break;
        }
    }
    deflateEnd(&stream);
    return out;
}

inline std::string brotliEncoded(const std::string& data) {
    // Goes in as the buffer's capacity and comes back as the encoded length.
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                          data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

inline std::string zstdEncoded(const std::string& data) {
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
    return out;
}

}  // namespace vellora::test
