// The processor information ROM: a 14-byte header pointing to up to eight data areas, each
// closed by a checksum byte. The parser lays its field tables over the caller's bytes (it keeps
// no copy, so the bytes must stay valid while it is used) and writes every field as a key line.
#pragma once
#include <cstdint>
#include <cstdio>

// One field of an area: where it lies and how its value text is made.
struct CPUROM_FIELD {
    enum Kind : uint8_t {
        Byte,       // one byte
        Word,       // two bytes, most significant first
        Long,       // four bytes, most significant first (format takes an unsigned long)
        Bits,       // (byte >> shift) & mask
        Split,      // 4 x (byte & mask) + (next byte >> 6): a number spread over two bytes
        Text,       // up to width characters, ending at a NUL; shown cleaned
        Signature,  // eight bytes as two four-byte numbers (format takes two unsigned longs)
        Choice,     // (byte >> shift) & mask names one of the four texts
    };
    const char* name;
    uint8_t offset;
    Kind kind;
    uint8_t shift;  // Bits, Choice
    uint8_t mask;   // Bits, Split, Choice; Text: the width
    const char* format;
    const char* const* texts;  // Choice
};

// The fields of one area class, as a view over the area's bytes. Every class keeps its value
// text in a buffer of its own, valid until the class's next value.
class CPUROM_AREA {
public:
    CPUROM_AREA(const CPUROM_FIELD* fields, uint16_t count, char* buffer, const uint8_t* area)
        : Fields(fields), Count(count), Buffer(buffer), Area(area) {}
    uint16_t NumberOfFields() const { return Count; }
    const char* sFieldName(uint16_t field) const;
    const char* sFieldValue(uint16_t field) const;

    static constexpr unsigned kValueSize = 64;

private:
    const CPUROM_FIELD* Fields;
    uint16_t Count;
    char* Buffer;
    const uint8_t* Area;
};

class CPUROM {
public:
    static constexpr uint16_t kHeaderSize = 14;
    static constexpr uint16_t kAreas = 9;

    CPUROM() = default;

    // Takes the ROM bytes: 0, or -1 (and no ROM) for no data or fewer than 14 bytes.
    int ScanData(const uint8_t* data, uint16_t length);
    static const char* sArea(uint16_t area);
    // The area's first byte, or null: no ROM, no such area, offset 0, or not all read.
    const uint8_t* pArea(uint16_t area) const;
    // Size by the data format revision; 0 without ROM, for an area above 8 or a revision above 5.
    uint16_t Size(uint16_t area) const;
    // Stored and computed checksum byte; -1 when the area is absent or has no size.
    int Checksum(uint16_t area) const;
    int CalculatedChecksum(uint16_t area) const;
    // The area's fields and its checksum field last; 0 when it is absent or has no fields.
    uint16_t NumberOfFields(uint16_t area) const;
    const char* sFieldName(uint16_t area, uint16_t field) const;
    const char* sFieldValue(uint16_t area, uint16_t field) const;
    // Scans the bytes and writes every area's fields for the processor of this instance.
    void SCD(FILE* file, uint16_t instance, const uint8_t* data, uint16_t length);

private:
    const uint8_t* Data = nullptr;
    uint16_t Length = 0;

    // The area's class, or one without fields.
    CPUROM_AREA View(uint16_t area) const;
};
