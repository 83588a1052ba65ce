// The INI run's frame: the control file read, the start, the LAN channel chosen and the steps
// (IPMI_INI_steps.h) called in their order, each when its keywords are given.
#include "IPMI_INI.h"
#include "IPMI_INI_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "INI_FILE.h"
#include "IPMICOMM.h"
#include "IPMIFRU.h"
#ifdef _WIN32
#include "IPMIInterface_win.h"  // the Windows build's transports
#else
#include "IPMIInterface.h"
#endif
#include "TIME_RTC.h"
#include "VESTRIMO.h"

// Counts *setting down once for each channel whose second byte, without its top bit, is 4, and
// returns the channel number of the match that brings it to 0; 0xFFFF when fewer match or the
// setting starts at 0 or below. Example: setting 2 with such channels at indices 1 and 3 returns
// the channel at index 3. The setting is left decremented.
uint16_t ChooseLanChannel(const CIPMI_COMM& comm, long* setting)
{
    for (uint16_t i = 0; i < comm.ChannelCount; ++i) {
        const IPMI_CHANNEL_INFO& channel = comm.Channels[i];
        if ((channel.Bytes[1] & 0x7F) != 4) {
            continue;
        }
        if (--*setting == 0) {
            return channel.Channel();
        }
    }
    return 0xFFFF;
}

using namespace ini_steps;

namespace {

// The steps after the start, in their order; each runs only when its keywords are given.
struct Step {
    bool (*given)(INI&);
    StepCode (*run)(Run&);
};

// Table order is run order: the LAN settings are saved before they are restored, and LanSettings
// and Users have no keyword test, so they run every time.
const Step kSteps[] = {
    {[](INI& r) { return Given(r.BMCDeviceId, 7); }, DeviceIdentity},
    {[](INI& r) { return AnySelected(kTemperature, r); }, [](Run& run) { return SensorLimits(run, kTemperature); }},
    {[](INI& r) { return Given(r.OEMFanTest, 1); }, FanTest},
    {[](INI& r) { return AnySelected(kFan, r); }, [](Run& run) { return SensorLimits(run, kFan); }},
    {[](INI& r) { return AnySelected(kVoltage, r); }, [](Run& run) { return SensorLimits(run, kVoltage); }},
    {[](INI& r) { return AnySelected(kOther, r); }, [](Run& run) { return SensorLimits(run, kOther); }},
    {[](INI& r) { return Given(r.PowerSupply, kPresenceSlots); }, [](Run& run) { return Presence(run, kPowerSupply); }},
    {[](INI& r) { return Given(r.Processor, kPresenceSlots); }, [](Run& run) { return Presence(run, kProcessor); }},
    {[](INI& r) { return Given(r.Button, kButtonSlots); }, Buttons},
    {[](INI& r) { return Given(r.ChassisIntrusion, 1); }, Intrusion},
    {[](INI& r) { return Given(r.SELTest, 1); }, SelTest},
    {[](INI& r) { return Given(r.SELTime, 1); }, SelTime},
    {[](INI& r) { return Given(r.IdpCheckEntity, kFruSlots) || Given(r.IdpCheck, kFruSlots); }, FruCheck},
    {[](INI& r) { return Given(r.IdpSaveToFile, 1) || Given(r.IdpReadEntity, 1); }, FruSave},
    {[](INI& r) { return Given(r.IdpWriteFromFile, 1) || Given(r.IdpWriteEntity, 1); }, FruWrite},
    {[](INI& r) { return Given(r.SaveLANConfig, 1); }, SaveLanConfig},
    {[](INI& r) { return r.RestoreLANConfig[0] == 1; }, RestoreLanConfig},
    {[](INI&) { return true; }, LanSettings},
    {[](INI&) { return true; }, Users},
    {[](INI& r) { return r.SetBootSelector[0] && r.SetBootSelector[1]; }, BootSelector},
    {[](INI& r) { return r.WriteConfigSpace[0] && r.WriteConfigSpace[1] && r.WriteConfigSpace[2]; },
     ConfigSpaceText},
    {[](INI& r) { return Given(r.SetServiceLED, 1); }, ServiceLed},
    // the OEM family and the blade chassis (IPMI_INI_oem.cpp), before the BMC's network settings
    {[](INI&) { return true; }, [](Run& run) { return IniOemBladeSteps(run.comm, run.ini); }},
    {[](INI&) { return true; }, NetworkSettings},
};

}  // namespace

// Each given step's code goes to GRet; the first nonzero code stops the walk and is returned, so
// later steps never run. Steps not given leave GRet as it is.
uint16_t IniRunSteps(CIPMI_COMM& comm, INI& ini, uint16_t lanChannel)
{
    Run run{comm, ini, lanChannel};
    GRet = 0;
    for (const Step& step : kSteps) {
        if (step.given(ini) && (GRet = step.run(run)) != 0) {
            return GRet;
        }
    }
    return 0;
}

// Three phases, each only while GRet is 0: read the control file (1 on failure, 99 when the INI
// cannot be allocated), start the communication (99), then the steps. A passing phase prints its
// OK line itself; a failure is printed once by the HandleResult at the end, against the last
// Display text, which names the action that failed.
uint16_t RunIniFile(CIPMI_COMM& comm, char* file, char* section)
{
    GRet = 0;
    sDisplay.clear();
    std::unique_ptr<INI> ini(new (std::nothrow) INI);
    if (!ini) {
        GRet = 99;
    }
    if (GRet == 0) {
        Display("ReadINIFile %s [%s]", file, section ? section : "");
        if (INIScanFile(file, section, IniAnalyzeLine, ini.get()) != INI_OK) {
            GRet = 1;
        } else {
            HandleResult();
        }
    }
    if (GRet == 0) {
        Display("StartupIPMICommunication");
        if (comm.Startup() != IPMI_OK) {
            GRet = 99;
        } else {
            HandleResult();
        }
    }
    if (GRet == 0) {
        // Channel information must be fetched before ChooseLanChannel reads ChannelCount and
        // Channels.
        comm.GetChannelInfo();
        GRet = IniRunSteps(comm, *ini, ChooseLanChannel(comm, &ini->LANChannel[0]));
    }
    if (GRet != 0) {
        HandleResult();
    }
    printf("\n");
    return GRet;
}

// Runs the fan test outside the table, with 0xFFFF as LAN channel, the value ChooseLanChannel
// gives when none matches.
uint16_t IniOemFanTest(CIPMI_COMM& comm, INI& ini)
{
    Run run{comm, ini, 0xFFFF};
    return FanTest(run);
}

uint16_t ExecuteIniFile(char* file, char* section)
{
    return RunIniFile(IpmiComm, file, section);
}
