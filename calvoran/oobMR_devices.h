// Drive, logical-drive and enclosure data of the MegaRAID cache: the drive and enclosure values
// that the cache stages read once per record, the model text split, the remaining time of a
// running operation, and the enclosure model and name tables. The value readers themselves are
// declared with the reader contract (oobMR_params.h).
#pragma once
#include "oobMR_cache.h"

#include <string>

// oobMR_GetPdStaticData / oobMR_GetEnclStaticData: a missing record.
constexpr int kStaticDataMissing = 21;

// Rotation speed (read once per record) and, for a SAS drive whose information carries no
// temperature, the temperature read from the drive. 0, or 21 without a record or drive.
int oobMR_GetPdStaticData(int ctrlIdx, int pdIdx, PD_STATIC_DATA_T *rec);
// A text of ATA IDENTIFY data: the bytes of each word swapped, up to the first NUL.
std::string identifyText(const u8 *identify, size_t offset, size_t length);
// Splits a drive's model text into vendor and product.
void oobMR_GetPdVendorProduct(const std::string *model, std::string *vendor, std::string *product);
// Remaining time of a running operation ("%02d:%02d:%02d" or "> 99:59:59") from its progress
// word (progress in the low 16 bits, elapsed time in the high 16); left empty when there is none.
void oobMR_GetRemainingTime(u32 progressWord, int elapsedIsSeconds, std::string *text);

// Known enclosure models, from the product id of the enclosure device.
enum EnclosureModel : int {
    kEnclModelUnknown = 0,
    kEnclModelPelta = 1,
    kEnclModelQuill = 2,
    kEnclModelPelta2 = 3,
    kEnclModelQuill2 = 4,
};
int enclosureModelOf(const std::string &productId);
// The model word found in the product id ("" for none).
const char *enclosureModelWord(const std::string &productId);
void getEnclTempSensorLocation(int model, SL_ENCL_STATUS_T *status, int sensorIdx, std::string *text);
void getEnclFanName(int model, SL_ENCL_STATUS_T *status, int fanIdx, std::string *text);

// A zeroed static-data record for an enclosure with this status record (or none): one processor,
// and the power supplies and temperature sensors the status lists, each count kept to 255. NULL
// when it cannot be allocated.
ENCL_STATIC_DATA_T *newEnclStaticData(const void *status);

// Logical identifier, processor, power-supply and sensor values from the enclosure's diagnostic
// pages; fills only fields that are still empty. 0, or 21 without the enclosure's records.
int oobMR_GetEnclStaticData(RST_UpdateControl *uc, int ctrlIdx, int enclIdx, ENCL_STATIC_DATA_T *rec);

// The tree's summary of adapter, logical-drive and drive states under scope, appended to mux:
// 0, or 1 when an append failed or an argument is NULL.
int addMultiplexerInfo2XML(XmlNode *scope, XmlNode *mux);
