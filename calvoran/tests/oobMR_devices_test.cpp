// Drive, logical-drive and enclosure values: scenarios of the RAID library stand-in read into the
// cache the way the drive stage reads them, walked through the parameter tables and compared with
// element lists written from the value rules; tables of cases for the value rules themselves; the
// multiplexer on hand-made documents; hostile records in random runs.
#include "Calvoran_MainWorker.h"
#include "oobMR_devices.h"
#include "oobMR_records.h"
#include "rst_log.h"
#include "mr_test_records.h"
#include "temp_root.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The scenarios and their element lists, beside this file.
std::string testData(const char *file)
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/') + 1) + "testdata/" + file;
}

std::string readFile(const std::string &path)
{
    // A file that cannot be opened leaves the stream without characters to copy, so the function
    // returns an empty string. The comparison that uses it then fails and shows the produced text.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The n pointer slots come back zeroed, so any entry the reader never fills stays null. A count of
// 0 is raised to 1, so no zero-length request is ever made.
template <typename T> T **slots(size_t n) { return static_cast<T **>(traced_calloc(n ? n : 1, sizeof(T *))); }
// The size may exceed sizeof(T), for a record that is read as a larger raw buffer than its
// declared type.
template <typename T> T *record(size_t size = sizeof(T)) { return static_cast<T *>(traced_calloc(1, size)); }
// Zeroed raw buffer of n bytes, used for every record a library call writes into.
u8 *bytes(size_t n) { return record<u8>(n); }

// Reads drives, enclosures and logical drives of every controller into the cache, as the drive
// and logical-drive stages do in a full read.
void readDevices(RST_UpdateControl *uc)
{
    // Controller slots without an instance are skipped, so the indexes stay those of
    // oobMRCache->mrCtrlInst.
    for (int i = 0; i < oobMRCache->ctrlCount; ++i) {
        if (!oobMRCache->mrCtrlInst[i])
            continue;
        // The stages' records give way to these: the enclosure list unfiltered, and every SSD's
        // life data through the SAS pass-through.
        MrCtrlInst *inst = withoutDeviceRecords(i);
        // An ASSERT in this void helper returns only from readDevices. The calling test goes on
        // with whatever part of the cache was filled, and the failure is still recorded.
        u32 id = inst->ctrlId;
        inst->mrPdList = bytes(MR_PD_LIST_SIZE);
        ASSERT_EQ(raid_GetControllerPDList(id, inst->mrPdList), 0);
        inst->mrSASConn = bytes(MR_SAS_CONNECTORS_SIZE);
        // The connector read's result is not checked, while the drive list and the enclosure list
        // must both succeed.
        raid_GetSasConnectors(id, inst->mrSASConn);
        inst->mrEnclList = bytes(MR_ENCL_LIST_SIZE);
        ASSERT_EQ(raid_GetEnclosureList(id, inst->mrEnclList), 0);
        u32 enclosures;
        // The enclosure count is the first 4 bytes of the list, in host order. memcpy avoids an
        // unaligned read from the byte buffer.
        std::memcpy(&enclosures, inst->mrEnclList, 4);
        // With no enclosures, the three per-enclosure arrays are left as they were and the loop
        // below does nothing.
        if (enclosures) {
            inst->mrEnclInfo = slots<u8>(enclosures);
            inst->encl = slots<void>(enclosures);
            inst->enclStaticData = slots<ENCL_STATIC_DATA_T>(enclosures);
        }
        for (u32 e = 0; e < enclosures; ++e) {
            uint16_t d;
            // Enclosure entries are 144 bytes each and start at byte 8; the device id is the
            // entry's first 2 bytes. For example, enclosure 2's id sits at 8 + 288 = 296.
            std::memcpy(&d, inst->mrEnclList + 8 + 144 * e, 2);
            inst->mrEnclInfo[e] = bytes(MR_PD_INFO_SIZE);
            raid_PhysicalDeviceGetInfo(id, static_cast<int16_t>(d), inst->mrEnclInfo[e]);
            // The status record must be read before newEnclStaticData, which builds the static
            // record from it. A null result ends readDevices through the ASSERT.
            raid_GetEnclosureStatusFunc(id, d, &inst->encl[e]);
            ENCL_STATIC_DATA_T *s = newEnclStaticData(inst->encl[e]);
            ASSERT_NE(s, nullptr);
            inst->enclStaticData[e] = s;
            // The static record is filled only after it is stored in enclStaticData, with the
            // update control passed along.
            EXPECT_EQ(oobMR_GetEnclStaticData(uc, i, static_cast<int>(e), s), 0);
        }
        u32 n;
        // The drive count sits at byte 4 of the drive list. Entries are 24 bytes each from byte 8,
        // and the device id is an entry's first 2 bytes. Drive 3's id, for example, is at 8 + 72 =
        // 80.
        std::memcpy(&n, inst->mrPdList + 4, 4);
        // All five per-drive arrays are zeroed and sized to the count. Drives without ATA identify
        // data or life data keep null there.
        inst->mrPdInfo = slots<u8>(n);
        inst->mrPdProgress = slots<u8>(n);
        inst->pdSataInfo = slots<u8>(n);
        inst->pdStaticData = slots<PD_STATIC_DATA_T>(n);
        inst->slLifeTimeData = slots<u8>(n);
        inst->numPd = static_cast<int32_t>(n);
        for (u32 k = 0; k < n; ++k) {
            uint16_t d;
            std::memcpy(&d, inst->mrPdList + 8 + 24 * k, 2);
            u8 *pd = bytes(MR_PD_INFO_SIZE);
            ASSERT_EQ(raid_PhysicalDeviceGetInfo(id, static_cast<int16_t>(d), pd), 0);
            inst->mrPdInfo[k] = pd;
            // Only drives whose byte 189 has 3 in its high four bits get an ATA identify buffer;
            // the others keep a null pdSataInfo slot.
            if ((pd[189] >> 4) == 3) {
                inst->pdSataInfo[k] = bytes(ATA_IDENTIFY_SIZE);
                raid_FirePDSATAPassthru_Identify(id, d, inst->pdSataInfo[k]);
            }
            // The static record is filled after mrPdInfo and pdSataInfo are set for this index.
            // oobMR_GetPdStaticData takes only the controller and drive indexes, not the buffers.
            inst->pdStaticData[k] = record<PD_STATIC_DATA_T>();
            EXPECT_EQ(oobMR_GetPdStaticData(i, static_cast<int>(k), inst->pdStaticData[k]), 0);
            uint64_t written = 0, hours = 0, rated = 0;
            uint32_t percent = 0;
            // The && stops the pass-through from being called for drives whose byte 370 is not 1.
            // Life data is stored only when the call returns nonzero.
            if (pd[370] == 1 && raid_FirePDSASPassthru_Smart(id, d, "", "", &rated, &hours, &written, &percent, 1)) {
                // Layout of the 32-byte life record: bytes written at 0, hours at 16, percent at
                // 24. Bytes 8–15 and 28–31 stay zero, and the rated value is not kept.
                u8 *life = bytes(32);
                std::memcpy(life, &written, 8);
                std::memcpy(life + 16, &hours, 8);
                std::memcpy(life + 24, &percent, 4);
                inst->slLifeTimeData[k] = life;
            }
            // The progress record is a copy of the 32 bytes at offset 260 of the drive info. Code
            // that edits those bytes later must copy them again, as the rule table below does.
            inst->mrPdProgress[k] = bytes(32);
            std::memcpy(inst->mrPdProgress[k], pd + 260, 32);
        }
        uint32_t size = 0;
        // The configuration size is read first so the buffer can be allocated to exactly that size
        // before the configuration read.
        ASSERT_EQ(raid_ConfigReadSize(id, &size), 0);
        inst->mrCfgData = bytes(size);
        ASSERT_EQ(raid_ConfigRead(id, inst->mrCfgData, size), 0);
        inst->cfgSize = size;
        // The logical-drive count is taken only after mrCfgData and cfgSize are stored on the
        // instance.
        int lds = mrLogicalDriveRecords(inst);
        uint16_t arrays;
        // The array count is the 16-bit value at byte 4 of the configuration.
        std::memcpy(&arrays, inst->mrCfgData + 4, 2);
        inst->mrLdInfo = slots<u8>(lds);
        inst->mrLdProgress = slots<u8>(lds);
        inst->pdInLd = slots<u8>(lds);
        for (int j = 0; j < lds; ++j) {
            // Logical-drive records follow a 32-byte header and 288 bytes per array, at 256 bytes
            // each; the target id is a record's first byte. With 2 arrays, drive 1's target is at
            // 32 + 576 + 256 = 864.
            u8 target = inst->mrCfgData[32 + 288 * arrays + 256 * j];
            inst->mrLdInfo[j] = bytes(MR_LD_INFO_SIZE);
            // Neither the info read nor the progress read is checked, so a failed read leaves a
            // zeroed buffer.
            raid_LogicalDriveGetInfo(id, target, inst->mrLdInfo[j]);
            inst->mrLdProgress[j] = bytes(MR_LD_PROGRESS_SIZE);
            raid_LogicalDriveGetProgress(id, target, inst->mrLdProgress[j]);
        }
    }
}

// Value children of an element as "Name=text" lines.
std::string children(XmlNode *element)
{
    std::string out;
    for (XmlNode *c = element->firstChild; c; c = c->nextSibling) {
        // A child without text still gives a line, as "Name=", so empty values show in the
        // expected listings.
        const char *t = getElementText(c);
        out += std::string(c->nodeName) + "=" + (t ? t : "") + "\n";
    }
    return out;
}

// One element filled by a walk, as its name, its label and its children.
std::string walked(const char *name, const std::string &label, const ParamTableRow *table, const ParamWalkRules &rules,
                   const ParamReader &read)
{
    XmlNode *e = createElement(name);
    // The label only names the block in the output and plays no part in the walk.
    walkParamTable(e, table, rules, read);
    std::string out = "[" + std::string(name) + " " + label + "]\n" + children(e);
    // The element is freed once its text is taken, so nothing built by one walk survives into the
    // next.
    freeXMLNode(e);
    return out;
}

class DeviceValues : public MrCacheFixture {
protected:
    // Each load parses a scenario into the library, builds the cache from it and reads the
    // devices. A failed build returns from load before anything is read.
    void load(const char *file)
    {
        scenario(readFile(testData(file)));
        u8 flag = 0;
        // updateAll is cleared before every build, so each load builds the cache with the same
        // control value.
        ctl_.updateAll = 0;
        ASSERT_NE(buildoobMRCache(&ctl_, &flag), nullptr);
        raidStandinResetCounters(); // the calls counted are those of the reads here
        readDevices(&ctl_);
    }
};

// The expected listing is read the same way as a scenario, so a missing file compares as empty
// text.
std::string expected(const char *file) { return readFile(testData(file)); }

using PdValues = DeviceValues;
using LdValues = DeviceValues;
using EnclValues = DeviceValues;

TEST_F(PdValues, ScenarioDrivesAndMissingDrivesGiveTheirElements)
{
    load("drives.json");
    std::string out;
    for (int c = 0; c < oobMRCache->ctrlCount; ++c) {
        // The lambdas capture c and k by reference. This works because walked runs the reader
        // before it returns.
        for (int k = 0; k < inst(c)->numPd; ++k)
            out += walked("PhysicalDrive", std::to_string(c) + "/" + std::to_string(k), pdParams_Table, kPhysicalDriveWalk,
                          [&](int id, std::string *t, int *v) { return oobMR_getPDInfo(id, c, k, t, v); });
    }
    // Missing drives of controller 0: enclosure numbers 2 and 0, and an enclosure not listed.
    for (MissingDiskEntry m : {MissingDiskEntry{252, 9, nullptr}, MissingDiskEntry{250, 1, nullptr},
                               MissingDiskEntry{99, 2, nullptr}})
        out += walked("PhysicalDrive", "missing " + std::to_string(m.pd) + "/" + std::to_string(m.slot),
                      missingPdParams_Table, kMissingDriveWalk,
                      [&](int id, std::string *t, int *v) { return oobMR_getMissingPDInfo(id, 0, &m, t, v); });
    // The listing's order matters: every drive of every controller, then the three missing entries
    // in the order given.
    EXPECT_EQ(out, expected("drives.elements"));
}

TEST_F(LdValues, ScenarioLogicalDrivesGiveTheirElements)
{
    load("drives.json");
    std::string out;
    // Logical drives are walked per controller in configuration order, under labels
    // "controller/index".
    for (int c = 0; c < oobMRCache->ctrlCount; ++c)
        for (int j = 0; j < mrLogicalDriveRecords(inst(c)); ++j)
            out += walked("LogicalDrive", std::to_string(c) + "/" + std::to_string(j), ldParams_Table, kLogicalDriveWalk,
                          [&](int id, std::string *t, int *v) { return oobMR_getLDInfo(id, c, j, t, v); });
    EXPECT_EQ(out, expected("logicaldrives.elements"));
}

TEST_F(EnclValues, ScenarioEnclosuresGiveTheirElements)
{
    load("enclosures.json");
    std::string out;
    MrCtrlInst *in = inst(0);
    u32 enclosures;
    // The enclosure count is taken from the cached list, as readDevices took it, so the walk
    // covers the same enclosures.
    std::memcpy(&enclosures, in->mrEnclList, 4);
    for (int e = 0; e < static_cast<int>(enclosures); ++e) {
        std::string label = std::to_string(e);
        out += walked("Enclosure", label, enclParams_Table, kEnclosureWalk,
                      [&](int id, std::string *t, int *v) { return oobMR_getEnclInfo(id, 0, e, t, v); });
        out += walked("Processor", label, enclProcParams_Table, kProcessorWalk,
                      [&](int id, std::string *t, int *v) { return oobMR_getEnclProcInfo(id, 0, e, t, v); });
        const u8 *status = static_cast<const u8 *>(in->encl[e]);
        u32 counts[4];
        std::memcpy(counts, status + 4, sizeof counts); // slots, power supplies, fans, sensors
        // Element statuses are 8 bytes each from byte 32, numbered slots first, then power
        // supplies, then fans. With 4 slots and 2 power supplies, fan 1 is element 7 at bytes
        // 88–91. An element whose status is 7 is left out of the listing.
        auto available = [&](u32 element) {
            u32 s;
            std::memcpy(&s, status + 32 + 8 * element, 4);
            return s != 7;
        };
        // Fans are walked before power supplies, which is the order the expected listing holds.
        for (u32 k = 0; k < counts[2]; ++k)
            if (available(counts[0] + counts[1] + k))
                out += walked("Fan", label + "/" + std::to_string(k), enclFanParams_Table, kFanWalk,
                              [&](int id, std::string *t, int *v) { return oobMR_getEnclFanInfo(id, 0, e, k, t, v); });
        for (u32 k = 0; k < counts[1]; ++k)
            if (available(counts[0] + k))
                out += walked("PowerSupply", label + "/" + std::to_string(k), enclPsParams_Table, kPowerSupplyWalk,
                              [&](int id, std::string *t, int *v) {
                                  // The power-supply reader takes the status record itself besides
                                  // the controller and enclosure indexes.
                                  return oobMR_getEnclPsInfo(id, static_cast<SL_ENCL_STATUS_T *>(in->encl[e]), 0, e, k, t, v);
                              });
        // Every sensor here, including one of unknown state (no temperature).
        for (u32 k = 0; k < counts[3]; ++k)
            out += walked("TemperatureSensor", label + "/" + std::to_string(k), enclTempParams_Table, kTempSensorWalk,
                          [&](int id, std::string *t, int *v) { return oobMR_getEnclTempSensorInfo(id, 0, e, k, t, v); });
    }
    // The listing holds each enclosure's Enclosure and Processor blocks, then its available fans
    // and power supplies, then every sensor.
    EXPECT_EQ(out, expected("enclosures.elements"));
}


TEST_F(PdValues, ModelTextsSplitIntoVendorAndProduct)
{
    const struct {
        const char *model, *vendor, *product;
    } cases[] = {
        {"INTEL SSDSC2BB480G4", "INTEL", "SSDSC2BB480G4"},      // INTEL as first word: the first blank splits
        {"SSDSC2KB480G8 INTEL", "INTEL", "SSDSC2KB480G8"},      // INTEL as last word
        {"SSDSC2KB480G8INTEL X", "INTEL", "SSDSC2KB480G"},      // no blank before INTEL: still p-1 characters
        {"intel_ssd 540s", "INTEL", "SSD 540S"},                 // lower case and '_' (INTEL first again)
        {"MICRON_5200_MTFDDAK480TDN", "MICRON", "5200 MTFDDAK480TDN"},
        {"MICRON", "MICRON", "MICRON"},
        {"st2000nm0033", "SEAGATE", "ST2000NM0033"},
        {"STEC1234", "STEC", "STEC1234"},
        {"HUS726T4TALA6L4", "HGST", "HUS726T4TALA6L4"},
        {"SATADOM-SH", "INNODISK", "SATADOM-SH"},
        {"ST", "--", "ST"}, // the digit test past the end fails
        {"HUS", "--", "HUS"},
        {"X", "--", "X"},
        {"   ", "--", ""},
        {"  Samsung SSD 860  ", "SAMSUNG", "SSD 860"},
    };
    // Vendor and product start as "old", so each case shows both are overwritten. An all-blank
    // model gives "--" and an empty product, and a text too short to carry a known vendor also
    // gives "--".
    for (const auto &c : cases) {
        std::string model = c.model, vendor = "old", product = "old";
        oobMR_GetPdVendorProduct(&model, &vendor, &product);
        EXPECT_EQ(vendor, c.vendor) << c.model;
        EXPECT_EQ(product, c.product) << c.model;
        EXPECT_EQ(model, c.model) << "the model text is left alone";
    }
}

TEST_F(PdValues, RemainingTimeFromProgressAndElapsedTime)
{
    const struct {
        u32 progress, elapsed;
        int seconds;
        const char *text;
    } cases[] = {
        {0, 10, 1, "> 99:59:59"},     // no progress yet: an infinite total
        {0xFFFF, 10, 1, ""},          // no progress reported
        {100, 0, 1, ""},              // nothing elapsed
        {65534, 1, 1, ""},            // exactly 0 s left
        {32768, 100, 1, "00:01:39"},  // half done after 100 s
        {32768, 100, 0, "01:39:59"},  // half done after 100 min
        {65000, 120, 1, "00:00:59"},  // above 99 %: elapsed counts minutes
        {1, 60, 0, "> 99:59:59"},     // more than 99 hours
        {16384, 60, 1, "00:02:59"},
    };
    for (const auto &c : cases) {
        std::string text = "old";
        // Elapsed time goes in the upper 16 bits and progress in the lower 16. For 100 s at half
        // progress that is 100 << 16 | 32768 = 0x00648000. The seconds flag selects whether
        // elapsed counts seconds or minutes, as the two 32768/100 rows show.
        oobMR_GetRemainingTime(c.elapsed << 16 | c.progress, c.seconds, &text);
        EXPECT_EQ(text, c.text) << c.progress << " " << c.elapsed << " " << c.seconds;
    }
    // The casts saturate instead of being undefined.
    const double inf = 1.0 / 0.0;
    EXPECT_EQ(mrrec::saturatedUnsigned(inf), 0xFFFFFFFFu);
    EXPECT_EQ(mrrec::saturatedUnsigned(5e9), 0xFFFFFFFFu);
    EXPECT_EQ(mrrec::saturatedUnsigned(-1.5), 0u);
    EXPECT_EQ(mrrec::saturatedUnsigned(inf - inf), 0u);
    EXPECT_EQ(mrrec::saturatedUnsigned(59.9), 59u);
    EXPECT_EQ(mrrec::saturatedInt(-inf), INT32_MIN);
    EXPECT_EQ(mrrec::saturatedInt(-3.9), -3);
    EXPECT_EQ(mrrec::saturatedInt(3e10), INT32_MAX);
}

TEST_F(EnclValues, ModelFromTheProductIdAndTheNameTables)
{
    const struct {
        const char *product;
        int model;
        const char *word;
    } models[] = {{"Pelta2 EBOD", 3, "Pelta2"}, {"xPelta", 1, "Pelta"}, {"Quill2", 4, "Quill2"}, {"Quill JBOD", 2, "Quill"},
                  {"  Pelta2  ", 3, "Pelta2"}, {"JBOD", 0, ""}, {"pelta", 0, ""}};
    // The rows require the name to match inside a longer word and to ignore surrounding blanks. A
    // lower-case spelling does not match, and neither does a text with no known name; both give 0
    // and an empty word.
    for (const auto &m : models) {
        EXPECT_EQ(enclosureModelOf(m.product), m.model) << m.product;
        EXPECT_STREQ(enclosureModelWord(m.product), m.word) << m.product;
    }
    const struct {
        int model, idx;
        const char *location, *fan;
    } names[] = {
        {1, 5, "Processor board (TH2)", "FAN5 (5)"}, {1, 6, "Sensor6 (6)", "FAN6 (6)"},
        {3, 6, "PSU (1) hotspot", "FAN6 (6)"},            {3, 3, "PSU (0) inlet", "FAN1 PSU1 (3)"},
        {2, 20, "PSU (3) inlet", "FAN20 (20)"},           {4, 11, "FEM (1)", "FAN1 PSU3 (11)"},
        {0, 0, "Sensor0 (0)", "FAN0 (0)"},                {4, -1, "Sensor-1 (-1)", "FAN-1 (-1)"},
    };
    for (const auto &n : names) {
        std::string location, fan;
        // A null is passed for the second argument. Model 0 and index -1 fall back to the generic
        // "Sensor<i> (<i>)" and "FAN<i> (<i>)" texts.
        getEnclTempSensorLocation(n.model, nullptr, n.idx, &location);
        getEnclFanName(n.model, nullptr, n.idx, &fan);
        EXPECT_EQ(location, n.location) << n.model << "/" << n.idx;
        EXPECT_EQ(fan, n.fan) << n.model << "/" << n.idx;
    }
}

TEST_F(PdValues, TemperatureSizeBlockAndProgressRules)
{
    load("drives.json");
    u8 *pd = inst(0)->mrPdInfo[0];
    const struct {
        size_t at;
        uint64_t value;
        size_t width;
        int id;
        int result;
        const char *text;
        int number;
    } cases[] = {
        {402, 4, 1, 34, 1, "", 0},     // temperature 4: none
        {402, 5, 1, 34, 0, "", 5},
        {402, 255, 1, 34, 0, "", 44},  // SAS: the temperature read from the drive
        {402, 0, 1, 34, 0, "", 44},
        {232, (5ull << 32) * 2048 + 2048 * 7, 8, 18, 0, "", 7}, // MiB in 32-bit terms
        {403, 1, 1, 39, 0, "", 4096},
        {403, 1, 1, 40, 0, "", 512},
        {404, 520, 2, 39, 0, "", 4096},
        {404, 0, 2, 40, 0, "", 512},
        {264, 65535, 2, 42, 0, "", 100},
        {184, 0x82, 2, 20, 0, "Shield", 0},
        {176, 1, 4, 20, 0, "Operational SMART Error", 0},
    };
    // Only the first 512 bytes are saved and restored, so every case's offset plus width must stay
    // below 512; the largest here ends at 405.
    std::vector<u8> original(pd, pd + 512);
    // The static record is filled once from the unedited bytes; only the temperature rows rebuild
    // it below.
    oobMR_GetPdStaticData(0, 0, inst(0)->pdStaticData[0]);
    for (const auto &c : cases) {
        // Restoring before each case keeps one case's edit from leaking into the next.
        std::memcpy(pd, original.data(), 512);
        // Each value is written little-endian, width bytes at offset at. The size case writes 2048
        // × (5·2^32 + 7), and the expected 7 is the low 32 bits of that quotient.
        for (size_t i = 0; i < c.width; ++i)
            pd[c.at + i] = static_cast<u8>(c.value >> (8 * i));
        std::memcpy(inst(0)->mrPdProgress[0], pd + 260, 32); // as a full read copies it
        if (c.id == 34)
            oobMR_GetPdStaticData(0, 0, inst(0)->pdStaticData[0]);
        std::string text = "old";
        // Text "old" and value 9 show that a served row overwrites both. The first case shows that
        // an unserved row returns 1 with the text empty and the value 0.
        int value = 9;
        EXPECT_EQ(oobMR_getPDInfo(c.id, 0, 0, &text, &value), c.result) << c.id << " at " << c.at;
        EXPECT_EQ(text, c.text) << c.id << " at " << c.at;
        EXPECT_EQ(value, c.number) << c.id << " at " << c.at;
    }
}

TEST_F(EnclValues, ReadersKeepTheirContract)
{
    load("enclosures.json");
    MissingDiskEntry missing{30, 1, nullptr};
    auto *status = static_cast<SL_ENCL_STATUS_T *>(inst(0)->encl[0]);
    using Reader = std::function<int(int, std::string *, int *)>;
    const struct {
        const char *name;
        Reader read;
        std::vector<int> unserved;
        int preset;
    } readers[] = {
        {"pd", [](int id, std::string *t, int *v) { return oobMR_getPDInfo(id, 0, 0, t, v); }, {}, 0},
        {"missing", [&](int id, std::string *t, int *v) { return oobMR_getMissingPDInfo(id, 0, &missing, t, v); },
         {0, 1, 19, 36, 41, 49}, 0},
        {"encl", [](int id, std::string *t, int *v) { return oobMR_getEnclInfo(id, 0, 0, t, v); }, {10, -1}, 0},
        {"proc", [](int id, std::string *t, int *v) { return oobMR_getEnclProcInfo(id, 0, 0, t, v); }, {13}, 0},
        {"ps", [&](int id, std::string *t, int *v) { return oobMR_getEnclPsInfo(id, status, 0, 0, 0, t, v); }, {4}, 0},
        {"ts", [](int id, std::string *t, int *v) { return oobMR_getEnclTempSensorInfo(id, 0, 0, 0, t, v); }, {8}, -1},
        {"fan", [](int id, std::string *t, int *v) { return oobMR_getEnclFanInfo(id, 0, 0, 0, t, v); }, {4}, 0},
    };
    for (const auto &r : readers) {
        // Every id listed as unserved must give 1 with the text emptied; id 0 with a null value,
        // or with both pointers null, must also give 1.
        for (int id : r.unserved) {
            std::string text = "old";
            int value = 7;
            EXPECT_EQ(r.read(id, &text, &value), 1) << r.name << " " << id;
            EXPECT_EQ(text, "") << r.name;
        }
        std::string text = "old";
        EXPECT_EQ(r.read(0, &text, nullptr), 1) << r.name << ": no value";
        EXPECT_EQ(text, "") << r.name;
        EXPECT_EQ(r.read(0, nullptr, nullptr), 1) << r.name << ": no text";
    }
    // The sensor reader presets -1; a text row leaves it there.
    std::string text;
    int value = 0;
    EXPECT_EQ(oobMR_getEnclTempSensorInfo(0, 0, 0, 0, &text, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(text, "Sensor (0)");
    // Enclosure id 4 gives the model number besides its text.
    EXPECT_EQ(oobMR_getEnclInfo(4, 0, 1, &text, &value), 0);
    EXPECT_EQ(text, "Pelta2 EBOD type");
    EXPECT_EQ(value, 3);

    // Records not in the cache: 2 with the END trace lines; the power-supply reader gives 1.
    startTrace();
    const struct {
        const char *trace;
        std::function<int()> read;
        int result;
    } absent[] = {
        {"oobMR_getPDInfo(): END\n", [&] { return oobMR_getPDInfo(0, 0, 0, &text, &value); }, 2},
        {"oobMR_getPDInfo(): END\n", [&] { return oobMR_getPDInfo(0, 5, 0, &text, &value); }, 2},
        {"oobMR_getLDInfo(): END\n", [&] { return oobMR_getLDInfo(0, 0, 0, &text, &value); }, 2},
        {"oobMR_getMissingPDInfo(): END\n", [&] { return oobMR_getMissingPDInfo(2, 0, nullptr, &text, &value); }, 2},
        {"oobMR_getEnclInfo(): END\n", [&] { return oobMR_getEnclInfo(0, 0, 6, &text, &value); }, 2},
        {"oobMR_getEnclProcInfo(): END\n", [&] { return oobMR_getEnclProcInfo(0, 0, -1, &text, &value); }, 2},
        {"oobMR_getEnclTempSensorInfo(): END\n", [&] { return oobMR_getEnclTempSensorInfo(0, 1, 0, 0, &text, &value); }, 2},
        {"oobMR_getEnclFanInfo(): END\n", [&] { return oobMR_getEnclFanInfo(0, 0, 32, 0, &text, &value); }, 2},
        {"", [&] { return oobMR_getEnclPsInfo(3, status, 0, 9, 0, &text, &value); }, 1},
    };
    // An empty trace text is found at position 0, so the power-supply entry checks only its
    // result.
    for (const auto &a : absent)
        EXPECT_EQ(a.read(), a.result) << a.trace;
    std::string trace = stopTrace();
    for (const auto &a : absent)
        EXPECT_NE(trace.find(a.trace), std::string::npos) << a.trace;
}

TEST_F(PdValues, SpeedIsReadOncePerRecordAndTheDriveTemperatureOnlyForSas)
{
    load("drives.json");
    // Read while loading: drives 10, 12 (controller 0) and 20, 21 (controller 1) spin; 11 is an
    // SSD, 13 is stopped.
    EXPECT_EQ(raidStandinCallCount("raid_PhysicalDriveGetSasRotationalSpeed"), 3u);
    EXPECT_EQ(raidStandinCallCount("raid_PhysicalDriveGetAtaRotationalSpeed"), 1u);
    // Only drive 13 is a SAS drive without a temperature of its own.
    EXPECT_EQ(raidStandinCallCount("raid_PhysicalGetDriveTemperature"), 1u);
    raidStandinResetCounters();
    // Recomputing every drive's static data calls for the speed again only where the load found
    // none, and reads the temperature again on each call.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < inst(c)->numPd; ++k)
            EXPECT_EQ(oobMR_GetPdStaticData(c, k, inst(c)->pdStaticData[k]), 0);
    EXPECT_EQ(raidStandinCallCount("raid_PhysicalDriveGetSasRotationalSpeed"), 1u) << "drive 21 reported none";
    EXPECT_EQ(raidStandinCallCount("raid_PhysicalDriveGetAtaRotationalSpeed"), 0u);
    EXPECT_EQ(raidStandinCallCount("raid_PhysicalGetDriveTemperature"), 1u) << "refreshed on every call";
    // A null record and drive index 99 both give 21.
    EXPECT_EQ(oobMR_GetPdStaticData(0, 0, nullptr), 21);
    PD_STATIC_DATA_T rec{};
    EXPECT_EQ(oobMR_GetPdStaticData(0, 99, &rec), 21);
}

TEST_F(EnclValues, SecondStaticDataCallFillsOnlyWhatIsEmpty)
{
    load("enclosures.json");
    ENCL_STATIC_DATA_T *s = inst(0)->enclStaticData[0];
    // A non-empty field is not overwritten on the second call, so "KEPT" must survive.
    std::strcpy(s->enclProc[0]->firmwareVersion, "KEPT");
    s->enclProc[0]->serialNumber[0] = 0; // part number still set: the page is not read again
    s->enclPS[0]->serialNumber[0] = 0;
    s->enclPS[0]->hardwareVersion[0] = 0;
    // One nonzero threshold keeps the threshold read from happening, so the emptied critical value
    // stays 0 and the threshold call count stays 0.
    s->enclTS[0]->warningTemperatureH = 1;
    s->enclTS[0]->criticalTemperatureH = 0;
    s->logicalID[0] = 0;
    raidStandinResetCounters();
    EXPECT_EQ(oobMR_GetEnclStaticData(&ctl_, 0, 0, s), 0);
    EXPECT_STREQ(s->enclProc[0]->firmwareVersion, "KEPT");
    EXPECT_STREQ(s->enclProc[0]->serialNumber, "");
    EXPECT_STREQ(s->enclPS[0]->serialNumber, "PSUSER0001");
    EXPECT_STREQ(s->enclPS[0]->hardwareVersion, "R02");
    EXPECT_EQ(s->enclTS[0]->criticalTemperatureH, 0) << "thresholds are read only while all four are 0";
    EXPECT_STREQ(s->logicalID, "500123456789ABCD");
    EXPECT_EQ(raidStandinCallCount("raid_GetEnclosureTemperatureThreshold"), 0u);
    // A null record and enclosure index 6 both give 21.
    EXPECT_EQ(oobMR_GetEnclStaticData(&ctl_, 0, 0, nullptr), 21);
    EXPECT_EQ(oobMR_GetEnclStaticData(&ctl_, 0, 6, s), 21);
}

TEST_F(EnclValues, StatusRecordsThatOutgrewTheStaticDataGiveNoValue)
{
    load("enclosures.json");
    // The status record now lists more power supplies and sensors than at the full read.
    auto *status = static_cast<u8 *>(inst(0)->encl[0]);
    // The counts after byte 4 of the status record are slots, power supplies, fans and sensors.
    // Offsets 8 and 16 are therefore the power-supply and sensor counts.
    u32 many = 300;
    std::memcpy(status + 8, &many, 4);
    std::memcpy(status + 16, &many, 4);
    ENCL_STATIC_DATA_T *s = inst(0)->enclStaticData[0];
    // Index 2 is past the two power supplies of the static record, and 254 and 299 are far past
    // it. Readers must stop at the static record's counts, not the status record's.
    for (int idx : {2, 254, 299}) {
        std::string text;
        int value = 0;
        for (int id = 0; id < 4; ++id)
            EXPECT_EQ(oobMR_getEnclPsInfo(id, reinterpret_cast<SL_ENCL_STATUS_T *>(status), 0, 0, idx, &text, &value), 1);
        for (int id = 2; id < 6; ++id)
            EXPECT_EQ(oobMR_getEnclTempSensorInfo(id, 0, 0, idx, &text, &value), 1) << id;
        // Sensor rows 0 and 7 still succeed for an index past the static record; only rows 2–5
        // need it.
        EXPECT_EQ(oobMR_getEnclTempSensorInfo(0, 0, 0, idx, &text, &value), 0) << "the sensor is still named";
        EXPECT_EQ(oobMR_getEnclTempSensorInfo(7, 0, 0, idx, &text, &value), 0);
    }
    EXPECT_EQ(s->psCount, 2);
    EXPECT_EQ(oobMR_GetEnclStaticData(&ctl_, 0, 0, s), 0) << "the record's own counts are kept";
    // A record made for such a status keeps at most 255 of each.
    ENCL_STATIC_DATA_T *big = newEnclStaticData(status);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->procCount, 1);
    EXPECT_EQ(big->psCount, 255);
    EXPECT_EQ(big->tsCount, 255);
    EXPECT_NE(big->enclPS[254], nullptr);
    EXPECT_NE(big->enclTS[254], nullptr);
    // After the swap the cache holds the new record, and big holds the one the full read made.
    // That record is freed here part by part: the processor entry, each power supply and sensor,
    // the three arrays, then the record.
    std::swap(inst(0)->enclStaticData[0], big); // released with the cache
    traced_free(big->enclProc[0]);
    for (int k = 0; k < big->psCount; ++k)
        traced_free(big->enclPS[k]);
    for (int k = 0; k < big->tsCount; ++k)
        traced_free(big->enclTS[k]);
    for (void *p : {static_cast<void *>(big->enclProc), static_cast<void *>(big->enclPS), static_cast<void *>(big->enclTS),
                    static_cast<void *>(big)})
        traced_free(p);
}

TEST(Multiplexer, SummarisesTheStatesOfHandMadeDocuments)
{
    const struct {
        const char *system;
        const char *values; // StatusOverall, StatusAdapters, StatusLogicalDrives, StatusDisks
    } cases[] = {
        {"", "OK OK OK OK"},
        {"<Adapter><Status>warning</Status></Adapter><Adapter><Status>OK</Status></Adapter>", "Warning Warning OK OK"},
        {"<Adapter><Status>Failed</Status></Adapter><Adapter><Status>Warning</Status></Adapter>", "Failed Failed OK OK"},
        // Only an adapter's own Status child counts.
        {"<Adapter><Battery><Status>Failed</Status></Battery></Adapter>", "OK OK OK OK"},
        {"<Adapter><LogicalDrive><Status>FAILED</Status></LogicalDrive><LogicalDrive/></Adapter>", "OK OK Failed OK"},
        {"<Adapter><LogicalDrive><Status>Partially Degraded</Status></LogicalDrive></Adapter>", "OK OK Warning OK"},
        {"<Adapter><LogicalDrive><Status>Failed</Status></LogicalDrive><LogicalDrive><Status>Degraded</Status>"
         "</LogicalDrive></Adapter>",
         "OK OK Failed OK"},
        {"<Adapter><Port><PhysicalDrive><Status>Rebuilding</Status></PhysicalDrive></Port></Adapter>", "OK OK OK Warning"},
        {"<Adapter><Port><PhysicalDrive><Status>shield</Status></PhysicalDrive></Port></Adapter>", "OK OK OK Failed"},
        {"<Adapter><Port><PhysicalDrive><Status>JBOD / SMART Error</Status></PhysicalDrive>"
         "<PhysicalDrive><Status>Offline - SMART Error</Status></PhysicalDrive>"
         "<PhysicalDrive><Status>Global Hotspare SMART Error</Status></PhysicalDrive></Port></Adapter>",
         "OK OK OK Failed"},
        {"<Adapter><PhysicalDrive><Status>Operational</Status></PhysicalDrive><PhysicalDrive><Status>Copyback / SMART Error"
         "</Status></PhysicalDrive></Adapter>",
         "OK OK OK Warning"},
        // An old multiplexer is replaced, wherever it stood.
        {"<Multiplexer><Status>old</Status></Multiplexer><Adapter/>", "OK OK OK OK"},
        {"<Adapter><Multiplexer/></Adapter>", "OK OK OK OK"},
    };
    for (const auto &c : cases) {
        // The parser context is zeroed for every parse, so nothing carries over between cases.
        char context[kXmlParserContextSize] = {};
        std::string text = std::string("<Tree><System>") + c.system + "</System></Tree>";
        XmlDocument *doc = parseText(context, text.c_str());
        ASSERT_NE(doc, nullptr) << c.system;
        // Every case must end with exactly one Multiplexer, as the last child of System. Its
        // children come in the order Status, StatusOverall, StatusAdapters, StatusLogicalDrives,
        // StatusDisks, and Status is always "Operational".
        EXPECT_EQ(addMultiplexerToSystem(doc->root), 0);
        XmlNode *system = utFindChildNode(doc->root, "System");
        // The returned array is null-terminated and released with std::free; its nodes stay owned
        // by the document.
        XmlNode **muxes = getElementsByLocalName(doc->root, "Multiplexer");
        ASSERT_NE(muxes, nullptr);
        ASSERT_NE(muxes[0], nullptr) << c.system;
        EXPECT_EQ(muxes[1], nullptr) << "one multiplexer: " << c.system;
        EXPECT_EQ(muxes[0]->parent, system);
        EXPECT_EQ(system->lastChild, muxes[0]) << "it ends System";
        std::string values;
        for (XmlNode *v = muxes[0]->firstChild; v; v = v->nextSibling)
            values += std::string(v->nodeName) + "=" + getElementText(v) + " ";
        std::free(muxes);
        std::istringstream want(c.values);
        std::string overall, adapters, lds, disks;
        want >> overall >> adapters >> lds >> disks;
        EXPECT_EQ(values, "Status=Operational StatusOverall=" + overall + " StatusAdapters=" + adapters +
                              " StatusLogicalDrives=" + lds + " StatusDisks=" + disks + " ")
            << c.system;
        freeXMLDoc(doc);
    }
    // No System: an old multiplexer goes, none is added.
    char context[kXmlParserContextSize] = {};
    XmlDocument *doc = parseText(context, "<Tree><Other><Multiplexer/></Other></Tree>");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(addMultiplexerToSystem(doc->root), 0);
    EXPECT_EQ(findXmlNode(doc->root, "Multiplexer"), nullptr);
    // A null document root or a null second argument gives 1.
    EXPECT_EQ(addMultiplexerInfo2XML(nullptr, doc->root), 1);
    EXPECT_EQ(addMultiplexerInfo2XML(doc->root, nullptr), 1);
    freeXMLDoc(doc);
}


// Every value child of the element survives the XML writer and reads back.
void expectWritable(XmlNode *element, const std::string &what)
{
    // walkAll never frees its element; it becomes this document's root and is released with
    // freeXMLDoc below.
    XmlDocument *doc = createXMLDoc();
    setDocumentElement(doc, element);
    char work[kXmlWriterWorkSize] = {};
    char *text = writeXMLEnhancedForBf(work, doc, "UTF-8", 0, 0);
    ASSERT_NE(text, nullptr) << what;
    char context[kXmlParserContextSize] = {};
    // Parsing the writer's output back proves every value text was written as well-formed XML; a
    // failure reports the parser's error text.
    XmlDocument *back = parseText(context, text);
    EXPECT_NE(back, nullptr) << what << ": " << getErrorText(context);
    freeXMLDoc(back);
    std::free(text);
    freeXMLDoc(doc);
}

void walkAll(const char *name, const ParamTableRow *table, const ParamWalkRules &rules, const ParamReader &read,
             const std::string &what)
{
    XmlNode *e = createElement(name);
    walkParamTable(e, table, rules, read);
    expectWritable(e, what);
}

TEST_F(PdValues, HostileRecordsAreReadWithinTheirBounds)
{
    load("drives.json");
    // Fixed seeds make every random run repeatable, so a failing round can be replayed.
    std::mt19937 rng(28);
    auto fillRandom = [&](u8 *p, size_t n, bool texty) {
        for (size_t i = 0; i < n; ++i) {
            unsigned r = rng();
            // Mostly bytes that matter to texts: high bytes, controls, blanks.
            p[i] = texty ? static_cast<u8>((r % 4 == 0) ? 0x80 + r % 128 : (r % 4 == 1) ? r % 32 : (r % 4 == 2) ? ' ' : r)
                         : static_cast<u8>(r);
        }
    };
    for (int round = 0; round < 300; ++round) {
        // Controllers alternate between rounds. round % numPd requires each of the two scenario
        // controllers to have at least one drive.
        int c = round % 2, k = round % inst(c)->numPd;
        MrCtrlInst *in = inst(c);
        // Drive info is text-like on two rounds out of three and fully random on the third.
        fillRandom(in->mrPdInfo[k], MR_PD_INFO_SIZE, round % 3 != 0);
        if (in->pdSataInfo[k]) {
            fillRandom(in->pdSataInfo[k], ATA_IDENTIFY_SIZE, true);
            in->pdSataInfo[k][510] = 0xA5;
        }
        fillRandom(in->mrPdProgress[k], 32, false);
        // The controller info is randomised too, since drive rows may read from it.
        fillRandom(in->mrInfo, MR_CTRL_INFO_SIZE, false);
        walkAll("PhysicalDrive", pdParams_Table, kPhysicalDriveWalk,
                [&](int id, std::string *t, int *v) { return oobMR_getPDInfo(id, c, k, t, v); }, "drive round " + std::to_string(round));
        int lds = mrLogicalDriveRecords(in);
        if (lds) {
            // Only one logical-drive record per round is randomised, taking each record in turn.
            fillRandom(in->mrLdInfo[round % lds], MR_LD_INFO_SIZE, round % 2 == 0);
            fillRandom(in->mrLdProgress[round % lds], MR_LD_PROGRESS_SIZE, false);
            walkAll("LogicalDrive", ldParams_Table, kLogicalDriveWalk,
                    [&](int id, std::string *t, int *v) { return oobMR_getLDInfo(id, c, round % lds, t, v); }, "ld");
        }
        PD_STATIC_DATA_T rec{};
        // The static record is rebuilt from random bytes into a local record. Its result is
        // ignored; the read only has to stay in bounds.
        oobMR_GetPdStaticData(c, k, &rec);
    }
    // Model texts of any length and content.
    for (int round = 0; round < 2000; ++round) {
        // Model lengths run from 0 to 69, built from blanks, '_', high bytes, and letters and
        // digits from the vendor names.
        std::string model(rng() % 70, ' ');
        for (char &ch : model) {
            unsigned r = rng() % 6;
            ch = r == 0 ? ' ' : r == 1 ? '_' : r == 2 ? static_cast<char>(0x80 + rng() % 128) : "INTELSTHMICRON0123"[rng() % 18];
        }
        std::string vendor, product;
        oobMR_GetPdVendorProduct(&model, &vendor, &product);
        // The bound allows eight characters above the model's length; it covers "--" or a vendor
        // name added next to the product.
        EXPECT_LE(vendor.size() + product.size(), model.size() + 8) << model;
    }
}

// A page of random descriptors: lengths that may run past the page, counts that may exceed it.
std::string randomPage(std::mt19937 &rng)
{
    // Pages are 8 to 407 bytes, or 8192 one time in four.
    size_t size = 8 + rng() % 400;
    if (rng() % 4 == 0)
        size = 8192;
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        // One byte in five is fully random. Otherwise every seventh byte, starting at 3, takes a
        // small value, which may read as a length or count. The rest come from a small set of
        // characters.
        unsigned b = rng() % 5 == 0 ? rng() % 256 : (i % 7 == 3 ? rng() % 40 : "PSNREV: \r\n0"[rng() % 11]);
        char two[4];
        // "%02x " needs 3 characters plus the terminator, and masking with 0xFF keeps each byte at
        // two digits.
        std::snprintf(two, sizeof two, "%02x ", b & 0xFF);
        hex += two;
    }
    return hex;
}

TEST_F(EnclValues, HostilePagesAndStatusRecordsAreReadWithinTheirBounds)
{
    std::mt19937 rng(124);
    const char *products[] = {"Pelta2", "Pelta", "Quill", "Quill2", "Other"};
    for (int round = 0; round < 12; ++round) {
        std::string enclosures;
        for (int e = 0; e < 5; ++e) {
            std::string status;
            // The six counts at bytes 4–24 are mostly 0–5, but one in three may reach 99999, far
            // past the 255 a static record keeps.
            for (int k = 1; k <= 6; ++k)
                status += "{\"at\": " + std::to_string(4 * k) + ", \"u32\": " +
                          std::to_string(rng() % 3 == 0 ? rng() % 100000 : rng() % 6) + "}, ";
            for (int k = 0; k < 40; ++k)
                status += "{\"at\": " + std::to_string(32 + 8 * k) + ", \"u32\": " + std::to_string(rng() % 9) + "}, ";
            status += "{\"at\": 0, \"u8\": 0}";
            enclosures += std::string(e ? ", " : "") + "{\"id\": " + std::to_string(30 + e) + ", \"number\": " +
                          std::to_string(e) + ", \"info\": [{\"at\": 20, \"text\": \"" + products[(e + round) % 5] +
                          "\"}, {\"at\": 192, \"u8\": " + std::to_string(rng() % 256) + "}, {\"at\": 366, \"u16\": " +
                          std::to_string(rng() % 64) + "}], \"status\": [" + status + "], \"pages\": {" +
                          "\"0x07\": [{\"at\": 0, \"hex\": \"" + randomPage(rng) + "\"}], \"0x82\": [{\"at\": 0, \"hex\": \"" +
                          randomPage(rng) + "\"}], \"0xe2\": [{\"at\": 0, \"hex\": \"" + randomPage(rng) +
                          "\"}], \"0x01\": [{\"at\": 0, \"hex\": \"" + randomPage(rng) + "\"}]}, \"thresholds\": [[1e30, -1e30, " +
                          "-100, 5.5]], \"temperatures\": [1e20]}";
        }
        // Each round frees the previous cache before loading new enclosures, so records from
        // earlier rounds are never read.
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        scenario(R"({"controllers": [{"id": 16, "info": [{"at": 1507, "u8": 1}], "enclosures": [)" + enclosures + "]}]}");
        u8 flag = 0;
        ctl_.updateAll = 0;
        ASSERT_NE(buildoobMRCache(&ctl_, &flag), nullptr);
        readDevices(&ctl_);
        for (int e = 0; e < 5; ++e) {
            auto *status = static_cast<SL_ENCL_STATUS_T *>(inst(0)->encl[e]);
            std::string what = "round " + std::to_string(round) + " enclosure " + std::to_string(e);
            walkAll("Enclosure", enclParams_Table, kEnclosureWalk,
                    [&](int id, std::string *t, int *v) { return oobMR_getEnclInfo(id, 0, e, t, v); }, what);
            walkAll("Processor", enclProcParams_Table, kProcessorWalk,
                    [&](int id, std::string *t, int *v) { return oobMR_getEnclProcInfo(id, 0, e, t, v); }, what);
            // Element indexes step through 0–294, past the 255 a static record holds, so the
            // readers' bounds are reached.
            for (int k = 0; k < 300; k += 7) {
                walkAll("PowerSupply", enclPsParams_Table, kPowerSupplyWalk,
                        [&](int id, std::string *t, int *v) { return oobMR_getEnclPsInfo(id, status, 0, e, k, t, v); }, what);
                walkAll("TemperatureSensor", enclTempParams_Table, kTempSensorWalk,
                        [&](int id, std::string *t, int *v) { return oobMR_getEnclTempSensorInfo(id, 0, e, k, t, v); }, what);
                walkAll("Fan", enclFanParams_Table, kFanWalk,
                        [&](int id, std::string *t, int *v) { return oobMR_getEnclFanInfo(id, 0, e, k, t, v); }, what);
            }
        }
    }
}

TEST_F(EnclValues, DescriptorsRunningPastThePageFillNothing)
{
    // A slot descriptor claiming 8192 bytes from byte 12: it and everything behind it would lie
    // beyond the page.
    scenario(R"({"controllers": [{"id": 16, "enclosures": [{"id": 40,
        "info": [{"at": 20, "text": "Quill2"}],
        "status": [{"at": 4, "u32": 1}, {"at": 8, "u32": 1}, {"at": 24, "u32": 1}, {"at": 32, "u32": 1}, {"at": 40, "u32": 1}],
        "pages": {"0x07": [{"at": 12, "hex": "00 00 20 00"}, {"at": 8188, "hex": "00 00 00 09"}]}}]}]})");
    u8 flag = 0;
    ctl_.updateAll = 0;
    ASSERT_NE(buildoobMRCache(&ctl_, &flag), nullptr);
    readDevices(&ctl_);
    ENCL_STATIC_DATA_T *s = inst(0)->enclStaticData[0];
    // The status lists one power supply, but the descriptors run past the page, so its serial
    // number and the processor's part number stay empty.
    ASSERT_EQ(s->psCount, 1);
    EXPECT_STREQ(s->enclPS[0]->serialNumber, "");
    EXPECT_STREQ(s->enclProc[0]->partNumber, "");
}

TEST_F(PdValues, FirmwareStatesWithAndWithoutPredictiveFailures)
{
    load("drives.json");
    u8 *pd = inst(0)->mrPdInfo[0];
    const struct {
        uint16_t state;
        u8 dedicated;
        const char *text, *smart;
    } states[] = {
        {0x00, 0, "Available", "Available SMART Error"},
        {0x01, 0, "Failed", "Failed"},
        {0x02, 1, "Dedicated Hotspare", "Dedicated Hotspare SMART Error"},
        {0x02, 0, "Global Hotspare", "Global Hotspare SMART Error"},
        {0x10, 0, "Offline", "Offline - SMART Error"},
        {0x11, 0, "Failed", "Failed SMART Error"},
        {0x14, 0, "Rebuilding", "Rebuilding SMART Error"},
        {0x18, 1, "Operational", "Operational SMART Error"},
        {0x20, 0, "Copyback", "Copyback / SMART Error"},
        {0x40, 0, "JBOD", "JBOD / SMART Error"},
        {0x80, 0, "Shield", "Shield smart"},
        {0x82, 0, "Shield", "Shield smart"},
        {0x90, 0, "Shield", "Shield smart"},
        {0x03, 0, "Available", "Available"},
        {0x1FF, 0, "Available", "Available"},
    };
    for (const auto &st : states) {
        for (u32 failures : {0u, 1u, 300u}) {
            // The state is 16 bits little-endian at 184, and the dedicated flag goes in bit 3 of
            // byte 188.
            pd[184] = static_cast<u8>(st.state);
            pd[185] = static_cast<u8>(st.state >> 8);
            pd[188] = static_cast<u8>(st.dedicated << 3);
            // Any nonzero failure count, 1 or 300, selects the SMART text. States 0x03 and 0x1FF
            // give "Available" either way.
            std::memcpy(pd + 176, &failures, 4);
            std::string text;
            int value = 0;
            EXPECT_EQ(oobMR_getPDInfo(20, 0, 0, &text, &value), 0);
            EXPECT_EQ(text, failures ? st.smart : st.text) << st.state << " " << failures;
        }
    }
}

TEST_F(LdValues, FourKiloByteBlocksOnlyWhenAllThreeConditionsHold)
{
    load("drives.json");
    u8 *info = inst(0)->mrInfo, *ld = inst(0)->mrLdInfo[0];
    // Each of the three bits sets one flag: bit 0 goes to bit 1 of info[1958], bit 1 to bit 2 of
    // info[2025], and bit 2 to bit 5 of ld[25]. For bits = 5 that is 2, 0 and 32, which still
    // gives "512B"; only 7 gives "4K".
    for (int bits = 0; bits < 8; ++bits) {
        info[1958] = static_cast<u8>((bits & 1) << 1);
        info[2025] = static_cast<u8>((bits & 2) << 1);
        ld[25] = static_cast<u8>((bits & 4) << 3);
        std::string text;
        int value = 0;
        EXPECT_EQ(oobMR_getLDInfo(26, 0, 0, &text, &value), 0);
        EXPECT_EQ(text, bits == 7 ? "4K" : "512B") << bits;
    }
}

TEST_F(PdValues, EachRowIsFilledOnTheSideItsTypeNames)
{
    struct Table {
        const char *name;
        const ParamTableRow *rows;
        std::function<int(int, std::string *, int *)> read;
        int preset;
    };
    auto check = [](const Table &t) {
        // Tables end at the kParamEnd row. Unserved rows are skipped, and each served row must
        // leave untouched the side its type does not name.
        for (const ParamTableRow *r = t.rows; r->paramId != kParamEnd; ++r) {
            std::string text;
            int value = 12345;
            // The value starts at 12345, so a reader writing the preset (0, or -1 for sensors) on
            // every call shows up here.
            if (t.read(r->paramId, &text, &value) != 0)
                continue;
            if (r->valueType == kParamInteger)
                EXPECT_EQ(text, "") << t.name << " " << r->xmlParamName;
            else if (!(t.rows == enclParams_Table && r->paramId == 4)) // the enclosure's type text also gives its model
                EXPECT_EQ(value, t.preset) << t.name << " " << r->xmlParamName;
        }
    };
    load("drives.json");
    MissingDiskEntry m{252, 9, nullptr};
    // Both controllers and all their drives are checked, and two logical drives of controller 0
    // are required.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < inst(c)->numPd; ++k)
            check({"drive", pdParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getPDInfo(id, c, k, t, v); }, 0});
    check({"missing", missingPdParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getMissingPDInfo(id, 0, &m, t, v); }, 0});
    for (int j = 0; j < 2; ++j)
        check({"ld", ldParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getLDInfo(id, 0, j, t, v); }, 0});
    // The drive cache is freed before the enclosure scenario loads, so load builds a fresh one.
    freeoobMRCache(oobMRCache);
    oobMRCache = nullptr;
    load("enclosures.json");
    // The enclosure scenario must hold at least six enclosures, and each is checked at element
    // index 0.
    for (int e = 0; e < 6; ++e) {
        auto *status = static_cast<SL_ENCL_STATUS_T *>(inst(0)->encl[e]);
        check({"encl", enclParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getEnclInfo(id, 0, e, t, v); }, 0});
        check({"proc", enclProcParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getEnclProcInfo(id, 0, e, t, v); }, 0});
        check({"ps", enclPsParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getEnclPsInfo(id, status, 0, e, 0, t, v); }, 0});
        check({"ts", enclTempParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getEnclTempSensorInfo(id, 0, e, 0, t, v); }, -1});
        check({"fan", enclFanParams_Table, [&](int id, std::string *t, int *v) { return oobMR_getEnclFanInfo(id, 0, e, 0, t, v); }, 0});
    }
}

} // namespace
