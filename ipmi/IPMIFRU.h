// FRU inventory images: the common header, the internal use, chassis, board and
// product areas and the multi-record list, scanned into a fixed-size model,
// rebuilt into raw bytes and dumped to the console or a description file.
#pragma once

#include <cstdio>

// Results of the model (FRU::sRet names them).
enum : unsigned short {
  FRU_OK = 0,
  FRU_COMMON_HEADER_INVALID = 1,
  FRU_AREA_LENGTH_INVALID = 2,
  FRU_AREA_CHECKSUM_INVALID = 3,
  FRU_FIELD_EXCEEDS_AREA = 4,
  FRU_FIELD_LENGTH_INVALID = 5,
  FRU_AREA_EXCEEDS_RAWDATA = 6,
  FRU_RECORD_LENGTH_INVALID = 7,
  FRU_RECORD_CHECKSUM_INVALID = 8,
  FRU_RECORD_EXCEEDS_RAWDATA = 9,
  FRU_INVALID_RAWDATA_LENGTH = 10,
  FRU_INVALID_AREA_POSITION = 11,
};

// Field types (top two bits of the type/length byte).
enum : unsigned char {
  FRU_FIELD_BINARY = 0,
  FRU_FIELD_BCDPLUS = 1,
  FRU_FIELD_ASCII6 = 2,
  FRU_FIELD_TEXT = 3,
};

constexpr unsigned int FRU_FIELD_DATA = 63;
constexpr unsigned int FRU_AREA_FIELDS = 15;
constexpr unsigned int FRU_INTERNAL_USE_DATA = 256;
constexpr unsigned int FRU_RECORDS = 12;
constexpr unsigned int FRU_RECORD_DATA = 255;
constexpr unsigned char FRU_END_OF_FIELDS = 0xC1;
constexpr unsigned char FRU_RECORD_END_OF_LIST = 0x80;
// 1996-01-01 00:00:00, where the manufacturing date counts its minutes from.
constexpr unsigned long FRU_DATE_EPOCH = 820454400UL;

class FRU_FIELD {
 public:
  unsigned char type;
  unsigned short length;
  unsigned char data[FRU_FIELD_DATA];

  void Clear();
  unsigned short ScanRawData(const unsigned char* raw, unsigned int left);
  unsigned short BuildRawData(unsigned char* raw, unsigned int room) const;

  // The field as text in buffer (size bytes, terminator included).
  char* GetAsString(char* buffer, unsigned int size) const;
  void SetAsString(const char* text);
  unsigned char GetAsByte() const;
  void SetAsByte(unsigned char value);
  unsigned long GetAsDWord() const;
  void SetAsDWord(unsigned long value);
  const char* GetAsDateTimeString() const;
  void SetAsDateTime();

  void Dump(FILE* stream, const char* name, unsigned int index) const;
};

class FRU_INFOAREA {
 public:
  unsigned short present;
  unsigned char formatVersion;
  unsigned short fieldCount;
  FRU_FIELD fields[FRU_AREA_FIELDS];

  virtual const char* sAreaName() = 0;
  virtual const char* sFieldName(unsigned int index) = 0;

  void Clear();
  unsigned short ScanRawData(const unsigned char* raw, unsigned int left, unsigned int first);
  unsigned short BuildRawData(unsigned char* raw, unsigned int room, unsigned int first,
                              unsigned int* length);
  void DumpHeader(FILE* stream);
  void DumpFields(FILE* stream);

 protected:
  // Areas live inside a FRU, never deleted through this base.
  ~FRU_INFOAREA() = default;
};

class FRU_CHASSISINFOAREA : public FRU_INFOAREA {
 public:
  const char* sAreaName() override;
  const char* sFieldName(unsigned int index) override;
  static const char* sFieldNameChassisType();
  static const char* sChassisType(unsigned char type);
  void Dump(FILE* stream, unsigned char chassisType);
};

class FRU_BOARDINFOAREA : public FRU_INFOAREA {
 public:
  const char* sAreaName() override;
  const char* sFieldName(unsigned int index) override;
  static const char* sFieldNameManufacturingDateTime();
  void Dump(FILE* stream, unsigned char languageCode, const FRU_FIELD& manufacturingDate);
};

class FRU_PRODUCTINFOAREA : public FRU_INFOAREA {
 public:
  const char* sAreaName() override;
  const char* sFieldName(unsigned int index) override;
  void Dump(FILE* stream, unsigned char languageCode);
};

class FRU_RECORD {
 public:
  unsigned char typeId;
  unsigned char format;  // bit 7 end of list, bits 0-3 record format version
  unsigned char length;  // data bytes
  unsigned char data[FRU_RECORD_DATA];

  void Clear();
  unsigned short ScanRawData(const unsigned char* raw, unsigned int left);
  unsigned short BuildRawData(unsigned char* raw, unsigned int room) const;
  const char* sTypeId() const;
  static const char* sRecordName(unsigned int index);
  void Dump(FILE* stream, unsigned int index) const;
};

class FRU {
 public:
  unsigned char formatVersion;
  unsigned short internalUseLength;  // as found; at most 256 bytes are kept
  unsigned char internalUseData[FRU_INTERNAL_USE_DATA];
  FRU_CHASSISINFOAREA chassis;
  unsigned char chassisType;
  FRU_BOARDINFOAREA board;
  unsigned char boardLanguageCode;
  FRU_FIELD manufacturingDate;
  FRU_PRODUCTINFOAREA product;
  unsigned char productLanguageCode;
  unsigned short recordCount;
  FRU_RECORD records[FRU_RECORDS];

  FRU();
  void Clear();
  unsigned short ScanRawData(const unsigned char* raw, unsigned int length);
  unsigned short BuildRawData(unsigned char* raw, unsigned int room);
  void Dump(FILE* stream);
  static const char* sRet(unsigned short code);
};

// Where FRU images come from: reads a device's image into buffer; on input
// *length is the room, on output the bytes read. Returns the IPMI result word.
typedef unsigned short (*FRU_IMAGE_READER)(void* context, unsigned short* length, unsigned char* buffer);

// Reads an image through reader; whatever length the reader reports, the length
// returned never exceeds size, so a scan of buffer stays inside it.
unsigned short ReadFRUImage(FRU_IMAGE_READER reader, void* context, unsigned char* buffer,
                            unsigned short size, unsigned short* length);
