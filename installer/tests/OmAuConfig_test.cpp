/*
 * Checks TAuConfig over an in-memory IniStore. The fixture seeds values into the original or info
 * file, then tests the typed getters, the setters' writes and the text form of BehaviourOverrides.
 * Seeded and written values share one map, so a write can be read back both through the getter and
 * through Written.
 */
#include "OmAuConfig.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

using namespace om;

// INI files in memory: missing keys give the default, as the profile functions do.
class FakeIni : public IniStore {
public:
    // Keyed by file, section and key together, so a lookup finds a value only when all three match
    // exactly.
    std::map<std::tuple<std::string, std::string, std::string>, std::string> values;
    std::string Read(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& def) override
    {
        const auto it = values.find({file, section, key});
        return it == values.end() ? def : it->second;
    }
    bool Write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value) override
    {
        // Overwrites any earlier value for the same triple and always reports success.
        values[{file, section, key}] = value;
        return true;
    }
};

// The info file sits in the agent directory under only the file name of its relative path, so the
// updates folder is dropped.
const char kOriginal[] = "C:\\Agent Dir\\product.original";
const char kInfo[] = "C:\\Agent Dir\\product.info.ini";

class AuConfig : public ::testing::Test {
protected:
    // Gives "(none)" when the config wrote nothing for the key, so a missing key can be told from
    // an empty one.
    std::string Written(const std::string& key)
    {
        const auto it = ini.values.find({kOriginal, "OriginalSetup", key});
        return it == ini.values.end() ? "(none)" : it->second;
    }
    FakeIni ini;
    // Declared after ini, so ini is already built when it is handed to the config.
    TAuConfig config{ini, "C:\\Agent Dir", "updates\\product.info.ini"};
    void Info(const std::string& section, const std::string& key, const std::string& value)
    {
        ini.values[{kInfo, section, key}] = value;
    }
    void Original(const std::string& section, const std::string& key, const std::string& value)
    {
        ini.values[{kOriginal, section, key}] = value;
    }
};

TEST_F(AuConfig, FilesAndDefaults)
{
    EXPECT_EQ(config.OriginalPath(), kOriginal);
    EXPECT_EQ(config.InfoPath(), kInfo);
    EXPECT_EQ(config.ProbeSecondsInterval(), 0);
    EXPECT_EQ(config.VersionOriginal(), 0);
    EXPECT_EQ(config.BtnText(), "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
    EXPECT_EQ(config.ErrorCaption(), "Error");
    EXPECT_EQ(config.FontName(), "Tahoma");
    EXPECT_EQ(config.FontSize(), 8);
    EXPECT_EQ(config.AutoInformW(), 360);
    EXPECT_EQ(config.AutoInformH(), 360);
    EXPECT_EQ(config.ShutDownMethod(), "");
    EXPECT_FALSE(config.AutoInform());
    EXPECT_EQ(config.AutoUpdateText("s21", "default text"), "default text");
}

// Integers read as 0 for text that is no number and allow surrounding spaces. Switches are on only
// for the number 1, so "yes" and " 1" both read as off.
TEST_F(AuConfig, IntegersSwitchesAndOverrides)
{
    Original("OriginalSetup", "ProbeSecondsInterval", "abc");
    Original("OriginalSetup", "ReAskSecondsInterval", " 3600 ");
    Original("OriginalSetup", "VersionOriginal", "4294967297");   // the low 32 bits
    Info("NewSetup", "VersionNew", "-2");
    Info("NewSetup", "RestartProcess", "yes");
    Info("NewSetup", "InformFinish", "1");
    Info("NewSetup", "BackgroundUpdate", " 1");
    EXPECT_EQ(config.ProbeSecondsInterval(), 0);
    EXPECT_EQ(config.ReAskSecondsInterval(), 3600);
    EXPECT_EQ(config.VersionOriginal(), 1);
    EXPECT_EQ(config.VersionNew(), -2);
    EXPECT_FALSE(config.RestartProcess());
    EXPECT_TRUE(config.InformFinish());
    EXPECT_FALSE(config.BackgroundUpdate());
    // Overrides: 1 forces on, other values off, 255 reads the key.
    EXPECT_TRUE(config.RestartProcess(1));
    EXPECT_FALSE(config.InformFinish(0));
    EXPECT_FALSE(config.InformFinish(2));
    EXPECT_TRUE(config.InformFinish(kReadKey));
    // Leading zeros are accepted, since "01" counts as 1.
    for (const char* text : {"01", "1"}) {
        Info("General", "AutoInform", text);
        EXPECT_TRUE(config.AutoInform()) << text;
    }
    Info("General", "AutoInform", "2");
    EXPECT_FALSE(config.AutoInform());
}

// Last times also get a companion key with a double-underscore prefix that holds the date as text,
// and 86400 seconds, one day, shows as 31-DEC-1899. Intervals get no companion.
TEST_F(AuConfig, WritesWithReadableCompanions)
{
    // 3900000000 is past the signed 32-bit range, yet it is written and read back whole.
    config.SetProbeSecondsLast(3900000000LL);
    EXPECT_EQ(Written("ProbeSecondsLast"), "3900000000");
    EXPECT_EQ(Written("__ProbeSecondsLast"), "31-JUL-2023 21:20:00");
    EXPECT_EQ(config.ProbeSecondsLast(), 3900000000LL);
    config.SetReAskSecondsLast(86400);
    EXPECT_EQ(Written("__ReAskSecondsLast"), "31-DEC-1899 00:00:00");
    config.SetVersionOriginal(-1);
    EXPECT_EQ(Written("VersionOriginal"), "-1");
    config.SetOriginalStamp(7);
    EXPECT_EQ(config.OriginalStamp(), 7);
    config.SetProbeSecondsInterval(12);
    EXPECT_EQ(config.ProbeSecondsInterval(), 12);
    EXPECT_EQ(Written("__ProbeSecondsInterval"), "(none)");
}

TEST(Overrides, ListWrittenAndParsed)
{
    BehaviourOverrides overrides;
    EXPECT_EQ(overrides.ToText(), "|255|255|255|255|255|255|255|255|");
    overrides.FromText("|1|0|255|255|255|255|255|255|");
    EXPECT_EQ(overrides.values[0], 1);
    EXPECT_EQ(overrides.values[1], 0);
    EXPECT_EQ(overrides.ToText(), "|1|0|255|255|255|255|255|255|");
    // Missing fields and fields that are no number keep their value.
    overrides.FromText("|7|x||300|");
    EXPECT_EQ(overrides.ToText(), "|7|0|255|255|255|255|255|255|");
    overrides.FromText("");
    EXPECT_EQ(overrides.ToText(), "|7|0|255|255|255|255|255|255|");
}

} // namespace
