// Console blocks and description keys of the blade-chassis records. Addresses are printed
// with the address texts, whose buffers the next call overwrites: two addresses of one line
// are printed with two calls.
#include <algorithm>
#include <cstdio>

#include "ADDRTEXT.h"
#include "OSTRELCOMM.h"

namespace {

// The text lives in the address-text buffer, so a second call within one printf would overwrite
// the first's text before printing; each call below therefore has its own printf.
const char* Mac(const uint8_t* bytes)
{
    return sMAC(bytes);
}

// True when MACValid returns non-zero; used to leave out a second address that the chassis did not
// report.
bool MacSet(const uint8_t* bytes)
{
    return MACValid(bytes) != 0;
}

// Same buffer rule as Mac: one address per printf.
const char* Ip(const uint8_t* bytes)
{
    return sIP(bytes, 1);
}

// A count of the record held to its table.
unsigned Held(uint16_t count, unsigned most)
{
    // Clamps a reported count to the array size, so a count of 20 NICs prints 12 rows and never
    // reads past the table.
    return std::min<unsigned>(count, most);
}

// Statuses with readings behind them.
bool FanRunning(uint16_t status)
{
    // By kFan these are Ok, Failed, Prefailure and RedundantFailed; Disabled, NotManageable,
    // NotPresent and FFFFh print no speeds.
    return status >= 1 && status <= 4;
}
bool TemperatureRead(uint16_t status)
{
    // By kTemperature these are Ok, Warning and Critical; a Failed or NotAvailable sensor prints
    // no values.
    return status == 1 || status == 3 || status == 4;
}
bool Reported(uint16_t status)
{
    // Status 1 is NotPresent in the unit and switch blade tables and FFFFh marks a failed read;
    // either one hides the fields that would hold no data.
    return status != 1 && status != kOstrelNotRead;
}

}  // namespace

// Prints NIC rows numbered from 1 up to the held count, then one row per version slot.
void OSTREL_COMM_SERVER_BLADE_INFO::Dump() const
{
    printf("TavoServerBladeInfo:\n\n");
    printf("  CPU Blade ID: %u\n\n", unsigned(CPUBladeId));
    printf("  NIC Status-- NICType-------------- MACAddress-------\n");
    for (unsigned i = 0; i < Held(NICCount, kOstrelMaxNics); ++i) {
        // Width and precision both 8 pad and cut the text to the column under "Status--", so a
        // long text cannot shift later columns.
        printf("  %3u %-8.8s", i + 1, sNICStatus(uint16_t(i)));
        // A NIC with bit 4 set (status 1, "N/A") shows only its number and status.
        if (NICStatus(uint16_t(i)) != 1) {
            printf(" %-21.21s", sNICType(uint16_t(i)));
            printf(" %-17.17s", Mac(NICMACAddress[i]));
        }
        printf("\n");
    }
    printf("\n");
    printf("  Device--------- OptionROMBIOSFirmware PeripheralDeviceFirmware\n");
    for (unsigned d = 0; d < kOstrelVersionDevices; ++d) {
        // Slots with both version texts empty are skipped; a slot with only one prints the other
        // column blank.
        if (OptionROMBIOSVersion[d][0] || PeripheralDeviceFirmwareVersion[d][0]) {
            printf("  %-15.15s %-20.20s  %-20.20s\n", sDevice(uint16_t(d)), OptionROMBIOSVersion[d],
                   PeripheralDeviceFirmwareVersion[d]);
        }
    }
    printf("\n");
}

void OSTREL_COMM_SERVER_BLADE_INFO::SCD(FILE* file) const
{
    fprintf(file, "  CPUBladeID=%u\n", unsigned(CPUBladeId));
    for (unsigned i = 0; i < Held(NICCount, kOstrelMaxNics); ++i) {
        // Every held NIC gets a MAC key, even one whose NICInfo reads not reported, unlike Dump,
        // which drops type and MAC for status 1.
        fprintf(file, "  NIC%uMACAddress=%s\n", i + 1, Mac(NICMACAddress[i]));
    }
    // Each version gets its own key, written only when its text is non-empty.
    for (unsigned d = 0; d < kOstrelVersionDevices; ++d) {
        if (OptionROMBIOSVersion[d][0]) {
            fprintf(file, "  OptionROMBIOSVersion.%u=\"%s\"\n", d, OptionROMBIOSVersion[d]);
        }
        if (PeripheralDeviceFirmwareVersion[d][0]) {
            fprintf(file, "  PeripheralDeviceFirmwareVersion.%u=\"%s\"\n", d, PeripheralDeviceFirmwareVersion[d]);
        }
    }
    fprintf(file, "\n");
}

void OSTREL_COMM_MANAGEMENT_BLADE_INFO::Dump() const
{
    printf("TavoManagementBladeInfo:\n\n");
    printf("  Management IP Address:         %s\n", Ip(AgentIPAddress));
    printf("  Management Netmask:            %s\n", Ip(AgentNetmask));
    printf("  Management Gateway:            %s\n", Ip(AgentGateway));
    printf("  Management Administrative URL: %s\n", AdministrativeURL);
    printf("  Service IPAddress:             %s\n", Ip(ServiceIPAddress));
    printf("  Service Netmask:               %s\n\n", Ip(ServiceNetmask));
    printf("  # Status---- Designation--------- FirmwareVersion----- ServiceLAN-MAC--- ManagementLAN-MAC\n");
    // Always both blades, as this record has no count field.
    for (unsigned i = 0; i < 2; ++i) {
        printf("  %u %-10.10s", i, sManagementBladeStatus(uint16_t(i)));
        // Status 1 is NotPresent in kManagementBlade; such a blade shows only its status.
        if (Status[i] != 1) {
            printf(" %-20.20s %-20.20s", Designation[i], FirmwareVersion[i]);
            printf(" %-17.17s", Mac(PhysicalAddress0[i]));
            if (MacSet(PhysicalAddress1[i])) {
                printf(" %-17.17s", Mac(PhysicalAddress1[i]));
            }
        }
        printf("\n");
    }
    printf("\n");
}

void OSTREL_COMM_MANAGEMENT_BLADE_INFO::SCD(FILE* file) const
{
    for (unsigned i = 0; i < 2; ++i) {
        fprintf(file, "  ManagementBlade%uStatus=%s\n", i, sManagementBladeStatus(uint16_t(i)));
        // Same NotPresent rule as Dump: only the status key is written for it.
        if (Status[i] == 1) {
            continue;
        }
        fprintf(file, "  ManagementBlade%uDesignation=\"%s\"\n", i, Designation[i]);
        fprintf(file, "  ManagementBlade%uFirmwareVersion=\"%s\"\n", i, FirmwareVersion[i]);
        fprintf(file, "  ManagementBlade%uPhysicalAddress0=%s\n", i, Mac(PhysicalAddress0[i]));
        if (MacSet(PhysicalAddress1[i])) {
            fprintf(file, "  ManagementBlade%uPhysicalAddress1=%s\n", i, Mac(PhysicalAddress1[i]));
        }
    }
    fprintf(file, "\n");
}

void OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO::Dump() const
{
    printf("TavoPowerSupplyInfo:\n\n");
    printf("  Status:     %s\n", sSystemPowerSupplyStatus());
    printf("  Redundancy: %u\n\n", unsigned(Redundancy));
    printf("  Unit Status---- FirmwareVersion\n");
    // Units are numbered from 1; the firmware column needs a reported status and a non-empty text.
    for (unsigned i = 0; i < Held(UnitCount, kOstrelMaxPowerSupplies); ++i) {
        printf("  %4u %-10.10s", i + 1, sPowerSupplyUnitStatus(uint16_t(i)));
        if (Reported(UnitStatus[i]) && UnitFirmwareVersion[i][0]) {
            printf(" %-4.4s", UnitFirmwareVersion[i]);
        }
        printf("\n");
    }
    printf("\n");
}

void OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO::SCD(FILE* file) const
{
    for (unsigned i = 0; i < Held(UnitCount, kOstrelMaxPowerSupplies); ++i) {
        fprintf(file, "  TavoPowerSupplyUnit%uStatus=%s\n", i + 1, sPowerSupplyUnitStatus(uint16_t(i)));
        if (Reported(UnitStatus[i]) && UnitFirmwareVersion[i][0]) {
            fprintf(file, "  TavoPowerSupplyUnit%uFirmwareVersion=\"%s\"\n", i + 1, UnitFirmwareVersion[i]);
        }
    }
    fprintf(file, "\n");
}

void OSTREL_COMM_SYSTEM_FAN_INFO::Dump() const
{
    printf("TavoFanInfo:\n\n");
    printf("  ## Designation--------- Identification------ Status--------- Current CurrentMax NormalMax\n");
    // Fans are numbered from 0, unlike NICs and supply units.
    for (unsigned i = 0; i < Held(FanCount, kOstrelMaxFans); ++i) {
        // "RedundantFailed" is the widest fan status at 15 characters, which matches %-15.15s.
        printf("  %2u %-20.20s %-20.20s %-15.15s", i, Designation[i], Identification[i], sSystemFanStatus(uint16_t(i)));
        if (FanRunning(Status[i])) {
            printf(" %7u %10u %9u", unsigned(CurrentSpeed[i]), unsigned(CurrentMaximumSpeed[i]),
                   unsigned(NormalMaximumSpeed[i]));
        }
        printf("\n");
    }
    printf("\n");
}

void OSTREL_COMM_SYSTEM_FAN_INFO::SCD(FILE* file) const
{
    for (unsigned i = 0; i < Held(FanCount, kOstrelMaxFans); ++i) {
        fprintf(file, "  TavoFanName.%u=\"%s\"\n", i, Designation[i]);
        fprintf(file, "    TavoFanStatus.%u=%s\n", i, sSystemFanStatus(uint16_t(i)));
        if (FanRunning(Status[i])) {
            fprintf(file, "    TavoFanSpeed.%u=%u\n", i, unsigned(CurrentSpeed[i]));
            fprintf(file, "    TavoFanSpeedMax.%u=%u,%u\n", i, unsigned(CurrentMaximumSpeed[i]),
                    unsigned(NormalMaximumSpeed[i]));
        }
        // Status 1 is Ok in kFan; each such fan adds a TYPCONTROLFAN=1 line.
        if (Status[i] == 1) {
            fprintf(file, "    TYPCONTROLFAN=1\n");
        }
    }
    fprintf(file, "\n");
}

void OSTREL_COMM_SYSTEM_TEMPERATURE_INFO::Dump() const
{
    printf("TavoTemperatureInfo:\n\n");
    printf("  ## Designation--------- Status------ Current Warning Critical\n");
    for (unsigned i = 0; i < Held(SensorCount, kOstrelMaxTemperatures); ++i) {
        // "NotAvailable" is the widest temperature status at 12 characters, which matches
        // %-12.12s.
        printf("  %2u %-20.20s %-12.12s", i, Designation[i], sSystemTemperatureSensorStatus(uint16_t(i)));
        if (TemperatureRead(Status[i])) {
            printf(" %7u %7u %7u", unsigned(CurrentValue[i]), unsigned(UpperWarningLevel[i]),
                   unsigned(UpperCriticalLevel[i]));
        }
        printf("\n");
    }
    printf("\n");
}

void OSTREL_COMM_SYSTEM_TEMPERATURE_INFO::SCD(FILE* file) const
{
    for (unsigned i = 0; i < Held(SensorCount, kOstrelMaxTemperatures); ++i) {
        fprintf(file, "  TavoTemperatureName.%u=\"%s\"\n", i, Designation[i]);
        fprintf(file, "    TavoTemperatureStatus.%u=%s\n", i, sSystemTemperatureSensorStatus(uint16_t(i)));
        if (TemperatureRead(Status[i])) {
            // Only the current value becomes a key; the warning and critical levels appear in Dump
            // alone.
            fprintf(file, "    TavoTemperature.%u=%u\n", i, unsigned(CurrentValue[i]));
        }
    }
    fprintf(file, "\n");
}

void OSTREL_COMM_SWITCH_BLADE_INFO::Dump() const
{
    printf("TavoSwitchBladeInfo:\n\n");
    printf("  ## Status---- Name---------------------------- FirmwareVersion----- PhysicalAddress-- "
           "ServicePort------\n");
    for (unsigned i = 0; i < Held(BladeCount, kOstrelMaxSwitchBlades); ++i) {
        printf("  %2u %-10.10s", i, sSwitchBladeStatus(uint16_t(i)));
        // Reported hides name, firmware and addresses of a NotPresent or unread blade.
        if (Reported(Status[i])) {
            printf(" %-32.32s %-20.20s", Name[i], FirmwareVersion[i]);
            printf(" %-17.17s", Mac(PhysicalAddress[i]));
            if (MacSet(ServicePortPhysicalAddress[i])) {
                printf(" %-17.17s", Mac(ServicePortPhysicalAddress[i]));
            }
        }
        printf("\n");
    }
    printf("\n");
}

// Writes one blade per call; an index past the table writes nothing. Neither BladeCount nor the
// status is checked here, so a NotPresent blade still gets all its keys.
void OSTREL_COMM_SWITCH_BLADE_INFO::SCD(FILE* file, uint16_t blade) const
{
    if (blade >= kOstrelMaxSwitchBlades) {
        return;
    }
    const unsigned b = blade;
    fprintf(file, "  SwitchBlade%uStatus=%s\n", b, sSwitchBladeStatus(blade));
    fprintf(file, "  SwitchBlade%uName=\"%s\"\n", b, Name[b]);
    fprintf(file, "  SwitchBlade%uFirmwareVersion=\"%s\"\n", b, FirmwareVersion[b]);
    fprintf(file, "  SwitchBlade%uPhysicalAddress=%s\n", b, Mac(PhysicalAddress[b]));
    if (MacSet(ServicePortPhysicalAddress[b])) {
        fprintf(file, "  SwitchBlade%uPhysicalAddressServicePort=%s\n", b, Mac(ServicePortPhysicalAddress[b]));
    }
    fprintf(file, "\n");
}

void OSTREL_COMM_KVM_BLADE_INFO::SCD(FILE* file) const
{
    // The MAC, when set, follows on the same line after a comma, and the line ends either way.
    fprintf(file, "  KVMBlade=\"%s\"", Designation);
    if (MacSet(MACAddress)) {
        fprintf(file, ",%s", Mac(MACAddress));
    }
    fprintf(file, "\n");
}
