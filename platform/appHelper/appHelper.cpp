#include "qmv_appHelper.h"
#include "standin.h"

#include <cstdio>
#include <cstring>
#include <string>

uint32_t qmv_getSystemStatusSemVal(void)
{
    return static_cast<uint32_t>(standin::intValue("appHelper", "hostState", 0L));
}

int configSpaceRead(int flags, uint16_t valueId, uint8_t objectId, void *buffer, int length)
{
    standin::record("appHelper", "configSpaceRead flags=%d valueId=0x%x objectId=%d length=%d", flags, valueId,
                    objectId, length);
    if (!buffer || length <= 0)
        return 0;
    char key[48];
    std::snprintf(key, sizeof key, "config.0x%x/%u", valueId, objectId);
    long number = 0;
    std::string text;
    if (standin::intValue("appHelper", key, &number)) {
        // Little-endian, as many bytes as asked for.
        auto *out = static_cast<unsigned char *>(buffer);
        for (int i = 0; i < length; ++i)
            out[i] = i < 8 ? static_cast<unsigned char>(static_cast<unsigned long>(number) >> (8 * i)) : 0;
        return 1;
    }
    if (standin::stringValue("appHelper", key, &text)) {
        std::memset(buffer, 0, static_cast<size_t>(length));
        std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<size_t>(length)));
        return 1;
    }
    return 0;
}
