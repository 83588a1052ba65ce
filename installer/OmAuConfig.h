// The auto-update agent's two INI files: the ORIGINAL file (installed version, schedule,
// box texts) that the agent reads and writes, and the INFO file (the newest version) that
// every probe downloads. Getters build the path anew on every call; nothing is cached.
#pragma once

#include "OmObject.h"

#include <cstdint>
#include <string>

namespace om {

// Where the INI texts live: the profile functions on Windows, a fake in tests.
class IniStore : public OmObject {
public:
    virtual std::string Read(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& def) = 0;
    virtual bool Write(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& value) = 0;
};

// An override byte: 255 reads the key, 1 forces the switch on, anything else off.
constexpr uint8_t kReadKey = 255;

class TAuConfig : public OmObject {
public:
    // agentDir: the running program's folder; infoName: field 1 of the update descriptor.
    TAuConfig(IniStore& ini, std::string agentDir, std::string infoName);

    std::string OriginalPath() const;
    std::string InfoPath() const;

    // ---- ORIGINAL ----
    int64_t ProbeSecondsInterval() const { return Integer(true, "OriginalSetup", "ProbeSecondsInterval", 0); }
    int64_t ProbeSecondsLast() const { return Integer(true, "OriginalSetup", "ProbeSecondsLast", 0); }
    int64_t ReAskSecondsInterval() const { return Integer(true, "OriginalSetup", "ReAskSecondsInterval", 0); }
    int64_t ReAskSecondsLast() const { return Integer(true, "OriginalSetup", "ReAskSecondsLast", 0); }
    int32_t VersionOriginal() const { return int32_t(Integer(true, "OriginalSetup", "VersionOriginal", 0)); }
    int32_t OriginalStamp() const { return int32_t(Integer(true, "OriginalSetup", "Stamp", 0)); }
    std::string OriginalProgramName() const { return Text(true, "OriginalSetup", "ProgramName", ""); }
    std::string TargetDir() const { return Text(true, "Directories", "TargetDir", ""); }
    std::string SharedDir() const { return Text(true, "Directories", "SharedDir", ""); }
    std::string AuxiliaryDir() const { return Text(true, "Directories", "AuxiliaryDir", ""); }
    std::string StartUpLink() const { return Text(true, "UnInstall", "StartUpLink", ""); }
    std::string CheckforNewUpdateLink() const { return Text(true, "UnInstall", "CheckforNewUpdateLink", ""); }
    std::string BtnText() const;
    std::string ErrorCaption() const { return Text(true, "MsgBox", "Error", "Error"); }
    std::string ConfirmCaption() const { return Text(true, "MsgBox", "Confirm", "Confirm"); }
    std::string AttentionCaption() const { return Text(true, "MsgBox", "Attention", "Attention"); }
    int CharSet() const { return int(Integer(true, "MsgBox", "CharSet", 0)); }
    std::string FontName() const { return Text(true, "MsgBox", "FontName", "Tahoma"); }
    int FontSize() const { return int(Integer(true, "MsgBox", "FontSize", 8)); }
    std::string AutoUpdateText(const std::string& key, const std::string& def) const
    {
        return Text(true, "AutoUpdate", key, def);
    }

    void SetProbeSecondsInterval(int64_t seconds);
    void SetReAskSecondsInterval(int64_t seconds);
    // Each also writes its "__" companion as DD-MON-YYYY HH:NN:SS.
    void SetProbeSecondsLast(int64_t seconds);
    void SetReAskSecondsLast(int64_t seconds);
    void SetVersionOriginal(int32_t version);
    void SetOriginalStamp(int32_t stamp);

    // ---- INFO ----
    std::string DownloadUrlUpdate() const { return Text(false, "NewSetup", "DownloadURL_UPDATE", ""); }
    std::string NameOfUpdateFile() const { return Text(false, "NewSetup", "NameOfUpdateFile", ""); }
    int32_t SizeOfUpdateFile() const { return int32_t(Integer(false, "NewSetup", "SizeOfUpdateFile", 0)); }
    bool RequestConfirmationBeforeDownload(uint8_t override = kReadKey) const
    {
        return Switch("NewSetup", "RequestConfirmationBeforeDownload", override);
    }
    bool RequestConfirmationBeforeDownloadForce(uint8_t override = kReadKey) const
    {
        return Switch("NewSetup", "RequestConfirmationBeforeDownloadForce", override);
    }
    bool RequestConfirmationBeforeInstall(uint8_t override = kReadKey) const
    {
        return Switch("NewSetup", "RequestConfirmationBeforeInstall", override);
    }
    bool RequestConfirmationBeforeInstallForce(uint8_t override = kReadKey) const
    {
        return Switch("NewSetup", "RequestConfirmationBeforeInstallForce", override);
    }
    bool BackgroundUpdate(uint8_t override = kReadKey) const { return Switch("NewSetup", "BackgroundUpdate", override); }
    std::string ShutDownMethod() const { return Text(false, "NewSetup", "ShutDownMethod", ""); }
    bool RestartProcess(uint8_t override = kReadKey) const { return Switch("NewSetup", "RestartProcess", override); }
    bool InformFinish(uint8_t override = kReadKey) const { return Switch("NewSetup", "InformFinish", override); }
    std::string RunningProcess() const { return Text(false, "NewSetup", "RunningProcess", ""); }
    std::string InfoProgramName() const { return Text(false, "NewSetup", "ProgramName", ""); }
    int32_t VersionNew() const { return int32_t(Integer(false, "NewSetup", "VersionNew", 0)); }
    int32_t InfoStamp() const { return int32_t(Integer(false, "NewSetup", "Stamp", 0)); }
    std::string ValidVersions() const { return Text(false, "NewSetup", "ValidVersions", ""); }
    bool RemoveStartUpShortcut() const { return Switch("NewSetup", "RemoveStartUpShortcut", kReadKey); }
    bool RemoveCheckForNewUpdateShortcut() const
    {
        return Switch("NewSetup", "RemoveCheckForNewUpdateShortcut", kReadKey);
    }
    bool AutoInform() const { return Integer(false, "General", "AutoInform", 0) == 1; }
    std::string DownloadUrlInform() const { return Text(false, "AutoInform", "DownloadURL_INFORM", ""); }
    std::string NameOfInformFile() const { return Text(false, "AutoInform", "NameOfInformFile", ""); }
    int32_t SizeOfInformFile() const { return int32_t(Integer(false, "AutoInform", "SizeOfInformFile", 0)); }
    int AutoInformW() const { return int(Integer(false, "AutoInform", "AutoInformW", 360)); }
    int AutoInformH() const { return int(Integer(false, "AutoInform", "AutoInformH", 360)); }

private:
    std::string Text(bool original, const std::string& section, const std::string& key, const std::string& def) const;
    int64_t Integer(bool original, const std::string& section, const std::string& key, int64_t def) const;
    bool Switch(const std::string& section, const std::string& key, uint8_t override) const;
    void WriteSeconds(const std::string& key, int64_t seconds);

    IniStore& ini_;
    std::string agentDir_, infoName_;
};

// The agent's eight behaviour overrides (each 255: the INFO key decides) and their list
// text "|v0|v1|...|v7|".
struct BehaviourOverrides {
    uint8_t values[8] = {kReadKey, kReadKey, kReadKey, kReadKey, kReadKey, kReadKey, kReadKey, kReadKey};
    std::string ToText() const;
    // Field i sets override i; a missing field or one that is no number keeps the value.
    void FromText(const std::string& list);
};

// The DD-MON-YYYY HH:NN:SS text of seconds since 1899-12-30.
std::string SecondsText(int64_t seconds);

} // namespace om
