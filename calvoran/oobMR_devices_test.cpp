// Drive, logical-drive and enclosure values: scenarios of the RAID library stand-in read into the
// cache the way the drive stage reads them, walked through the parameter tables and compared with
// element lists written from the value rules; tables of cases for the value rules themselves; the
// multiplexer on hand-made documents; hostile records in random runs.
#include "Calvoran_MainWorker.h"
#include "oobMR_devices.h"
#include "rst_log.h"
#include "temp_root.h"

#include "qmv_RaidHelper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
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
    // A file that cannot be opened is read as an empty string rather than failing here, so a
    // missing element list shows up as a mismatch in the comparison.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// At least one pointer is always asked for, so a zero count still gets an allocation that readers
// can index-check against their counts.
template <typename T> T **slots(size_t n) { return static_cast<T **>(traced_calloc(n ? n : 1, sizeof(T *))); }
// One object of size bytes, the type's own size unless given; bytes() uses it with u8 to get a raw
// buffer of n bytes.
template <typename T> T *record(size_t size = sizeof(T)) { return static_cast<T *>(traced_calloc(1, size)); }
u8 *bytes(size_t n) { return record<u8>(n); }

// Reads drives, enclosures and logical drives of every controller into the cache, as the drive
// and logical-drive stages do in a full read.
void readDevices(RST_UpdateControl *uc)
{
    // Absent controllers and controllers that already hold a drive list are passed over, so a
    // second call does not read a controller again.
    for (int i = 0; i < oobMRCache->ctrlCount; ++i) {
        MrCtrlInst *inst = oobMRCache->mrCtrlInst[i];
        if (!inst || inst->mrPdList)
            continue;
        u32 id = inst->ctrlId;
        // A failed drive-list, enclosure-list, drive-info or configuration read ends the whole
        // function, since ASSERT in a void function returns; later controllers are then not read.
        inst->mrPdList = bytes(MR_PD_LIST_SIZE);
        ASSERT_EQ(raid_GetControllerPDList(id, inst->mrPdList), 0);
        inst->mrSASConn = bytes(MR_SAS_CONNECTORS_SIZE);
        // The connector read is not checked: the read goes on without it.
        raid_GetSasConnectors(id, inst->mrSASConn);
        inst->mrEnclList = bytes(MR_ENCL_LIST_SIZE);
        ASSERT_EQ(raid_GetEnclosureList(id, inst->mrEnclList), 0);
        u32 enclosures;
        // The enclosure count is the first 32-bit word of the enclosure list.
        std::memcpy(&enclosures, inst->mrEnclList, 4);
        // The per-enclosure arrays are allocated only when there is at least one enclosure.
        if (enclosures) {
            inst->mrEnclInfo = slots<u8>(enclosures);
            inst->encl = slots<void>(enclosures);
            inst->enclStaticData = slots<ENCL_STATIC_DATA_T>(enclosures);
        }
        for (u32 e = 0; e < enclosures; ++e) {
            uint16_t d;
            // Enclosure entries are 144 bytes each from byte 8, with the device id in the first
            // two bytes; entry 2's id is at byte 8 + 288 = 296.
            std::memcpy(&d, inst->mrEnclList + 8 + 144 * e, 2);
            inst->mrEnclInfo[e] = bytes(MR_PD_INFO_SIZE);
            raid_PhysicalDeviceGetInfo(id, static_cast<int16_t>(d), inst->mrEnclInfo[e]);
            // The status record may stay NULL; the counts below then stay 0.
            raid_GetEnclosureStatusFunc(id, d, &inst->encl[e]);
            auto *s = record<ENCL_STATIC_DATA_T>();
            u32 ps = 0, ts = 0;
            if (inst->encl[e]) {
                // Power-supply count at byte 8 and sensor count at byte 16 of the status record;
                // the record is built with the shape newEnclStaticData gives, one processor and
                // each count kept to 255, so 300 sensors gives tsCount 255.
                std::memcpy(&ps, static_cast<u8 *>(inst->encl[e]) + 8, 4);
                std::memcpy(&ts, static_cast<u8 *>(inst->encl[e]) + 16, 4);
            }
            s->procCount = 1;
            s->psCount = static_cast<u8>(ps > 255 ? 255 : ps);
            s->tsCount = static_cast<u8>(ts > 255 ? 255 : ts);
            s->enclProc = slots<EnclProcStaticData>(1);
            s->enclProc[0] = record<EnclProcStaticData>();
            s->enclPS = slots<EnclPsStaticData>(s->psCount);
            for (int k = 0; k < s->psCount; ++k)
                s->enclPS[k] = record<EnclPsStaticData>();
            s->enclTS = slots<EnclTsStaticData>(s->tsCount);
            for (int k = 0; k < s->tsCount; ++k)
                s->enclTS[k] = record<EnclTsStaticData>();
            inst->enclStaticData[e] = s;
            // Expecting 0 needs both the enclosure's device info and its status record to be
            // present in the scenario.
            EXPECT_EQ(oobMR_GetEnclStaticData(uc, i, static_cast<int>(e), s), 0);
        }
        u32 n;
        // The drive count is the 32-bit word at byte 4; drive entries are 24 bytes each from byte
        // 8, the device id in their first two bytes.
        std::memcpy(&n, inst->mrPdList + 4, 4);
        inst->mrPdInfo = slots<u8>(n);
        inst->mrPdProgress = slots<u8>(n);
        inst->pdSataInfo = slots<u8>(n);
        inst->pdStaticData = slots<PD_STATIC_DATA_T>(n);
        inst->slLifeTimeData = slots<u8>(n);
        // numPd comes from the same count the arrays were sized with, so the walks over numPd stay
        // inside them.
        inst->numPd = static_cast<int32_t>(n);
        for (u32 k = 0; k < n; ++k) {
            uint16_t d;
            std::memcpy(&d, inst->mrPdList + 8 + 24 * k, 2);
            u8 *pd = bytes(MR_PD_INFO_SIZE);
            ASSERT_EQ(raid_PhysicalDeviceGetInfo(id, static_cast<int16_t>(d), pd), 0);
            inst->mrPdInfo[k] = pd;
            // Only drives with 3 in the high four bits of byte 189 get ATA IDENTIFY data; every
            // other drive keeps a NULL pdSataInfo slot.
            if ((pd[189] >> 4) == 3) {
                inst->pdSataInfo[k] = bytes(ATA_IDENTIFY_SIZE);
                raid_FirePDSATAPassthru_Identify(id, d, inst->pdSataInfo[k]);
            }
            inst->pdStaticData[k] = record<PD_STATIC_DATA_T>();
            EXPECT_EQ(oobMR_GetPdStaticData(i, static_cast<int>(k), inst->pdStaticData[k]), 0);
            uint64_t written = 0, hours = 0, rated = 0;
            uint32_t percent = 0;
            // A 32-byte lifetime block is built only for drives with byte 370 equal to 1 whose SAS
            // SMART passthrough returns true: bytes written at 0, hours at 16, percent at 24;
            // bytes 8 to 15 stay as allocated.
            if (pd[370] == 1 && raid_FirePDSASPassthru_Smart(id, d, "", "", &rated, &hours, &written, &percent, 1)) {
                u8 *life = bytes(32);
                std::memcpy(life, &written, 8);
                std::memcpy(life + 16, &hours, 8);
                std::memcpy(life + 24, &percent, 4);
                inst->slLifeTimeData[k] = life;
            }
            // The progress record is a copy of the 32 drive-info bytes starting at byte 260.
            inst->mrPdProgress[k] = bytes(32);
            std::memcpy(inst->mrPdProgress[k], pd + 260, 32);
        }
        uint32_t size = 0;
        ASSERT_EQ(raid_ConfigReadSize(id, &size), 0);
        inst->mrCfgData = bytes(size);
        ASSERT_EQ(raid_ConfigRead(id, inst->mrCfgData, size), 0);
        // The number of logical drives comes from mrLogicalDriveRecords, and the array count is
        // the 16-bit word at byte 4 of the configuration.
        int lds = mrLogicalDriveRecords(inst);
        uint16_t arrays;
        std::memcpy(&arrays, inst->mrCfgData + 4, 2);
        inst->mrLdInfo = slots<u8>(lds);
        inst->mrLdProgress = slots<u8>(lds);
        inst->pdInLd = slots<u8>(lds);
        for (int j = 0; j < lds; ++j) {
            // Logical drive j's target id sits after the array records: with 2 arrays, drive 1's
            // target is at 32 + 576 + 256 = 864.
            u8 target = inst->mrCfgData[32 + 288 * arrays + 256 * j];
            inst->mrLdInfo[j] = bytes(MR_LD_INFO_SIZE);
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
        // A child with no text is still listed as "Name=", so an empty value is part of the
        // compared output.
        const char *t = getElementText(c);
        out += std::string(c->nodeName) + "=" + (t ? t : "") + "\n";
    }
    return out;
}

// One element filled by a walk, as its name, its label and its children.
std::string walked(const char *name, const std::string &label, const ParamTableRow *table, const ParamWalkRules &rules,
                   const ParamReader &read)
{
    // The element exists only for this walk; the label appears only in the header line and takes
    // no part in the walk.
    XmlNode *e = createElement(name);
    walkParamTable(e, table, rules, read);
    std::string out = "[" + std::string(name) + " " + label + "]\n" + children(e);
    freeXMLNode(e);
    return out;
}

class DeviceValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global cache left by any earlier test is freed before the test builds its own.
        initUpdateControl(&ctl_);
        raidStandinResetCounters();
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
    }
    void TearDown() override
    {
        freeoobMRCache(oobMRCache);
        oobMRCache = nullptr;
        stopTrace();
    }
    void scenario(const std::string &json)
    {
        std::string path = root_ + "/var/standin/raid.json";
        // The scenario is written to a ".new" file and renamed over raid.json, so the file is
        // replaced whole rather than rewritten in place.
        std::ofstream(path + ".new") << json;
        ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
    }
    void load(const char *file)
    {
        scenario(readFile(testData(file)));
        u8 flag = 0;
        ctl_.updateAll = 0;
        // A cache must exist before readDevices, which walks the global oobMRCache.
        ASSERT_NE(buildoobMRCache(&ctl_, &flag), nullptr);
        readDevices(&ctl_);
    }
    MrCtrlInst *inst(int i) { return oobMRCache->mrCtrlInst[i]; }
    void startTrace()
    {
        std::string path = root_ + "/tmp/trace";
        // Tracing goes to a file under the temporary root; stopTrace reads it back from the same
        // place.
        gTraceFile = std::fopen(path.c_str(), "w");
        gTraceEnabled = 1;
    }
    std::string stopTrace()
    {
        gTraceEnabled = 0;
        // Tracing is switched off before the file is taken out with exchange, so the file is
        // closed once even though TearDown calls stopTrace again after a test that already stopped
        // it.
        FILE *f = gTraceFile.exchange(nullptr);
        if (f)
            std::fclose(f);
        return tmp_.read("/tmp/trace");
    }

    // tmp_ is declared before root_, so it is constructed first and its path exists when root_ is
    // initialised from it.
    TempRoot tmp_{"/var", "/var/standin", "/tmp"};
    const std::string root_ = tmp_.path();
    RST_UpdateControl ctl_;
};

std::string expected(const char *file) { return readFile(testData(file)); }

using PdValues = DeviceValues;
using LdValues = DeviceValues;
using EnclValues = DeviceValues;

TEST_F(PdValues, ScenarioDrivesAndMissingDrivesGiveTheirElements)
{
    load("drives.json");
    std::string out;
    for (int c = 0; c < oobMRCache->ctrlCount; ++c) {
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
    // The output is compared whole, so the order of controllers, drives and the three missing
    // entries is part of the expected text.
    EXPECT_EQ(out, expected("drives.elements"));
}

TEST_F(LdValues, ScenarioLogicalDrivesGiveTheirElements)
{
    load("drives.json");
    std::string out;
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
    // Only controller 0's enclosures are walked here.
    MrCtrlInst *in = inst(0);
    u32 enclosures;
    std::memcpy(&enclosures, in->mrEnclList, 4);
    for (int e = 0; e < static_cast<int>(enclosures); ++e) {
        std::string label = std::to_string(e);
        out += walked("Enclosure", label, enclParams_Table, kEnclosureWalk,
                      [&](int id, std::string *t, int *v) { return oobMR_getEnclInfo(id, 0, e, t, v); });
        out += walked("Processor", label, enclProcParams_Table, kProcessorWalk,
                      [&](int id, std::string *t, int *v) { return oobMR_getEnclProcInfo(id, 0, e, t, v); });
        // The counts read from the status record need every enclosure in this scenario to have
        // one.
        const u8 *status = static_cast<const u8 *>(in->encl[e]);
        u32 counts[4];
        std::memcpy(counts, status + 4, sizeof counts); // slots, power supplies, fans, sensors
        // Each element has an 8-byte status entry from byte 32, elements ordered slots, power
        // supplies, fans, sensors; with 12 slots and 2 supplies, fan 0 is element 14 with its
        // status at 144. Elements whose status word is 7 are left out.
        auto available = [&](u32 element) {
            u32 s;
            std::memcpy(&s, status + 32 + 8 * element, 4);
            return s != 7;
        };
        // Fans are written before power supplies, and this order is part of the expected list.
        for (u32 k = 0; k < counts[2]; ++k)
            if (available(counts[0] + counts[1] + k))
                out += walked("Fan", label + "/" + std::to_string(k), enclFanParams_Table, kFanWalk,
                              [&](int id, std::string *t, int *v) { return oobMR_getEnclFanInfo(id, 0, e, k, t, v); });
        for (u32 k = 0; k < counts[1]; ++k)
            if (available(counts[0] + k))
                out += walked("PowerSupply", label + "/" + std::to_string(k), enclPsParams_Table, kPowerSupplyWalk,
                              [&](int id, std::string *t, int *v) {
                                  return oobMR_getEnclPsInfo(id, static_cast<SL_ENCL_STATUS_T *>(in->encl[e]), 0, e, k, t, v);
                              });
        // Every sensor here, including one of unknown state (no temperature).
        for (u32 k = 0; k < counts[3]; ++k)
            out += walked("TemperatureSensor", label + "/" + std::to_string(k), enclTempParams_Table, kTempSensorWalk,
                          [&](int id, std::string *t, int *v) { return oobMR_getEnclTempSensorInfo(id, 0, e, k, t, v); });
    }
    EXPECT_EQ(out, expected("enclosures.elements"));
}

} // namespace
