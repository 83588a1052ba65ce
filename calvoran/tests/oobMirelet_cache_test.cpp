// The boot module's cache through a cache installed by the test (the running daemon builds none):
// readers, state texts, the change test against the PIC stand-in, build and release.
#include "Calvoran_MainWorker.h"
#include "bmc_access.h"
#include "mirelet_cache_seam.h"
#include "oobMirelet_cache.h"
#include "rst_log.h"
#include "temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

// Installs a cache with n controller records and points oobMireletCache at it. The tests reach the
// records through data(i), and TearDown releases the cache.
MireletCache *installCache(int n) { return installMireletCache(n); }

class MireletCacheTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test may leave a cache installed. Releasing it and clearing the global gives the next
        // test the no-cache start that WithoutCacheEverythingIsUnknown expects.
        freeoobMireletCache(oobMireletCache);
        oobMireletCache = nullptr;
    }
    void scenario(const std::string &json)
    {
        std::string path = root_ + "/var/standin/appHelper.json";
        // The document is written beside its final name and then renamed over it, so
        // appHelper.json changes in one step and is never read half written.
        std::ofstream(path + ".new") << json;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    // Valid only after installCache with more than i controllers. It dereferences the record
    // without any check.
    MireletModuleData &data(int i = 0) { return *oobMireletCache->moduleData[i]; }

    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    // Built from tmp_, which is declared first and therefore constructed first. Swapping the two
    // members would read a TempRoot that is not yet constructed.
    const std::string root_ = tmp_.path();
};

struct Read {
    int result;
    std::string text;
    u32 value;
};
Read ctrl(int id)
{
    // Each reader starts from text "x" and value 7. Every expected "" and 0 below therefore proves
    // the reader overwrote both outputs, whether it succeeded or refused.
    Read r{0, "x", 7};
    r.result = oobMirelet_getCtrlInfo(id, 0, &r.text, &r.value);
    return r;
}
Read ld(int id)
{
    Read r{0, "x", 7};
    r.result = oobMirelet_getLDInfo(id, 0, 0, &r.text, &r.value);
    return r;
}
Read card(int id, int pd)
{
    Read r{0, "x", 7};
    r.result = oobMirelet_getPDInfo(id, 0, pd, &r.text, &r.value);
    return r;
}

using MireletCache = MireletCacheTest;

TEST_F(MireletCache, ReadersFollowTheModuleData)
{
    // One controller is enough, because every case reads controller 0 and rewrites the whole
    // record first.
    installCache(1);
    // Worked numbers from the rows. Firmware byte 0x12 reads 1.2 and 0x3F reads 3.15, from the
    // high and low nibble. The 16 serial bytes become 32 uppercase hex digits, so byte 0 = 1 and
    // byte 15 = 0xAB give 01, 28 zeros, then AB. Size 59 is named 64GB, and 64 is already named
    // 80GB.
    const struct {
        const char *what;
        std::function<void(MireletModuleData &)> setup;
        std::function<Read()> read;
        // Result 0 is an answer and 1 a refusal: an id not served, endurance above 100, bad blocks
        // of a card with status 0, or a third card. Refusals still leave "" and 0 in the outputs.
        int result;
        // The logical drive's ldStatus 2 reads "Failed" unless a card is rebuilding (0x09), which
        // turns it into "Degraded". The controller maps ldStatus 4 to "Warning" and 2 to "Failed".
        std::string text;
        u32 value;
    } cases[] = {
        {"ld failed, a rebuilding card", [](MireletModuleData &d) { d.ldStatus = 2, d.card[0].status = 0x09, d.card[1].status = 0x03; },
         [] { return ld(18); }, 0, "Degraded", 0},
        {"ld failed, an offline card", [](MireletModuleData &d) { d.ldStatus = 2, d.card[0].status = 0x05, d.card[1].status = 0x03; },
         [] { return ld(18); }, 0, "Failed", 0},
        {"ld degraded bit", [](MireletModuleData &d) { d.ldStatus = 4; }, [] { return ld(18); }, 0, "Degraded", 0},
        {"ld operational", [](MireletModuleData &) {}, [] { return ld(18); }, 0, "Operational", 0},
        {"controller warning", [](MireletModuleData &d) { d.ldStatus = 4; }, [] { return ctrl(65); }, 0, "Warning", 0},
        {"controller ok", [](MireletModuleData &) {}, [] { return ctrl(65); }, 0, "OK", 0},
        {"controller failed", [](MireletModuleData &d) { d.ldStatus = 2; }, [] { return ctrl(65); }, 0, "Failed", 0},
        {"serial in hex", [](MireletModuleData &d) { d.serial[0] = 1, d.serial[15] = 0xAB; }, [] { return ctrl(9); }, 0,
         "01000000000000000000000000000" "0AB", 0},
        {"firmware versions", [](MireletModuleData &d) { d.lpcFirmwareVersion = 0x12, d.fx3sFirmwareVersion = 0x3F; },
         [] { return ctrl(20); }, 0, "1.2 (LPC), 3.15 (FX3S)", 0},
        {"hardware version", [](MireletModuleData &d) { d.hardwareVersion = 0xFB; }, [] { return ctrl(19); }, 0, "03", 0},
        {"present cards", [](MireletModuleData &d) { d.card[1].status = 1; }, [] { return ctrl(69); }, 0, "", 1},
        {"logical drives", [](MireletModuleData &) {}, [] { return ctrl(70); }, 0, "", 0},
        {"not served", [](MireletModuleData &) {}, [] { return ctrl(80); }, 1, "", 0},
        {"industrial 59 GB", [](MireletModuleData &d) { d.card[0].cardMID = 3, d.card[0].sizeGB = 59; },
         [] { return card(5, 0); }, 0, "Industrial 64GB", 0},
        {"industrial 64 GB", [](MireletModuleData &d) { d.card[0].cardMID = 3, d.card[0].sizeGB = 64; },
         [] { return card(5, 0); }, 0, "Industrial 80GB", 0},
        {"read-only card", [](MireletModuleData &d) { d.card[0].cardKind = 1; }, [] { return card(5, 0); }, 0, "SD ROM card", 0},
        {"endurance 100", [](MireletModuleData &d) { d.card[1].status = 0x21, d.card[1].endurancePercent = 100; },
         [] { return card(44, 1); }, 0, "", 100},
        {"endurance 101", [](MireletModuleData &d) { d.card[1].status = 0x21, d.card[1].endurancePercent = 101; },
         [] { return card(44, 1); }, 1, "", 0},
        {"bad blocks not valid", [](MireletModuleData &d) { d.card[1].badBlocks = 5; }, [] { return card(41, 1); }, 1, "", 0},
        {"absent card's vendor", [](MireletModuleData &d) { d.card[0].cardMID = 9; }, [] { return card(4, 0); }, 0, "", 0},
        {"absent card's name", [](MireletModuleData &d) { d.card[0].cardMID = 9; }, [] { return card(2, 0); }, 0,
         " Regular RD/WR SD card (0)", 0},
        {"present card's name", [](MireletModuleData &d) { d.card[1].cardMID = 7, d.card[1].status = 1; },
         [] { return card(2, 1); }, 0, "CID(7) Regular RD/WR SD card (1)", 0},
        {"card rebuilding", [](MireletModuleData &d) { d.card[0].status = 0x09; }, [] { return card(20, 0); }, 0, "Rebuilding", 0},
        {"no third card", [](MireletModuleData &) {}, [] { return card(20, 2); }, 1, "", 0},
    };
    for (const auto &c : cases) {
        // Zeroing the record before each setup keeps one case's fields out of the next. A card
        // status of 0 is what the rows treat as an absent card.
        std::memset(&data(), 0, sizeof(MireletModuleData));
        c.setup(data());
        Read r = c.read();
        EXPECT_EQ(r.result, c.result) << c.what;
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.value, c.value) << c.what;
    }
    std::string text = "x";
    // Without a value pointer the controller reader returns 1 and still clears the text. The same
    // id with a value pointer, as in ctrl(0), succeeds.
    EXPECT_EQ(oobMirelet_getCtrlInfo(0, 0, &text, nullptr), 1);
    EXPECT_EQ(text, "");
    EXPECT_EQ(ctrl(0).result, 0);
    // The missing value pointer is checked before the controller number. Controller 1 of a
    // one-controller cache gives 1 here, and gives 2 only once a value pointer is passed.
    EXPECT_EQ(oobMirelet_getCtrlInfo(0, 1, &text, nullptr), 1);
    u32 v = 0;
    EXPECT_EQ(oobMirelet_getCtrlInfo(0, 1, &text, &v), 2) << "no such controller";
}

TEST_F(MireletCache, WithoutCacheEverythingIsUnknown)
{
    // With no cache every reader returns 2, the same code as a controller that does not exist.
    EXPECT_EQ(ctrl(0).result, 2);
    EXPECT_EQ(ld(18).result, 2);
    EXPECT_EQ(card(20, 0).result, 2);
    char buffer[kMireletStateBuffer];
    // The buffer holds three fixed slots of kMireletStateText bytes each, and without a cache
    // every slot reads "Unknown".
    getMireletStateInfoStr(buffer, 0);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_STREQ(buffer + slot * kMireletStateText, "Unknown");
    EXPECT_EQ(updateMireletStateInfo(), -1);
    EXPECT_EQ(oobMireletCacheChanged(nullptr), 0);
    // The build creates nothing: the refresh request is cleared and the failure logged.
    RST_UpdateControl ctl;
    initUpdateControl(&ctl);
    // With mireletRefresh 0 the build returns nullptr without logging, which the empty log search
    // right after confirms.
    ctl.mireletRefresh = 0;
    EXPECT_EQ(buildoobMireletCache(&ctl), nullptr);
    EXPECT_EQ(tmp_.read("/var/LogFile.Calvoran.log").find("Cannot get Mirelet"), std::string::npos);
    ctl.mireletRefresh = 1;
    // A cache installed before the failing build shows that the build releases the old cache and
    // clears the global even when it builds nothing.
    installCache(1);
    EXPECT_EQ(buildoobMireletCache(&ctl), nullptr);
    EXPECT_EQ(oobMireletCache, nullptr) << "the previous cache is released";
    EXPECT_EQ(ctl.mireletRefresh, 0);
    EXPECT_NE(tmp_.read("/var/LogFile.Calvoran.log").find("buildoobMireletCache():\t\t Cannot get Mirelet controller info!"),
              std::string::npos);
}

TEST_F(MireletCache, StateTextsAndChangeTest)
{
    installCache(2);
    data(0).card[0].status = 0x03;
    data(0).card[1].status = 0x01;
    char buffer[kMireletStateBuffer];
    // Card status 0x03 reads "Failed" and 0x01 "Operational". The zeroed logical drive status also
    // reads "Operational".
    getMireletStateInfoStr(buffer, 0);
    EXPECT_STREQ(buffer, "Failed");
    EXPECT_STREQ(buffer + kMireletStateText, "Operational");
    EXPECT_STREQ(buffer + 2 * kMireletStateText, "Operational");
    // The update returns 0 and copies the same texts into the cache's stateInfo[0].
    EXPECT_EQ(updateMireletStateInfo(), 0);
    EXPECT_STREQ(oobMireletCache->stateInfo[0]->stateText[0], "Failed");

    // The change test reads the status from the PIC: byte 19 card 0, 26 card 1, 32 logical drive.
    std::string memory(96 * 3, ' ');
    auto pic = [&](u8 card0, u8 card1, u8 ldStatus) {
        // Builds 96 PIC bytes as "xx " triplets. snprintf with size 4 writes two digits, a space
        // and a NUL, and the next triplet overwrites that NUL, so one NUL ends the 288 characters.
        char hex[96 * 3 + 1] = {};
        for (int i = 0; i < 96; ++i) {
            u8 b = i == 19 ? card0 : i == 26 ? card1 : i == 32 ? ldStatus : 0;
            std::snprintf(hex + 3 * i, 4, "%02x ", b);
        }
        scenario(std::string(R"({"pics": [{"name": "Mirelet LPC", "address": 300, "memory": ")") + hex + "\"}]}");
        gMireletPicAddress = 0;
    };
    // Both controllers start equal to the PIC bytes 0x03, 0x01 and 0, so the first check reports
    // no change.
    data(1) = data(0);
    pic(0x03, 0x01, 0);
    EXPECT_EQ(oobMireletCacheChanged(oobMireletCache), 0);
    data(1).card[1].status = 0x09; // controller 0 matches, controller 1 differs
    EXPECT_EQ(oobMireletCacheChanged(oobMireletCache), 1);
    scenario(R"({"pics": []})");
    gMireletPicAddress = 0;
    EXPECT_EQ(oobMireletCacheChanged(oobMireletCache), 0) << "no module found";
    freeoobMireletCache(oobMireletCache);
    // A cache with zero controllers counts as changed, and the check logs the change line searched
    // for below.
    installCache(0);
    EXPECT_EQ(oobMireletCacheChanged(oobMireletCache), 1);
    EXPECT_NE(tmp_.read("/var/LogFile.Calvoran.log").find("ooMireletCacheChanged():\t Mirelet RAID data has changed!"),
              std::string::npos);
}

} // namespace
