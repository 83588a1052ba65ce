// The maker's refinements of sensor state texts: OEM sensor types and the OEM codes in the
// event data of standard ones. Each rule acts on its platforms only and replaces or extends
// the text the standard decoding left in the status text buffer.
#include "IPMICOMM.h"

#include <cstdarg>
#include <cstdio>

namespace {

// A set of platform numbers, one bit each.
constexpr uint32_t Platforms(unsigned first, unsigned last)
{
    // Sets the bits from first to last by recursion. For example, Platforms(5, 16) is 0x1FFE0, and
    // first above last gives 0.
    return first > last ? 0 : (1u << first) | Platforms(first + 1, last);
}
constexpr uint32_t P(unsigned n)
{
    return 1u << n;
}
constexpr uint32_t kP5to16 = Platforms(5, 16);
constexpr uint32_t kP6to16 = Platforms(6, 16);
constexpr uint32_t kP6to17 = Platforms(6, 17);
constexpr uint32_t kP8to16 = Platforms(8, 16);
constexpr uint32_t kP10to16 = Platforms(10, 16);
// Older boards and platform 17 share no bit, so where a sensor type has one rule for each, at most
// one of them runs.
constexpr uint32_t kOlderBoards = P(6) | P(8) | P(10) | P(13) | P(15);
constexpr uint32_t kP17 = P(17);

// One event-data fields set: what a rule looks at.
struct Event {
    // Kept for bit 7, the direction, and for the 0x7F test in Drive and Battery.
    uint8_t readingType;  // event/reading type byte, bit 7 deassertion
    uint8_t sensorNumber;
    uint8_t ed1, ed2, ed3;
};

// Writes into the status text buffer.
class Text {
public:
    // Text writes into the caller's buffer of size bytes and does not own it.
    Text(char* buffer, size_t size) : buffer_(buffer), size_(size) {}
    void Set(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        // Set replaces the whole text, and vsnprintf truncates it to the buffer size.
        vsnprintf(buffer_, size_, format, args);
        va_end(args);
        changed = true;
    }
    void Append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Append formats into a piece of at most kStatusTextSize bytes and adds it to the existing
        // text through AppendText.
        char piece[CIPMI_COMM::kStatusTextSize];
        va_list args;
        va_start(args, format);
        vsnprintf(piece, sizeof piece, format, args);
        va_end(args);
        AppendText(buffer_, size_, "%s", piece);
        changed = true;
    }
    // Every Set or Append sets this, even when the text ends up the same.
    bool changed = false;

private:
    char* buffer_;
    size_t size_;
};

// A sparse list of texts by code.
struct Coded {
    uint8_t code;
    const char* text;
};

template <size_t N>
const char* Find(const Coded (&list)[N], unsigned code)
{
    // Linear search in which the first entry with the code wins; a missing code gives nullptr.
    for (const Coded& entry : list) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return nullptr;
}

template <size_t N>
const char* At(const char* const (&list)[N], unsigned index)
{
    // An out-of-range index gives nullptr, as does a nullptr slot in a list, and SetFrom then
    // leaves the text unchanged.
    return index < N ? list[index] : nullptr;
}

constexpr Coded kPostErrors[] = {
    {0x10, "POSTError-StuckKey"},
    {0x12, "POSTError-KeyboardControllerError"},
    {0x30, "POSTError-SystemRAMFailed"},
    {0x31, "POSTError-ShadowRAMFailed"},
    {0x32, "POSTError-ExtendedRAMFailed"},
    {0x33, "POSTError-MemoryTypeMixingDetected"},
    {0x36, "POSTError-InstalledMemorySizeExceedsSupportedSize"},
    {0x37, "POSTError-NotEnoughMemoryForDMIStructures"},
    {0x3D, "POSTError-MirrorMemoryFeatureCannotBeEnabled"},
    {0x3E, "POSTError-HotspareMemoryFeatureCannotBeEnabled"},
    {0x4F, "POSTError-CPUTimeout"},
    {0x50, "POSTError-SystemBatteryDead"},
    {0x51, "POSTError-SystemCMOSChecksumBad"},
    {0x5E, "POSTError-Torq NVRAM defaults loaded"},
    {0x5F, "POSTError-ServerMgmntConfigNVRamBad"},
    {0x60, "POSTError-SystemTimerError"},
    {0x70, "POSTError-RealTimeClockError"},
    {0x71, "POSTError-CheckDateAndTimeSettings"},
    {0x80, "POSTError-PreviousBootIncomplete"},
    {0x8B, "POSTError-RAIDConfiguration"},
    {0x8D, "POSTError-MultiprocessorTableError"},
    {0x8E, "POSTError-CPUMismatchDetected"},
    {0x8F, "POSTError-CPUBusFrequencyMismatch"},
    {0xA0, "POSTError-Belhaven/MLQ/BMCError"},
    {0xD0, "POSTError-SystemCacheError"},
    {0xF9, "POSTError-VerifyCPUFrequencySelection"},
    {0xFD, "POSTError-RomPilotConfigurationDataError"},
    {0xFE, "POSTError-CPUMicrocodePatchNotLoaded"},
    {0xFF, "POSTError-UnknownError"},
};

constexpr const char* kDriveStates[] = {"online", "ready",  "hotspare", "rebuilding", "formating", "offline",
                                        "failed", "dead",   "removed",  "prefail",    "added"};

constexpr const char* kMemoryEvents[] = {
    "NonWYNMemoryModule",
    "MemoryReplacedBySpareModule",
    "FatalGeneralMemoryError",
    "RecoverableGeneralMemoryError",
    "RecoverableECCMemoryError",
    "RecoverableCRCMemoryError",
    "FatalCRCMemoryError",
    "RecoverableThermalMemoryEvent",
    "FatalThermalMemoryEvent",
    "PredictiveMemoryErrorAndNoSpareAvailable",
    "UncorrectableParityMemoryError",
    "Memory Modules swapped",
    "Memory Module moved",
    nullptr,  // removed or inserted, by the event's direction
    "Memory Re-inserted",
    "Memory module(s) changed",
};

constexpr const char* kTcg[] = {
    "TCG: MPD initialization failed", "TCG: TPM initialization failed", "TCG: Enable TPM failed",
    "TCG: Disable TPM failed",        "TCG: Force clear TPM failed",    "TCG: MA driver function call failed",
    "TCG: MPD command failed",        "TCG: TPM command failed",        "TCG: TPM disabled",
    "TCG: TPM deactivated",           "TCG: TPM locked",                "TCG: TPM presence check failed",
};

constexpr const char* kPowerSupplies[] = {
    "PowersupplyNotPresent",         "PowersupplyOk",          "PowersupplyFail",
    "PowersupplyRedundantACFail",    "PowersupplyRedundantDCFail", "PowersupplyCriticalTemperature",
    "PowersupplyNotManageable",      "PowersupplyFanPrefail",  "PowersupplyFanFail",
    "PowersupplyPowerSaveMode",      "PowersupplyDCFail",      "PowersupplyACFailed",
};

constexpr Coded kPowerOn[] = {
    {0, "PowerOn/RebootBySoftware"},
    {1, "PowerOnByPowerSwitch"},
    {2, "PowerOnAfterPowerFail"},
    {3, "PowerOnByTimer"},
    {4, "RestartAfterFanFail"},
    {5, "RestartAfterCriticalTemperature"},
    {6, "RestartAfterDamageTemperature"},
    {7, "RestartAfterPSFail"},
    {8, "RestartAfterWatchdogTimeout"},
    {9, "PoweredOnByRemoteRequest"},
    {10, "RestartAfterHardwareFail"},
    {11, "RestartAfterBusError"},
    {12, "RestartAfterCPUError"},
    {18, "RestartAfterNMI"},
    {21, "RestartByHardwareReset"},
    {22, "RestartAfterWarmStart"},
    {23, "RestartByResetButton"},
    {24, "RestartAfterPowerFail"},
    {25, "RestartAfterBMCFail"},
    {26, "PowerOnByPCIPowerMngmtEvent"},
    {27, "PowerOnByKeyboardButton"},
    {28, "PowerOnByChipcardReader"},
    {29, "PowerOnByRemoteManager"},
    {30, "ResetByRemoteManager"},
    {241, "PowerOnAfterHousingClosed"},
};

constexpr Coded kPowerOff[] = {
    {0, "PowerOffBySoftware"},
    {1, "PowerOffByPowerSwitch"},
    {2, "PowerOffAfterPowerFail"},
    {3, "PowerOffByTimer"},
    {4, "PowerOffAfterFanFail"},
    {5, "PowerOffAfterCriticalTemperature"},
    {7, "PowerOffAfterPSFail"},
    {8, "PowerOffAfterWatchdogTimeout"},
    {9, "PowerOffByRemoteRequest"},
    {12, "PowerOffAfterCPUError"},
    {27, "PowerOffByKeyboardButton"},
    {29, "PowerOffByRemoteManager"},
    {241, "PowerOffAfterHousingOpened"},
};

constexpr const char* kIdProm[] = {
    "Chassis IDPROM: Read or Write error", "Chassis IDPROM: other error",      "Chassis IDPROM: Restore successful",
    "Chassis IDPROM: Restore failed",      "Chassis IDPROM: Backup successful", "Chassis IDPROM: Backup failed",
    "Chassis IDPROM: Feature disabled",    "Chassis IDPROM: Motherboard Exchange detected",
};

constexpr const char* kRemoteActions[] = {
    "Remote-initiated <Ctrl-Alt-Del>",
    "Remote-initiated reset",
    "Remote-initiated power cycle",
    "Remote-initiated power down",
    "Remote-initiated power up",
    "Automatic power shutdown due to critical condition",
    "Front panel power down",
    "Automatic graceful shutdown",
    "Remote-initiated graceful ",  // followed by the kind
    "Remote-initiated NMI",
};
// Index 0 has no word, so action 8 with kind 0 appends nothing.
constexpr const char* kGracefulKinds[] = {nullptr,   "shutdown", "powercycle", "auto shutdown",
                                          "reboot",  "log only", "aborted"};

constexpr const char* kRemoteCard[] = {
    "Remote Ctrl. Card Started",
    "Remote Ctrl. Card Internal error",
    "Remote Ctrl. Card Firmware updated",
    "Remote Ctrl. Card Battery low",
    "Remote Ctrl. Card Battery disconnected",
    "Remote Ctrl. Card Config %d, set to default",
    "Remote Ctrl. Card IP Address Changed",
    "Remote Ctrl. Card Battery Defective",
    "Remote Ctrl. Card Battery Too Old",
    "Remote Ctrl. Card Certificate Expires in %d Days",
};

constexpr const char* kRemotePages[] = {
    nullptr,
    "Remote management user %u page: Modem error",
    "Remote management user %u page: No connection",
    "Remote management user %u TAP page: No ID= prompt",
    "Remote management user %u TAP page: No message go-ahead",
    "Remote management user %u TAP page: Message not accepted",
    "Remote management user %u Email notification failed",
};

constexpr const char* kMemoryDiag[] = {
    "Remote Ctrl. Card Memory diag. started",
    "Remote Ctrl. Card Memory diag. stopped OK",
    "Remote Ctrl. Card Memory diag. stopped by user",
    "Remote Ctrl. Card Memory diag. stopped, error: %02X",
};

constexpr const char* kPowerConsumption[] = {"System Power Consumption within Limit",
                                             "System Power Consumption above Warning Level",
                                             "System Power Consumption above Critical Level"};
constexpr const char* kComponentStates[] = {"EmptySlot",        "RunningAndOK",           "DisabledManually",
                                            "RunningButError",  "DisabledBecauseOfError", "PrefailureWarning"};
constexpr const char* kMemoryModes[] = {"Normal", "Disabled", "Spare", "Mirror", "RAID"};
constexpr const char* kFans[] = {"FanOk",           "FanFailed",       "FanPrefailure", "RedundantFanFailed",
                                 "FanNotManageable", "FanNotInstalled", nullptr,         "FanInInitPhase"};
constexpr const char* kRedundancy[] = {"PowersupplyRedundancyPresent", nullptr, nullptr, nullptr, "DCFail"};
constexpr const char* kShutdowns[] = {"GracefulSystemShutdownRequest", nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, "LANParameterModified", "ConfigSpaceChangeNotify", "SELCleared"};
constexpr const char* kBbu[] = {"online", "on battery", "battery low", "charging", "discharging", "failed"};
constexpr const char* kLoginWords[] = {nullptr,           "login",           "logout",       "auto-logout",
                                       "connection lost", "dialback failed", "login failed"};

constexpr Coded kWakeEvents[] = {
    {1, "PowerOn/WakeBySwitch"},
    {3, "PowerOn/WakeByRTC/Timer"},
    {9, "PowerOn/WakeByRemoteOn"},
    {26, "PowerOn/WakeByPCIBusMgmntEvent"},
    {27, "PowerOn/WakeByKeyboardButton"},
    {28, "PowerOn/WakeByChipcardReader"},
};

constexpr Coded kBiosResources[] = {
    {0x00, "InvalidBIOSSystemConfigurationData"},
    {0xA1, "BIOSDetectedResourceConflict-PCISlot%u"},
    {0xA2, "BIOSCannotConfigureRequestedIRQ-PCISlot%u"},
    {0xA3, "BIOSCannotAllocateStaticResource-Device%u"},
    {0xA4, "BIOSCannotInitializeExpansionROM-PCISlot%u"},
};

void SetFrom(Text& text, const char* entry)
{
    if (entry) {
        text.Set("%s", entry);
    }
}

void PciDevice(Text& text, const Event& e)
{
    // ed2's low six bits are the bus, ed3's bits 7-3 the device and bits 2-0 the function. For
    // example, ed2 0x85 and ed3 0x1A give -PCIBus5Device3Function2.
    text.Append("-PCIBus%uDevice%uFunction%u", e.ed2 & 0x3Fu, unsigned(e.ed3 >> 3), e.ed3 & 0x07u);
}

// The rules, in the order they are tried.
void Processor(Text& t, const Event& e)
{
    // For example, ed1 0xA0, ed2 0x1F and ed3 2 give -MCAError=1Fh-CPU2, while ed1 0xA3 appends
    // only -CPU2.
    if ((e.ed1 & 0xF0) == 0xA0) {
        if (e.ed1 == 0xA0) {
            t.Append("-MCAError=%Xh", e.ed2);
        }
        t.Append("-CPU%u", e.ed3);
    }
}

void Memory(Text& t, const Event& e)
{
    if ((e.ed1 & 0xF0) == 0xA0) {
        t.Append("-MEM%u", e.ed3);
    }
}

void MemoryRiser(Text& t, const Event& e)
{
    // Only bits 5-4 of ed1 are tested. ed3's top two bits pick the letter A to D, and low six bits
    // of all ones mean no DIMM. For example, ed3 0x43 gives -MemB-DIMM2B.
    if ((e.ed1 & 0x30) == 0x20) {
        t.Append("-Mem%c", 'A' + (e.ed3 >> 6));
        if ((e.ed3 & 0x3F) != 0x3F) {
            t.Append("-DIMM%c%c", e.ed3 & 0x02 ? '2' : '1', e.ed3 & 0x01 ? 'B' : 'A');
        }
    }
}

void PostError(Text& t, const Event& e)
{
    // ed2 must be zero and ed3 at least 0x10, and an unlisted code leaves the text unchanged.
    if (e.ed1 == 0xE0 && e.ed2 == 0 && e.ed3 >= 0x10) {
        SetFrom(t, Find(kPostErrors, e.ed3));
    } else if (e.ed1 == 0xE1 && e.ed2 == 0) {
        t.Set("SystemFirmwareHang-POSTErrorCode=0x%02X", e.ed3);
    }
}

void BiosPostError(Text& t, const Event& e)
{
    if (e.ed1 == 0xA0) {
        // ed3 is printed as the high byte, so ed2 0x34 and ed3 0x12 give BIOSPOSTError=0x1234.
        t.Set("BIOSPOSTError=0x%02X%02X", e.ed3, e.ed2);
    }
}

void EventLogging(Text& t, const Event& e)
{
    // Only offset 1 with one of two exact ed2 and ed3 pairs changes the text.
    if ((e.ed1 & 0x0F) != 1) {
        return;
    }
    if (e.ed2 == 0x13 && e.ed3 == 0x37) {
        t.Set("%s", "PCIBusCorrectableErrorLoggingDisabled");
    } else if (e.ed2 == 0x07 && e.ed3 == 0x31) {
        t.Set("%s", "Correctable CPU Bus/Link error logging disabled");
    }
}

void SystemEvent(Text& t, const Event& e)
{
    if (e.ed1 == 0x82 && e.ed2 == 0) {
        t.Set("%s", "NoBootableCPU");
    }
}

void CriticalInterrupt(Text& t, const Event& e)
{
    if ((e.ed1 & 0xF0) != 0xA0) {
        return;
    }
    // The top two bits of ed2 pick the place: 01 a CPU, 10 a PCI function and 00 a slot, while 11
    // appends nothing.
    switch (e.ed2 & 0xC0) {
    case 0x40:
        t.Append("-CPU%u", e.ed3);
        break;
    case 0x80:
        PciDevice(t, e);
        break;
    case 0x00:
        t.Append("-PCISlot%u", e.ed3);
        break;
    }
}

void CriticalInterruptRiser(Text& t, const Event& e)
{
    // High nibble 8 appends only the bus from ed2. High nibble A gives the PCI function when ed2
    // bit 7 is set, otherwise the slot from the low nibble of ed3.
    if ((e.ed1 & 0xF0) == 0x80) {
        t.Append("-PCIBus%u", e.ed2);
    } else if ((e.ed1 & 0xF0) == 0xA0) {
        if (e.ed2 & 0x80) {
            PciDevice(t, e);
        } else {
            t.Append("-PCISlot%u", e.ed3 & 0x0Fu);
        }
    }
}

void Drive(Text& t, const Event& e)
{
    // Only reading type 0x7F is handled, in either direction.
    if ((e.ed1 & 0xF0) != 0xA0 || (e.readingType & 0x7F) != 0x7F) {
        return;
    }
    // ed2 bits 7-6 of 01 name no interface, and the rest is appended to whatever text was there.
    switch (e.ed2 & 0xC0) {
    case 0x80:
        t.Set("%s", "SCSI");
        break;
    case 0xC0:
        t.Set("%s", "SAS");
        break;
    case 0x00:
        t.Set("%s", "SATA");
        break;
    }
    // For example, ed1 0xA6, ed2 0x03, ed3 5 and sensor 2 give "SATA HD (3:5) on controller 2
    // failed".
    t.Append(" HD (%u:%u) on controller %u ", e.ed2 & 0x0Fu, e.ed3, e.sensorNumber);
    if (const char* state = At(kDriveStates, e.ed1 & 0x0F)) {
        t.Append("%s", state);
    }
}

void LinkDegraded(Text& t, const Event& e)
{
    if (e.ed1 != 0xA6) {
        return;
    }
    // Either of ed2's top two bits selects the bus, device and function form, decoded as in
    // PciDevice.
    if (e.ed2 & 0xC0) {
        t.Set("PCIExLinkDegraded-PCIBus%uDevice%uFunction%u", e.ed2 & 0x3Fu, unsigned(e.ed3 >> 3), e.ed3 & 0x07u);
    } else {
        t.Set("PCIExLinkDegraded-PCISlot%u", e.ed3);
    }
}

void Watchdog(Text& t, const Event& e)
{
    if (e.ed1 == 0x04) {
        t.Set("%s", "HardwareWatchdogExpired");
    }
}

void EventLog(Text& t, const Event& e)
{
    if (e.ed1 == 0x57) {
        t.Append("%s", "-SELAlmostFull");
    }
}

void Battery(Text& t, const Event& e)
{
    if ((e.ed1 & 0xF0) != 0xA0 || (e.readingType & 0x7F) != 0x7F) {
        return;
    }
    // The text is replaced first, so a state past the table leaves it ending in a space.
    t.Set("BBU on RAID controller %u ", e.ed3);
    if (const char* state = At(kBbu, e.ed1 & 0x0F)) {
        t.Append("%s", state);
    }
}

void VersionChange(Text& t, const Event& e)
{
    if (e.ed1 == 0xA1) {
        // ed3 is padded to two digits, so ed2 1 and ed3 5 give -NewFW=1.05.
        t.Append("-NewFW=%u.%02u", e.ed2, e.ed3);
    }
}

void PowerConsumption(Text& t, const Event& e)
{
    // This and the other table rules use the low nibble of ed1 as the index, and a value outside
    // the table keeps the text.
    SetFrom(t, At(kPowerConsumption, e.ed1 & 0x0F));
}

void ComponentState(Text& t, const Event& e)
{
    SetFrom(t, At(kComponentStates, e.ed1 & 0x0F));
}

void MemoryMode(Text& t, const Event& e)
{
    SetFrom(t, At(kMemoryModes, e.ed1 & 0x0F));
}

void RomPilot(Text& t, const Event& e)
{
    if (e.ed1 == 0xA0) {
        t.Set("RomPilotError=0x%02X", e.ed3);
    }
}

void MemoryEvent(Text& t, const Event& e)
{
    const unsigned offset = e.ed1 & 0x0F;
    // For offset 13, reading type bit 7 set (deassertion) means removed and clear means inserted.
    if (offset == 13) {
        t.Set("%s", e.readingType & 0x80 ? "Memory removed" : "Memory inserted");
    } else {
        SetFrom(t, At(kMemoryEvents, offset));
    }
    // Bits 5-4 of ed1 equal to 10 append ed3 as the module number.
    if ((e.ed1 & 0x30) == 0x20) {
        t.Append("-MEM%u", e.ed3);
    }
}

void Wake(Text& t, const Event& e)
{
    // Codes of 29 and more are never looked up; the largest listed code is 28.
    if (e.ed1 == 0xA0 && e.ed3 < 29) {
        SetFrom(t, Find(kWakeEvents, e.ed3));
    }
}

void Processors(Text& t, const Event& e)
{
    if (e.ed1 == 0x02) {
        t.Set("%s", "NoUsableCPUPresent");
    } else if (e.ed1 == 0xA0 && e.ed3 < 12) {
        SetFrom(t, At(kTcg, e.ed3));
    }
}

void BiosResource(Text& t, const Event& e)
{
    // The whole ed1 selects the text, and ed3 fills its slot or device number; the 0x00 text has
    // no field, so ed3 is not printed.
    if (const char* format = Find(kBiosResources, e.ed1)) {
        t.Set(format, e.ed3);
    }
}

void Fan(Text& t, const Event& e)
{
    SetFrom(t, At(kFans, e.ed1 & 0x0F));
}

void PowerSupply(Text& t, const Event& e)
{
    SetFrom(t, At(kPowerSupplies, e.ed1 & 0x0F));
}

void Redundancy(Text& t, const Event& e)
{
    SetFrom(t, At(kRedundancy, e.ed1 & 0x0F));
}

void Shutdown(Text& t, const Event& e)
{
    SetFrom(t, At(kShutdowns, e.ed1 & 0x0F));
}

void OnlineFlash(Text& t, const Event& e)
{
    if ((e.ed1 & 0x0F) == 0) {
        t.Set("%s", "OnlineFlashDone/");
    } else if ((e.ed1 & 0x0F) == 1) {
        t.Set("%s", "OnlineFlashCausedReset/");
    }
    // The version is appended even when the offset is neither 0 nor 1, then to the earlier text.
    // For example, ed1 0, ed2 0x83 and ed3 4 give OnlineFlashDone/V3.4/EEPROM2.
    t.Append("V%u.%u/EEPROM%u", e.ed2 & 0x7Fu, e.ed3, (e.ed2 >> 7) + 1u);
}

void PowerReason(Text& t, const Event& e)
{
    // The mask 0xCF ignores bits 5-4 of ed1; 0x80 looks up a power-on reason in ed2 and 0x82 a
    // power-off reason. The bound 0xF2 lets code 241 through.
    if ((e.ed1 & 0xCF) == 0x80 && e.ed2 < 0xF2) {
        SetFrom(t, Find(kPowerOn, e.ed2));
    } else if ((e.ed1 & 0xCF) == 0x82) {
        SetFrom(t, Find(kPowerOff, e.ed2));
    }
}

void IdProm(Text& t, const Event& e)
{
    SetFrom(t, At(kIdProm, e.ed1 & 0x0F));
}

void Login(Text& t, const Event& e)
{
    // For example, ed1 0x0A with ed3 3 gives "CLI/Telnet user 3 logout".
    t.Set("%s", e.ed1 & 0x08 ? "CLI/Telnet " : "Remote management ");
    const unsigned kind = e.ed1 & 0x07;
    if (kind == 0) {
        t.Append("%u consecutive illegal logins", e.ed3);
    } else if (const char* word = At(kLoginWords, kind)) {
        // ed3 255 leaves out the user number, and the word is followed by " failed".
        if (e.ed3 < 255) {
            t.Append("user %u %s", e.ed3, word);
        } else {
            t.Append("%s failed", word);
        }
    }
}

void RemoteAction(Text& t, const Event& e)
{
    const unsigned action = e.ed1 & 0x0F;
    SetFrom(t, At(kRemoteActions, action));
    // For example, ed1 0x08 with ed3 0x81 gives "Remote-initiated graceful shutdown (no agent
    // connected)".
    if (action == 8) {
        if (const char* kind = At(kGracefulKinds, e.ed3 & 0x7F)) {
            t.Append("%s", kind);
        }
        if (e.ed3 & 0x80) {
            t.Append("%s", " (no agent connected)");
        }
    }
}

void RemotePage(Text& t, const Event& e)
{
    // ed3 is passed to every text, but only those with %u print it.
    if (const char* format = At(kRemotePages, e.ed1 & 0x0F)) {
        t.Set(format, e.ed3);
    }
}

void MemoryDiag(Text& t, const Event& e)
{
    // Only the error text prints ed3, as two hex digits.
    if (const char* format = At(kMemoryDiag, e.ed1 & 0x0F)) {
        t.Set(format, e.ed3);
    }
}

void RemoteCard(Text& t, const Event& e)
{
    if (const char* format = At(kRemoteCard, e.ed1 & 0x0F)) {
        // The int cast matches the %d fields.
        t.Set(format, int(e.ed3));
    }
}

// A rule applies when its sensor type matches and the bit for SysId is set in platforms.
struct Rule {
    uint8_t sensorType;
    uint32_t platforms;
    void (*apply)(Text& text, const Event& event);
};

// Rules are tried in table order and every matching rule runs, so a later Set would replace an
// earlier rule's text.
constexpr Rule kRules[] = {
    {0x07, kP6to16, Processor},
    {0x0C, kOlderBoards, Memory},
    {0x0C, kP17, MemoryRiser},
    {0x0F, kOlderBoards, PostError},
    {0x0F, kP17, BiosPostError},
    {0x10, kP6to16, EventLogging},
    {0x12, kP10to16, SystemEvent},
    {0x13, kP6to16, CriticalInterrupt},
    {0x13, kP17, CriticalInterruptRiser},
    {0x15, kP10to16, Drive},
    {0x1B, P(6) | kP8to16, LinkDegraded},
    {0x23, kP6to16, Watchdog},
    {0x26, kP6to16, EventLog},
    {0x29, kP10to16, Battery},
    {0x2B, kP6to16, VersionChange},
    {0xDD, kP8to16, PowerConsumption},
    {0xDE, kP8to16, ComponentState},
    {0xDF, kP8to16, MemoryMode},
    {0xE0, kP6to16, RomPilot},
    {0xE1, kP5to16, MemoryEvent},
    {0xE2, kP6to16, Wake},
    {0xE3, kP6to16, Processors},
    {0xE4, kP6to16, BiosResource},
    {0xE6, kP6to17, Fan},
    {0xE8, kP6to16, PowerSupply},
    {0xE9, kP6to16, Redundancy},
    {0xEA, kP6to17, Shutdown},
    {0xEC, kP8to16, OnlineFlash},
    {0xEE, kP6to17, PowerReason},
    {0xEF, kP10to16, IdProm},
    {0xC8, kP6to17, Login},
    {0xC9, kP6to17, RemoteAction},
    {0xCA, kP6to17, RemotePage},
    {0xCB, kP6to17, MemoryDiag},
    {0xCC, kP6to17, RemoteCard},
};

}  // namespace

bool CIPMI_COMM::SillaSensorStatus(uint16_t sensorType, uint16_t sensorNumber, uint16_t eventReadingType, uint16_t,
                                   uint8_t ed1, uint8_t ed2, uint8_t ed3)
{
    // A SysId of 32 or more cannot be a bit in a uint32_t mask, so such platforms get no
    // refinements; without a status buffer nothing is done either.
    if (!StatusText || SysId >= 32) {
        return false;
    }
    Text text(StatusText.get(), kStatusTextSize);
    // The reading type and sensor number are cut to 8 bits.
    const Event event = {uint8_t(eventReadingType), uint8_t(sensorNumber), ed1, ed2, ed3};
    for (const Rule& rule : kRules) {
        if (rule.sensorType == sensorType && (rule.platforms & (1u << SysId))) {
            rule.apply(text, event);
        }
    }
    // True only if some rule wrote to the buffer; otherwise the buffer keeps the standard text.
    return text.changed;
}
