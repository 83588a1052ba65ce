/*
 * Formats IPv4 and MAC addresses into static buffers, each valid only until the next call of the
 * same function, and rejects a MAC whose six bytes are all 00h or all FFh.
 */
#include "ADDRTEXT.h"

#include <cstdio>

const char* sIP(const unsigned char* address, unsigned short aligned)
{
    static char text[20];
    snprintf(text, sizeof text, aligned ? "%3u.%3u.%3u.%3u" : "%u.%u.%u.%u", address[0], address[1], address[2],
             address[3]);
    return text;
}

int MACValid(const unsigned char* address)
{
    bool allOnes = true, allZeros = true;
    for (unsigned i = 0; i < 6; ++i) {
        allOnes &= address[i] == 0xFF;
        allZeros &= address[i] == 0x00;
    }
    return !(allOnes || allZeros);
}

const char* sMAC(const unsigned char* address)
{
    static char text[20];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2], address[3],
             address[4], address[5]);
    return text;
}
