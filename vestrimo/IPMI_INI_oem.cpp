// The INI run's steps of the maker's OEM family and of the blade chassis: the SDR repository
// version, configuration values saved to and restored from wynsmctr.dat, the component status
// signals, the front-panel display, the chassis checks, the chassis time and the management
// agent's address.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "IPMICOMM.h"
#include "IPMITRANSPORT.h"
#include "IPMI_INI.h"
#include "OSTRELCOMM.h"
#include "TIME_RTC.h"

namespace {

using StepCode = uint16_t;

// Returned when a nothrow allocation fails, in Signals and ReadRecord; kept apart from the step
// codes 38 to 63 so a lack of memory is not read as a failed check.
constexpr StepCode kOutOfMemory = 99;
constexpr const char kConfigFile[] = "wynsmctr.dat";
// The four bytes that open wynsmctr.dat; RestoreConfig rejects a file whose first four bytes
// differ before it parses any record.
constexpr const char kConfigMagic[4] = {'C', 'F', '0', '0'};
constexpr unsigned kConfigSlots = 40;
// The largest value a save reads and so the largest record a restore writes back.
constexpr uint16_t kConfigValueRoom = 256;
constexpr uint16_t kValueEmpty = 0x113;    // completion code 13h on a read: saved as zeros
constexpr uint16_t kValueRefused = 0x102;  // completion code 02h on a write: tolerated
// Room of the signal buffer: passed in as the count and also used to clamp the loop, so a larger
// count from the read cannot index past the buffer.
constexpr unsigned kSignalRoom = 200;

bool Given(const long* slots, unsigned count)
{
    return SomeNumberPresent(count, slots) != 0;
}

// Text slots that were not given hold no buffer, so one non-null slot is enough to run a step.
bool AnyText(char* const* slots, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (slots[i]) {
            return true;
        }
    }
    return false;
}

// Low byte first, so 0x1234 is stored as 34h 12h whatever the host's byte order; GetWord reads the
// same order back.
void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

uint16_t GetWord(const uint8_t* at)
{
    return uint16_t(at[0] | at[1] << 8);
}

// A file closed on every way out.
struct FileCloser {
    // unique_ptr calls its deleter only on a non-null pointer, so a failed fopen is never passed
    // to fclose.
    void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Each given slot is masked before the compare (id to 16 bits, major and minor to 8), so
// SillaSDRR=0x10012 expects id 0012h; unset slots are not compared. A failure returns 38 without
// an OK line.
StepCode SdrrVersion(CIPMI_COMM& comm, INI& ini)
{
    const long* slots = ini.SillaSDRR;
    Display("SillaSDRR: Exp=0x%04lX,0x%lX,0x%lX", slots[0], slots[1], slots[2]);
    const IPMI_COMM_SILLA_SDRR_VERSION* version = comm.SillaGetSDRRVersion();
    // No version answer is treated like a mismatch: the same code 38.
    if (!version) {
        DisplayAppend(" Obs=none");
        return 38;
    }
    DisplayAppend(" Obs=0x%04X,0x%02X,0x%02X", version->SdrrId(), version->Major(), version->Minor());
    if ((slots[0] != INI_UNSET && (slots[0] & 0xFFFF) != version->SdrrId()) ||
        (slots[1] != INI_UNSET && (slots[1] & 0xFF) != version->Major()) ||
        (slots[2] != INI_UNSET && (slots[2] & 0xFF) != version->Minor())) {
        return 38;
    }
    HandleResult();
    return 0;
}

StepCode SaveConfig(CIPMI_COMM& comm, INI& ini)
{
    Display("SillaSaveConfig");
    // "wb" empties any earlier file, so a save that stops midway leaves only the records written
    // before the failing value.
    File file(fopen(kConfigFile, "wb"));
    if (!file || fwrite(kConfigMagic, 1, sizeof kConfigMagic, file.get()) != sizeof kConfigMagic) {
        return 52;
    }
    // All 40 slots are walked and unset ones skipped, so gaps are allowed, although kSteps runs
    // the step only when slot 0 is given.
    for (unsigned i = 0; i < kConfigSlots; ++i) {
        const long slot = ini.SillaSaveConfig[i];
        if (slot == INI_UNSET) {
            continue;
        }
        Display("SillaSaveConfig: ValueId/ObjIdx=0x%08lX", slot);
        // A slot packs the value id in its high 16 bits and the object index in its low 16:
        // 0x00120003 gives value id 0012h, object 3.
        const uint16_t valueId = uint16_t(slot >> 16);
        const uint16_t object = uint16_t(slot);
        // Record layout: six head bytes (object, value id, length, each a low-byte-first word)
        // followed by the value's bytes; RestoreConfig parses this same layout.
        uint8_t record[6 + kConfigValueRoom] = {};
        // Goes in as the buffer's room; after the read its value is the count of bytes written to
        // the file.
        uint16_t length = kConfigValueRoom;
        const uint16_t ret = comm.SillaReadConfigSpace(valueId, object, &length, record + 6);
        if (ret == kValueEmpty) {
            // no data came: the record keeps the full length, with zeros rather than stale bytes
            length = kConfigValueRoom;
            memset(record + 6, 0, kConfigValueRoom);
        } else if (ret != IPMI_OK) {
            return 52;
        }
        PutWord(record, object);
        PutWord(record + 2, valueId);
        PutWord(record + 4, length);
        // Each record is flushed before its OK line, so a write error is reported on the value it
        // belongs to.
        if (fwrite(record, 1, 6u + length, file.get()) != 6u + length || fflush(file.get()) != 0) {
            return 52;
        }
        HandleResult();
    }
    // release() takes the FILE out of the unique_ptr so it is closed exactly once, here, where a
    // failing close can still turn the step into 52.
    if (fclose(file.release()) != 0) {
        return 52;
    }
    return 0;
}

// One record as parsed from the file; data is sized for the largest length the parser accepts.
struct SavedValue {
    uint16_t object, valueId, length;
    uint8_t data[kConfigValueRoom];
};

// Needs no settings: kSteps runs it only when SillaRestoreConfig is 1. Because kSteps runs
// SaveConfig first, a run that gives both restores from the file it has just written.
StepCode RestoreConfig(CIPMI_COMM& comm)
{
    Display("SillaRestoreConfig");
    File file(fopen(kConfigFile, "rb"));
    char magic[sizeof kConfigMagic];
    // A missing file, a short read or a wrong magic all give 53 before any value is written.
    if (!file || fread(magic, 1, sizeof magic, file.get()) != sizeof magic ||
        memcmp(magic, kConfigMagic, sizeof magic) != 0) {
        return 53;
    }
    // The whole file first: a damaged one (a length past what a value can hold, a record cut
    // short) writes nothing.
    std::vector<SavedValue> values;
    for (;;) {
        uint8_t head[6];
        const size_t got = fread(head, 1, sizeof head, file.get());
        // fread also returns 0 on a read error, which the ferror check after the loop separates
        // from a clean end of file.
        if (got == 0) {
            break;
        }
        SavedValue value;
        // One to five head bytes mean the file ends inside a record.
        if (got != sizeof head) {
            Display("SillaRestoreConfig: record cut short");
            return 53;
        }
        value.object = GetWord(head);
        value.valueId = GetWord(head + 2);
        value.length = GetWord(head + 4);
        Display("SillaRestoreConfig: ValueId/ObjIdx=0x%04X%04X", value.valueId, value.object);
        // A length over 256 cannot come from SaveConfig and would overrun data, so it rejects the
        // whole file.
        if (value.length > kConfigValueRoom) {
            DisplayAppend(" Length=%u", value.length);
            return 53;
        }
        if (fread(value.data, 1, value.length, file.get()) != value.length) {
            DisplayAppend(" record cut short");
            return 53;
        }
        values.push_back(value);
    }
    if (ferror(file.get())) {
        return 53;
    }
    // Values are written in file order; a failing write stops the rest, and values already written
    // stay written.
    for (const SavedValue& value : values) {
        Display("SillaRestoreConfig: ValueId/ObjIdx=0x%04X%04X", value.valueId, value.object);
        const uint16_t ret = comm.SillaWriteConfigSpace(value.valueId, value.object, value.length, value.data);
        if (ret != IPMI_OK && ret != kValueRefused) {
            return 53;
        }
        HandleResult();
    }
    return 0;
}

StepCode Signals(CIPMI_COMM& comm, INI& ini)
{
    // Actions 0, 1, 3 and 6 write action & 3 into byte 3 of every signal (6 gives 2) and set the
    // test mode on for any nonzero action. Action 2 only checks. Any other value walks the signals
    // without acting, and the step passes.
    const long action = ini.SillaSignals[0];
    Display("SillaSignals=%lu", action);
    std::unique_ptr<IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[]> signals(
        new (std::nothrow) IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL[kSignalRoom]);
    if (!signals) {
        return kOutOfMemory;
    }
    uint16_t count = kSignalRoom;
    // count goes in as the buffer's room and comes back as the number of signals read.
    if (comm.SillaGetComponentStatusSignals(&count, signals.get()) != IPMI_OK) {
        return 54;
    }
    for (unsigned k = 0; k < count && k < kSignalRoom; ++k) {
        IPMI_COMM_SILLA_COMPONENT_STATUS_SIGNAL& signal = signals[k];
        const uint8_t status = signal.Bytes[3];
        // The step's result does not depend on what the two set calls return; it passes after the
        // loop either way.
        if (action == 0 || action == 1 || action == 3 || action == 6) {
            signal.Bytes[3] = uint8_t(action & 3);
            comm.SillaSetComponentStatusSignal(&signal);
            comm.SillaSetResetCSSTestmode(action != 0 ? 1 : 0);
        } else if (action == 2 && status != 0 && status != 0xFF) {
            // The name is the 16 bytes at offset 6, not necessarily terminated; the 17th byte,
            // zeroed here, ends it.
            char name[17] = {};
            memcpy(name, signal.Bytes + 6, 16);
            DisplayAppend(": Signal=%u=%s Status=%u=%s", k, name, unsigned(status), signal.sSignalStatus());
            return 54;
        }
    }
    HandleResult();
    return 0;
}

StepCode SystemDisplay(CIPMI_COMM& comm, INI& ini)
{
    Display("SillaSysDisplay=\"%s\",\"%s\"", ini.SillaSysDisplay[0], ini.SillaSysDisplay[1]);
    if (comm.WriteToSystemDisplay(0, ini.SillaSysDisplay[0]) != IPMI_OK ||
        comm.WriteToSystemDisplay(1, ini.SillaSysDisplay[1]) != IPMI_OK) {
        return 60;
    }
    HandleResult();
    return 0;
}

// ---- Chassis checks ------------------------------------------------------------------------

// Reads a chassis record once, under the text of its read.
template <class Record>
StepCode ReadRecord(CIPMI_COMM& comm, const char* text, uint16_t (CIPMI_COMM::*read)(Record*),
                    std::unique_ptr<Record>* record)
{
    // The read's name becomes the current step's text, so a failed read is reported under that
    // call.
    Display("%s", text);
    // Record() value-initialises the record, and nothrow turns a lack of memory into kOutOfMemory
    // rather than an exception.
    record->reset(new (std::nothrow) Record());
    if (!*record) {
        return kOutOfMemory;
    }
    return (comm.*read)(record->get()) == IPMI_OK ? 0 : 60;
}

// One test of an item: an OK line when it passed.
StepCode Passed(bool ok)
{
    // Each chassis test pairs with the Display before it: a pass reports that line as OK, and a
    // failure returns 60 without reporting it.
    if (!ok) {
        return 60;
    }
    HandleResult();
    return 0;
}

bool Accepted(uint16_t status, std::initializer_list<uint16_t> accepted)
{
    for (uint16_t a : accepted) {
        if (status == a) {
            return true;
        }
    }
    return false;
}

bool SensorWeak(const INI& ini)
{
    // Only the value 1 turns the weak rule on; unset or any other value leaves it off.
    return ini.SensorWeak[0] == 1;
}

// A value within two limits, each taken by its low 16 bits, the limits included.
bool Within(uint16_t value, long lower, long upper)
{
    // Truncation can shift a limit: an upper limit of 70000 becomes 4464, so a speed of 5000
    // fails.
    return value >= uint16_t(lower) && value <= uint16_t(upper);
}

StepCode ManagementBlades(CIPMI_COMM& comm, INI& ini)
{
    std::unique_ptr<OSTREL_COMM_MANAGEMENT_BLADE_INFO> info;
    if (StepCode code = ReadRecord(comm, "OstrelGetManagementBladeInfo()", &CIPMI_COMM::OstrelGetManagementBladeInfo,
                                   &info)) {
        return code;
    }
    for (uint16_t i = 0; i < 2; ++i) {
        const char* expected = ini.OstrelManagementBladeFW[i];
        if (!expected) {
            continue;
        }
        Display("OstrelManagementBladeFW[%u=%s]: Status=%u=%s", unsigned(i), info->Designation[i],
                unsigned(info->Status[i]), info->sManagementBladeStatus(i));
        // Each blade with an expected text is tested twice: its status must be 0 or 4, then its
        // firmware text must contain the expected text (expected "2.1" matches "V2.10").
        if (StepCode code = Passed(Accepted(info->Status[i], {0, 4}))) {
            return code;
        }
        Display("OstrelManagementBladeFW[%u=%s]: Exp=\"%s\" Obs=\"%s\"", unsigned(i), info->Designation[i], expected,
                info->FirmwareVersion[i]);
        if (StepCode code = Passed(strstr(info->FirmwareVersion[i], expected) != nullptr)) {
            return code;
        }
    }
    return 0;
}

StepCode PowerSupplies(CIPMI_COMM& comm, INI& ini)
{
    std::unique_ptr<OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO> info;
    if (StepCode code = ReadRecord(comm, "OstrelGetSystemPowerSupplyInfo()",
                                   &CIPMI_COMM::OstrelGetSystemPowerSupplyInfo, &info)) {
        return code;
    }
    // Bounded by the reported count and by the array size, so slots past the count go unchecked
    // even when given.
    for (uint16_t i = 0; i < info->UnitCount && i < kOstrelMaxPowerSupplies; ++i) {
        const long expected = ini.OstrelPowerSupplyUnitStatus[i];
        if (expected == INI_UNSET) {
            continue;
        }
        const uint16_t status = info->UnitStatus[i];
        Display("OstrelPowerSupplyUnitStatus[%u]: Exp=%lu Obs=%u=%s", unsigned(i), expected, unsigned(status),
                info->sPowerSupplyUnitStatus(i));
        // Passes when the status equals the expected value's low 16 bits, or when it is 1 and the
        // weak rule is on, whatever was expected.
        if (StepCode code = Passed(status == uint16_t(expected) || (status == 1 && SensorWeak(ini)))) {
            return code;
        }
    }
    return 0;
}

StepCode Fans(CIPMI_COMM& comm, INI& ini)
{
    std::unique_ptr<OSTREL_COMM_SYSTEM_FAN_INFO> info;
    if (StepCode code = ReadRecord(comm, "OstrelGetSystemFanInfo()", &CIPMI_COMM::OstrelGetSystemFanInfo, &info)) {
        return code;
    }
    // OEMFanTest 1 or 2 compares each fan's maximum speed instead of its current speed.
    const bool fanTestRan = ini.OEMFanTest[0] == 1 || ini.OEMFanTest[0] == 2;
    for (uint16_t i = 0; i < info->FanCount && i < kOstrelMaxFans; ++i) {
        const long lower = ini.OstrelFanSpeedLowerLimit[i];
        const long upper = ini.OstrelFanSpeedUpperLimit[i];
        // Both limits are needed for a fan; kSteps gates the step on the lower limits alone, so a
        // fan with only one limit is skipped.
        if (lower == INI_UNSET || upper == INI_UNSET) {
            continue;
        }
        const uint16_t status = info->Status[i];
        const uint16_t speed = fanTestRan ? info->CurrentMaximumSpeed[i] : info->CurrentSpeed[i];
        Display("OstrelFanSpeedLimit[%u=%s]: Status=%u=%s Obs=%u Limits=[%lu,%lu]", unsigned(i), info->Designation[i],
                unsigned(status), info->sSystemFanStatus(i), unsigned(speed), lower, upper);
        // Under the weak rule, status 6 passes without a speed check; otherwise the status must be
        // 1 and the speed within the limits.
        const bool skipped = SensorWeak(ini) && status == 6;
        if (StepCode code = Passed(skipped || (status == 1 && Within(speed, lower, upper)))) {
            return code;
        }
    }
    return 0;
}

StepCode Temperatures(CIPMI_COMM& comm, INI& ini)
{
    std::unique_ptr<OSTREL_COMM_SYSTEM_TEMPERATURE_INFO> info;
    if (StepCode code = ReadRecord(comm, "OstrelGetSystemTemperatureInfo()",
                                   &CIPMI_COMM::OstrelGetSystemTemperatureInfo, &info)) {
        return code;
    }
    for (uint16_t i = 0; i < info->SensorCount && i < kOstrelMaxTemperatures; ++i) {
        const long lower = ini.OstrelTempLowerLimit[i];
        long& upper = ini.OstrelTempUpperLimit[i];
        if (lower == INI_UNSET || upper == INI_UNSET) {
            continue;
        }
        // The sum replaces the setting in the record itself: an upper limit of -10 with a warning
        // level of 80 becomes 70 for anything that reads the record afterwards.
        if (upper < 0) {
            upper += info->UpperWarningLevel[i];  // an offset below the sensor's warning level
        }
        const uint16_t status = info->Status[i];
        const uint16_t value = info->CurrentValue[i];
        Display("OstrelTempLimit[%u=%s]: Status=%u=%s Obs=%u Limits=[%lu,%lu]", unsigned(i), info->Designation[i],
                unsigned(status), info->sSystemTemperatureSensorStatus(i), unsigned(value), lower, upper);
        // Under the weak rule, status 5 passes without a value check.
        const bool skipped = SensorWeak(ini) && status == 5;
        if (StepCode code = Passed(skipped || (status == 1 && Within(value, lower, upper)))) {
            return code;
        }
    }
    return 0;
}

StepCode Intrusion(CIPMI_COMM& comm, INI& ini)
{
    std::unique_ptr<OSTREL_COMM_SYSTEM_CHASSIS_INFO> info;
    if (StepCode code =
            ReadRecord(comm, "OstrelGetSystemChassisInfo()", &CIPMI_COMM::OstrelGetSystemChassisInfo, &info)) {
        return code;
    }
    for (uint16_t i = 0; i < 2; ++i) {
        const long expected = ini.OstrelChassisIntrusion[i];
        if (expected == INI_UNSET) {
            continue;
        }
        const uint16_t status = info->IntrusionStatus[i];
        Display("OstrelChassisIntrusion[%u=%s]: Exp=%lu Obs=%u=%s", unsigned(i), info->Designation[i], expected,
                unsigned(status), info->sSystemChassisIntrusionStatus(i));
        // The expected value is compared by its low 16 bits.
        if (StepCode code = Passed(status == uint16_t(expected))) {
            return code;
        }
    }
    return 0;
}

StepCode SwitchBlades(CIPMI_COMM& comm, INI& ini)
{
    std::unique_ptr<OSTREL_COMM_SWITCH_BLADE_INFO> info;
    if (StepCode code =
            ReadRecord(comm, "OstrelGetSwitchBladeInfo()", &CIPMI_COMM::OstrelGetSwitchBladeInfo, &info)) {
        return code;
    }
    for (uint16_t i = 0; i < info->BladeCount && i < kOstrelMaxSwitchBlades; ++i) {
        const char* expected = ini.OstrelSwitchBladeFW[i];
        if (!expected) {
            continue;
        }
        Display("OstrelSwitchBladeFW[%u=%s]: Status=%u=%s", unsigned(i), info->Name[i], unsigned(info->Status[i]),
                info->sSwitchBladeStatus(i));
        // A switch blade accepts one more status than a management blade: 0, 4 or 5.
        if (StepCode code = Passed(Accepted(info->Status[i], {0, 4, 5}))) {
            return code;
        }
        Display("OstrelSwitchBladeFW[%u=%s]: Exp=\"%s\" Obs=\"%s\"", unsigned(i), info->Name[i], expected,
                info->FirmwareVersion[i]);
        if (StepCode code = Passed(strstr(info->FirmwareVersion[i], expected) != nullptr)) {
            return code;
        }
    }
    return 0;
}

StepCode ChassisTime(CIPMI_COMM& comm, INI& ini)
{
    const long hours = ini.OstrelSetMgmtBladeTime[0];
    // The setting is subtracted as hours from the local clock: with 1 hour, a local time of 12:00
    // is sent as 11:00.
    const uint64_t t = time_rtc(nullptr) - uint64_t(int64_t(hours) * 3600);
    Display("OstrelSetMgmtBladeTime to GMT %s (%ld)", stime(t), hours);
    // The same value goes in both arguments, truncated to 32 bits.
    if (comm.OstrelSetSystemTime(uint32_t(t), uint32_t(t)) != IPMI_OK) {
        return 61;
    }
    HandleResult();
    return 0;
}

StepCode AgentAddress(CIPMI_COMM& comm, INI& ini)
{
    char* const* texts = ini.OstrelSetAgentIPSettings;
    Display("OstrelSetAgentIPSettings=%s,%s,%s", texts[0], texts[1], texts[2]);
    unsigned char address[4], netmask[4], gateway[4];
    // All three addresses must parse before anything is sent; a parse failure gives 62 and a
    // failed set gives 63, so the code tells which side failed.
    if (ScanIP(texts[0], address) != 0 || ScanIP(texts[1], netmask) != 0 || ScanIP(texts[2], gateway) != 0) {
        return 62;
    }
    if (comm.OstrelSetAgentIPSettings(address, netmask, gateway) != IPMI_OK) {
        return 63;
    }
    HandleResult();
    return 0;
}

// The steps in their order; each runs only when its keywords are given.
struct Step {
    // Tests the record for the step's keywords; run does the step and returns 0 or its code.
    bool (*given)(INI&);
    StepCode (*run)(CIPMI_COMM&, INI&);
};

// Table order is run order, so the save runs before the restore and the display before the chassis
// checks.
const Step kSteps[] = {
    {[](INI& r) { return Given(r.SillaSDRR, 3); }, SdrrVersion},
    {[](INI& r) { return r.SillaSaveConfig[0] != INI_UNSET; }, SaveConfig},
    {[](INI& r) { return r.SillaRestoreConfig[0] == 1; }, [](CIPMI_COMM& comm, INI&) { return RestoreConfig(comm); }},
    {[](INI& r) { return Given(r.SillaSignals, 1); }, Signals},
    {[](INI& r) { return r.SillaSysDisplay[0] && r.SillaSysDisplay[1]; }, SystemDisplay},
    {[](INI& r) { return AnyText(r.OstrelManagementBladeFW, 2); }, ManagementBlades},
    {[](INI& r) { return Given(r.OstrelPowerSupplyUnitStatus, kOstrelMaxPowerSupplies); }, PowerSupplies},
    {[](INI& r) { return Given(r.OstrelFanSpeedLowerLimit, kOstrelMaxFans); }, Fans},
    {[](INI& r) { return Given(r.OstrelTempLowerLimit, kOstrelMaxTemperatures); }, Temperatures},
    {[](INI& r) { return Given(r.OstrelChassisIntrusion, 2); }, Intrusion},
    {[](INI& r) { return AnyText(r.OstrelSwitchBladeFW, kOstrelMaxSwitchBlades); }, SwitchBlades},
    {[](INI& r) { return Given(r.OstrelSetMgmtBladeTime, 1); }, ChassisTime},
    {[](INI& r) { return r.OstrelSetAgentIPSettings[0] && r.OstrelSetAgentIPSettings[1] && r.OstrelSetAgentIPSettings[2]; },
     AgentAddress},
};

}  // namespace

uint16_t IniOemBladeSteps(CIPMI_COMM& comm, INI& ini)
{
    // The first nonzero code ends the run, and later steps are skipped; the result is 0 when every
    // given step passes or none is given.
    for (const Step& step : kSteps) {
        if (!step.given(ini)) {
            continue;
        }
        if (StepCode code = step.run(comm, ini)) {
            return code;
        }
    }
    return 0;
}
