// The INI run: the control file's settings record and keyword table, the run frame with its
// result lines and error log, and the identity and sensor steps.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

class CIPMI_COMM;
struct IPMI_SDR;
struct IPMI_SEL_RECORD;
struct IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO;

// A number slot that the control file did not give. With a 32-bit long it is the most
// negative long.
constexpr long INI_UNSET = static_cast<long>(0x80000000UL);

// Number keywords: name and slot count.
#define INI_NUMBER_KEYWORDS(X)                                                                    \
    X(BMCDeviceId, 7) X(SensorWeak, 1) X(TemperatureLowerLimit, 200) X(TemperatureUpperLimit, 200) \
    X(TemperatureWeak, 200) X(FanSpeedLowerLimit, 200) X(FanSpeedUpperLimit, 200) X(FanWeak, 200)  \
    X(VoltageLowerLimit, 200) X(VoltageUpperLimit, 200) X(VoltageWeak, 200) X(OtherLowerLimit, 200) \
    X(OtherUpperLimit, 200) X(PowerSupply, 8) X(Processor, 8) X(Button, 4) X(ChassisIntrusion, 1)   \
    X(OEMFanTest, 1) X(SELTest, 1) X(SELTime, 1) X(IdpCheckEntity, 200) X(IdpCheck, 200)            \
    X(IdpSaveToFile, 1) X(IdpReadEntity, 2) X(IdpWriteFromFile, 1) X(IdpWriteEntity, 2)             \
    X(SaveLANConfig, 40) X(RestoreLANConfig, 1) X(LANChannel, 1) X(SetServiceLED, 1)                \
    X(SillaSDRR, 3) X(SillaSaveConfig, 40) X(SillaRestoreConfig, 1) X(SillaSignals, 1)              \
    X(OstrelPowerSupplyUnitStatus, 6) X(OstrelFanSpeedLowerLimit, 48) X(OstrelFanSpeedUpperLimit, 48) \
    X(OstrelTempLowerLimit, 24) X(OstrelTempUpperLimit, 24) X(OstrelChassisIntrusion, 2)            \
    X(OstrelSetMgmtBladeTime, 1) X(VdHTTPPort, 1) X(VdHTTPSPort, 1) X(VdTelnetPort, 1)              \
    X(VdSSHPort, 1) X(VdTelnetDropTime, 1) X(VdSMTPRetries, 1) X(VdSMTPRetryDelay, 1)               \
    X(VdSMTPResponseTimout, 1) X(VdResetToDefault, 1)

// Text keywords: name, slot count, longest text.
#define INI_TEXT_KEYWORDS(X)                                                                      \
    X(SELInsignificant, 200, 28) X(SELInsignifiMask, 200, 28) X(IPAddressSource, 1, 11)           \
    X(IPAddress, 1, 15) X(SubnetMask, 1, 15) X(DefaultGatewayAddress, 1, 15)                      \
    X(DefaultGatewayMACAddress, 1, 17) X(VLAN, 3, 7) X(CommunityString, 1, 18)                    \
    X(SetBootSelector, 2, 20) X(WriteConfigSpace, 3, 126) X(SillaSysDisplay, 2, 20)               \
    X(OstrelManagementBladeFW, 2, 20) X(OstrelSwitchBladeFW, 8, 20) X(OstrelSetAgentIPSettings, 3, 15) \
    X(VdServiceLAN, 1, 7) X(VdForceHTTPS, 1, 7) X(VdTelnetEnable, 1, 7) X(VdRegisterDHCPInDNS, 1, 7) \
    X(VdUseTorqNameInsteadOfHostName, 1, 7) X(VdAddSerialNumber, 1, 7) X(VdAddExtension, 1, 7)    \
    X(VdTorqName, 1, 15) X(VdExtension, 1, 15) X(VdDNSEnabled, 1, 7) X(VdObtainDNSConfigFromDHCP, 1, 7) \
    X(VdDNSDomain, 1, 47) X(VdEmailAlerting, 1, 7) X(VdEmailSubject, 1, 62) X(VdEmailMessage, 1, 62) \
    X(VdLANSpeed, 1, 16) X(LDAPEnable, 1, 7) X(LDAPSSLEnable, 1, 7) X(DisableLocalLogin, 1, 7)    \
    X(AlwaysUseSSLLogin, 1, 7) X(LDAPServer1, 1, 47) X(LDAPServer2, 1, 47) X(LDAPDomainName, 1, 47) \
    X(LDAPDeptName, 1, 31) X(LDAPGroupDNContext, 1, 62) X(LDAPUserSearchContext, 1, 62)          \
    X(LDAPUserLoginSearchFilter, 1, 62) X(LDAPEnhancedUserLogin, 1, 7)

// Families of one-slot keywords built from a template: slot array, template, first and last
// number, longest text (0: a number keyword).
#define INI_FAMILY_KEYWORDS(X)                                                                    \
    X(UserName, "UserName.%u", 2, 16, 16) X(UserPassword, "UserPassword.%u", 2, 16, 20)           \
    X(UserFlags, "UserFlags.%u", 2, 16, 50) X(VdDNSServer, "VdDNSServer%u", 1, 5, 15)             \
    X(VdUserShell, "VdUserShell.%u", 2, 16, 12) X(VdEmailEnabled, "VdEmailEnabled.%u", 2, 16, 7) \
    X(VdMailFormat, "VdMailFormat.%u", 2, 16, 12)                                                 \
    X(VdPreferedMailServer, "VdPreferedMailServer.%u", 2, 16, 9)                                  \
    X(VdUserDescription, "VdUserDescription.%u", 2, 16, 31)                                       \
    X(VdUserMailAddress, "VdUserMailAddress.%u", 2, 16, 62) X(VdUserRights, "VdUserRights.%u", 2, 16, 87) \
    X(VdSMTPServer, "VdSMTPServer%u", 1, 2, 62) X(VdAuthType, "VdAuthType%u", 1, 2, 4)            \
    X(VdAuthUserName, "VdAuthUserName%u", 1, 2, 62) X(VdAuthPassword, "VdAuthPassword%u", 1, 2, 62) \
    X(VdSNMPDestination, "VdSNMPDestination%u", 1, 7, 62)

#define INI_NUMBER_FAMILY_KEYWORDS(X) X(VdSMTPPort, "VdSMTPPort%u", 1, 2, 0)

// Everything a control file can ask for. Number slots hold INI_UNSET and text slots no buffer
// when not given; a text buffer holds the keyword's longest text and a terminator.
class INI {
public:
#define INI_NUMBER_MEMBER(name, count) long name[count];
#define INI_TEXT_MEMBER(name, count, most) char* name[count];
#define INI_FAMILY_MEMBER(name, format, first, last, most) char* name[(last) - (first) + 1];
#define INI_NUMBER_FAMILY_MEMBER(name, format, first, last, most) long name[(last) - (first) + 1];
    INI_NUMBER_KEYWORDS(INI_NUMBER_MEMBER)
    INI_TEXT_KEYWORDS(INI_TEXT_MEMBER)
    INI_FAMILY_KEYWORDS(INI_FAMILY_MEMBER)
    INI_NUMBER_FAMILY_KEYWORDS(INI_NUMBER_FAMILY_MEMBER)
#undef INI_NUMBER_MEMBER
#undef INI_TEXT_MEMBER
#undef INI_FAMILY_MEMBER
#undef INI_NUMBER_FAMILY_MEMBER

    INI();
    ~INI();
    INI(const INI&) = delete;
    INI& operator=(const INI&) = delete;

    // One line of the control file: 0 taken, 8 value not well formed (or no memory for a
    // text), 16 the key is no keyword.
    uint16_t IniAnalyzeLine(char* key, char* value);
    // 1 when a sensor in this state must be checked, 0 when the weak rule lets it pass.
    int SensorWeakCheck(unsigned short status, long weak) const;
    // 1 when the SEL entry fails the SEL check against the patterns, 0 when it passes.
    int IsSignificant(IPMI_SEL_RECORD* record);
};

// The scanner's callback; the context is the INI record.
unsigned short IniAnalyzeLine(char* key, char* value, void* context);

// The value routines the steps share.
uint16_t ScanNum(uint16_t previous, const char* key, char* value, const char* keyword, long* slots,
                 unsigned count);
uint16_t ScanStr(uint16_t previous, const char* key, char* value, const char* keyword, char** slots,
                 unsigned maxLength, unsigned count);
int SomeNumberPresent(unsigned count, const long* slots);
// A dotted IPv4 address: 0, or 1 when it is not four numbers of 0 to 255.
int ScanIP(const char* text, unsigned char address[4]);
// 0 when "Disable" occurs in the text, else 1 when "Enable" occurs, else -1.
int EnableDisable(const char* text);
// The value of the first name (in argument order) that occurs in the text, else -1.
int GetEnum(const char* text, unsigned count, ...);

// The current step's text and the run's result.
extern std::string sDisplay;
extern uint16_t GRet;

// Reports the current step: an OK line, or an ERROR line and an error.log entry.
void HandleResult();
// Writes the current step's text, or appends to it.
void Display(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void DisplayAppend(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// The whole run over the control file (section may be null); the run's result.
uint16_t ExecuteIniFile(char* file, char* section);
// The same over a given command layer.
uint16_t RunIniFile(CIPMI_COMM& comm, char* file, char* section);

// The steps after the start over a settings record, with the LAN channel chosen: the run's
// result (the failing step's code, or 0).
uint16_t IniRunSteps(CIPMI_COMM& comm, INI& ini, uint16_t lanChannel);

// The run's clock (local wall-clock seconds, as time_rtc); tests put their own in its place.
extern std::uint64_t (*IniClock)(struct tm* t);

// The steps of the OEM family and the blade chassis, each when its keywords are given: SDR
// repository version, saving and restoring configuration values (wynsmctr.dat), component
// status signals, the front-panel display, the chassis checks, the chassis time and the
// agent's address. The failing step's code, or 0.
uint16_t IniOemBladeSteps(CIPMI_COMM& comm, INI& ini);

// The fan test step alone (OEMFanTest): its code, or 0.
uint16_t IniOemFanTest(CIPMI_COMM& comm, INI& ini);

// Limit conversions of the sensor steps (their results are not reported by the steps).
uint16_t ConvertTemperatureLimit(CIPMI_COMM& comm, long& limit, IPMI_SDR* sdr);
uint16_t ConvertVoltageLimits(CIPMI_COMM& comm, long& lower, long& upper, IPMI_SDR* sdr);
// The calibration points of a fan's dynamic test, appended to the step text: 0 plausible, -1 not.
int CheckDynamicFantestNominalSpeeds(IPMI_COMM_VARDEN_DYNAMIC_FANTEST_INFO* info);
// A sensor value against whole-number limits: truncated toward zero, the limits pass.
bool WithinLimits(long double value, long lower, long upper);
// The state of a power supply (08h, or the OEM E8h) or processor (07h) sensor: 0 not present,
// 1 present and ok, 2 neither.
unsigned PresenceState(uint8_t sensorType, uint16_t status);
// The LAN channel: the n-th channel of the table whose medium is 802.3 LAN (n consumed);
// FFFFh when there is none.
uint16_t ChooseLanChannel(const CIPMI_COMM& comm, long* setting);
