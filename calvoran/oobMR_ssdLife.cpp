// Remaining-life data of the SSDs behind a MegaRAID controller: the library evaluates the
// drive's SMART data, the daemon keeps the figures in range and estimates the per cent of the
// rated endurance used.
#include "oobMR_stages.h"

#include "qmv_RaidHelper.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

void clearResult(SL_LIFETIME_DATA_T *out)
{
    std::memset(out, 0, offsetof(SL_LIFETIME_DATA_T, reserved));
}

} // namespace

int readSataSsdLifeTime(u32 ctrlId, uint16_t deviceId, const std::string &vendor, const std::string &product,
                        SL_LIFETIME_DATA_T *out)
{
    if (!out)
        return kSsdLifeNoRecord;
    clearResult(out);
    std::vector<u8> smart(RAID_SMART_SIZE, 0);
    if (raid_FirePDSATAPassthru_Smart(ctrlId, deviceId, smart.data()) != 0)
        return kSsdLifeNoData;
    u32 flags = raid_PhysicalSSDEvaluate(smart.data(), vendor.c_str(), product.c_str(), &out->ratedEndurance,
                                         &out->powerOnHours, &out->bytesWritten, &out->ratedEndurancePercent);
    if (flags == 0)
        return kSsdLifeNoData;
    estimateSsdRemainingLife(flags, out->ratedEndurance, &out->powerOnHours, out->bytesWritten,
                             &out->ratedEndurancePercent);
    return 0;
}

int readSasSsdLifeTime(u32 ctrlId, uint16_t deviceId, const std::string &vendor, const std::string &product,
                       SL_LIFETIME_DATA_T *out)
{
    if (!out)
        return kSsdLifeNoRecord;
    clearResult(out);
    u32 flags = raid_FirePDSASPassthru_Smart(ctrlId, deviceId, vendor.c_str(), product.c_str(), &out->ratedEndurance,
                                             &out->powerOnHours, &out->bytesWritten, &out->ratedEndurancePercent, 1);
    if (flags == 0)
        return kSsdLifeNoData;
    estimateSsdRemainingLife(flags, out->ratedEndurance, &out->powerOnHours, out->bytesWritten,
                             &out->ratedEndurancePercent);
    return 0;
}

int estimateSsdRemainingLife(u32 flags, uint64_t ratedEndurance, uint64_t *powerOnHours, uint64_t bytesWritten,
                             u32 *percent)
{
    uint64_t h = powerOnHours ? *powerOnHours : 0;
    uint64_t p = percent ? *percent : 0;
    if (h == 0)
        h = 1;
    if (p > 100)
        p = 100;
    if (h > kSsdLifeHours)
        h = kSsdLifeHours;
    if (powerOnHours)
        *powerOnHours = h;
    if (percent)
        *percent = static_cast<u32>(p);
    // The library's per cent stands unless it asks for the estimate.
    if ((flags & 0x4) || !(flags & 0x1))
        return 0;
    // Rated endurance and bytes written in units of 2^20 bytes. A rating beyond 2^44 units of
    // 2^40 bytes cannot be real; keeping it there keeps the products below within 64 bits.
    uint64_t e0 = ratedEndurance < (uint64_t(1) << 24) ? ratedEndurance : (uint64_t(1) << 24);
    uint64_t e = e0 * kMiB;
    uint64_t w = bytesWritten / kMiB;
    if (w > e)
        w = e;
    uint64_t r = kSsdLifeHours - h;
    // The projection from the write rate needs something written: with less than 2^20 bytes
    // there is no rate yet and the time share alone counts.
    uint64_t t = ((flags & 0x2) && w != 0) ? (e - w) * h / w : r;
    if (t > r)
        t = r;
    if (t == 0)
        t = 1;
    uint64_t a = 100 - (t * 100 / kSsdLifeHours);
    uint64_t b = e != 0 ? w * 100 / e : 0;
    if (percent)
        *percent = static_cast<u32>(a > b ? a : b);
    return 0;
}
