// The controller and battery readers over records set byte by byte, against the RAID library
// stand-in for the commands they send.
#include "Calvoran_MainWorker.h"
#include "oobMR_cache.h"
#include "rst_log.h"
#include "mr_test_records.h"
#include "temp_root.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <string>

namespace {

void put(u8 *record, size_t at, uint64_t value, size_t width)
{
    for (size_t i = 0; i < width; ++i)
        record[at + i] = static_cast<u8>(value >> (8 * i));
}
void putText(u8 *record, size_t at, const std::string &text)
{
    // Copies the text without an end byte, so it ends only where the record already holds a zero,
    // as clearRecords leaves it.
    std::memcpy(record + at, text.data(), text.size());
}
// Image component i: name, version, build date and time.
void putImage(u8 *info, size_t i, const char *name, const char *version, const std::string &date, const std::string &time)
{
    // Components are 72 bytes apart from offset 184: an 8-byte name, a 32-byte version at +8, and
    // 16-byte date and time at +40 and +56.
    u8 *img = info + 184 + 72 * i;
    // strncpy pads with zeros up to the field size and leaves no end byte when the text fills the
    // field.
    std::strncpy(reinterpret_cast<char *>(img), name, 8);
    std::strncpy(reinterpret_cast<char *>(img + 8), version, 32);
    // Stamps longer than 16 bytes are cut; shorter ones leave the rest of the field as it was.
    std::memcpy(img + 40, date.data(), std::min<size_t>(date.size(), 16));
    std::memcpy(img + 56, time.data(), std::min<size_t>(time.size(), 16));
    // The count at 180 becomes the larger of i + 1 and the current count, read from its low two
    // bytes; adding component 1 after component 0 gives 2, and adding component 0 again keeps 2.
    put(info, 180, std::max<uint64_t>(i + 1, info[180] | info[181] << 8), 4);
}

// The presets 'unset' and -7 show whether a reader wrote each output; the tests expect "" or 0
// wherever a value is not given.
struct Outcome {
    int result;
    std::string text;
    int value;
};

class CtrlValues : public MrCacheFixture {
protected:
    void SetUp() override
    {
        // Times are formatted in UTC, so the expected date strings hold on any host; the zone is
        // set before the base setup builds anything.
        setenv("TZ", "UTC", 1);
        tzset();
        MrCacheFixture::SetUp();
        ctl_.updateAll = 0;
        scenario(R"({"controllers": [{"id": 16, "info": [{"at": 1456, "u8": 1}], "ops": {"0x05010000": [{"at": 0, "u8": 5}]}}]})");
        u8 flag = 0;
        // The cache is built once here with updateAll 0, so every test starts from one controller
        // read in full.
        buildoobMRCache(&ctl_, &flag);
        ASSERT_NE(oobMRCache, nullptr);
        // Drives and logical drives are given by hand here.
        inst_ = withoutDeviceRecords(0);
        ASSERT_NE(inst_->mrBBUDesignInfo, nullptr);
    }
    // Every record of the controller back to zeros.
    void clearRecords()
    {
        std::memset(inst_->mrInfo, 0, kMrCtrlInfoSize);
        const struct {
            u8 *record;
            size_t size;
        } records[] = {{inst_->mrCtrlProp, 64},      {inst_->mrMfcDefaults, 80},  {inst_->mrPRStatus, 16},
                       {inst_->mrPRProperties, 208}, {inst_->mrCCSchedule, 168},  {inst_->mrBBUStatus, 64},
                       {inst_->mrBBUCapacity, 48},   {inst_->mrBBUProperties, 32}, {inst_->mrBBUDesignInfo, 64}};
        for (const auto &r : records)
            if (r.record)
                std::memset(r.record, 0, r.size);
    }
    static Outcome ctrl(int id, int ctrlIdx = 0)
    {
        Outcome o{0, "unset", -7};
        o.result = oobMR_getCtrlInfo(id, ctrlIdx, &o.text, &o.value);
        return o;
    }
    static Outcome battery(int id, int ctrlIdx = 0)
    {
        Outcome o{0, "unset", -7};
        o.result = oobMR_getCtrlBatteryInfo(id, ctrlIdx, &o.text, &o.value);
        return o;
    }
    // Gives the controller n drives (released with the cache).
    void drives(int n)
    {
        // Only the list, its count at byte 4 and one zeroed 512-byte info record per drive are
        // made; for example, drives(3) sets the count to 3 and makes three records.
        inst_->numPd = n;
        inst_->mrPdList = static_cast<u8 *>(traced_calloc(1, 6152));
        put(inst_->mrPdList, 4, static_cast<uint64_t>(n), 4);
        inst_->mrPdInfo = static_cast<u8 **>(traced_calloc(static_cast<size_t>(n), sizeof(u8 *)));
        for (int k = 0; k < n; ++k)
            inst_->mrPdInfo[k] = static_cast<u8 *>(traced_calloc(1, 512));
    }
    // Gives the controller n logical drives in the given states.
    void logicalDrives(std::initializer_list<int> states)
    {
        // The count at byte 8 is the list's size, so {-1, 3} gives a count of 2 with record 0 left
        // null. Each state that is present goes to byte 38 of its record.
        inst_->mrCfgData = static_cast<u8 *>(traced_calloc(1, 1024));
        inst_->cfgSize = 1024;
        put(inst_->mrCfgData, 8, states.size(), 2);
        inst_->mrLdInfo = static_cast<u8 **>(traced_calloc(states.size(), sizeof(u8 *)));
        int j = 0;
        for (int s : states) {
            if (s >= 0) {
                inst_->mrLdInfo[j] = static_cast<u8 *>(traced_calloc(1, 384));
                inst_->mrLdInfo[j][38] = static_cast<u8>(s);
            }
            ++j;
        }
    }

    MrCtrlInst *inst_ = nullptr;
};

struct TextCase {
    const char *what;
    std::function<void(MrCtrlInst *)> setup;
    int paramId;
    std::string text;
};

TEST_F(CtrlValues, ImageComponentsAndDriverTexts)
{
    const TextCase cases[] = {
        {"no BIOS component", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "APP", "4.680", "", ""); }, 22, ""},
        {"no BIOS component", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "APP", "4.680", "", ""); }, 16, ""},
        {"no BIOS component", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "APP", "4.680", "", ""); }, 23, ""},
        {"BIOS without '_'", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "BIOS", "6.36.00.3", "", ""); }, 22, "6.36.00.3"},
        {"BIOS without '_'", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "BIOS", "6.36.00.3", "", ""); }, 16, ""},
        {"BIOS with '_'", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "BIOS", "6.36_4.19_0x0618", "", ""); }, 22, "6.36"},
        {"BIOS with '_'", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "BIOS", "6.36_4.19_0x0618", "", ""); }, 16, "0x0618"},
        {"UEFI from the first BIOS with '_'",
         [](MrCtrlInst *c) {
             // Component 0 is a BIOS without '_', so UEFI comes from component 1: BIOS2 counts as
             // BIOS, and 'x_7.1' gives '7.1'.
             putImage(c->mrInfo, 0, "BIOS", "6.36", "", "");
             putImage(c->mrInfo, 1, "BIOS2", "x_7.1", "", "");
         },
         16, "7.1"},
        {"first APP gives the version",
         [](MrCtrlInst *c) {
             // Component 0 is the first named APP, so its 4.680 is the version, even though the
             // APPX after it is newer.
             putImage(c->mrInfo, 0, "APP", "4.680", "Jan 01 2015", "10:00:00");
             putImage(c->mrInfo, 1, "APPX", "4.700", "Feb 02 2016", "11:00:00");
             putImage(c->mrInfo, 2, "APP", "4.800", "", "12:00:00");
         },
         20, "4.680"},
        {"last dated APP gives the build time",
         [](MrCtrlInst *c) {
             // APPX counts as APP here, and component 2 has no date, so the last dated one is
             // component 1: Feb 02 2016 11:00:00.
             putImage(c->mrInfo, 0, "APP", "4.680", "Jan 01 2015", "10:00:00");
             putImage(c->mrInfo, 1, "APPX", "4.700", "Feb 02 2016", "11:00:00");
             putImage(c->mrInfo, 2, "APP", "4.800", "", "12:00:00");
         },
         21, "Feb 02 2016 11:00:00"},
        {"equal BIOS date and time cut after /2013",
         [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "BIOS", "6", "04/12/2013 13:14", "04/12/2013 13:14"); }, 23,
         "04/12/2013"},
        {"equal BIOS date and time without 2013",
         [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "BIOS", "6", "04/12/2014", "04/12/2014"); }, 23, "04/12/2014"},
        {"different BIOS date and time", [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "BIOS", "6", "04/12/2013", "13:14"); },
         23, "04/12/2013 13:14"},
        {"non-printable bytes end the stamp",
         [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "APP", "4", std::string("Jan 01\x01" "2015", 11), "10:00\x7f:00"); },
         21, "Jan 01 10:00"},
        {"16-character stamps without end byte",
         [](MrCtrlInst *c) { putImage(c->mrInfo, 0, "APP", "4", "0123456789ABCDEF", "FEDCBA9876543210"); }, 21,
         "0123456789ABCDEF FEDCBA9876543210"},
        {"a component count past the record",
         [](MrCtrlInst *c) {
             // Components 0 to 23 stay zero, so the first APP reached is component 24, at byte
             // 1912. The count 0xFFFFFFFF is written afterwards and replaces the 25 set by
             // putImage.
             putImage(c->mrInfo, 24, "APP", "9.9", "", "");
             put(c->mrInfo, 180, 0xFFFFFFFF, 4);
         },
         20, "9.9"},
        {"driver name and version", [](MrCtrlInst *c) { putText(c->mrInfo, 1960, "mr_sas 06.803.01.00"); }, 14, "mr_sas"},
        {"driver name and version", [](MrCtrlInst *c) { putText(c->mrInfo, 1960, "mr_sas 06.803.01.00"); }, 15,
         "06.803.01.00"},
        {"dotted module name", [](MrCtrlInst *c) { putText(c->mrInfo, 1960, "mr.sas 1.2 x"); }, 14, "mr"},
        {"dotted module name", [](MrCtrlInst *c) { putText(c->mrInfo, 1960, "mr.sas 1.2 x"); }, 15, "1.2 x"},
        {"driver text without blank", [](MrCtrlInst *c) { putText(c->mrInfo, 1960, "mr.sas"); }, 14, "mr.sas"},
        {"driver text without blank", [](MrCtrlInst *c) { putText(c->mrInfo, 1960, "mr.sas"); }, 15, "mr.sas"},
        {"driver text of 32 characters", [](MrCtrlInst *c) { putText(c->mrInfo, 1960, std::string(32, 'd')); }, 15,
         std::string(32, 'd')},
        {"no driver text", [](MrCtrlInst *) {}, 14, ""},
        {"external controller", [](MrCtrlInst *c) { putText(c->mrInfo, 1344, "CORVISTA raid ep540E rev 2"); }, 12, "Extern"},
        {"internal controller", [](MrCtrlInst *c) { putText(c->mrInfo, 1344, "Corvista RAID EP540"); }, 12, "Intern"},
        {"continuous patrol read", [](MrCtrlInst *c) { put(c->mrPRProperties, 200, 0xFFFFFFFF, 4); }, 39, "Yes"},
        {"timed patrol read", [](MrCtrlInst *c) { put(c->mrPRProperties, 200, 7200, 4); }, 39, "No"},
        {"next run within one frequency",
         [](MrCtrlInst *c) {
             // The next run lies 1 second after the start of 2000, well within one 3600-second
             // frequency, so it is shown as 01/01/2000 00:00:01.
             put(c->mrPRProperties, 196, 1, 4);
             put(c->mrPRProperties, 200, 3600, 4);
         },
         37, "01/01/2000 00:00:01"},
        {"next run beyond one frequency",
         [](MrCtrlInst *c) {
             // 0x7FFFFFFF seconds lies beyond one frequency, so no text is given. With frequency
             // 0, the next case shows the same value as 01/19/2068 03:14:07.
             put(c->mrPRProperties, 196, 0x7FFFFFFF, 4);
             put(c->mrPRProperties, 200, 3600, 4);
         },
         37, ""},
        {"next run with frequency 0", [](MrCtrlInst *c) { put(c->mrPRProperties, 196, 0x7FFFFFFF, 4); }, 37,
         "01/19/2068 03:14:07"},
        {"no next run", [](MrCtrlInst *) {}, 37, ""},
        {"SAS address", [](MrCtrlInst *c) { put(c->mrMfcDefaults, 0, 0x500605B0ABCDEF12ULL, 8); }, 10, "0x500605B0ABCDEF12"},
        {"SAS and SATA", [](MrCtrlInst *c) { c->mrInfo[104] = 0x10; }, 4, "SAS, SATA"},
        {"SATA only", [](MrCtrlInst *c) { c->mrInfo[104] = 0x40; }, 4, "SATA"},
        {"fastest protocol", [](MrCtrlInst *c) { c->mrInfo[104] = 0x5A; }, 17, "SAS600"},
        {"coercion", [](MrCtrlInst *c) { c->mrMfcDefaults[18] = 7; }, 50, "1 GB"},
        {"copy-back disabled bit", [](MrCtrlInst *c) { c->mrCtrlProp[32] = 1; }, 54, "Disabled"},
        {"hot-spare spin-down bit", [](MrCtrlInst *c) { c->mrCtrlProp[33] = 0x10; }, 60, "Disabled"},
        {"NCQ disabled bit", [](MrCtrlInst *c) { c->mrInfo[1568] = 0x10; }, 63, "Disabled"},
        {"patrol read running", [](MrCtrlInst *c) { c->mrPRStatus[4] = 2; }, 31, "PR active"},
        {"sub-vendor id", [](MrCtrlInst *c) { put(c->mrInfo, 4, 0x1734, 2); }, 72, "0x1734"},
    };
    for (const auto &c : cases) {
        // Records are zeroed before each setup, so no case sees bytes from the one before.
        clearRecords();
        c.setup(inst_);
        Outcome o = ctrl(c.paramId);
        EXPECT_EQ(o.result, 0) << c.what;
        EXPECT_EQ(o.text, c.text) << c.what << " (id " << c.paramId << ")";
    }
}

struct ValueCase {
    const char *what;
    std::function<void(MrCtrlInst *)> setup;
    int paramId;
    int result;
    int value;
};

TEST_F(CtrlValues, NumbersPortsAndTemperatures)
{
    // Temperature: the readings at 1993 and 1994 are 50 and 40; byte 1457 decides which counts.
    // With 0 neither counts, with 8 the reading 40 counts, and with 12 the reading 50.
    const ValueCase cases[] = {
        {"continuous patrol-read delay", [](MrCtrlInst *c) { put(c->mrPRProperties, 200, 0xFFFFFFFF, 4); }, 40, 0,
         static_cast<int>(0xFFFFFFFFu / 3600)},
        {"no temperature sensor", [](MrCtrlInst *c) { c->mrInfo[1993] = 50, c->mrInfo[1994] = 40; }, 64, 0, 0},
        {"controller sensor", [](MrCtrlInst *c) { c->mrInfo[1993] = 50, c->mrInfo[1994] = 40, c->mrInfo[1457] = 8; }, 64,
         0, 40},
        {"ROC sensor wins", [](MrCtrlInst *c) { c->mrInfo[1993] = 50, c->mrInfo[1994] = 40, c->mrInfo[1457] = 12; }, 64, 0,
         50},
        {"no physical drive", [](MrCtrlInst *) {}, 78, 0, -1},
        {"patrol-read rate not settable", [](MrCtrlInst *c) { c->mrCtrlProp[9] = 30; }, 36, 1, 0},
        {"patrol-read rate", [](MrCtrlInst *c) { c->mrCtrlProp[9] = 30, c->mrInfo[1504] = 0x10; }, 36, 0, 30},
        {"spin-up delay from the information", [](MrCtrlInst *c) { c->mrInfo[1551] = 9, c->mrCtrlProp[15] = 3; }, 47, 0, 9},
        {"spin-down time", [](MrCtrlInst *c) { put(c->mrCtrlProp, 38, 300, 2); }, 61, 0, 300},
        {"logical drives present", [](MrCtrlInst *c) { put(c->mrInfo, 1472, 3, 2); }, 70, 0, 3},
        {"controller id", [](MrCtrlInst *) {}, 68, 0, 16},
        {"no drive list", [](MrCtrlInst *) {}, 69, 1, 0},
        {"no drive list", [](MrCtrlInst *) {}, 13, 0, 0},
    };
    for (const auto &c : cases) {
        clearRecords();
        c.setup(inst_);
        Outcome o = ctrl(c.paramId);
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.value, c.value) << c.what;
        EXPECT_EQ(o.text, "") << c.what;
    }

    // The highest port in use, in both port-byte modes.
    clearRecords();
    drives(3);
    // In bitmap mode the highest set bit wins: 0x24 has bit 5, so 5. In number mode the low four
    // bits count: 0x13, 0x06 and 0x02 give 3, 6 and 2, so 6. Skipping the drive with SAS address 0
    // drops the 6 and leaves 3.
    const struct {
        const char *what;
        bool portNumbers;
        u8 ports[3];
        uint64_t sas[3];
        int expected;
    } ports[] = {
        {"bitmap", false, {0x01, 0x24, 0x08}, {1, 1, 1}, 5},
        {"bitmap of port 0", false, {0x01, 0x00, 0x01}, {1, 1, 1}, 0},
        {"port numbers", true, {0x13, 0x06, 0x02}, {1, 1, 1}, 6},
        {"port numbers, SAS address 0 skipped", true, {0x13, 0x06, 0x02}, {1, 0, 1}, 3},
    };
    for (const auto &p : ports) {
        // Byte 1506 at 4 selects port numbers and 0 the bitmap, as the table's two modes are set
        // up.
        inst_->mrInfo[1506] = p.portNumbers ? 4 : 0;
        for (int k = 0; k < 3; ++k) {
            inst_->mrPdInfo[k][166] = p.ports[k];
            put(inst_->mrPdInfo[k], 200, p.sas[k], 8);
        }
        EXPECT_EQ(ctrl(13).value, p.expected) << p.what;
    }
    // ctrl(69) now gives 3, the count drives(3) wrote at byte 4 of the drive list.
    EXPECT_EQ(ctrl(69).value, 3);
}

TEST_F(CtrlValues, StatusFromBatteryLogicalDrivesAndDrives)
{
    // The status is Failed for a failed battery that is fitted or for an offline logical drive. A
    // degraded battery, a predictive failure or a degraded logical drive gives Warning, and
    // anything else gives OK.
    const struct {
        const char *what;
        int batteryState; // the library's answer
        bool bbuBit;
        std::initializer_list<int> lds; // states; -1: record missing
        uint32_t pfa;                     // predictive failures of drive 1
        const char *status;
    } cases[] = {
        {"all fine", 0, true, {3, 3}, 0, "OK"},
        {"battery failed", 2, true, {3}, 0, "Failed"},
        {"battery failed but not fitted", 2, false, {3}, 0, "OK"},
        {"battery degraded", 1, true, {3}, 0, "Warning"},
        {"predictive failure", 0, true, {3}, 4, "Warning"},
        {"offline logical drive", 0, true, {3, 0}, 0, "Failed"},
        {"degraded logical drive", 0, true, {1}, 0, "Warning"},
        {"partially degraded", 0, true, {2, 3}, 0, "Warning"},
        {"missing record skipped", 0, true, {-1, 3}, 0, "OK"},
    };
    for (const auto &c : cases) {
        scenario(std::string(R"({"controllers": [{"id": 16, "battery": )") + std::to_string(c.batteryState) + "}]}");
        clearRecords();
        // The controller instance is replaced by a fresh one holding only mrInfo, so each case
        // starts without the drive and logical-drive records of the case before.
        freeMrCtrlInst(oobMRCache, 0);
        inst_ = oobMRCache->mrCtrlInst[0] = static_cast<MrCtrlInst *>(traced_calloc(1, sizeof(MrCtrlInst)));
        inst_->ctrlId = 16;
        inst_->mrInfo = static_cast<u8 *>(traced_calloc(1, kMrCtrlInfoSize));
        inst_->mrInfo[1456] = c.bbuBit ? 1 : 0;
        // More logical drives reported present than records held: only the records are scanned.
        put(inst_->mrInfo, 1472, 40, 2);
        logicalDrives(c.lds);
        drives(2);
        // Predictive failures are set only on drive 1 (offset 176); drive 0 stays at zero.
        put(inst_->mrPdInfo[1], 176, c.pfa, 4);
        EXPECT_EQ(ctrl(65).text, c.status) << c.what;
    }
}

TEST_F(CtrlValues, BatteryValues)
{
    // Worked values: 31 | 12 << 5 | 2015 << 9 packs day, month and year into one word, giving
    // 12/31/2015. 9005 and 12345 read as 9.005 and 12.345. For type 6, 0x2C at 32 and 0x01 at 35
    // give 0x12C = 300. 86400 * 30 - 1 seconds count as 29 days, and 86400 + 3661 seconds after
    // 2000 give 2000-01-02 01:01:01. A vendor filling its 12 bytes, or a device name filling its
    // 8, gives no text.
    const struct {
        const char *what;
        std::function<void(MrCtrlInst *)> setup;
        int paramId;
        int result;
        std::string text;
        int value;
    } cases[] = {
        {"manufacture date", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 0, 31 | 12 << 5 | 2015 << 9, 4); }, 2, 0,
         "12/31/2015", 0},
        {"month 0", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 0, 31 | 0 << 5 | 2015 << 9, 4); }, 2, 0, "", 0},
        {"month 13", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 0, 1 | 13 << 5 | 2015 << 9, 4); }, 2, 0, "", 0},
        {"day 0", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 0, 0 | 1 << 5 | 2015 << 9, 4); }, 2, 0, "", 0},
        {"year 0", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 0, 1 | 1 << 5, 4); }, 2, 0, "", 0},
        {"serial number", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 10, 1234, 2); }, 7, 0, "1234", 0},
        {"serial 0xFFFF", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 10, 0xFFFF, 2); }, 7, 0, "", 0},
        {"vendor", [](MrCtrlInst *c) { putText(c->mrBBUDesignInfo, 14, "CORVISTA"); }, 1, 0, "CORVISTA", 0},
        {"vendor of 12 characters", [](MrCtrlInst *c) { putText(c->mrBBUDesignInfo, 14, "ABCDEFGHIJKL"); }, 1, 0, "", 0},
        {"device name of 8 characters", [](MrCtrlInst *c) { putText(c->mrBBUDesignInfo, 26, "ABCDEFGH"); }, 10, 0, "", 0},
        {"design voltage", [](MrCtrlInst *c) { put(c->mrBBUDesignInfo, 6, 9005, 2); }, 4, 0, "9.005", 0},
        {"voltage", [](MrCtrlInst *c) { c->mrBBUStatus[0] = 5, put(c->mrBBUStatus, 2, 12345, 2); }, 14, 0, "12.345", 0},
        {"full-charge capacity", [](MrCtrlInst *c) { c->mrBBUStatus[0] = 5, put(c->mrBBUCapacity, 6, 800, 2); }, 3, 0, "",
         800},
        {"type 6: design capacity", [](MrCtrlInst *c) { c->mrBBUStatus[0] = 6, put(c->mrBBUDesignInfo, 4, 300, 2); }, 3, 0,
         "", 300},
        {"type 6: capacitance value",
         [](MrCtrlInst *c) { c->mrBBUStatus[0] = 6, c->mrBBUStatus[32] = 0x2C, c->mrBBUStatus[35] = 0x01; }, 17, 0, "", 300},
        {"type 6: share of the design",
         [](MrCtrlInst *c) {
             // A value of 150 against a design of 300 is a share of 50.
             c->mrBBUStatus[0] = 6, c->mrBBUStatus[32] = 150;
             put(c->mrBBUDesignInfo, 4, 300, 2);
         },
         16, 0, "", 50},
        {"type 6: above the design",
         [](MrCtrlInst *c) {
             // 2 at byte 35 makes the value 512, above the design of 300, so the share stays at
             // 100.
             c->mrBBUStatus[0] = 6, c->mrBBUStatus[35] = 2;
             put(c->mrBBUDesignInfo, 4, 300, 2);
         },
         16, 0, "", 100},
        {"type 6: design and value 0", [](MrCtrlInst *c) { c->mrBBUStatus[0] = 6; }, 16, 0, "", 0},
        {"relative charge", [](MrCtrlInst *c) { c->mrBBUStatus[0] = 5, put(c->mrBBUCapacity, 0, 87, 2); }, 16, 0, "", 87},
        {"intelligent", [](MrCtrlInst *c) { c->mrBBUStatus[0] = 3; }, 6, 0, "No", 0},
        {"transparent learning", [](MrCtrlInst *c) { c->mrBBUDesignInfo[48] = 1; }, 12, 0, "Transparent", 0},
        {"auto-learn period", [](MrCtrlInst *c) { put(c->mrBBUProperties, 0, 86400 * 30 - 1, 4); }, 13, 0, "", 29},
        {"temperature", [](MrCtrlInst *c) { put(c->mrBBUStatus, 6, 41, 2); }, 15, 0, "", 41},
        {"next learn time", [](MrCtrlInst *c) { put(c->mrBBUProperties, 4, 86400 + 3661, 4); }, 9, 0,
         "2000-01-02 01:01:01", 0},
        {"no next learn time", [](MrCtrlInst *) {}, 9, 0, "", 0},
        {"module version", [](MrCtrlInst *) {}, 11, 0, "", 0},
    };
    for (const auto &c : cases) {
        clearRecords();
        c.setup(inst_);
        Outcome o = battery(c.paramId);
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.text, c.text) << c.what;
        EXPECT_EQ(o.value, c.value) << c.what;
    }

    // Records missing.
    clearRecords();
    // Without the capacity record, at type 5 the full-charge capacity (3) fails with 1, the
    // capacitance (17) gives -1 and the relative charge (16) gives 0.
    traced_free(inst_->mrBBUCapacity);
    inst_->mrBBUCapacity = nullptr;
    inst_->mrBBUStatus[0] = 5;
    EXPECT_EQ(battery(3).result, 1) << "full-charge capacity without its record";
    EXPECT_EQ(battery(17).value, -1);
    EXPECT_EQ(battery(16).value, 0);
    // With the status, design and properties records gone too, text ids give "" and number ids
    // give 0 with result 0.
    for (u8 **record : {&inst_->mrBBUStatus, &inst_->mrBBUDesignInfo, &inst_->mrBBUProperties}) {
        traced_free(*record);
        *record = nullptr;
    }
    for (int id : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 12, 14})
        EXPECT_EQ(battery(id).text, "") << id;
    for (int id : {3, 13, 15, 16, 17}) {
        Outcome o = battery(id);
        EXPECT_EQ(o.result, 0) << id;
        EXPECT_EQ(o.value, 0) << id;
    }
}

TEST_F(CtrlValues, NextLearnTimeInSummerTimeIsShiftedBack)
{
    // A zone one hour ahead of UTC with summer time. Both cases expect the stored seconds shown as
    // their UTC clock time, 12:00 in July and 08:00 in January.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    struct tm start {};
    // tm_year 100, month 0, day 1 is the start of 2000, from which the stored seconds count.
    start.tm_year = 100, start.tm_mon = 0, start.tm_mday = 1;
    const struct {
        int month, day, hour;
        const char *text;
    } cases[] = {{7, 1, 12, "2020-07-01 12:00:00"}, {1, 15, 8, "2020-01-15 08:00:00"}};
    for (const auto &c : cases) {
        struct tm when {};
        when.tm_year = 120, when.tm_mon = c.month - 1, when.tm_mday = c.day, when.tm_hour = c.hour;
        clearRecords();
        // timegm on both sides gives the seconds from 2000 to the wanted moment, independent of
        // TZ.
        put(inst_->mrBBUProperties, 4, static_cast<uint64_t>(timegm(&when) - timegm(&start)), 4);
        EXPECT_EQ(battery(9).text, c.text);
    }
}

TEST_F(CtrlValues, ContractOfBothReaders)
{
    std::string tracePath = root_ + "/tmp/trace";
    // The trace is opened, so the END lines checked at the end are written.
    gTraceFile = std::fopen(tracePath.c_str(), "w");
    gTraceEnabled = 1;
    // Each served row on the side its table names.
    for (const ParamTableRow *row = ctrlParams_Table; row->paramId != kParamEnd; ++row) {
        Outcome o = ctrl(row->paramId);
        if (o.result != 0)
            continue;
        if (row->valueType == kParamText)
            EXPECT_EQ(o.value, 0) << row->xmlParamName;
        else
            EXPECT_EQ(o.text, "") << row->xmlParamName;
    }
    // Every battery row must be served with result 0.
    for (const ParamTableRow *row = battParams_Table; row->paramId != kParamEnd; ++row) {
        Outcome o = battery(row->paramId);
        EXPECT_EQ(o.result, 0) << row->xmlParamName;
        if (row->valueType == kParamText)
            EXPECT_EQ(o.value, 0) << row->xmlParamName;
        else
            EXPECT_EQ(o.text, "") << row->xmlParamName;
    }
    // Ids the controller reader does not serve, -1 and 1000 among them, give 1.
    for (int id : {2, 3, 19, 67, 83, -1, 1000})
        EXPECT_EQ(ctrl(id).result, 1) << id;
    for (int id : {18, -1})
        EXPECT_EQ(battery(id).result, 1) << id;
    std::string text;
    // A null value pointer gives 1 for both readers.
    EXPECT_EQ(oobMR_getCtrlInfo(0, 0, &text, nullptr), 1);
    EXPECT_EQ(oobMR_getCtrlBatteryInfo(0, 0, &text, nullptr), 1);
    // A controller that is not loaded.
    Outcome missing = ctrl(0, 5);
    EXPECT_EQ(missing.result, 2);
    EXPECT_EQ(missing.text, "");
    EXPECT_EQ(battery(0, 5).result, 2);
    std::string trace = tmp_.read("/tmp/trace");
    EXPECT_NE(trace.find("oobMR_getCtrlInfo(): oobMRCache ctrlIdx 5 is not loaded jet END\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("oobMR_getCtrlInfo(): END\n"), std::string::npos) << trace;
}

TEST_F(CtrlValues, FailingControllerCommandsGiveNoValue)
{
    clearRecords();
    inst_->mrInfo[1456] = 3;    // battery and alarm
    inst_->mrInfo[1504] = 0x20; // alarm control
    scenario(R"({"controllers": [{"id": 16, "battery": 2, "ops": {"0x01030100": [{"at": 0, "u8": 1}],
                                                                  "0x010c0100": [{"at": 0, "u16": 3}]}}]})");
    // Served answers: the alarm operation gives 1 (Enabled), the boot drive 3, and battery state 2
    // Failed.
    EXPECT_EQ(ctrl(74).text, "Enabled");
    EXPECT_EQ(ctrl(53).value, 3);
    EXPECT_EQ(ctrl(65).text, "Failed");
    scenario(R"({"controllers": [{"id": 16, "battery": 2, "ops": {"0x010c0100": [{"at": 0, "u16": 65535}]}}],
                 "fail": {"raid_ControllerGetOperation/0x01030100": 5, "raid_ControllerGetBatteryStatus": 5}})");
    // With the alarm and battery commands failing, the alarm text is empty, the status falls back
    // to OK, and 0xFFFF reads as boot drive -1; the results stay 0 throughout.
    Outcome alarm = ctrl(74), boot = ctrl(53), status = ctrl(65);
    EXPECT_EQ(alarm.result, 0);
    EXPECT_EQ(alarm.text, "");
    EXPECT_EQ(boot.result, 0);
    EXPECT_EQ(boot.value, -1) << "0xFFFF: no boot drive";
    EXPECT_EQ(status.text, "OK") << "no battery state";
    scenario(R"({"controllers": [{"id": 16}], "fail": {"raid_ControllerGetOperation/0x010c0100": 5}})");
    // A failing boot-drive command gives the same -1 with result 0.
    EXPECT_EQ(ctrl(53).value, -1);
    EXPECT_EQ(ctrl(53).result, 0);
}

// Records of any content (texts without end bytes, any component count) through both readers.
TEST_F(CtrlValues, RandomRecordsAreReadSafely)
{
    // A fixed seed, so a failing round repeats on every run.
    std::mt19937 rng(27);
    drives(2);
    for (int round = 0; round < 200; ++round) {
        for (u8 *record : {inst_->mrInfo, inst_->mrCtrlProp, inst_->mrMfcDefaults, inst_->mrPRStatus, inst_->mrPRProperties,
                           inst_->mrCCSchedule, inst_->mrBBUStatus, inst_->mrBBUCapacity, inst_->mrBBUProperties,
                           inst_->mrBBUDesignInfo}) {
            // Writes the full info record, 208 bytes of the patrol-read properties and 16 bytes of
            // every other record, within the sizes clearRecords uses.
            size_t size = record == inst_->mrInfo ? kMrCtrlInfoSize : record == inst_->mrPRProperties ? 208 : 16;
            for (size_t i = 0; i < size; ++i)
                record[i] = static_cast<u8>(rng() % 3 == 0 ? rng() : 'a' + rng() % 26);
        }
        inst_->mrInfo[1457] = 0;  // no library calls needed for these
        // In two rounds out of three a count below 40; otherwise any 32-bit value.
        put(inst_->mrInfo, 180, rng() % 3 ? rng() % 40 : rng(), 4);
        // Ids from -1 to 89 also take in unknown ids at both ends. Nothing is compared: each round
        // must only complete.
        for (int id = -1; id < 90; ++id) {
            ctrl(id);
            battery(id);
        }
    }
}

} // namespace
