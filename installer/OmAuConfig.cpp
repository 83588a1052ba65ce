/*
 * Reads and writes the agent's ORIGINAL and INFO INI files through an IniStore. The file is chosen
 * anew on each call from the agent folder and the INFO name. Integer and Switch build on Text, and
 * every setter writes into the ORIGINAL file's OriginalSetup section.
 */
#include "OmAuConfig.h"

#include "OmMsgBox.h"
#include "OmSUB.h"
#include "OmUtils.h"

namespace om {

TAuConfig::TAuConfig(IniStore& ini, std::string agentDir, std::string infoName)
    : ini_(ini), agentDir_(std::move(agentDir)), infoName_(std::move(infoName))
{
}

std::string TAuConfig::InfoPath() const
{
    return WithBackslash(agentDir_) + FileNameOf(infoName_);
}

std::string TAuConfig::OriginalPath() const
{
    const std::string name = FileNameOf(infoName_);
    // Cuts at the first dot, so "pkg.info.ini" gives "pkg.original". A name without a dot is kept
    // whole, since find returns npos and substr then takes everything.
    return WithBackslash(agentDir_) + name.substr(0, name.find('.')) + ".original";
}

std::string TAuConfig::Text(bool original, const std::string& section, const std::string& key,
                            const std::string& def) const
{
    return ini_.Read(original ? OriginalPath() : InfoPath(), section, key, def);
}

int64_t TAuConfig::Integer(bool original, const std::string& section, const std::string& key, int64_t def) const
{
    // The default also goes in as the key's default text, so a missing key yields def.
    return TextToInt64(Text(original, section, key, std::to_string(def)), def);
}

bool TAuConfig::Switch(const std::string& section, const std::string& key, uint8_t override) const
{
    // Any override but 255 decides alone: 1 turns the switch on, while 0 or 2 turn it off. A read
    // key is on only for the exact text "1", and a missing key reads as "0".
    if (override != kReadKey)
        return override == 1;
    return Text(false, section, key, "0") == "1";
}

std::string TAuConfig::BtnText() const
{
    return Text(true, "MsgBox", "BtnText", kDefaultButtonCaptions);
}

std::string BehaviourOverrides::ToText() const
{
    std::string text = "|";
    for (uint8_t value : values)
        text += std::to_string(value) + "|";
    return text;
}

void BehaviourOverrides::FromText(const std::string& list)
{
    for (int i = 0; i < 8; ++i) {
        const std::string field = Trim(SUB::GetField(list, i, "x"));
        const int64_t value = TextToInt64(field, -1);
        // An empty field is skipped and a non-number falls back to -1, so neither changes
        // values[i]. A value such as 300 is refused too.
        if (!field.empty() && value >= 0 && value <= 255)
            values[i] = static_cast<uint8_t>(value);
    }
}

std::string SecondsText(int64_t seconds)
{
    // Seconds become days for DateTimeText: 129600 seconds is 1.5 days, which is noon on
    // 1899-12-31.
    return DateTimeText(" ", double(seconds) / 86400.0);
}

void TAuConfig::WriteSeconds(const std::string& key, int64_t seconds)
{
    ini_.Write(OriginalPath(), "OriginalSetup", key, std::to_string(seconds));
    ini_.Write(OriginalPath(), "OriginalSetup", "__" + key, SecondsText(seconds));
}

void TAuConfig::SetProbeSecondsInterval(int64_t seconds)
{
    ini_.Write(OriginalPath(), "OriginalSetup", "ProbeSecondsInterval", std::to_string(seconds));
}

void TAuConfig::SetReAskSecondsInterval(int64_t seconds)
{
    ini_.Write(OriginalPath(), "OriginalSetup", "ReAskSecondsInterval", std::to_string(seconds));
}

void TAuConfig::SetProbeSecondsLast(int64_t seconds)
{
    WriteSeconds("ProbeSecondsLast", seconds);
}

void TAuConfig::SetReAskSecondsLast(int64_t seconds)
{
    WriteSeconds("ReAskSecondsLast", seconds);
}

void TAuConfig::SetVersionOriginal(int32_t version)
{
    ini_.Write(OriginalPath(), "OriginalSetup", "VersionOriginal", std::to_string(int64_t(version)));
}

void TAuConfig::SetOriginalStamp(int32_t stamp)
{
    ini_.Write(OriginalPath(), "OriginalSetup", "Stamp", std::to_string(int64_t(stamp)));
}

} // namespace om
