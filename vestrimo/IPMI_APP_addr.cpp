// Address texts shared by the operations and the description writer.
#include <cstdio>

#include "IPMI_APP.h"

// Returns one static buffer that the next call overwrites. A nonzero aligned pads each byte to
// three places, so bytes 10, 0, 0, 1 give " 10.  0.  0.  1".
const char* sIP(unsigned char* bytes, unsigned short aligned)
{
    static char text[16];
    snprintf(text, sizeof text, aligned ? "%3u.%3u.%3u.%3u" : "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Returns 1 unless all six bytes are 00h or all six are FFh.
int MACValid(unsigned char* bytes)
{
    bool allZero = true, allOnes = true;
    for (int i = 0; i < 6; ++i) {
        allZero = allZero && bytes[i] == 0x00;
        allOnes = allOnes && bytes[i] == 0xFF;
    }
    return !(allZero || allOnes);
}

const char* sMAC(unsigned char* bytes)
{
    static char text[18];
    snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
             bytes[5]);
    return text;
}
