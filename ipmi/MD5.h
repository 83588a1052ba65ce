// The MD5 digest of a message given in pieces; the Linux builds use libmd, Windows its
// cryptographic service provider.
#pragma once
#include <cstddef>
#include <cstdint>

struct MD5_PIECE {
    const void* data;
    size_t length;
};

// Writes the 16-byte digest of the pieces, in order, into digest.
void Md5Digest(const MD5_PIECE* pieces, size_t count, uint8_t digest[16]);
