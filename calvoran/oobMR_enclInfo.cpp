// Values of a MegaRAID enclosure, its processor, power supplies, fans and temperature sensors, and
// the values read once from the enclosure's diagnostic pages.
#include "oobMR_devices.h"
#include "oobMR_records.h"
#include "rst_log.h"
#include "rst_string.h"
#include "rst_tree.h"

#include "qmv_RaidHelper.h"

#include <cstring>
#include <vector>

using namespace mrrec;

namespace {

// The enclosure device's MR_PD_INFO fields.
constexpr size_t kInqVendor = 12, kInqProduct = 20, kInqRevision = 36, kPathCount = 192, kSasAddresses = 200,
                 kPartnerId = 366;
// The record holds two SAS addresses (the drive size follows them).
constexpr uint32_t kSasAddressSlots = 2;
// MR_CTRL_INFO: bit 0 of this byte says the partner enclosure id is valid.
constexpr size_t kCtrlPartnerByte = 1507;

// Diagnostic pages.
constexpr u8 kPageConfiguration = 0x01, kPageDescriptors = 0x07, kPageVersion = 0x82, kPageVendorData = 0xE2;
// Diagnostic pages are read into buffers of this size, and the fixed offsets below are read within
// them.
constexpr size_t kPageSize = RAID_DIAG_PAGE_SIZE;
// setField copies at most 127 characters, keeping room for the NUL.
constexpr size_t kFieldSize = 128; // static-data texts, NUL included

// Parameter ids that oobMR_getEnclInfo switches on; kProduct and kSupported both put the model
// number in the value.
enum EnclParam { kEnclosureNumber = 0, kChainNumber, kAllowedLocate, kVendor, kProduct, kLogicalID, kHardwareVersion,
                 kName, kStatus, kSupported };

// Matching is by substring and the first hit wins, so each word comes before the shorter word it
// contains: with "Pelta" first, a "Pelta2" product would be taken as kEnclModelPelta.
const struct {
    const char *word;
    int model;
} kModels[] = {{"Pelta2", kEnclModelPelta2}, {"Pelta", kEnclModelPelta}, {"Quill2", kEnclModelQuill2}, {"Quill", kEnclModelQuill}};

// Temperature-sensor locations and fan names per model (fan names take the index as %d).
constexpr const char *kPeltaSensors[] = {"LED panel", "Backplane left", "Backplane center", "Backplane right",
                                         "Processor SAS chip (TH1)", "Processor board (TH2)"};
constexpr const char *kPelta2Sensors[] = {"IOM0", "IOM1", "Ambient", "PSU (0) inlet", "PSU (0) hotspot", "PSU (1) inlet",
                                          "PSU (1) hotspot"};
// The Quill list is also used for Quill2 through kSensorLocations.
constexpr const char *kQuillSensors[] = {
    "SBB canister (0)", "SBB canister (1)", "LED panel", "Midplane left", "Midplane right", "Baseboard left front",
    "Baseboard right front", "Baseboard left rear", "Baseboard right rear", "FEM (0)", "FEM (0)", "FEM (1)", "FEM (1)",
    "PSU (0) hotspot", "PSU (0) inlet", "PSU (1) hotspot", "PSU (1) inlet", "PSU (2) hotspot", "PSU (2) inlet",
    "PSU (3) hotspot", "PSU (3) inlet"};
// Each fan name is a format with one %d that getEnclFanName fills with the fan index.
constexpr const char *kPeltaFans[] = {"FAN0 PSU0 (%d)", "FAN1 PSU0 (%d)", "FAN0 PSU1 (%d)", "FAN1 PSU1 (%d)"};
constexpr const char *kQuillFans[] = {"FAN0 FEM0 (%d)", "FAN1 FEM0 (%d)", "FAN0 FEM1 (%d)", "FAN1 FEM1 (%d)",
                                      "FAN0 PSU0 (%d)", "FAN1 PSU0 (%d)", "FAN0 PSU1 (%d)", "FAN1 PSU1 (%d)",
                                      "FAN0 PSU2 (%d)", "FAN1 PSU2 (%d)", "FAN0 PSU3 (%d)", "FAN1 PSU3 (%d)"};
// One model's name table together with its length, so an index can be range-checked.
struct NameList {
    int model;
    const char *const *names;
    size_t count;
};
constexpr NameList kSensorLocations[] = {
    {kEnclModelPelta, kPeltaSensors, sizeof kPeltaSensors / sizeof *kPeltaSensors},
    {kEnclModelPelta2, kPelta2Sensors, sizeof kPelta2Sensors / sizeof *kPelta2Sensors},
    {kEnclModelQuill, kQuillSensors, sizeof kQuillSensors / sizeof *kQuillSensors},
    {kEnclModelQuill2, kQuillSensors, sizeof kQuillSensors / sizeof *kQuillSensors},
};
// Pelta2 uses the Pelta fan names and Quill2 the Quill ones.
constexpr NameList kFanNames[] = {
    {kEnclModelPelta, kPeltaFans, sizeof kPeltaFans / sizeof *kPeltaFans},
    {kEnclModelPelta2, kPeltaFans, sizeof kPeltaFans / sizeof *kPeltaFans},
    {kEnclModelQuill, kQuillFans, sizeof kQuillFans / sizeof *kQuillFans},
    {kEnclModelQuill2, kQuillFans, sizeof kQuillFans / sizeof *kQuillFans},
};

// The first list for the model decides; NULL for an unknown model, a negative index or an index
// past that list, so callers fall back to generic names.
const char *listedName(const NameList *lists, size_t n, int model, int idx)
{
    for (size_t i = 0; i < n; ++i)
        if (lists[i].model == model && idx >= 0 && static_cast<size_t>(idx) < lists[i].count)
            return lists[i].names[idx];
    return nullptr;
}

std::string trimmed(std::string s)
{
    string_trim(&s);
    return s;
}

// A fixed-width inquiry field of the enclosure device's info, with surrounding blanks trimmed.
std::string inquiry(const u8 *e, size_t offset, size_t width) { return trimmed(mrrec::text(e, offset, width)); }

// Only statuses 0 to 2 are mapped; 3 or a negative status gives "Unknown".
const char *statusText(int status, const char *const texts[3])
{
    return status >= 0 && status <= 2 ? texts[status] : "Unknown";
}

// Element index of the first temperature sensor in a status record (counts may be anything).
uint64_t firstSensorElement(const void *status)
{
    // The sum is taken in 64 bits so large counts cannot overflow; 24 slots, 2 power supplies and
    // 4 fans put the first sensor at element 30.
    return static_cast<uint64_t>(statusCount(status, kStatusSlots)) + statusCount(status, kStatusPowerSupplies) +
           statusCount(status, kStatusFans);
}

// Copies at most 127 characters into a static-data field.
void setField(char *field, const std::string &value)
{
    // A 200-character value keeps its first 127 characters and a NUL at index 127.
    size_t n = value.size() < kFieldSize - 1 ? value.size() : kFieldSize - 1;
    std::memcpy(field, value.data(), n);
    field[n] = 0;
}

// The value behind tag in a descriptor text: up to the next CR, else the next LF, else the end.
bool tagValue(const std::string &text, const char *tag, std::string *value)
{
    // For "PN: 12\r\nSN: 9" and tag "PN: " the value is "12"; a CR anywhere after the tag is
    // preferred to an earlier LF, so "PN: A\nB\r" gives "A\nB"; without either the value runs to
    // the end.
    size_t at = text.find(tag);
    if (at == std::string::npos)
        return false;
    size_t from = at + std::strlen(tag);
    size_t end = text.find('\r', from);
    if (end == std::string::npos)
        end = text.find('\n', from);
    *value = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
}

// A text of a vendor page: its bytes up to the first byte stop() refuses.
template <typename Stop> std::string pageText(const u8 *page, size_t offset, size_t width, Stop stop)
{
    // At most width bytes are read from offset; pages from readPage are kPageSize bytes long, so
    // the offsets used below must stay within that.
    size_t n = 0;
    while (n < width && !stop(page[offset + n]))
        ++n;
    return std::string(reinterpret_cast<const char *>(page + offset), n);
}
// notPrintable stops at control and non-ASCII bytes; isNul stops only at a NUL and keeps
// everything else.
bool notPrintable(u8 c) { return c < 0x20 || c > 0x7E; }
bool isNul(u8 c) { return c == 0; }

// A diagnostic page of the enclosure: read when the enclosure offers it; false when it cannot be.
bool readPage(u32 ctrlId, uint16_t enclDevId, u8 page, std::vector<u8> *buffer)
{
    // The buffer is sized and zeroed before any check, so on false the caller still holds a
    // full-size page of zeros.
    buffer->assign(kPageSize, 0);
    if (!raid_IsDiagnosticPageValid(ctrlId, enclDevId, page))
        return false;
    // True only when the library reports 0 for the receive.
    return raid_ReceiveDiagnosticResults(ctrlId, enclDevId, page, buffer->data(), static_cast<uint32_t>(kPageSize)) == 0;
}

// Walks the element descriptors of page 07h. Every descriptor is checked against the page before
// it is stepped over; a walk that would leave the page stops and reports false.
class DescriptorWalk {
public:
    // Descriptors start at byte 8 of the page.
    explicit DescriptorWalk(const std::vector<u8> &page) : page_(page), at_(8) {}
    // Steps over an element type's overall descriptor and count element descriptors, through the
    // library's skip once they are known to lie within the page.
    bool skipType(uint64_t count)
    {
        // Works on a copy of the position, so a failed step leaves at_ unchanged; the overall
        // descriptor is taken as 4 bytes, then each element descriptor as 4 plus its length: at 8
        // with one element of length 10, end goes 12, then 26.
        size_t end = at_;
        if (!fits(end, 4))
            return false;
        end += 4;
        for (uint64_t i = 0; i < count; ++i)
            if (!step(&end))
                return false;
        // The library's skip is used only after the bounds are checked, and its result must match
        // the position computed here or the walk fails.
        const u8 *next = raid_SkipQuillDescriptors(page_.data() + at_, static_cast<uint32_t>(count));
        if (next != page_.data() + end)
            return ok_ = false;
        at_ = end;
        return true;
    }
    // The overall descriptor is stepped over as a fixed 4 bytes, without reading its length.
    bool skipOverall()
    {
        if (!fits(at_, 4))
            return ok_ = false;
        at_ += 4;
        return true;
    }
    // The next descriptor's text (copied within the page).
    bool next(std::string *text)
    {
        // step checks both the 4-byte header and the length against the page before the text is
        // copied, so the copy stays inside the page.
        size_t start = at_;
        if (!step(&at_))
            return false;
        size_t length = (static_cast<size_t>(page_[start + 2]) << 8) | page_[start + 3];
        text->assign(reinterpret_cast<const char *>(page_.data() + start + 4), length);
        return true;
    }
    bool ok() const { return ok_; }

private:
    // Written as n <= size - at after at <= size so the sum cannot overflow; once ok_ is false
    // every check fails, so a failed walk stays failed.
    bool fits(size_t at, size_t n) const { return ok_ && at <= page_.size() && n <= page_.size() - at; }
    bool step(size_t *at)
    {
        if (!fits(*at, 4))
            return ok_ = false;
        // The length is big-endian in bytes 2 and 3 of the header: 0x01 0x02 gives 258.
        size_t length = (static_cast<size_t>(page_[*at + 2]) << 8) | page_[*at + 3];
        if (!fits(*at + 4, length))
            return ok_ = false;
        *at += 4 + length;
        return true;
    }
    const std::vector<u8> &page_;
    size_t at_;
    bool ok_ = true;
};

// The pointers that enclosureAt looks up for one enclosure; any of them may be NULL.
struct Enclosure {
    MrCtrlInst *inst;
    const u8 *info; // the enclosure device's MR_PD_INFO
    void *status;   // the library's status record, or NULL
    ENCL_STATIC_DATA_T *stat;
};

Enclosure enclosureAt(int ctrlIdx, int enclIdx)
{
    // Without a controller instance, every pointer stays NULL.
    Enclosure e{instance(ctrlIdx), nullptr, nullptr, nullptr};
    if (e.inst) {
        e.info = enclRecord(e.inst, e.inst->mrEnclInfo, enclIdx);
        e.status = enclRecord(e.inst, e.inst->encl, enclIdx);
        e.stat = enclRecord(e.inst, e.inst->enclStaticData, enclIdx);
    }
    return e;
}

// The model comes back in the value of kProduct or kSupported; any result other than kReaderValue
// counts as an unknown model.
int modelOf(int ctrlIdx, int enclIdx, int paramId)
{
    std::string text;
    int model = 0;
    return oobMR_getEnclInfo(paramId, ctrlIdx, enclIdx, &text, &model) == kReaderValue ? model : kEnclModelUnknown;
}

} // namespace

int enclosureModelOf(const std::string &productId)
{
    // "Quill2 JBOD" matches "Quill2" before "Quill" and gives kEnclModelQuill2; a product with
    // none of the words gives kEnclModelUnknown.
    std::string product = trimmed(productId);
    for (const auto &m : kModels)
        if (product.find(m.word) != std::string::npos)
            return m.model;
    return kEnclModelUnknown;
}

const char *enclosureModelWord(const std::string &productId)
{
    for (const auto &m : kModels)
        if (productId.find(m.word) != std::string::npos)
            return m.word;
    return "";
}

void getEnclTempSensorLocation(int model, SL_ENCL_STATUS_T *, int sensorIdx, std::string *text)
{
    if (!text)
        return;
    // Sensor 7 of a Pelta, whose list has 6 names, gets "Sensor7 (7)"; the status record is not
    // used.
    const char *name = listedName(kSensorLocations, sizeof kSensorLocations / sizeof *kSensorLocations, model, sensorIdx);
    *text = name ? name : string_printf("Sensor%d (%d)", sensorIdx, sensorIdx);
}

void getEnclFanName(int model, SL_ENCL_STATUS_T *, int fanIdx, std::string *text)
{
    if (!text)
        return;
    // Pelta fan 2 gives "FAN0 PSU1 (2)"; fan 3 of an unknown model gives "FAN3 (3)".
    const char *format = listedName(kFanNames, sizeof kFanNames / sizeof *kFanNames, model, fanIdx);
    *text = format ? string_printf(format, fanIdx) : string_printf("FAN%d (%d)", fanIdx, fanIdx);
}

int oobMR_getEnclInfo(int paramId, int ctrlIdx, int enclIdx, std::string *text, int *value)
{
    // Output pointers that readerBegin refuses end the read before anything is looked up.
    if (!readerBegin(text, value))
        return kReaderNotAvailable;
    Enclosure e = enclosureAt(ctrlIdx, enclIdx);
    // A missing device info reports kReaderNotLoaded, which is not the same as kReaderNotAvailable
    // for an unknown parameter.
    if (!e.info) {
        rstTrace("oobMR_getEnclInfo(): END\n");
        return kReaderNotLoaded;
    }
    MrCtrlInst *inst = e.inst;
    // The trimmed 16-byte product id and its model are worked out for every parameter, since
    // several cases use them.
    std::string product = inquiry(e.info, kInqProduct, 16);
    int model = enclosureModelOf(product);
    switch (paramId) {
    case kEnclosureNumber:
        *value = raid_EnclosureGetEnclosureNumber(e.info, inst->mrInfo, inst->mrSASConn, inst->mrEnclList);
        break;
    case kChainNumber: *value = raid_EnclosureGetChainNumber(e.info, inst->mrInfo, inst->mrSASConn, inst->mrEnclList); break;
    case kAllowedLocate: *text = "Yes"; break;
    case kVendor: *text = inquiry(e.info, kInqVendor, 8); break;
    // A known model gets the library's type string; an unknown one shows the trimmed product id
    // itself.
    case kProduct:
        *value = model;
        *text = model ? raid_GetEnclosureTypeString(model) : product;
        break;
    case kLogicalID:
        // The logical id comes from the static data read by oobMR_GetEnclStaticData; without a
        // static record the text is left as readerBegin set it.
        if (e.stat)
            *text = mrrec::text(reinterpret_cast<const u8 *>(e.stat->logicalID), 0, kFieldSize);
        break;
    case kHardwareVersion: *text = inquiry(e.info, kInqRevision, 4); break;
    // The name is built by calling this reader again for the enclosure number and the product
    // text: vendor "V", type "T" and number 2 give "V T (2)".
    case kName: {
        int number = 0, dummy = 0;
        std::string type;
        oobMR_getEnclInfo(kEnclosureNumber, ctrlIdx, enclIdx, &type, &number);
        oobMR_getEnclInfo(kProduct, ctrlIdx, enclIdx, &type, &dummy);
        *text = string_printf("%s %s (%d)", inquiry(e.info, kInqVendor, 8).c_str(), type.c_str(), number);
        break;
    }
    case kStatus: {
        // A NULL status record gives "Unknown" without asking the library.
        static const char *const kTexts[3] = {"OK", "Warning", "Failed"};
        *text = e.status ? statusText(raid_GetEnclosureStatus(e.status), kTexts) : "Unknown";
        break;
    }
    case kSupported: *value = model; break;
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

int oobMR_getEnclProcInfo(int paramId, int ctrlIdx, int enclIdx, std::string *text, int *value)
{
    if (!readerBegin(text, value))
        return kReaderNotAvailable;
    Enclosure e = enclosureAt(ctrlIdx, enclIdx);
    if (!e.info) {
        rstTrace("oobMR_getEnclProcInfo(): END\n");
        return kReaderNotLoaded;
    }
    MrCtrlInst *inst = e.inst;
    // Only processor record 0 is read, and only when the static data has at least one processor
    // and its array.
    const EnclProcStaticData *p = (e.stat && e.stat->procCount > 0 && e.stat->enclProc) ? e.stat->enclProc[0] : nullptr;
    // One text field of that record, or an empty text when there is no record.
    auto field = [&](char(EnclProcStaticData::*f)[kFieldSize]) {
        return p ? mrrec::text(reinterpret_cast<const u8 *>(p->*f), 0, kFieldSize) : std::string();
    };
    switch (paramId) {
    case 0: *value = raid_PhysicalDeviceGetPortNumber(e.info, inst->mrInfo); break;
    case 1: *value = static_cast<int>(enclosureDeviceId(inst, enclIdx)); break;
    case 2: *value = raid_EnclosureGetEnclosureNumber(e.info, inst->mrInfo, inst->mrSASConn, inst->mrEnclList); break;
    case 3: {
        int number = raid_EnclosureGetEnclosureNumber(e.info, inst->mrInfo, inst->mrSASConn, inst->mrEnclList);
        *text = string_printf("%s %s (%d:1)", inquiry(e.info, kInqVendor, 8).c_str(),
                              inquiry(e.info, kInqProduct, 16).c_str(), number);
        break;
    }
    case 4: *text = "SES"; break;
    case 5: *text = inquiry(e.info, kInqVendor, 8); break;
    // The model word found in the product id, not the library's type string.
    case 6: *text = enclosureModelWord(inquiry(e.info, kInqProduct, 16)); break;
    case 7: *text = field(&EnclProcStaticData::partNumber); break;
    case 8: *text = field(&EnclProcStaticData::serialNumber); break;
    case 9: *text = field(&EnclProcStaticData::hardwareVersion); break;
    case 10: *text = field(&EnclProcStaticData::firmwareVersion); break;
    case 11: {
        static const char *const kTexts[3] = {"OK", "Degraded", "Error"};
        *text = e.status ? statusText(raid_GetEnclosureStatus(e.status), kTexts) : "Unknown";
        break;
    }
    case 12: {
        // The path count is kept to the two address slots; the last nonzero address wins, so with
        // both set the second is shown, as 16 hex digits.
        uint32_t paths = e.info[kPathCount] < kSasAddressSlots ? e.info[kPathCount] : kSasAddressSlots;
        for (uint32_t i = 0; i < paths; ++i) {
            uint64_t a = le64(e.info, kSasAddresses + 8 * i);
            if (a)
                *text = string_printf("%08X%08X", static_cast<unsigned>(a >> 32), static_cast<unsigned>(a));
        }
        break;
    }
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

int oobMR_getEnclPsInfo(int paramId, SL_ENCL_STATUS_T *status, int ctrlIdx, int enclIdx, int psIdx, std::string *text,
                        int *value)
{
    if (!readerBegin(text, value))
        return kReaderNotAvailable;
    // The builder counts power supplies from the current status record, which may list more than
    // the static data was made for.
    Enclosure e = enclosureAt(ctrlIdx, enclIdx);
    // Each level is checked, so an index beyond the static data's power supplies gives
    // kReaderNotAvailable instead of reading past the array.
    if (!e.stat || !e.stat->enclPS || psIdx < 0 || psIdx >= e.stat->psCount || !e.stat->enclPS[psIdx])
        return kReaderNotAvailable;
    const EnclPsStaticData *r = e.stat->enclPS[psIdx];
    switch (paramId) {
    case 0: *text = mrrec::text(reinterpret_cast<const u8 *>(r->serialNumber), 0, kFieldSize); break;
    case 1: *text = mrrec::text(reinterpret_cast<const u8 *>(r->hardwareVersion), 0, kFieldSize); break;
    // The status string uses the status record passed in, not the one cached for the enclosure.
    case 2: *text = raid_GetEnclosurePowerSupplyStatusString(status, psIdx); break;
    // Power supply 1 is named "PSU1 (1)".
    case 3: *text = string_printf("PSU%d (%d)", psIdx, psIdx); break;
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

int oobMR_getEnclTempSensorInfo(int paramId, int ctrlIdx, int enclIdx, int sensorIdx, std::string *text, int *value)
{
    // The -1 is the preset value that parameter 7 leaves in place for a sensor of unknown state.
    if (!readerBegin(text, value, -1))
        return kReaderNotAvailable;
    Enclosure e = enclosureAt(ctrlIdx, enclIdx);
    if (!e.status) {
        rstTrace("oobMR_getEnclTempSensorInfo(): END\n");
        return kReaderNotLoaded;
    }
    auto *status = static_cast<SL_ENCL_STATUS_T *>(e.status);
    // Thresholds exist only for the sensors the static data was made for.
    const EnclTsStaticData *t = (e.stat && e.stat->enclTS && sensorIdx >= 0 && sensorIdx < e.stat->tsCount)
                                    ? e.stat->enclTS[sensorIdx]
                                    : nullptr;
    switch (paramId) {
    case 0: *text = string_printf("Sensor (%d)", sensorIdx); break;
    // The location table is chosen by the model that kSupported reports.
    case 1: getEnclTempSensorLocation(modelOf(ctrlIdx, enclIdx, kSupported), status, sensorIdx, text); break;
    case 2:
    case 3:
    case 4:
    case 5:
        // A sensor beyond the static data's sensors, or with no record, has no thresholds to
        // report.
        if (!t)
            return kReaderNotAvailable;
        *value = paramId == 2 ? t->warningTemperatureH
                 : paramId == 3 ? t->warningTemperatureL
                 : paramId == 4 ? t->criticalTemperatureH
                                : t->criticalTemperatureL;
        break;
    case 6: *text = raid_GetEnclosureTempStatusString(status, sensorIdx); break;
    case 7:
        // The sensor's element index is the first sensor element plus its index: with 24 slots, 2
        // supplies and 4 fans, sensor 1 is element 31.
        if (sensorIdx < 0 || elementStatus(status, firstSensorElement(status) + static_cast<uint64_t>(sensorIdx)) == 6)
            break; // unknown state: the preset stays
        *value = saturatedInt(raid_GetEnclosureTemperature(status, sensorIdx));
        break;
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

int oobMR_getEnclFanInfo(int paramId, int ctrlIdx, int enclIdx, int fanIdx, std::string *text, int *value)
{
    if (!readerBegin(text, value))
        return kReaderNotAvailable;
    Enclosure e = enclosureAt(ctrlIdx, enclIdx);
    if (!e.status) {
        rstTrace("oobMR_getEnclFanInfo(): END\n");
        return kReaderNotLoaded;
    }
    auto *status = static_cast<SL_ENCL_STATUS_T *>(e.status);
    // Fan names and locations use the model reported by kProduct.
    int model = modelOf(ctrlIdx, enclIdx, kProduct);
    rstTrace("oobMR_getEnclFanInfo: fanIOdx=%d, intProductValue=%d, pEnclStatus= 0x%x\n", fanIdx, model,
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(status)));
    rstTrace("oobMR_getEnclFanInfo: pEnclStatus->fanCount=%u\n", statusCount(status, kStatusFans));
    switch (paramId) {
    case 0: getEnclFanName(model, status, fanIdx, text); break;
    case 1: *text = raid_GetEnclosureFanLocation(model, status, fanIdx); break;
    case 2: *text = raid_GetEnclosureFanSpeedString(status, fanIdx); break;
    case 3: *text = raid_GetEnclosureFanStatusString(status, fanIdx); break;
    default: return kReaderNotAvailable;
    }
    return kReaderValue;
}

namespace {

// One trace line for each static-data field that has been filled.
void traceField(int ctrlIdx, int enclIdx, const char *record, int i, const char *field, const char *value)
{
    rstTrace("oobMR_GetEnclStaticData(): \t ctrlIdx %d, enclIdx %d, pEnclStaticData->%s[%d]->%s \t %s \n", ctrlIdx, enclIdx,
             record, i, field, value);
}

// Part number, serial number and hardware version of processor record i.
void readProcessorTexts(const Enclosure &e, int ctrlIdx, int enclIdx, uint16_t enclDevId, const std::string &prod,
                        EnclProcStaticData *p, int i)
{
    // 0xFFFF stands for no partner; a partner id is used only when the controller's bit says it is
    // valid and it is at most 254.
    uint32_t partner = 0xFFFF;
    if (ctrlInfoBit(e.inst, kCtrlPartnerByte, 0)) {
        partner = le16(e.info, kPartnerId);
        if (partner > 254)
            partner = 0xFFFF;
    }
    rstTrace("oobMR_GetEnclStaticData():ENCLPROCSERIALNO: hlp='%s', m_PartnerDeviceID=%u\n", prod.c_str(), partner);
    std::vector<u8> page;
    // "Quill" also matches Quill2 products; "Pelta2" is tested before the plain "Pelta" branch, so
    // Pelta2 reads descriptors and not the vendor page.
    if (prod.find("Quill") != std::string::npos || prod.find("Pelta2") != std::string::npos) {
        if (!readPage(e.inst->ctrlId, enclDevId, kPageDescriptors, &page))
            return;
        DescriptorWalk walk(page);
        // The slot, power-supply, fan, sensor and alarm groups come before the processors in page
        // 07h; after them, the processors' overall descriptor is skipped.
        for (size_t count : {kStatusSlots, kStatusPowerSupplies, kStatusFans, kStatusSensors, kStatusAlarms})
            if (!walk.skipType(statusCount(e.status, count)))
                return;
        if (!walk.skipOverall())
            return;
        uint32_t processors = statusCount(e.status, kStatusProcessors);
        // Of at most two processor descriptors, the enclosure with the lower device id takes the
        // first: own id 10 with partner 5 takes descriptor 1, with partner 20 or none takes
        // descriptor 0; a partner equal to the own id takes neither.
        for (uint32_t j = 0; j < processors && j < 2; ++j) {
            std::string text;
            if (!walk.next(&text))
                return;
            bool taken = (j == 0 && (partner == 0xFFFF || partner > enclDevId)) ||
                         (j == 1 && partner != 0xFFFF && partner < enclDevId);
            if (!taken)
                continue;
            std::string value;
            // Each tag is optional; a missing tag leaves its field as it was.
            if (tagValue(text, "PN: ", &value))
                setField(p->partNumber, value);
            if (tagValue(text, "SN: ", &value))
                setField(p->serialNumber, value);
            if (tagValue(text, "REV: ", &value))
                setField(p->hardwareVersion, value);
        }
    } else if (prod.find("Pelta") != std::string::npos) {
        rstTrace("oobMR_GetEnclStaticData(): in else of Pelta: enclDevid= %d\n", enclDevId);
        if (!readPage(e.inst->ctrlId, enclDevId, kPageVendorData, &page))
            return;
        // Pelta vendor page: serial number 10 bytes at 20 up to a non-printable byte, part number
        // 12 bytes at 4 and revision 5 bytes at 36, each up to a NUL.
        setField(p->serialNumber, trimmed(pageText(page.data(), 20, 10, notPrintable)));
        setField(p->partNumber, trimmed(pageText(page.data(), 4, 12, isNul)));
        setField(p->hardwareVersion, trimmed(pageText(page.data(), 36, 5, isNul)));
    }
    // The trace lines are reached only when no page read or walk failed; for other products the
    // fields are traced as they were.
    traceField(ctrlIdx, enclIdx, "enclProc", i, "serialNumber", p->serialNumber);
    traceField(ctrlIdx, enclIdx, "enclProc", i, "partNumber", p->partNumber);
    traceField(ctrlIdx, enclIdx, "enclProc", i, "hardwareVersion", p->hardwareVersion);
}

void readProcessors(const Enclosure &e, int ctrlIdx, int enclIdx, uint16_t enclDevId, ENCL_STATIC_DATA_T *rec)
{
    std::string rev = inquiry(e.info, kInqRevision, 4), prod = inquiry(e.info, kInqProduct, 16);
    // The loop ends at once when the processor array is NULL.
    for (int i = 0; i < rec->procCount && rec->enclProc; ++i) {
        EnclProcStaticData *p = rec->enclProc[i];
        if (!p)
            continue;
        // The firmware version is read only while the field is empty, so later calls keep the
        // first value.
        if (!p->firmwareVersion[0]) {
            std::string version;
            if (prod.find("Quill") != std::string::npos || prod.find("Pelta2") != std::string::npos) {
                std::vector<u8> page;
                if (readPage(e.inst->ctrlId, enclDevId, kPageVersion, &page))
                    version = string_printf("V%c%c.%c%c", page[9], page[10], page[11], page[12]);
            } else if (prod.find("Pelta") != std::string::npos) {
                // V c1 c2 L c3 c4 from the revision; characters it does not have are left out.
                auto c = [&](size_t k) { return k < rev.size() ? rev.substr(k, 1) : std::string(); };
                // Revision "1234" gives "V12L34" and revision "12" gives "V12L".
                version = "V" + c(0) + c(1) + "L" + c(2) + c(3);
            } else {
                version = rev;
            }
            setField(p->firmwareVersion, mrrec::text(reinterpret_cast<const u8 *>(version.c_str()), 0, version.size()));
            traceField(ctrlIdx, enclIdx, "enclProc", i, "firmwareVersion", p->firmwareVersion);
        }
        // The texts are read only while all three are empty, so a record with any of them set is
        // not read again.
        if (!p->partNumber[0] && !p->serialNumber[0] && !p->hardwareVersion[0])
            readProcessorTexts(e, ctrlIdx, enclIdx, enclDevId, prod, p, i);
    }
}

void readPowerSupplies(const Enclosure &e, int ctrlIdx, int enclIdx, uint16_t enclDevId, ENCL_STATIC_DATA_T *rec)
{
    int model = modelOf(ctrlIdx, enclIdx, kProduct);
    uint32_t slots = statusCount(e.status, kStatusSlots);
    uint32_t supplies = statusCount(e.status, kStatusPowerSupplies);
    std::vector<u8> page;
    bool descriptors = false, vendorData = false;
    std::vector<std::string> texts; // power-supply descriptor texts of page 07h, in order
    // Quill, Pelta2 and Quill2 read page 07h and Pelta the vendor page; any other model reads no
    // page, and its power supplies get no texts.
    if (model == kEnclModelQuill || model == kEnclModelPelta2 || model == kEnclModelQuill2) {
        descriptors = readPage(e.inst->ctrlId, enclDevId, kPageDescriptors, &page);
        if (descriptors) {
            DescriptorWalk walk(page);
            // After the slot group, the power supplies' overall descriptor is skipped only when
            // there are supplies; at most min(supplies, psCount) texts are collected.
            if (walk.skipType(slots) && (supplies == 0 || walk.skipOverall())) {
                std::string text;
                for (uint32_t k = 0; k < supplies && k < rec->psCount && walk.next(&text); ++k)
                    texts.push_back(text);
            }
        }
    } else if (model == kEnclModelPelta) {
        vendorData = readPage(e.inst->ctrlId, enclDevId, kPageVendorData, &page);
    }
    for (int i = 0; i < rec->psCount && rec->enclPS; ++i) {
        EnclPsStaticData *r = rec->enclPS[i];
        // Records that already hold a serial number or revision are not read again.
        if (!r || r->serialNumber[0] || r->hardwareVersion[0])
            continue;
        // Power supply i is the element right after the slots: with 24 slots, supply 1 is element
        // 25.
        int state = elementStatus(e.status, static_cast<uint64_t>(slots) + static_cast<uint64_t>(i));
        if (state == kElementNotAvailable || state < 0) {
            rstTrace("oobMR_GetEnclStaticData(): PS=%d  => SL_ENCL_ELEM_STATUS_NOT_AVAILABLE\n", i);
            continue;
        }
        // Descriptor texts are taken by position, so supply i uses the i-th power-supply
        // descriptor.
        if (descriptors && static_cast<size_t>(i) < texts.size()) {
            std::string value;
            if (tagValue(texts[i], "SN: ", &value))
                setField(r->serialNumber, value);
            if (tagValue(texts[i], "REV: ", &value))
                setField(r->hardwareVersion, value);
        } else if (vendorData && i < 2) {
            // Only supplies 0 and 1 have blocks in the Pelta vendor page, at 44 and 84; supply 1's
            // serial number is at 100 and its revision at 116.
            size_t block = i == 0 ? 44 : 84;
            setField(r->serialNumber, pageText(page.data(), block + 16, 10, notPrintable));
            setField(r->hardwareVersion, pageText(page.data(), block + 32, 5, notPrintable));
        }
        traceField(ctrlIdx, enclIdx, "enclPS", i, "serialNumber", r->serialNumber);
        traceField(ctrlIdx, enclIdx, "enclPS", i, "hardwareVersion", r->hardwareVersion);
    }
}

void readThresholds(const Enclosure &e, int ctrlIdx, int enclIdx, uint16_t enclDevId, ENCL_STATIC_DATA_T *rec)
{
    // Sensor i's element index is this first sensor element plus i.
    uint64_t first = firstSensorElement(e.status);
    for (int i = 0; i < rec->tsCount && rec->enclTS; ++i) {
        EnclTsStaticData *t = rec->enclTS[i];
        // Any nonzero threshold marks the record as read; a sensor whose thresholds all come back
        // unset stays at zero and is tried again on each call.
        if (!t || t->warningTemperatureH || t->warningTemperatureL || t->criticalTemperatureH || t->criticalTemperatureL)
            continue;
        int state = elementStatus(e.status, first + static_cast<uint64_t>(i));
        // Negative states and states 0, 5, 6 and 7 are not asked for thresholds.
        if (state < 0 || state == 0 || state == 5 || state == 6 || state == 7)
            continue;
        u8 record[32] = {};
        // The sensor index fits the u8 because tsCount is kept to 255.
        if (raid_GetEnclosureTemperatureThreshold(e.inst->ctrlId, enclDevId, static_cast<u8>(i), e.status, record) != 0)
            continue;
        int32_t *fields[] = {&t->warningTemperatureH, &t->warningTemperatureL, &t->criticalTemperatureH,
                             &t->criticalTemperatureL};
        const char *names[] = {"warningTemperatureH", "warningTemperatureL", "criticalTemperatureH", "criticalTemperatureL"};
        for (int k = 0; k < 4; ++k) {
            float v;
            // Four floats at 16, 20, 24 and 28 in the order of fields; a value of -100 leaves its
            // field at 0.
            std::memcpy(&v, record + 16 + 4 * k, sizeof v);
            if (v == -100.0f)
                continue; // not set
            *fields[k] = saturatedInt(v);
            traceField(ctrlIdx, enclIdx, "enclTS", i, names[k], std::to_string(*fields[k]).c_str());
        }
    }
}

} // namespace

ENCL_STATIC_DATA_T *newEnclStaticData(const void *status)
{
    auto *rec = static_cast<ENCL_STATIC_DATA_T *>(traced_calloc(1, sizeof(ENCL_STATIC_DATA_T)));
    if (!rec)
        return nullptr;
    // 300 sensors give tsCount 255, matching the sensors the readers may index.
    auto capped = [](uint32_t n) { return static_cast<u8>(n > 255 ? 255 : n); };
    rec->procCount = 1;
    rec->psCount = capped(statusCount(status, kStatusPowerSupplies));
    rec->tsCount = capped(statusCount(status, kStatusSensors));
    // Each array has a slot per element; a record that cannot be allocated leaves its slot NULL.
    rec->enclProc = static_cast<EnclProcStaticData **>(traced_calloc(rec->procCount, sizeof(EnclProcStaticData *)));
    // A zero count still gets a one-slot array, so the array pointer is not NULL for that reason
    // alone.
    rec->enclPS = static_cast<EnclPsStaticData **>(traced_calloc(rec->psCount ? rec->psCount : 1, sizeof(EnclPsStaticData *)));
    rec->enclTS = static_cast<EnclTsStaticData **>(traced_calloc(rec->tsCount ? rec->tsCount : 1, sizeof(EnclTsStaticData *)));
    // The fill loops test each array first, so a failed array allocation leaves no records for it.
    for (int i = 0; rec->enclProc && i < rec->procCount; ++i)
        rec->enclProc[i] = static_cast<EnclProcStaticData *>(traced_calloc(1, sizeof(EnclProcStaticData)));
    for (int i = 0; rec->enclPS && i < rec->psCount; ++i)
        rec->enclPS[i] = static_cast<EnclPsStaticData *>(traced_calloc(1, sizeof(EnclPsStaticData)));
    for (int i = 0; rec->enclTS && i < rec->tsCount; ++i)
        rec->enclTS[i] = static_cast<EnclTsStaticData *>(traced_calloc(1, sizeof(EnclTsStaticData)));
    return rec;
}

int oobMR_GetEnclStaticData(RST_UpdateControl *, int ctrlIdx, int enclIdx, ENCL_STATIC_DATA_T *rec)
{
    Enclosure e = enclosureAt(ctrlIdx, enclIdx);
    // The device info, the status record and the record to fill are all required; without any of
    // them the result is kStaticDataMissing.
    if (!e.info || !e.status || !rec) {
        rstTrace("oobMR_GetEnclStaticData(): \t ctrlIdx %d, enclIdx %d, supported scsi device type! - skip  it \n", ctrlIdx,
                 enclIdx);
        return kStaticDataMissing;
    }
    uint16_t enclDevId = static_cast<uint16_t>(enclosureDeviceId(e.inst, enclIdx));
    // The logical id is read only while the field is empty.
    if (!rec->logicalID[0]) {
        std::vector<u8> page;
        if (readPage(e.inst->ctrlId, enclDevId, kPageConfiguration, &page)) {
            uint64_t id = 0;
            // The 8 bytes from offset 12 are byte-swapped into id; a zero id leaves the field
            // empty, any other is printed as 16 hex digits.
            raid_swapBytes(page.data() + 12, &id, sizeof id);
            if (id)
                std::snprintf(rec->logicalID, sizeof rec->logicalID, "%08X%08X", static_cast<unsigned>(id >> 32),
                              static_cast<unsigned>(id));
        }
        rstTrace("oobMR_GetEnclStaticData(): \t ctrlIdx %d, enclIdx %d, pEnclStaticData->logicalID %s \n", ctrlIdx, enclIdx,
                 rec->logicalID);
    }
    // Each stage fills only fields still empty, and unreadable pages do not change the result, so
    // the call returns 0 once its records exist.
    readProcessors(e, ctrlIdx, enclIdx, enclDevId, rec);
    readPowerSupplies(e, ctrlIdx, enclIdx, enclDevId, rec);
    readThresholds(e, ctrlIdx, enclIdx, enclDevId, rec);
    return 0;
}
