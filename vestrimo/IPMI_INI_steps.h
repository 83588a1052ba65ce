// The steps of the INI run after its start, one unit per concern: device, sensor and fan tests
// (IPMI_INI_sensors.cpp); SEL and FRU steps (IPMI_INI_selfru.cpp); LAN, user, boot and LED
// settings and the BMC's own settings (IPMI_INI_settings.cpp). The run frame (IPMI_INI_run.cpp)
// calls them in their order, each when its keywords are given; they use the control file's
// record and the result lines (IPMI_INI.cpp).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "IPMI_INI.h"

namespace ini_steps {

// What the steps work on.
struct Run {
    CIPMI_COMM& comm;
    INI& ini;
    uint16_t lanChannel;
};

// A failing step's code, or 0 to go on.
using StepCode = uint16_t;

inline bool Given(const long* slots, unsigned count)
{
    return SomeNumberPresent(count, slots) != 0;
}

// A file written beside its final place and put there only when every byte is written: the
// FRU image and the LAN configuration saves.
class ReplacingFile {
public:
    explicit ReplacingFile(const char* path) : Path(path), Temp(std::string(path) + ".tmp")
    {
        File = fopen(Temp.c_str(), "wb");
    }
    ~ReplacingFile()
    {
        if (File) {
            fclose(File);
        }
        if (!Done) {
            remove(Temp.c_str());
        }
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool IsOpen() const { return File != nullptr; }
    bool Write(const void* data, size_t length)
    {
        return File && fwrite(data, 1, length, File) == length;
    }
    // Closes and puts the file in place; false leaves the old file as it was.
    bool Commit()
    {
        if (!File) {
            return false;
        }
        const bool written = fflush(File) == 0 && !ferror(File);
        const bool closed = fclose(File) == 0;
        File = nullptr;
        if (!written || !closed) {
            return false;
        }
        Done = rename(Temp.c_str(), Path.c_str()) == 0;
        if (!Done) {
            // Where rename does not replace a file, the old one goes first.
            remove(Path.c_str());
            Done = rename(Temp.c_str(), Path.c_str()) == 0;
        }
        return Done;
    }

private:
    std::string Path, Temp;
    FILE* File = nullptr;
    bool Done = false;
};

// Device, sensor and fan tests: one sensor class each for the limit and state checks, one
// presence class each for power supplies and processors.
struct SensorClass;
extern const SensorClass kTemperature, kVoltage, kOther, kFan;
struct PresenceClass;
extern const PresenceClass kPowerSupply, kProcessor;
constexpr unsigned kPresenceSlots = 8;
constexpr unsigned kButtonSlots = 4;

StepCode DeviceIdentity(Run& run);
bool AnySelected(const SensorClass& c, INI& ini);
StepCode SensorLimits(Run& run, const SensorClass& c);
StepCode FanTest(Run& run);
StepCode Presence(Run& run, const PresenceClass& c);
StepCode Buttons(Run& run);
StepCode Intrusion(Run& run);

// SEL and FRU steps.
constexpr unsigned kFruSlots = 200;

StepCode SelTest(Run& run);
StepCode SelTime(Run& run);
StepCode FruCheck(Run& run);
StepCode FruSave(Run& run);
StepCode FruWrite(Run& run);

// LAN, user, boot and LED settings; the BMC's own network, web, mail and directory settings.
StepCode SaveLanConfig(Run& run);
StepCode RestoreLanConfig(Run& run);
StepCode LanSettings(Run& run);
StepCode Users(Run& run);
StepCode BootSelector(Run& run);
StepCode ConfigSpaceText(Run& run);
StepCode ServiceLed(Run& run);
StepCode NetworkSettings(Run& run);

}  // namespace ini_steps
