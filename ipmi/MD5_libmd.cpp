/*
 * Computes Md5Digest with libmd, feeding every piece in array order into one context.
 */
#include "MD5.h"

#include <md5.h>

void Md5Digest(const MD5_PIECE* pieces, size_t count, uint8_t digest[16])
{
    MD5_CTX md5;
    MD5Init(&md5);
    for (size_t i = 0; i < count; ++i) {
        MD5Update(&md5, static_cast<const uint8_t*>(pieces[i].data), pieces[i].length);
    }
    MD5Final(digest, &md5);
}
