/*
 * Reads and writes IPMI FRU information images: an 8-byte common header whose bytes 1-5 give, in
 * 8-byte units, the start of the internal use area, the chassis, board and product info areas and
 * the multi-record area. FRU::ScanRawData checks the header and hands each area to
 * FRU_INFOAREA::ScanRawData, which splits it into FRU_FIELD entries, and the records to
 * FRU_RECORD::ScanRawData; FRU::BuildRawData goes the other way, laying the parts out one after
 * another from byte 8 and writing every checksum. The AreaPlaces table ties each info area to its
 * header byte, its first-field offset and the handlers for the fixed bytes ahead of its fields, so
 * scan and build walk the areas in the same order. Every scan and build returns a FRU_* result
 * code that FRU::sRet turns into text. The Dump methods print an aligned report on stdout and a
 * description-file form on any other stream.
 */
#include "IPMIFRU.h"

#include <array>
#include <cstring>
#include <string>

#include "TIME_RTC.h"

namespace {

// Offsets inside the common header and the info areas.
constexpr unsigned int kHeaderLength = 8;
// First-field offsets: chassis has version, length and type (3); board adds a language code and a
// 3-byte date (6); product has version, length and language (3). A record header holds type,
// format, length, data checksum and header checksum.
constexpr unsigned int kChassisFirstField = 3;
constexpr unsigned int kBoardFirstField = 6;
constexpr unsigned int kProductFirstField = 3;
constexpr unsigned int kRecordHeader = 5;
constexpr unsigned int kDumpTextRoom = 315;  // 63 binary bytes as "0xNN," less one comma, plus terminator
// Clear puts this into both the board and the product language code.
constexpr unsigned char kDefaultLanguage = 25;

// sRet indexes this table by result code, so its order is the order of the codes.
constexpr const char* kResultTexts[] = {
    "Ok",
    "CommonHeaderInvalid",
    "AreaLengthInvalid",
    "AreaChecksumInvalid",
    "FieldExceedsArea",
    "FieldLengthInvalid",
    "AreaExceedsRawdata",
    "RecordLengthInvalid",
    "RecordChecksumInvalid",
    "RecordExceedsRawdata",
    "InvalidRawdataLength",
    "InvalidAreaPosition",
};

// sChassisType indexes this by the chassis type byte; out-of-range types fall back to entry 0.
constexpr const char* kChassisTypes[] = {
    "NotImplemented",    "Other",           "Unknown",          "Desktop",
    "LowProfileDesktop", "PizzaBox",        "MiniTower",        "Tower",
    "Portable",          "LapTop",          "Notebook",         "HandHeld",
    "DockingStation",    "AllInOne",        "SubNotebook",      "SpaceSaving",
    "LunchBox",          "MainServerChassis", "ExpansionChassis", "SubChassis",
    "BusExpansionChassis", "PeripheralChassis", "RAIDChassis",  "RackMountChassis",
    "SealedCasePC",      "MultiSystem",     "CompactPCI",       "AdvancedTCA",
    "Blade",             "BladeEnclosure",
};

// Indexed by record type ID 0 to 3; sTypeId handles every other ID.
constexpr const char* kRecordTypes[] = {"PowerSupplyInfo", "DCOutput", "DCLoad", "ManagementAccess"};

// Standard fields in image order; later fields are custom ones that FieldName numbers from 0.
constexpr const char* kChassisFieldNames[] = {"ChassisPartNumber", "ChassisSerialNumber"};
constexpr const char* kBoardFieldNames[] = {"BoardManufacturer", "BoardProductName", "BoardSerialNumber",
                                            "BoardPartNumber", "BoardFRUFileId"};
constexpr const char* kProductFieldNames[] = {"ManufacturerName",      "ProductName",
                                              "ProductPartModelNumber", "ProductVersion",
                                              "ProductSerialNumber",    "AssetTag",
                                              "ProductFRUFileId"};

// Indexed by a nibble: 0-9 give digits, 0xA a space, 0xB '-', 0xC '.', 0xD-0xF spaces.
constexpr char kBcdPlus[] = "0123456789 -.   ";

template <std::size_t N>
constexpr unsigned int Count(const char* const (&)[N]) {
  return N;
}

// The sum wraps modulo 256.
unsigned char Sum(const unsigned char* bytes, unsigned int count) {
  unsigned char sum = 0;
  for (unsigned int i = 0; i < count; ++i) sum = static_cast<unsigned char>(sum + bytes[i]);
  return sum;
}

// The byte that makes the sum of `bytes` and itself 0 modulo 256.
unsigned char Checksum(const unsigned char* bytes, unsigned int count) {
  // Bytes summing to 0x37 give 0xC9, since 0x37 + 0xC9 = 0x100; a sum of 0 gives 0x100, which the
  // cast turns into 0.
  return static_cast<unsigned char>(0x100 - Sum(bytes, count));
}

// The console gets the aligned report, any other stream the description file form.
bool IsConsole(FILE* stream) { return stream == stdout; }

// Spaces that bring a name of `used` characters to `column`.
int Pad(std::size_t used, std::size_t column) {
  // Pad(10, 25) is 15; a name at or past the column gets no spaces rather than a negative width.
  return used < column ? static_cast<int>(column - used) : 0;
}

// With five known board names, index 5 becomes "BoardCustomInfoField0". The text lands in the
// caller's static buffer, so each call overwrites the previous result.
const char* FieldName(const char* const* names, unsigned int known, const char* customFormat,
                      char* buffer, std::size_t size, unsigned int index) {
  if (index < known) return names[index];
  std::snprintf(buffer, size, customFormat, index - known);
  return buffer;
}

}  // namespace

// ---- FRU_FIELD -----------------------------------------------------------

void FRU_FIELD::Clear() {
  // Leaves an empty binary field with zeroed data.
  type = FRU_FIELD_BINARY;
  length = 0;
  std::memset(data, 0, sizeof data);
}

unsigned short FRU_FIELD::ScanRawData(const unsigned char* raw, unsigned int left) {
  // With no byte left there is not even a type/length byte to read.
  if (left == 0) return FRU_FIELD_EXCEEDS_AREA;
  // The type/length byte holds the type in bits 7-6 and the length in bits 5-0: 0xC5 is type 3
  // with 5 data bytes.
  type = raw[0] >> 6;
  length = raw[0] & 0x3F;
  // The data must fit in what is left after the type/length byte.
  if (length + 1u > left) return FRU_FIELD_EXCEEDS_AREA;
  std::memcpy(data, raw + 1, length);
  return FRU_OK;
}

unsigned short FRU_FIELD::BuildRawData(unsigned char* raw, unsigned int room) const {
  // Writes the reverse of ScanRawData: one type/length byte, then `length` data bytes.
  if (length + 1u > room) return FRU_FIELD_EXCEEDS_AREA;
  if (length > FRU_FIELD_DATA) return FRU_FIELD_LENGTH_INVALID;
  raw[0] = static_cast<unsigned char>((type & 3) << 6 | length);
  std::memcpy(raw + 1, data, length);
  return FRU_OK;
}

char* FRU_FIELD::GetAsString(char* buffer, unsigned int size) const {
  // A zero-sized buffer is returned untouched; otherwise the result is always terminated.
  if (size == 0) return buffer;
  buffer[0] = 0;
  if (length == 0) {
    static constexpr char kEmpty[] = "<empty>";
    // "<empty>" needs 8 bytes; a smaller buffer gets an empty string instead.
    if (size >= sizeof kEmpty) std::memcpy(buffer, kEmpty, sizeof kEmpty);
    return buffer;
  }
  const unsigned int count = length < FRU_FIELD_DATA ? length : FRU_FIELD_DATA;
  unsigned int pos = 0;
  switch (type) {
    case FRU_FIELD_BINARY:
      // "0xNN" and ",0xNN" per further byte; the terminator must fit behind each.
      for (unsigned int i = 0; i < count && 5 * i + 4 < size; ++i) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        if (i != 0) buffer[pos++] = ',';
        buffer[pos++] = '0';
        buffer[pos++] = 'x';
        buffer[pos++] = kHex[data[i] >> 4];
        buffer[pos++] = kHex[data[i] & 15];
      }
      break;
    case FRU_FIELD_BCDPLUS:
      // Each byte yields two digits, high nibble first.
      for (unsigned int i = 0; i < count && 2 * i + 2 < size; ++i) {
        buffer[pos++] = kBcdPlus[data[i] >> 4];
        buffer[pos++] = kBcdPlus[data[i] & 15];
      }
      break;
    case FRU_FIELD_TEXT:
      // Control characters below 0x20 show as spaces.
      for (unsigned int i = 0; i < count && i + 1 < size; ++i)
        buffer[pos++] = data[i] < 0x20 ? ' ' : static_cast<char>(data[i]);
      break;
    default:  // 6-bit packed ASCII is not decoded
      break;
  }
  buffer[pos] = 0;
  return buffer;
}

// Copies at most FRU_FIELD_DATA characters and no terminator; a null text leaves an empty text
// field.
void FRU_FIELD::SetAsString(const char* text) {
  Clear();
  type = FRU_FIELD_TEXT;
  if (text == nullptr) return;
  const std::size_t n = strnlen(text, FRU_FIELD_DATA);
  std::memcpy(data, text, n);
  // A lone character would make the type/length byte C1h, the end-of-fields mark.
  length = static_cast<unsigned short>(n == 1 ? 2 : n);
}

unsigned char FRU_FIELD::GetAsByte() const {
  // Non-binary or empty fields read as 0.
  return type == FRU_FIELD_BINARY && length >= 1 ? data[0] : 0;
}

void FRU_FIELD::SetAsByte(unsigned char value) {
  // Clear has made the field binary, so this is a one-byte binary field.
  Clear();
  length = 1;
  data[0] = value;
}

unsigned long FRU_FIELD::GetAsDWord() const {
  // Little-endian; three bytes, as in a manufacturing date, give a 24-bit value and fewer than
  // three give 0.
  if (type != FRU_FIELD_BINARY || length < 3) return 0;
  unsigned long value = data[0] | static_cast<unsigned long>(data[1]) << 8 |
                        static_cast<unsigned long>(data[2]) << 16;
  if (length >= 4) value |= static_cast<unsigned long>(data[3]) << 24;
  return value;
}

void FRU_FIELD::SetAsDWord(unsigned long value) {
  Clear();
  length = 4;
  // Stored little-endian as a 4-byte binary field.
  for (unsigned int i = 0; i < 4; ++i) data[i] = static_cast<unsigned char>(value >> (8 * i));
}

const char* FRU_FIELD::GetAsDateTimeString() const {
  // Only 3-byte binary fields count as dates: minutes since FRU_DATE_EPOCH, so bytes 01 00 00 mean
  // the epoch plus 60 seconds.
  if (type != FRU_FIELD_BINARY || length != 3) return "";
  return stime(static_cast<std::uint64_t>(GetAsDWord()) * 60 + FRU_DATE_EPOCH);
}

void FRU_FIELD::SetAsDateTime() {
  const std::uint64_t now = time_rtc(nullptr);
  // A clock before the epoch is stored as 0; only the low three bytes of the minute count are
  // kept.
  const std::uint64_t minutes = now > FRU_DATE_EPOCH ? (now - FRU_DATE_EPOCH) / 60 : 0;
  Clear();
  length = 3;
  for (unsigned int i = 0; i < 3; ++i) data[i] = static_cast<unsigned char>(minutes >> (8 * i));
}

void FRU_FIELD::Dump(FILE* stream, const char* name, unsigned int /*index*/) const {
  // Empty fields are not printed at all.
  if (stream == nullptr || length == 0) return;
  char text[kDumpTextRoom];
  GetAsString(text, sizeof text);
  // The file form has a letter for binary (B) and text (S) only, so BCD plus and 6-bit fields are
  // left out of it.
  if (!IsConsole(stream)) {
    if (type == FRU_FIELD_BINARY) std::fprintf(stream, "    %s=B,%s\n", name, text);
    else if (type == FRU_FIELD_TEXT) std::fprintf(stream, "    %s=S,%s\n", name, text);
    return;
  }
  std::string shown = text;
  // On the console a 3-byte binary field also shows its decoded date, and text is quoted; the name
  // is padded to column 25.
  if (type == FRU_FIELD_BINARY && length == 3) shown += std::string(", \"") + GetAsDateTimeString() + "\"";
  else if (type == FRU_FIELD_TEXT) shown = "\"" + shown + "\"";
  std::fprintf(stream, "        %s%*s%s\n", name, Pad(std::strlen(name), 25), "", shown.c_str());
}

// ---- FRU_INFOAREA --------------------------------------------------------

void FRU_INFOAREA::Clear() {
  // An area stays absent until a scan finds it; FRU::BuildRawData skips absent areas.
  present = 0;
  formatVersion = 1;
  fieldCount = 0;
  for (FRU_FIELD& field : fields) field.Clear();
}

unsigned short FRU_INFOAREA::ScanRawData(const unsigned char* raw, unsigned int left, unsigned int first) {
  // `first` is at least 3, so this also makes sure the length byte can be read.
  if (left < first) return FRU_AREA_LENGTH_INVALID;
  // The length byte counts 8-byte units: 3 means 24 bytes, and the area's bytes, checksum
  // included, must sum to 0.
  const unsigned int areaLength = raw[1] * 8u;
  if (areaLength > left || areaLength < 8) return FRU_AREA_LENGTH_INVALID;
  if (Sum(raw, areaLength) != 0) return FRU_AREA_CHECKSUM_INVALID;

  present = 1;
  formatVersion = raw[0];
  fieldCount = 0;
  unsigned int pos = first;
  // Fields beyond FRU_AREA_FIELDS are not read, and the scan still returns FRU_OK.
  while (fieldCount < FRU_AREA_FIELDS) {
    // Room is needed for the end mark and the checksum byte.
    if (pos + 2 > areaLength) return FRU_FIELD_EXCEEDS_AREA;
    // 0xC1 ends the field list.
    if (raw[pos] == FRU_END_OF_FIELDS) return FRU_OK;
    FRU_FIELD& field = fields[fieldCount];
    // The room passed leaves out the last byte, so a field can never run into the checksum.
    const unsigned short result = field.ScanRawData(raw + pos, areaLength - pos - 1);
    if (result != FRU_OK) return result;
    pos += field.length + 1u;
    ++fieldCount;
  }
  return FRU_OK;
}

unsigned short FRU_INFOAREA::BuildRawData(unsigned char* raw, unsigned int room, unsigned int first,
                                          unsigned int* length) {
  // The caller has already written the fixed bytes between the length byte and `first`; the
  // checksum written here covers them.
  if (room < first) return FRU_AREA_EXCEEDS_RAWDATA;
  formatVersion = 1;
  raw[0] = 1;
  unsigned int pos = first;
  for (unsigned int i = 0; i < fieldCount && i < FRU_AREA_FIELDS; ++i) {
    if (pos + 2 > room) return FRU_FIELD_EXCEEDS_AREA;
    // Two bytes stay free behind each field for the end mark and the checksum.
    const unsigned short result = fields[i].BuildRawData(raw + pos, room - pos - 2);
    if (result != FRU_OK) return result;
    pos += fields[i].length + 1u;
  }
  if (pos + 2 > room) return FRU_AREA_EXCEEDS_RAWDATA;
  raw[pos++] = FRU_END_OF_FIELDS;
  // If pos is then a multiple of 8 this zero is the checksum slot; otherwise padding follows and
  // the last pad byte takes the checksum. With first 3 and one 5-character field: end mark at 9,
  // zero at 10, pad to 16, length byte 2, checksum at 15.
  raw[pos++] = 0;
  while (pos % 8 != 0) {
    if (pos + 1 > room) return FRU_AREA_EXCEEDS_RAWDATA;
    raw[pos++] = 0;
  }
  raw[1] = static_cast<unsigned char>(pos / 8);
  raw[pos - 1] = Checksum(raw, pos - 1);
  *length = pos;
  return FRU_OK;
}

void FRU_INFOAREA::DumpHeader(FILE* stream) {
  // The console form shows the format version; the file form writes only a comment line starting
  // with ';'.
  if (stream == nullptr) return;
  if (IsConsole(stream))
    std::fprintf(stream, "      %s:\n        FormatVersion            0x%02X\n", sAreaName(), formatVersion);
  else
    std::fprintf(stream, "  ; %s:\n", sAreaName());
}

void FRU_INFOAREA::DumpFields(FILE* stream) {
  if (stream == nullptr) return;
  // Names come from the area's sFieldName; a blank line closes the area.
  for (unsigned int i = 0; i < fieldCount && i < FRU_AREA_FIELDS; ++i) fields[i].Dump(stream, sFieldName(i), i);
  std::fputs("\n", stream);
}

const char* FRU_CHASSISINFOAREA::sAreaName() { return "Chassis Info Area"; }

const char* FRU_CHASSISINFOAREA::sFieldName(unsigned int index) {
  // Shared by every call, so each name must be used before the next is asked for, as DumpFields
  // does.
  static char name[40];
  return FieldName(kChassisFieldNames, Count(kChassisFieldNames), "ChassisCustomInfoField%u", name,
                   sizeof name, index);
}

const char* FRU_CHASSISINFOAREA::sFieldNameChassisType() { return "ChassisType"; }

const char* FRU_CHASSISINFOAREA::sChassisType(unsigned char type) {
  // Unknown types print as "NotImplemented".
  return type < Count(kChassisTypes) ? kChassisTypes[type] : kChassisTypes[0];
}

void FRU_CHASSISINFOAREA::Dump(FILE* stream, unsigned char chassisType) {
  if (stream == nullptr) return;
  DumpHeader(stream);
  // The chassis type is printed between the header and the fields in both forms.
  if (IsConsole(stream))
    std::fprintf(stream, "        %s              %u = 0x%02X = %s\n", sFieldNameChassisType(), chassisType,
                 chassisType, sChassisType(chassisType));
  else
    std::fprintf(stream, "    %s=%u, \"%s\"\n", sFieldNameChassisType(), chassisType, sChassisType(chassisType));
  DumpFields(stream);
}

const char* FRU_BOARDINFOAREA::sAreaName() { return "Board Info Area"; }

const char* FRU_BOARDINFOAREA::sFieldName(unsigned int index) {
  static char name[40];
  return FieldName(kBoardFieldNames, Count(kBoardFieldNames), "BoardCustomInfoField%u", name, sizeof name,
                   index);
}

const char* FRU_BOARDINFOAREA::sFieldNameManufacturingDateTime() { return "ManufacturingDateTime"; }

void FRU_BOARDINFOAREA::Dump(FILE* stream, unsigned char languageCode, const FRU_FIELD& manufacturingDate) {
  if (stream == nullptr) return;
  DumpHeader(stream);
  if (IsConsole(stream)) std::fprintf(stream, "        LanguageCode             0x%02X\n", languageCode);
  // The date is printed through FRU_FIELD::Dump, so it appears only if non-empty and, in the file
  // form, only as a binary field.
  manufacturingDate.Dump(stream, sFieldNameManufacturingDateTime(), 0);
  DumpFields(stream);
}

const char* FRU_PRODUCTINFOAREA::sAreaName() { return "Product Info Area"; }

const char* FRU_PRODUCTINFOAREA::sFieldName(unsigned int index) {
  static char name[40];
  return FieldName(kProductFieldNames, Count(kProductFieldNames), "ProductCustomInfoField%u", name,
                   sizeof name, index);
}

void FRU_PRODUCTINFOAREA::Dump(FILE* stream, unsigned char languageCode) {
  if (stream == nullptr) return;
  DumpHeader(stream);
  // The language code shows only on the console.
  if (IsConsole(stream)) std::fprintf(stream, "        LanguageCode             0x%02X\n", languageCode);
  DumpFields(stream);
}

// ---- FRU_RECORD ----------------------------------------------------------

void FRU_RECORD::Clear() {
  typeId = 0;
  format = 0;
  length = 0;
  std::memset(data, 0, sizeof data);
}

unsigned short FRU_RECORD::ScanRawData(const unsigned char* raw, unsigned int left) {
  if (left < kRecordHeader) return FRU_RECORD_LENGTH_INVALID;
  typeId = raw[0];
  format = raw[1];
  length = raw[2];
  // The five header bytes must sum to 0 before the length is trusted.
  if (Sum(raw, kRecordHeader) != 0) return FRU_RECORD_CHECKSUM_INVALID;
  // Format version 1 counts 8-byte units, the 5-byte header included.
  if ((format & 0x0F) == 1) length = static_cast<unsigned char>(length * 8 - kRecordHeader);
  // Under format version 1 a length byte of 2 means 16 - 5 = 11 data bytes; in other versions the
  // byte is the data length itself.
  if (length + kRecordHeader > left) return FRU_RECORD_LENGTH_INVALID;
  // Byte 3 is the data checksum: data bytes plus it must sum to 0.
  if (static_cast<unsigned char>(Sum(raw + kRecordHeader, length) + raw[3]) != 0)
    return FRU_RECORD_CHECKSUM_INVALID;
  std::memcpy(data, raw + kRecordHeader, length);
  return FRU_OK;
}

unsigned short FRU_RECORD::BuildRawData(unsigned char* raw, unsigned int room) const {
  if (length + kRecordHeader > room) return FRU_RECORD_EXCEEDS_RAWDATA;
  raw[0] = typeId;
  // Always written as format version 2 with a byte-count length; the end-of-list bit the caller
  // set in `format` is kept.
  raw[1] = static_cast<unsigned char>(format | 0x02);
  raw[2] = length;
  std::memcpy(raw + kRecordHeader, data, length);
  // The data checksum must be in place before the header checksum, which covers byte 3.
  raw[3] = Checksum(data, length);
  raw[4] = Checksum(raw, 4);
  return FRU_OK;
}

const char* FRU_RECORD::sTypeId() const {
  if (typeId < Count(kRecordTypes)) return kRecordTypes[typeId];
  // IDs 4 to 0xBF give "?".
  return typeId >= 0xC0 ? "OEMRecord" : "?";
}

const char* FRU_RECORD::sRecordName(unsigned int index) {
  static char name[20];
  // Numbered from 1; the buffer is static, so Dump copies the name before using it.
  std::snprintf(name, sizeof name, "Record%u", index + 1);
  return name;
}

void FRU_RECORD::Dump(FILE* stream, unsigned int index) const {
  if (stream == nullptr) return;
  const std::string name = sRecordName(index);
  if (IsConsole(stream)) {
    std::fprintf(stream, "        %sTypeID%*s0x%02X = %s\n", name.c_str(), Pad(name.size(), 19), "", typeId,
                 sTypeId());
    std::fprintf(stream, "        %sData%*s", name.c_str(), Pad(name.size(), 21), "");
    for (unsigned int i = 0; i < length; ++i) std::fprintf(stream, "%s0x%02X", i ? "," : "", data[i]);
  } else {
    // The description file has one line per record: its type ID leads the data bytes.
    std::fprintf(stream, "    %s=0x%02X", name.c_str(), typeId);
    for (unsigned int i = 0; i < length; ++i) std::fprintf(stream, ",0x%02X", data[i]);
  }
  std::fputs("\n", stream);
}

// ---- FRU -----------------------------------------------------------------

namespace {

// The bytes of an area between its length and its first field.
void ScanChassisFixed(FRU& fru, const unsigned char* area) { fru.chassisType = area[2]; }
// Writes back only the type byte; the version and length bytes come from
// FRU_INFOAREA::BuildRawData.
void BuildChassisFixed(const FRU& fru, unsigned char* area) { area[2] = fru.chassisType; }

void ScanBoardFixed(FRU& fru, const unsigned char* area) {
  fru.boardLanguageCode = area[2];
  fru.manufacturingDate.Clear();
  // Marked as a 3-byte binary field, which is what GetAsDateTimeString and the date dump need.
  fru.manufacturingDate.length = 3;
  std::memcpy(fru.manufacturingDate.data, area + 3, 3);
}
void BuildBoardFixed(const FRU& fru, unsigned char* area) {
  area[2] = fru.boardLanguageCode;
  // Three date bytes are copied whatever length the date field has.
  std::memcpy(area + 3, fru.manufacturingDate.data, 3);
}

void ScanProductFixed(FRU& fru, const unsigned char* area) { fru.productLanguageCode = area[2]; }
void BuildProductFixed(const FRU& fru, unsigned char* area) { area[2] = fru.productLanguageCode; }

// The three info areas in image order, with the header byte that places each.
struct AreaPlace {
  // Common header byte that holds the area's offset.
  unsigned int headerIndex;
  FRU_INFOAREA* area;
  // Offset of the area's first field, i.e. how many bytes come before it.
  unsigned int first;
  void (*scanFixed)(FRU&, const unsigned char*);
  void (*buildFixed)(const FRU&, unsigned char*);
};

std::array<AreaPlace, 3> AreaPlaces(FRU& fru) {
  // Chassis, board, product: scanning reads them in this order and building lays them out in it.
  return {{{2, &fru.chassis, kChassisFirstField, ScanChassisFixed, BuildChassisFixed},
           {3, &fru.board, kBoardFirstField, ScanBoardFixed, BuildBoardFixed},
           {4, &fru.product, kProductFirstField, ScanProductFixed, BuildProductFixed}}};
}

}  // namespace

FRU::FRU() {
  // Clear leaves these bytes alone, so only construction zeroes them.
  std::memset(internalUseData, 0, sizeof internalUseData);
  Clear();
}

void FRU::Clear() {
  formatVersion = 1;
  // internalUseLength 0 marks the area as absent.
  internalUseLength = 0;  // the data bytes are left as they are
  chassis.Clear();
  chassisType = 0;
  board.Clear();
  boardLanguageCode = kDefaultLanguage;
  manufacturingDate.Clear();
  product.Clear();
  productLanguageCode = kDefaultLanguage;
  recordCount = 0;
  for (FRU_RECORD& record : records) record.Clear();
}

unsigned short FRU::ScanRawData(const unsigned char* raw, unsigned int length) {
  // Cleared first, so a failed scan keeps whatever was read before the failure.
  Clear();
  // An empty image has no byte 0 to look at.
  if (length == 0) return FRU_INVALID_RAWDATA_LENGTH;
  // A zero first byte is refused even in an image shorter than the header.
  if (raw[0] == 0) return FRU_COMMON_HEADER_INVALID;
  if (length < kHeaderLength) return FRU_INVALID_RAWDATA_LENGTH;
  if (Sum(raw, kHeaderLength) != 0) return FRU_COMMON_HEADER_INVALID;
  formatVersion = raw[0];

  if (raw[1] != 0) {
    const unsigned int start = raw[1] * 8u;
    if (start >= length) return FRU_INVALID_AREA_POSITION;
    // It reaches up to the nearest later area, else to the end of the image.
    unsigned int size = length - start;
    for (unsigned int i = 2; i <= 5; ++i)
      if (raw[i] >= raw[1] && (raw[i] - raw[1]) * 8u < size) size = (raw[i] - raw[1]) * 8u;
    // The length is capped at 0xFFFF, the copy at FRU_INTERNAL_USE_DATA, so the stored length can
    // exceed the bytes kept.
    internalUseLength = static_cast<unsigned short>(size < 0xFFFF ? size : 0xFFFF);
    std::memcpy(internalUseData, raw + start, size < FRU_INTERNAL_USE_DATA ? size : FRU_INTERNAL_USE_DATA);
  }

  unsigned short result;
  for (const AreaPlace& place : AreaPlaces(*this)) {
    if (raw[place.headerIndex] == 0) continue;
    const unsigned int start = raw[place.headerIndex] * 8u;
    // The fixed bytes before the first field must be inside the image.
    if (start + place.first > length) return FRU_INVALID_AREA_POSITION;
    // Fixed bytes are read before the area is checked, so they are set even when the area scan
    // fails.
    place.scanFixed(*this, raw + start);
    if ((result = place.area->ScanRawData(raw + start, length - start, place.first)) != FRU_OK) return result;
  }
  if (raw[5] != 0) {
    unsigned int pos = raw[5] * 8u;
    // Records are read until one carries the end-of-list bit; once FRU_RECORDS are stored the rest
    // are ignored without an error.
    while (recordCount < FRU_RECORDS) {
      if (pos >= length) return FRU_INVALID_AREA_POSITION;
      FRU_RECORD& record = records[recordCount];
      if ((result = record.ScanRawData(raw + pos, length - pos)) != FRU_OK) return result;
      ++recordCount;
      pos += kRecordHeader + record.length;
      if (record.format & FRU_RECORD_END_OF_LIST) break;
    }
  }
  return FRU_OK;
}

unsigned short FRU::BuildRawData(unsigned char* raw, unsigned int room) {
  if (room < kHeaderLength) return FRU_INVALID_RAWDATA_LENGTH;
  // Bytes 1-5 start at zero so every part not written reads as absent.
  std::memset(raw + 1, 0, 5);
  unsigned int pos = kHeaderLength;
  unsigned short result;

  // Offsets are one byte of 8-byte units: an area starting beyond 2040 cannot be named.
  auto placeArea = [&](unsigned int headerIndex) {
    // The offset byte is written even when it overflows; the false return makes the caller give
    // up.
    raw[headerIndex] = static_cast<unsigned char>(pos / 8);
    return pos / 8 <= 0xFF;
  };

  if (internalUseLength != 0) {
    if (!placeArea(1) || pos >= room || pos + internalUseLength > room) return FRU_AREA_EXCEEDS_RAWDATA;
    if (internalUseLength > FRU_INTERNAL_USE_DATA) return FRU_AREA_LENGTH_INVALID;
    std::memcpy(raw + pos, internalUseData, internalUseLength);
    pos += internalUseLength;
    // Padding to 8 keeps the next offset expressible in 8-byte units.
    for (; pos % 8 != 0; ++pos)
      if (pos < room) raw[pos] = 0;
  }
  for (const AreaPlace& place : AreaPlaces(*this)) {
    if (!place.area->present) continue;
    if (!placeArea(place.headerIndex) || pos + place.first > room) return FRU_AREA_EXCEEDS_RAWDATA;
    // Fixed bytes go in first because the area checksum computed next covers them.
    place.buildFixed(*this, raw + pos);
    unsigned int areaLength = 0;
    if ((result = place.area->BuildRawData(raw + pos, room - pos, place.first, &areaLength)) != FRU_OK)
      return result;
    // Area lengths are multiples of 8, so pos stays aligned for the next offset.
    pos += areaLength;
  }
  if (recordCount != 0) {
    if (!placeArea(5)) return FRU_RECORD_EXCEEDS_RAWDATA;
    const unsigned int count = recordCount < FRU_RECORDS ? recordCount : FRU_RECORDS;
    for (unsigned int i = 0; i < count; ++i) {
      FRU_RECORD& record = records[i];
      // Only the last record gets FRU_RECORD_END_OF_LIST; BuildRawData adds the format version.
      record.format = i + 1 == count ? FRU_RECORD_END_OF_LIST : 0;
      if (pos >= room) return FRU_AREA_EXCEEDS_RAWDATA;
      if ((result = record.BuildRawData(raw + pos, room - pos)) != FRU_OK) return result;
      pos += kRecordHeader + record.length;
    }
  }
  formatVersion = 1;
  // The version and header checksum are written last, once every offset byte is final.
  raw[0] = 1;
  raw[6] = 0;
  // Covers bytes 0-6 so the eight header bytes sum to 0.
  raw[7] = Checksum(raw, 7);
  return FRU_OK;
}

void FRU::Dump(FILE* stream) {
  if (stream == nullptr) return;
  const bool console = IsConsole(stream);
  if (console) std::fprintf(stream, "      Common Header:\n        FormatVersion            0x%02X\n\n", formatVersion);

  if (internalUseLength != 0) {
    // Only the bytes kept in the model, however long the area was.
    const unsigned int kept = internalUseLength < FRU_INTERNAL_USE_DATA ? internalUseLength : FRU_INTERNAL_USE_DATA;
    if (console) {
      // The first byte shows as the area's format version and the rest as data.
      std::fprintf(stream, "      Internal Use Area:\n        FormatVersion            0x%02X\n", internalUseData[0]);
      std::fputs("        Data                     ", stream);
      for (unsigned int i = 1; i < kept; ++i) std::fprintf(stream, "%s0x%02X", i > 1 ? "," : "", internalUseData[i]);
      std::fputs("\n\n", stream);
    } else {
      std::fprintf(stream, "  ; Internal Use Area:\n    InternalUseArea=0x%02X", internalUseData[0]);
      for (unsigned int i = 1; i < kept; ++i) std::fprintf(stream, ",0x%02X", internalUseData[i]);
      std::fprintf(stream, "\n    InternalUseAreaStr=0x%02X,\"", internalUseData[0]);
      // A printable rendering: bytes outside 0x20-0x7E become '_'.
      for (unsigned int i = 1; i < kept; ++i) {
        const unsigned char c = internalUseData[i];
        std::fputc(c >= 0x20 && c <= 0x7E ? c : '_', stream);
      }
      std::fputs("\"\n\n", stream);
    }
  }
  if (chassis.present) chassis.Dump(stream, chassisType);
  if (board.present) board.Dump(stream, boardLanguageCode, manufacturingDate);
  if (product.present) product.Dump(stream, productLanguageCode);
  if (recordCount != 0) {
    std::fputs(console ? "      Multi Record Area:\n" : "  ; Multi Record Area:\n", stream);
    for (unsigned int i = 0; i < recordCount && i < FRU_RECORDS; ++i) records[i].Dump(stream, i);
    std::fputs("\n", stream);
  }
}

const char* FRU::sRet(unsigned short code) {
  // Unknown codes give an empty string.
  return code < Count(kResultTexts) ? kResultTexts[code] : "";
}

// ---- reading images ------------------------------------------------------

unsigned short ReadFRUImage(FRU_IMAGE_READER reader, void* context, unsigned char* buffer,
                            unsigned short size, unsigned short* length) {
  *length = size;
  // *length goes in as the buffer size and comes back as what the reader reports; values above the
  // size are clamped so callers never read past the buffer.
  const unsigned short result = reader(context, length, buffer);
  if (*length > size) *length = size;
  return result;
}
