// Values of a MegaRAID logical drive.
#include "oobMR_devices.h"
#include "oobMR_records.h"
#include "rst_log.h"
#include "rst_string.h"

#include "qmv_RaidHelper.h"

using namespace mrrec;

namespace {

// MR_LD_INFO fields.
constexpr size_t kLdTarget = 0, kLdName = 4, kLdNameLen = 16, kLdDefaultCache = 20, kLdAccess = 21,
                 kLdDiskCache = 22, kLdCurrentCache = 23, kLdBlockFlags = 25, kLdRaidLevel = 32, kLdStripe = 35,
                 kLdDrivesPerSpan = 36, kLdSpanDepth = 37, kLdState = 38, kLdNoPolicies = 47, kLdSpanBlocks = 72,
                 kLdSpanSize = 24, kLdSize = 256, kLdRunning = 264, kLdPaused = 288;
// The spans the record holds: they end where the size starts.
constexpr size_t kLdSpanMax = (kLdSize - (kLdSpanBlocks - 8)) / kLdSpanSize;
// MR_LD_PROGRESS fields.
constexpr size_t kProgressRunning = 0, kProgressPaused = 24, kWordCheck = 4, kWordBgi = 8, kWordInit = 12,
                 kWordReconstruction = 16;
// The same four bits mark an operation in the drive record's running and paused bytes and in the
// progress record's running and paused bytes.
constexpr u8 kOpCheck = 0x01, kOpBgi = 0x02, kOpInit = 0x04, kOpReconstruction = 0x08;
// MR_CTRL_INFO bits.
constexpr size_t kCtrlAdapterOps2 = 1958, kCtrlBlockSizes = 2025;

// Id 27 has no case, so it falls to the default and answers 1.
enum LdParam {
    kLogDriveNumber = 0, kLdAllowedLocate, kLogicalSize, kPhysicalSize, kRAIDLevel, kStripesize, kName, kInitState,
    kWriteMode, kReadMode, kCacheMode, kAccessMode, kDefaultWriteMode, kDefaultReadMode, kDefaultCacheMode,
    kDefaultAccessMode, kDiskCacheMode, kEmulate512E, kStatus, kActivity, kOSDevice, kDisplayName, kInitProgress,
    kMigrationProgress, kMDCProgress, kBGIProgress, kReportedBlockSize, kRemainingTime = 28,
};

struct Operation {
    size_t offset;
    u8 bit;
    const char *text;
};
// Scanned in order, each match replacing the text, so paused rows win over running ones: running
// bits 0x01 and 0x04 give "Initializing", and adding paused bit 0x02 gives "BGI paused".
constexpr Operation kLdOperations[] = {
    {kLdRunning, kOpCheck, "MDC running"}, {kLdRunning, kOpBgi, "Background Initializing"},
    {kLdRunning, kOpInit, "Initializing"}, {kLdRunning, kOpReconstruction, "Migrating"},
    {kLdPaused, kOpCheck, "MDC paused"},   {kLdPaused, kOpBgi, "BGI paused"},
};

// Scales the low 16 bits at word to 0–100 with integer division: 16384 gives 25, 65535 gives 100.
int percent(const u8 *progress, size_t word) { return static_cast<int>(le16(progress, word) * 100 / 65535); }

// Paused counts as active, so a paused check or BGI still reports its progress.
bool runningOrPaused(const u8 *progress, u8 bit)
{
    return (progress[kProgressRunning] & bit) || (progress[kProgressPaused] & bit);
}

// Policy texts; empty for a logical drive without cache and access policies.
const char *policy(const u8 *ld, const char *(*text)(uint8_t), size_t offset)
{
    // A record whose no-policies byte is exactly 1 yields an empty text, still answered with 0, so
    // the walk appends an empty element.
    return ld[kLdNoPolicies] == 1 ? "" : text(ld[offset]);
}

} // namespace

int oobMR_getLDInfo(int paramId, int ctrlIdx, int ldIdx, std::string *text, int *value)
{
    if (!readerBegin(text, value))
        return kReaderNotAvailable;
    rstTrace("oobMR_getLDInfo(): START - paramID=%d, ctrlIdx=%d, instIdx=%d\n", paramId, ctrlIdx, ldIdx);
    MrCtrlInst *inst = instance(ctrlIdx);
    // The index is checked against the cached record count before indexing; a bad index or missing
    // array answers 2, as a missing record does.
    bool inRange = inst && inst->mrLdInfo && ldIdx >= 0 && ldIdx < mrLogicalDriveRecords(inst);
    const u8 *ld = inRange ? inst->mrLdInfo[ldIdx] : nullptr;
    if (!ld) {
        rstTrace("oobMR_getLDInfo(): END\n");
        return kReaderNotLoaded;
    }
    // The progress record is optional: every progress and remaining-time case tests it for NULL
    // and falls back to 0 or 1.
    const u8 *progress = (inRange && inst->mrLdProgress) ? inst->mrLdProgress[ldIdx] : nullptr;
    int target = ld[kLdTarget];
    std::string name = mrrec::text(ld, kLdName, kLdNameLen);
    int result = kReaderValue;
    switch (paramId) {
    case kLogDriveNumber: *value = target; break;
    case kLdAllowedLocate: *text = "Yes"; break;
    case kLogicalSize: {
        // The size counts 512-byte blocks, as the trace's byte figure shows; dividing by 2048
        // gives MiB, e.g. 1953125000 blocks give 953674, cut to 32 bits.
        uint64_t size = le64(ld, kLdSize);
        rstTrace("oobMR_getLDInfo:LDLOGICALSIZE: ldInfo.size=%llu, (a:%llu GB), (b:%llu GB)\n",
                 static_cast<unsigned long long>(size), static_cast<unsigned long long>(size * 512),
                 static_cast<unsigned long long>(size * 512 / 1000000000));
        *value = static_cast<int>(static_cast<uint32_t>(size / 2048));
        break;
    }
    case kPhysicalSize: {
        // Only the spans the record holds are read, however deep the span depth claims to be.
        size_t spans = ld[kLdSpanDepth] < kLdSpanMax ? ld[kLdSpanDepth] : kLdSpanMax;
        uint32_t sum = 0;
        for (size_t s = 0; s < spans; ++s)
            sum += static_cast<uint32_t>(ld[kLdDrivesPerSpan] * le64(ld, kLdSpanBlocks + kLdSpanSize * s) / 2048);
        *value = static_cast<int>(sum);
        break;
    }
    case kRAIDLevel: *text = raid_GetRaidLevel(ld[kLdRaidLevel], ld[kLdSpanDepth], ld[kLdDrivesPerSpan]); break;
    case kStripesize: *text = raid_GetStripeSize(ld[kLdStripe]); break;
    case kName: *text = name.empty() ? string_printf("%s%d", "LogicalDrive_", target) : name; break;
    case kInitState:
        *text = (ld[kLdNoPolicies] != 1 && (ld[kLdRunning] & (kOpBgi | kOpInit))) ? "Uninitialized" : "Initialized";
        break;
    case kWriteMode: *text = policy(ld, raid_GetLogicalDriveCacheWritePolicy, kLdCurrentCache); break;
    case kReadMode: *text = policy(ld, raid_GetLogicalDriveCacheReadPolicy, kLdCurrentCache); break;
    case kCacheMode: *text = policy(ld, raid_GetLogicalDriveCacheIoPolicy, kLdCurrentCache); break;
    case kAccessMode:
    case kDefaultAccessMode: *text = policy(ld, raid_GetLogicalDriveAccessPolicy, kLdAccess); break;
    // Only the default write policy has its own text helper; default read and cache reuse the
    // current-policy helpers on the default-cache byte.
    case kDefaultWriteMode: *text = policy(ld, raid_GetLogicalDriveDefaultCacheWritePolicy, kLdDefaultCache); break;
    case kDefaultReadMode: *text = policy(ld, raid_GetLogicalDriveCacheReadPolicy, kLdDefaultCache); break;
    case kDefaultCacheMode: *text = policy(ld, raid_GetLogicalDriveCacheIoPolicy, kLdDefaultCache); break;
    case kDiskCacheMode: *text = policy(ld, raid_GetPhysicalDriveCachePolicy, kLdDiskCache); break;
    case kEmulate512E: {
        // Emulation needs bit 1 at controller-info offset 1958 and a clear 0x08 bit in the drive's
        // block-flags byte.
        bool emulated = ctrlInfoBit(inst, kCtrlAdapterOps2, 1);
        rstTrace("LDEMULATE512E: supportEmulatedDrives = %d\n", emulated ? 1 : 0);
        *text = (emulated && !(ld[kLdBlockFlags] & 0x08)) ? "Enabled" : "Disabled";
        break;
    }
    case kStatus:
        rstTrace("oobMR_getLDInfo(): pMrCtrlInst->mrLdInfo[%d]->ldConfig.params.state=%d\n", ldIdx, ld[kLdState]);
        *text = raid_GetLogicalDriveState(ld[kLdState]);
        break;
    case kActivity:
        *text = "Idle";
        // The last matching row names the activity; no match leaves Idle.
        for (const Operation &op : kLdOperations)
            if (ld[op.offset] & op.bit)
                *text = op.text;
        break;
    // Nothing is filled: the answer is 0 with an empty text, giving an empty element.
    case kOSDevice: break;
    case kDisplayName:
        *text = name.empty() ? string_printf("%s%d (%d)", "LogicalDrive_", target, target)
                             : string_printf("%s (%d)", name.c_str(), target);
        break;
    // Initialization and migration count only while running; MDC and BGI progress also show while
    // paused.
    case kInitProgress: *value = (progress && (progress[kProgressRunning] & kOpInit)) ? percent(progress, kWordInit) : 0; break;
    case kMigrationProgress:
        *value = (progress && (progress[kProgressRunning] & kOpReconstruction)) ? percent(progress, kWordReconstruction) : 0;
        break;
    case kMDCProgress: *value = (progress && runningOrPaused(progress, kOpCheck)) ? percent(progress, kWordCheck) : 0; break;
    case kBGIProgress: *value = (progress && runningOrPaused(progress, kOpBgi)) ? percent(progress, kWordBgi) : 0; break;
    case kReportedBlockSize:
        *text = (ctrlInfoBit(inst, kCtrlAdapterOps2, 1) && ctrlInfoBit(inst, kCtrlBlockSizes, 2) && (ld[kLdBlockFlags] & 0x20))
                    ? "4K"
                    : "512B";
        break;
    case kRemainingTime: {
        // The first active operation in the order init, BGI, migration, check is timed; each word
        // is 32 bits, its low half what percent reads and its high half the elapsed count.
        size_t word = 0;
        if (!progress)
            result = kReaderNotAvailable;
        else if (progress[kProgressRunning] & kOpInit)
            word = kWordInit;
        else if (runningOrPaused(progress, kOpBgi))
            word = kWordBgi;
        else if (progress[kProgressRunning] & kOpReconstruction)
            word = kWordReconstruction;
        else if (runningOrPaused(progress, kOpCheck))
            word = kWordCheck;
        else
            result = kReaderNotAvailable;
        if (result == kReaderValue) {
            // Bit 5 at controller-info offset 1958 tells whether the elapsed count is in seconds;
            // an empty text turns the answer into 1.
            oobMR_GetRemainingTime(le32(progress, word), ctrlInfoBit(inst, kCtrlAdapterOps2, 5), text);
            if (text->empty())
                result = kReaderNotAvailable;
        }
        break;
    }
    default: result = kReaderNotAvailable;
    }
    rstTrace("oobMR_getLDInfo():END - ret=%d\n", result);
    return result;
}
