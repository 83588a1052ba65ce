#include "qmv_appHelper.h"
#include "standin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

namespace {

constexpr const char *kLib = "appHelper";
constexpr int kPicHandleBase = 100;

std::string hexOf(const uint8_t *p, int n)
{
    return standin::hexText(p, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string pic(long i)
{
    return "pics." + std::to_string(i);
}

} // namespace

int ipmiCreateLocalSession(IpmiLocalSession *session, int flags)
{
    static std::atomic<int> next{1};
    bool ok = session && standin::intValue(kLib, "session", 1L) != 0;
    if (ok)
        session->handle = next++;
    standin::record(kLib, "ipmiCreateLocalSession flags=%d -> %d", flags, ok ? session->handle : 0);
    return ok ? 1 : 0;
}

int ipmiCloseLocalSession(IpmiLocalSession *session)
{
    standin::record(kLib, "ipmiCloseLocalSession session=%d", session ? session->handle : 0);
    return 0;
}

int ipmiSendCmd(int channel, uint8_t netFnLun, uint8_t cmd, int requestLength, const uint8_t *request,
                int *responseLength, uint8_t *response)
{
    int room = responseLength ? *responseLength : 0;
    std::string line = "ipmiSendCmd channel=" + std::to_string(channel) + " netFnLun=0x" + hexOf(&netFnLun, 1) +
                       " cmd=0x" + hexOf(&cmd, 1) + " request=" + hexOf(request, requestLength) +
                       " room=" + std::to_string(room);
    if (!responseLength || !response || standin::intValue(kLib, "ipmiSendFails", 0L) != 0) {
        standin::record(kLib, "%s -> 0", line.c_str());
        return 0;
    }
    std::vector<unsigned char> sent(request, request + (request && requestLength > 0 ? requestLength : 0));
    std::vector<unsigned char> reply = {0xC1};
    size_t n = standin::arrayLength(kLib, "ipmi");
    for (size_t i = 0; i < n; ++i) {
        std::string e = "ipmi." + std::to_string(i);
        std::vector<unsigned char> want;
        if (standin::intValue(kLib, (e + ".netFnLun").c_str(), -1L) != netFnLun ||
            standin::intValue(kLib, (e + ".cmd").c_str(), -1L) != cmd ||
            (standin::bytesValue(kLib, (e + ".request").c_str(), &want) && want != sent))
            continue;
        standin::bytesValue(kLib, (e + ".response").c_str(), &reply);
        break;
    }
    int length = std::min(static_cast<int>(reply.size()), std::max(room, 0));
    std::memcpy(response, reply.data(), static_cast<size_t>(length));
    *responseLength = length;
    standin::record(kLib, "%s -> response=%s", line.c_str(), hexOf(response, length).c_str());
    return 1;
}

int etcPICversionInfo(IpmiLocalSession *session, uint16_t index, uint8_t *info)
{
    long count = static_cast<long>(standin::arrayLength(kLib, "pics"));
    int rc;
    if (!session || !info) {
        rc = -1;
    } else if (standin::intValue(kLib, "picListFail.at", -1L) == index) {
        rc = static_cast<int>(standin::intValue(kLib, "picListFail.result", -1L));
    } else if (index >= count) {
        rc = -2;
    } else {
        std::memset(info, 0, ETC_PIC_VERSION_INFO_SIZE);
        long address = standin::intValue(kLib, (pic(index) + ".address").c_str(), 0L);
        info[7] = static_cast<uint8_t>(address >> 8);
        info[8] = static_cast<uint8_t>(address);
        std::string name;
        standin::stringValue(kLib, (pic(index) + ".name").c_str(), &name);
        std::memcpy(info + 10, name.data(), std::min<size_t>(name.size(), ETC_PIC_VERSION_INFO_SIZE - 10));
        rc = index + 1 < count ? index + 1 : 0xFFFF;
    }
    standin::record(kLib, "etcPICversionInfo index=%u -> %d", index, rc);
    return rc;
}

int etcPICreserveRelease(IpmiLocalSession *session, int address, int reserve)
{
    int rc = -1;
    long count = static_cast<long>(standin::arrayLength(kLib, "pics"));
    for (long i = 0; session && i < count; ++i)
        if (standin::intValue(kLib, (pic(i) + ".address").c_str(), -1L) == address)
            rc = kPicHandleBase + static_cast<int>(i);
    if (reserve && rc >= 0)
        rc = static_cast<int>(standin::intValue(kLib, "picReserve", rc));
    if (!reserve)
        rc = 0;
    standin::record(kLib, "etcPICreserveRelease address=0x%x reserve=%d -> %d", address, reserve, rc);
    return rc;
}

int etcPICread(IpmiLocalSession *session, int handle, int offset, uint8_t *buffer, int length)
{
    std::string base = pic(handle - kPicHandleBase);
    int rc = 0;
    std::vector<unsigned char> memory;
    if (session && buffer && length > 0 && offset >= 0 && handle >= kPicHandleBase &&
        handle - kPicHandleBase < static_cast<long>(standin::arrayLength(kLib, "pics"))) {
        standin::bytesValue(kLib, (base + ".memory").c_str(), &memory);
        rc = static_cast<int>(standin::intValue(kLib, (base + ".short." + std::to_string(offset)).c_str(),
                                                static_cast<long>(length)));
        rc = std::max(0, std::min(rc, length));
        for (int i = 0; i < rc; ++i) {
            size_t at = static_cast<size_t>(offset + i);
            buffer[i] = at < memory.size() ? memory[at] : 0;
        }
    }
    standin::record(kLib, "etcPICread handle=%d offset=%d length=%d -> %d", handle, offset, length, rc);
    return rc;
}
