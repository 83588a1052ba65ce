// The lead bytes of code page 932 (Japanese) for the installer's text and name functions,
// while an object of this lives; none afterwards, as in the native build.
#pragma once

#include "OmUtils.h"

struct CodePage932 {
    CodePage932()
    {
        om::SetLeadByteTest([](unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); });
    }
    ~CodePage932() { om::SetLeadByteTest(nullptr); }
    CodePage932(const CodePage932&) = delete;
    CodePage932& operator=(const CodePage932&) = delete;
};
