#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <algorithm>

// A property of a fuzz target: when it does not hold, the input is a finding.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

inline QByteArray fuzzBytes(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Hands `stream` on in blocks of 1 to maxBlock bytes whose sizes a xorshift
// generator draws from `seed` (not 0), so that a fixed input always cuts the
// same way.
template <typename Feed>
void inBloecken(const QByteArray& stream, std::uint32_t seed, qsizetype maxBlock, Feed&& feed)
{
    std::uint32_t x = seed;
    for (qsizetype pos = 0; pos < stream.size();) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        const qsizetype n = std::min<qsizetype>(1 + x % static_cast<std::uint32_t>(maxBlock), stream.size() - pos);
        feed(stream.mid(pos, n));
        pos += n;
    }
}
