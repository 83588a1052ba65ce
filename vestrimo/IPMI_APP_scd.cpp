// SCD and SCDS: the system configuration description VESTRIMO.SCD with its console report:
// identity, GUIDs, power-on hours, LAN addresses, the sensor part, the network inventory,
// the processor information ROMs and the power-supply inventory.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "CPUROM.h"
#include "IPMICOMM.h"
#ifdef _WIN32
#include "IPMIInterface_win.h"  // the Windows build's transports
#else
#include "IPMIInterface.h"
#endif
#include "IPMI_APP.h"
#include "OSTRELCOMM.h"
#include "PNI.h"
#include "SILLACOMM_pmbus.h"
#include "STRTRIM.h"
#include "VESTRIMO.h"

namespace {

// Program results: 0 when done, 85 when Startup finds no BMC interface, and 255 for any other
// failure.
constexpr int kDone = 0;
constexpr int kNoInterface = 85;
constexpr int kFailed = 255;
// The Startup codes taken as "no interface"; which ones apply depends on VESTRIMO_NEWER_BUILD in
// SCD.
constexpr uint16_t kDriverNotOpened = 48;
constexpr uint16_t kNoWmiInstance = 0x22;  // the WMI provider's class has no instance
constexpr uint16_t kNoImbDevice = 0x40;    // the IMB driver's device could not be opened

constexpr char kSystemFile[] = "VESTRIMO.SCD";

// The capacity of the index list handed to BuildSdrList for one sensor type.
constexpr uint16_t kSensorListCapacity = 200;
#ifdef VESTRIMO_NEWER_BUILD
constexpr uint16_t kMicrocontrollers = 20;  // with those found on the private I2C bus
#else
constexpr uint16_t kMicrocontrollers = 10;
#endif
constexpr uint8_t kMediumLan = 0x04;  // 802.3 LAN

enum : uint16_t {
    kLanIpAddress = 3,
    kLanIpAddressSource = 4,
    kLanMacAddress = 5,
    kLanSubnetMask = 6,
    kLanServiceLan = 0xCF,
};

// The capacities passed as the read length for one PNI image and one CPU ROM image.
constexpr size_t kPniImageSize = 12288;
constexpr size_t kCpuRomImageSize = 256;

// One description file, written completely or not at all: the lines go to a temporary file
// beside it, and only a complete file, every write and the close checked, takes the name.
class DescriptionFile {
public:
    // Name is kept as a pointer, so the caller's string has to outlive the object. mkstemp
    // replaces the six X's with a unique name in the same directory as the target, which keeps the
    // later rename within one file system.
    explicit DescriptionFile(const char* name) : Name(name), Temporary(std::string(name) + ".XXXXXX")
    {
        const int fd = mkstemp(&Temporary[0]);
        // When mkstemp fails, File stays null and Get tells the caller.
        if (fd < 0)
            return;
        // mkstemp creates for the owner only; the file gets the rights a plain create gives.
#ifdef _WIN32
        // A text file as every Windows program writes it: lines end in CR LF.
        _setmode(fd, _O_TEXT);
#else
        // umask can only be read by setting it, so it is set and put straight back. A mask of 022
        // gives 0644.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
#endif
        File = fdopen(fd, "w");
        // If no stream can be made, the descriptor is closed and the empty temporary file is
        // removed, leaving File null.
        if (File == nullptr) {
            close(fd);
            unlink(Temporary.c_str());
        }
    }
    // If File is still held, Commit was never reached. The temporary file is then dropped and any
    // existing description stays as it was.
    ~DescriptionFile()
    {
        if (File != nullptr) {
            fclose(File);
            unlink(Temporary.c_str());
        }
    }
    DescriptionFile(const DescriptionFile&) = delete;
    DescriptionFile& operator=(const DescriptionFile&) = delete;

    FILE* Get() const { return File; }

    // Puts the file in place; false (and no file left behind) when any write, the close or
    // the rename failed.
    bool Commit()
    {
        // File is cleared first, so the destructor never closes or unlinks the file a second time,
        // whatever the outcome.
        FILE* file = File;
        File = nullptr;
        // Flushing before ferror makes buffered write errors show up here rather than being lost
        // in the close.
        const bool written = fflush(file) == 0 && !ferror(file);
        const bool closed = fclose(file) == 0;
#ifdef _WIN32
        // Windows renames onto no existing file: the older description is replaced in one move.
        if (written && closed && MoveOver(Temporary.c_str(), Name))
            return true;
#else
        // rename replaces an existing description in one step, so readers see either the old file
        // or the new one, never a partial one.
        if (written && closed && rename(Temporary.c_str(), Name) == 0)
            return true;
#endif
        unlink(Temporary.c_str());
        return false;
    }

private:
    const char* Name;
    std::string Temporary;
    FILE* File = nullptr;
};

// Each description starts with the section line, its ProgramVersion and a blank line.
void WriteHeader(FILE* file, const char* section, const char* version)
{
    fprintf(file, "%s\n", section);
    fprintf(file, "  ProgramVersion=%s\n\n", version);
}

bool IsLanChannel(const IPMI_CHANNEL_INFO& channel)
{
    // Byte 1 of the channel info holds the medium type that is compared with kMediumLan.
    return channel.Bytes[1] == kMediumLan;
}

// A LAN parameter of exactly the length asked for.
bool LanParameter(uint16_t channel, uint16_t parameter, uint16_t length, uint8_t* data)
{
    // got goes in as the expected length and comes back as the received length. A 5-byte reply to
    // a MAC request therefore fails.
    uint16_t got = length;
    return IpmiComm.GetLANConfigParm(channel, parameter, 0, &got, data) == 0 && got == length;
}

const char* sIPAddressSource(uint8_t source)
{
    static const char* const kNames[] = {"Static", "DHCP", "BIOS/System", "BMCSpecific"};
    // Values 1 to 4 index the names, so 2 gives DHCP; 0 or anything above 4 gives "?".
    return source >= 1 && source <= 4 ? kNames[source - 1] : "?";
}

// Only the MAC addresses go into the file. IP address, subnet mask, address source and service LAN
// go only to the console.
void LanLines(FILE* file)
{
    CIPMI_COMM& comm = IpmiComm;
    if (comm.GetChannelInfo() != 0)
        return;
    // macIndex counts only MACs actually read, so the keys run 0, 1, 2 without gaps even when one
    // channel's read fails.
    unsigned macIndex = 0;
    int serviceChannel = -1;
    for (uint16_t i = 0; i < comm.ChannelCount; ++i) {
        const IPMI_CHANNEL_INFO& entry = comm.Channels[i];
        if (!IsLanChannel(entry))
            continue;
        const uint16_t channel = entry.Channel();
        if (serviceChannel < 0)
            serviceChannel = channel;
        uint8_t mac[6], ip[4], mask[4], source;
        if (LanParameter(channel, kLanMacAddress, sizeof mac, mac)) {
            fprintf(file, "  MACAddress.%u=%s\n", macIndex++, sMAC(mac));
            printf("  MACAddress:       %s\n", sMAC(mac));
        }
        if (LanParameter(channel, kLanIpAddress, sizeof ip, ip))
            printf("  IPAddress:        %s\n", sIP(ip, 0));
        if (LanParameter(channel, kLanSubnetMask, sizeof mask, mask))
            printf("  SubnetMask:       %s\n", sIP(mask, 0));
        if (LanParameter(channel, kLanIpAddressSource, 1, &source))
            printf("  IPAddressSource:  %s\n", sIPAddressSource(source));
    }
    // The service LAN setting is asked of the first LAN channel, the one of MACAddress.0.
    uint8_t service;
    if (serviceChannel >= 0 && LanParameter(uint16_t(serviceChannel), kLanServiceLan, 1, &service))
        printf("  ServiceLAN:       %s\n", (service & 1) ? "Enabled" : "Disabled");
}

// Writes the name and status of each SDR listed in indices, and its reading when present. n is
// both the list position and the key suffix, so one type's keys run from 0 to count-1.
void SensorLines(FILE* file, uint16_t type, const uint16_t* indices, uint16_t count)
{
    CIPMI_COMM& comm = IpmiComm;
    const bool maker = comm.IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0);
    for (uint16_t n = 0; n < count; ++n) {
        IPMI_SDR& record = comm.Sdr[indices[n]];
        uint16_t status = 0;
        // The reading starts as kNoValue, so a failed GetSensorReading leaves the sensor counted
        // as not present.
        long double value = kNoValue;
        comm.GetSensorReading(&record, &status, &value);
        const char* text = comm.sSensorStatus(record.Bytes[12], record.Bytes[7], record.Bytes[13], status, 0, 0, 0);
        // A null status text is written as an empty value.
        std::string statusText = text ? text : "";
        bool control = false;
#ifdef VESTRIMO_NEWER_BUILD
        bool fanControl = false;
        uint16_t fanControlIndex = 0;
        std::string fanControlMode;
#endif
        long double maximum = kNoValue;
        if (type == 0x04) {
            // Outside the maker's platforms, a fan counts as controlled when byte 13 is 01h, its
            // status is OK and it reads a nonzero speed.
            control = record.Bytes[13] == 0x01 && status == SENSOR_STATUS_OK && value != 0 && value != kNoValue;
            // The maker's platforms tell fan control by the fan's companion OEM sensor, and the
            // maximum speed by the fan's own records.
            if (maker) {
                control = false;
                long double current = kNoValue, nominal = kNoValue;
                uint16_t state = status;
                // On success, the fan's status and text are replaced by the companion reading's
                // state. That state is decoded with E6h, 0 and 6Fh in place of the record's bytes
                // 12, 7 and 13, and status 1 marks fan control.
                if (comm.SillaReadFanMaxSpeed(&record, &current, &nominal, &state) == 0) {
                    maximum = current;
                    status = state;
                    text = comm.sSensorStatus(0xE6, 0, 0x6F, status, 0, 0, 0);
                    statusText = text ? text : "";
                    control = status == 1;
                }
                IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO fantest;
                if (comm.VardenGetDynamicFantestInfo(&record, n, &fantest) == 0) {
                    // When the fantest info is available, it overrides the maximum with the
                    // nominal speed at index Highest.
                    maximum = fantest.NominalSpeed[fantest.Highest];
#ifdef VESTRIMO_NEWER_BUILD
                    fanControl = true;
                    fanControlIndex = fantest.FanControlIndex;
                    if (fantest.FanControlRecordIndex < comm.SdrCount)
                        fanControlMode = comm.Sdr[fantest.FanControlRecordIndex].sFanControlDescription();
#endif
                }
            }
        }
        // Value keys need a reading and an entity that is not absent. Temperatures and fan speeds
        // are rounded to whole numbers and voltages to two places, so 12.126 gives 12.13.
        const bool present = value != kNoValue && status != SENSOR_STATUS_ENTITY_ABSENT;
        const char* name = record.sIDString();
        switch (type) {
        case 0x01:
            fprintf(file, "  TemperatureName.%u=\"%s\"\n", n, name);
            fprintf(file, "    TemperatureStatus.%u=%s\n", n, statusText.c_str());
            if (present)
                fprintf(file, "    Temperature.%u=%.0Lf\n", n, value);
            break;
        case 0x04:
            fprintf(file, "  FanName.%u=\"%s\"\n", n, name);
            fprintf(file, "    FanStatus.%u=%s\n", n, statusText.c_str());
            if (present)
                fprintf(file, "    FanSpeed.%u=%.0Lf\n", n, value);
            // FanSpeedMax is written even when the current reading failed, as long as the entity
            // is not absent.
            if (maximum != kNoValue && status != SENSOR_STATUS_ENTITY_ABSENT)
                fprintf(file, "    FanSpeedMax.%u=%.0Lf\n", n, maximum);
#ifdef VESTRIMO_NEWER_BUILD
            if (fanControl)
                fprintf(file, "    FanCtrlMode.%u=\"%s (%u)\"\n", n, fanControlMode.c_str(), fanControlIndex);
#endif
            // Each controlled fan writes its own TYPCONTROLFAN line, so the key can repeat.
            if (control)
                fprintf(file, "    TYPCONTROLFAN=1\n");
            break;
        case 0x02:
            fprintf(file, "  VoltageName.%u=\"%s\"\n", n, name);
            fprintf(file, "    VoltageStatus.%u=%s\n", n, statusText.c_str());
            if (present)
                fprintf(file, "    Voltage.%u=%.2Lf\n", n, value);
            break;
        // Power supplies get name and status only, with no reading.
        default:  // 08h, or E8h in its place
            fprintf(file, "  PowerSupplyName.%u=\"%s\"\n", n, name);
            fprintf(file, "    PowerSupplyStatus.%u=%s\n", n, statusText.c_str());
            break;
        }
    }
}

// A text configuration value: up to 99 bytes into a zeroed buffer of 100, cleaned.
bool ConfigText(uint16_t valueId, char (&text)[100])
{
    // Zeroing the buffer and asking for at most 99 bytes keeps a terminating zero even when the
    // value fills the read.
    memset(text, 0, sizeof text);
    uint16_t length = sizeof text - 1;
    if (IpmiComm.SillaReadConfigSpace(valueId, 0, &length, reinterpret_cast<uint8_t*>(text)) != 0)
        return false;
    strtrim(nullptr, text, 0, 0);
    return true;
}

// Console only: nothing of the IPv6 setup reaches the description file.
void IPv6Lines()
{
    IPMI_COMM_VARDEN_IPV6_CONFIG config;
    if (IpmiComm.VardenGetIPv6Info(&config) != 0 || !config.Present)
        return;
    printf("IPv6Configuration:\n\n");
    printf("  IPv6:          %s\n", config.Enabled ? "Enabled" : "Disabled");
    for (unsigned i = 0; i < config.AddressCount; ++i)
        printf("  %-13.13s: %s/%u\n", IPMI_COMM_VARDEN_IPV6_CONFIG::sAddressType(config.AddressType[i]),
               config.Address[i].sAddress(), unsigned(config.PrefixLength[i]));
    printf("  Gateway:       %s\n", config.Gateway.sAddress());
    for (unsigned i = 0; i < config.RouterCount; ++i)
        printf("  Router:        %s\n", config.Router[i].sAddress());
    printf("\n");
}

// The maker's lines: SDRR version, firmware build, and on platforms 8-16 the IPv6
// configuration and the SD card.
void MakerLines(FILE* file)
{
    CIPMI_COMM& comm = IpmiComm;
    // The SDRR version, firmware build and microcontrollers are reported only for the SysIds
    // listed here.
    if (comm.IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0)) {
        if (const IPMI_COMM_SILLA_SDRR_VERSION* sdrr = comm.SillaGetSDRRVersion()) {
            fprintf(file, "  SDRR=%s\n", sdrr->sVersion());
            printf("  SDRR:          %s\n", sdrr->sVersion());
        }
        if (const char* build = comm.VardenGetFirmwareBuild()) {
            fprintf(file, "  FirmwareBuild=\"%s\"\n", build);
            printf("  FirmwareBuild: %s\n", build);
        }
        printf("\n");
        // count goes in as the array size and is clamped again after the call, so a larger
        // reported count never reads past the array.
        IPMI_COMM_SILLA_PIC_INFO pics[kMicrocontrollers] = {};
        uint16_t count = kMicrocontrollers;
        comm.SillaGetPICInfos(&count, pics);
        count = std::min<uint16_t>(count, kMicrocontrollers);
        for (uint16_t i = 0; i < count; ++i) {
            const std::string pic = pics[i].sPicInfo(comm);
            fprintf(file, "  Microcontroller.%u=%s\n", i, pic.c_str());
            printf("  Microcontroller: %s\n", pic.c_str());
        }
        printf("\n");
    }
    // Everything below needs one of SysIds 8 to 16.
    if (!comm.IsSysId(8, 9, 10, 11, 12, 13, 14, 15, 16, 0))
        return;
    IPMI_COMM_VARDEN_EEPROM_VERSION eeproms[2];
    if (comm.VardenGetEEPROMVersions(eeproms) == 0)
        for (unsigned i = 0; i < 2; ++i) {
            const std::string version = eeproms[i].sVersion();
            fprintf(file, "  EEPROM%u=%s\n", i + 1, version.c_str());
            printf("  EEPROM%u:          %s\n", i + 1, version.c_str());
        }
    uint16_t selector = 0, image = 0;
    if (comm.VardenGetFirmwareSelector(&selector, &image) == 0) {
        // Only the running image goes into the file; the selector is shown only on the console.
        fprintf(file, "  CurrentEEPROM=%u\n", image);
        printf("  FirmwareSelector: %u\n", selector);
        printf("  CurrentEEPROM:    %u\n\n", image);
    }
    IPv6Lines();
    uint16_t sdCard = 0;
    if (comm.VardenMiscControl(18, &sdCard) == 0) {
        fprintf(file, "  SDCardStatus=%s\n", CIPMI_COMM::sVardenSDCardStatus(sdCard));
        // Bit 0 of the SD card status adds the TYPCONTROLSDCARD key.
        if (sdCard & 1)
            fprintf(file, "  TYPCONTROLSDCARD=\"1\"\n");
        printf("  SDCardStatus: %s\n\n", CIPMI_COMM::sVardenSDCardStatus(sdCard));
    }
#ifdef VESTRIMO_NEWER_BUILD
    uint8_t mode = 0;
    uint16_t length = 1;
    // A one-byte config value 1A00h, kept only when exactly one byte comes back.
    if (comm.SillaReadConfigSpace(0x1A00, 0, &length, &mode) == 0 && length == 1) {
        fprintf(file, "  PowerControlMode=%s\n", CIPMI_COMM::sPowerControlMode(mode));
        printf("  PowerControlMode: %s\n\n", CIPMI_COMM::sPowerControlMode(mode));
    }
#endif
}

template <class Record>
std::unique_ptr<Record> NewRecord()
{
    // The record is value-initialized, and the pointer is null instead of an exception when
    // allocation fails.
    return std::unique_ptr<Record>(new (std::nothrow) Record());
}

// A blade-chassis reading that, when it succeeds, writes its keys and (but for the KVM
// blade, which has none) its console block.
template <class Record>
void ChassisRecord(FILE* file, uint16_t (CIPMI_COMM::*read)(Record*))
{
    // The read must return 0; an allocation failure or a failed read writes nothing.
    std::unique_ptr<Record> record = NewRecord<Record>();
    if (!record || (IpmiComm.*read)(record.get()) != 0)
        return;
    record->SCD(file);
    // if constexpr drops the Dump call from the KVM instantiation at compile time.
    if constexpr (!std::is_same_v<Record, OSTREL_COMM_KVM_BLADE_INFO>)
        record->Dump();
}

// A further description file: its head, what write adds, and the file in place; false when
// it could not be written completely.
template <class Writer>
bool WriteFile(const char* name, const char* section, const char* version, Writer write)
{
    // Each file gets its own DescriptionFile, so a failure here leaves files committed before it
    // in place.
    DescriptionFile description(name);
    if (description.Get() == nullptr)
        return false;
    WriteHeader(description.Get(), section, version);
    write(description.Get());
    return description.Commit();
}

// The chassis of a blade platform: the micro-BMCs on the console, TAVOSYSTEM.SCD, one file per
// present switch blade and one per storage or switch micro-BMC.
int ChassisFiles(const char* version, uint16_t mode)
{
    CIPMI_COMM& comm = IpmiComm;
    std::unique_ptr<OSTREL_COMM_UBMC_INFO> micro = NewRecord<OSTREL_COMM_UBMC_INFO>();
    if (!micro)
        return kFailed;
    // The result is not checked; entries are used only through their IsValid or SysId tests.
    comm.OstrelGetuBMCInfo(micro.get());
    for (unsigned i = 0; i < kOstrelMicroBmcs; ++i)
        if (micro->DeviceId[i].IsValid()) {
            printf("IPMB/uBMC ");
            micro->DeviceId[i].Dump(OstrelMicroBmcAddress(i));
        }

    // Holds the management, KVM and system power supply readings and one Quessa block per
    // micro-BMC of SysId 18. Mode 1 also adds temperatures and fans.
    const bool system = WriteFile("TAVOSYSTEM.SCD", "[IPMI]", version, [&](FILE* file) {
        ChassisRecord(file, &CIPMI_COMM::OstrelGetManagementBladeInfo);
        ChassisRecord(file, &CIPMI_COMM::OstrelGetKVMBladeInfo);
        ChassisRecord(file, &CIPMI_COMM::OstrelGetSystemPowerSupplyInfo);
        for (unsigned i = 0; i < kOstrelMicroBmcs; ++i) {
            if (micro->DeviceId[i].SysId() != 18)
                continue;
            micro->DeviceId[i].SCD(file, "Quessa");
            fprintf(file, "  QuessaCabinetStatus=%s\n\n", micro->sQuessaCabinetStatus());
            printf("QuessaCabinetStatus: %s\n\n", micro->sQuessaCabinetStatus());
        }
        if (mode == 1) {
            ChassisRecord(file, &CIPMI_COMM::OstrelGetSystemTemperatureInfo);
            ChassisRecord(file, &CIPMI_COMM::OstrelGetSystemFanInfo);
        }
    });
    // If TAVOSYSTEM.SCD cannot be written, no switch or micro-BMC file is tried.
    if (!system)
        return kFailed;

    std::unique_ptr<OSTREL_COMM_SWITCH_BLADE_INFO> switches = NewRecord<OSTREL_COMM_SWITCH_BLADE_INFO>();
    if (switches && comm.OstrelGetSwitchBladeInfo(switches.get()) == 0) {
        // The blade count is clamped to kOstrelMaxSwitchBlades. Blades with status 1 or
        // kOstrelNotRead get no file, and the rest are named by index, starting at TAVOSWB0.SCD.
        const unsigned count = std::min<unsigned>(switches->BladeCount, kOstrelMaxSwitchBlades);
        for (uint16_t b = 0; b < count; ++b) {
            if (switches->Status[b] == 1 || switches->Status[b] == kOstrelNotRead)
                continue;
            char name[32];
            snprintf(name, sizeof name, "TAVOSWB%u.SCD", unsigned(b));
            // The first file that fails ends the run with 255; files already written stay.
            if (!WriteFile(name, "[IPMI]", version, [&](FILE* file) { switches->SCD(file, b); }))
                return kFailed;
        }
        switches->Dump();
    }

    for (unsigned i = 0; i < kOstrelMicroBmcs; ++i) {
        const uint16_t platform = micro->DeviceId[i].SysId();
        if (platform != 19 && platform != 20)
            continue;
        char name[32];
        // MERU files count from 1, so micro-BMC index 0 gives MERU01.SCD. Only SysIds 19 and 20
        // get one.
        snprintf(name, sizeof name, "MERU%02u.SCD", i + 1);
        if (!WriteFile(name, "[UBMC]", version, [&](FILE* file) { micro->DeviceId[i].SCD(file, ""); }))
            return kFailed;
    }
    return kDone;
}

// Matches a FRU locator by the FRU ID, device type and entity bytes that the parameters name.
bool IsLocator(const IPMI_SDR& record, uint8_t fruId, uint8_t deviceType, uint8_t entity)
{
    return record.Type() == IPMI_SDR::FruLocator && record.Bytes[6] == fruId && record.Bytes[10] == deviceType &&
           record.Bytes[12] == entity;
}

}  // namespace

// Writes the device identity, GUIDs and power-on hours to the file and console, then the LAN
// lines, service LAN port, DNS name and the maker's lines. The asset tag goes only to the console.
void SCD_Standard(FILE* file)
{
    CIPMI_COMM& comm = IpmiComm;
    IPMI_GUID deviceGuid, systemGuid;
    comm.GetDeviceGUID(&deviceGuid);
    comm.GetSystemGUID(&systemGuid);

    comm.DeviceId.SCD(file, "");
    comm.DeviceId.Dump(IpmiInterface.BmcAddress());
    // A GUID is written only when Valid() accepts it.
    if (deviceGuid.Valid()) {
        fprintf(file, "  DeviceGUID=%s\n", deviceGuid.sGuid());
        printf("  DeviceGUID: %s\n", deviceGuid.sGuid());
    }
    if (systemGuid.Valid()) {
        fprintf(file, "  SystemGUID=%s\n", systemGuid.sGuid());
        printf("  SystemGUID: %s\n\n", systemGuid.sGuid());
    }
    char text[100];
    if (ConfigText(0x0210, text))
        printf("  AssetTag: %s\n\n", text);

    // The read's result is not checked; a failure leaves the 0 the counter starts with.
    uint32_t minutes = 0;
    comm.GetPOHCounter(&minutes);
    fprintf(file, "  PowerOnHours=\"%s\"\n", CIPMI_COMM::sPOHCounter(minutes));
    printf("  PowerOnHours: %s\n\n", CIPMI_COMM::sPOHCounter(minutes));

    LanLines(file);
    uint8_t port;
    uint16_t length = 1;
    if (comm.SillaReadConfigSpace(0x1966, 0, &length, &port) == 0 && length == 1) {
        // Port 0 is shown as Management, and any other value n as Shared n.
        if (port == 0)
            printf("  ServiceLANPort:   Management\n");
        else
            printf("  ServiceLANPort:   Shared %u\n", port);
    }
    if (ConfigText(0x2550, text))
        printf("  DNSName:          %s\n", text);
    printf("\n");

    MakerLines(file);
    fprintf(file, "\n");
}

void SCD_Standard_Sensors(FILE* file)
{
    CIPMI_COMM& comm = IpmiComm;
    // Temperatures, fans, voltages and power supplies, in that order in the file.
    static const uint16_t kTypes[] = {0x01, 0x04, 0x02, 0x08};
    uint16_t indices[kSensorListCapacity];
    for (uint16_t type : kTypes) {
        // The capacity is reset for each type because BuildSdrList returns the found count in the
        // same variable.
        uint16_t count = kSensorListCapacity;
        comm.BuildSdrList(type, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
        // On SysIds 6 to 16 with no 08h records, the E8h list is used instead. It is still written
        // under type 08h by SensorLines' default branch.
        if (type == 0x08 && count == 0 && comm.IsSysId(6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0)) {
            count = kSensorListCapacity;
            comm.BuildSdrList(0xE8, &count, indices, SDR_LIST_FULL | SDR_LIST_COMPACT);
        }
        SensorLines(file, type, indices, count);
    }
    fprintf(file, "\n");
}

void SCD_PNI(FILE* file)
{
    CIPMI_COMM& comm = IpmiComm;
    // Only SysIds 15 and 16 are searched for the network inventory.
    if (!comm.IsSysId(15, 16, 0))
        return;
    IPMI_SDR* locator = nullptr;
    // Uses the first FRU locator with FRU ID F0h, device type C0h and entity 2Ah, the same record
    // that IdpReport treats as the network inventory.
    for (uint32_t i = 0; i < comm.SdrCount && !locator; ++i)
        if (IsLocator(comm.Sdr[i], 0xF0, 0xC0, 0x2A))
            locator = &comm.Sdr[i];
    if (!locator)
        return;
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kPniImageSize]);
    uint16_t length = kPniImageSize;
    if (!image || comm.ReadFRUInformation(locator, &length, image.get()) != 0)
        return;
    ScdPniKeys(file, image.get(), length);
    printf("Platform Network Inventory (PNI):\n");
    PNI(image.get(), length).Dump(1);
}

// Reads every FRU locator with device type 08h-10h, modifier 03h and entity 03h. Each readable
// image is handed, with its instance byte, to CPUROM::SCD.
void SCD_CPUROM(FILE* file)
{
    CIPMI_COMM& comm = IpmiComm;
    CPUROM rom;
    uint8_t image[kCpuRomImageSize];
    bool first = true;
    for (uint32_t i = 0; i < comm.SdrCount; ++i) {
        IPMI_SDR& record = comm.Sdr[i];
        const uint8_t deviceType = record.Bytes[10];
        if (record.Type() != IPMI_SDR::FruLocator || deviceType < 0x08 || deviceType > 0x10 ||
            record.Bytes[11] != 0x03 || record.Bytes[12] != 0x03)
            continue;
        uint16_t length = sizeof image;
        if (comm.ReadFRUInformation(&record, &length, image) != 0)
            continue;
        // The [CPUROM] line is written once, before the first readable image, and not at all when
        // none is read.
        if (first)
            fprintf(file, "[CPUROM]\n");
        first = false;
        rom.SCD(file, record.Bytes[13], image, length);
    }
}

// Runs Startup, then writes VESTRIMO.SCD: the standard part, the sensors in mode 1, the server
// blade, the network inventory, the CPU ROMs and the power-supply inventory. That file is
// committed before the blade platforms' chassis files are written.
int SCD(const char* version, uint16_t mode)
{
    const uint16_t ret = IpmiComm.Startup();
#ifdef VESTRIMO_NEWER_BUILD
    // No instance of the WMI provider's class, or no IMB driver: no BMC interface here.
    if (ret == kNoWmiInstance || ret == kNoImbDevice)
        return kNoInterface;
#else
    if (ret == kDriverNotOpened)
        return kNoInterface;
#endif
    // Any other Startup error gives 255.
    if (ret != 0)
        return kFailed;
#ifdef SIGXFSZ
    // Past a file size limit a write fails and is seen, instead of ending the program.
    signal(SIGXFSZ, SIG_IGN);
#endif

    // Everything up to Commit goes to the temporary file. A failed write is only noticed at
    // Commit, which then removes that file.
    DescriptionFile system(kSystemFile);
    FILE* file = system.Get();
    if (file == nullptr)
        return kFailed;
    WriteHeader(file, "[IPMI]", version);
    SCD_Standard(file);
    if (mode == 1)
        SCD_Standard_Sensors(file);
    ChassisRecord(file, &CIPMI_COMM::OstrelGetServerBladeInfo);
    SCD_PNI(file);
    SCD_CPUROM(file);
    {
        std::unique_ptr<PMBUS_INVENTORY_INFO> psu(new (std::nothrow) PMBUS_INVENTORY_INFO);
        if (psu) {
            // The PMBus read's result is not checked; SCD and Dump run on the record in any case.
            IpmiComm.VdGetPMBusInfo(psu.get());
            psu->SCD(file);
            psu->Dump();
        }
    }
    // VESTRIMO.SCD is in place before the chassis files, so a later chassis failure returns 255
    // but keeps it.
    if (!system.Commit())
        return kFailed;
    // Only SysIds 4, 5, 7, 9, 11, 12, 14 and 16 go on to the chassis files.
    if (!IpmiComm.IsSysId(4, 5, 7, 9, 11, 12, 14, 16, 0))
        return kDone;
    return ChassisFiles(version, mode);
}
