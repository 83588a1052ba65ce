// The Platform Network Inventory: the FRU data of the BMC's network inventory device, laid
// out as headers, then network modules, each followed by its ports, each port by its port
// functions. The classes here are views over the bytes read: they own nothing, navigate and
// print. Every count and length comes from the image, so each view knows how many bytes are
// left behind it; a field that does not fit is left out, and an element whose length cannot
// hold its own fixed part ends the walk (a null view).
#pragma once
#include <cstddef>
#include <cstdint>

// Record format versions (low four bits of image byte 17).
enum : unsigned {
    PNI_FORMAT_0A = 0x0A,
    PNI_FORMAT_0B = 0x0B,
};

// A stretch of the image: its first byte and the number of bytes read from there on.
class PNI_VIEW {
public:
    PNI_VIEW() = default;
    PNI_VIEW(const uint8_t* bytes, size_t left) : Bytes(bytes), Left(left) {}
    explicit operator bool() const { return Bytes != nullptr; }
    const uint8_t* Pointer() const { return Bytes; }
    size_t BytesLeft() const { return Left; }
    // The field's bytes, or null when they are not all read.
    const uint8_t* Field(size_t offset, size_t size) const;
    // A view from offset on (null when the offset lies past the bytes read).
    PNI_VIEW At(size_t offset) const;
    // Byte, little-endian word and double word; false when they are not all read.
    bool Byte(size_t offset, unsigned* value) const;
    bool Word(size_t offset, unsigned* value) const;
    bool DWord(size_t offset, unsigned long* value) const;
    // Up to width characters, ending at a NUL, cleaned for quoted output (buffer of width + 1
    // bytes at least); null when the field is not all read.
    const char* Text(size_t offset, size_t width, char* buffer) const;

protected:
    const uint8_t* Bytes = nullptr;
    size_t Left = 0;
};

// The area ID byte: bits 0-5 id, bit 6 enable, bit 7 end of list.
struct PNI_AREA_ID {
    uint8_t Value;
    unsigned Enable() const { return Value >> 6 & 1; }
    void Dump(int indent) const;
};

struct IPMI_FRU_COMMON_HEADER : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump() const;
};

struct OEM_INTERNAL_USE_AREA : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump() const;
};

struct OEM_PNI_MULTIRECORD_HEADER : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    // Two's complement of the sum of the record bytes behind the header (those read).
    uint8_t RecordChecksum() const;
    void Dump() const;
};

struct PNI_COMMON_AREA : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump() const;
};

// Technology-specific areas of a port function.
struct PNI_PORTFN_NIC : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump(int level) const;
};
struct PNI_PORTFN_FC : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump(int level) const;
};
struct PNI_PORTFN_FCOE : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump(int level) const;
};
struct PNI_PORTFN_ISCSI : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump(int level) const;
};
struct PNI_PORTFN_IB : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump(int level) const;
};
struct PNI_PORTFN_ROCE : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    void Dump(int level) const;
};

// Common part of a port function; the technology-specific area starts at commonAreaLen.
struct PNI_PORTFN_COMMON : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    PNI_AREA_ID AreaId() const { return PNI_AREA_ID{Bytes[0]}; }
    const char* sTechnologyType(unsigned format) const;
    const char* sSpeed(unsigned format) const;
    const char* sVlanId(unsigned format) const;
    // The technology-specific area (null when its start lies past the bytes read).
    PNI_VIEW Technology() const;
    void Dump(int level, unsigned format) const;
};

struct PNI_PORT_AREA : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    PNI_AREA_ID AreaId() const { return PNI_AREA_ID{Bytes[0]}; }
    unsigned NumberOfPortFunctions() const { return Bytes[2]; }
    // Function index; the count gives the position behind the last one; above it, null.
    PNI_PORTFN_COMMON pPniPortFunction(unsigned index) const;
    const char* sWoLBehaviour() const;
    void Dump(int level, unsigned format) const;
};

struct PNI_MODULE_AREA : PNI_VIEW {
    using PNI_VIEW::PNI_VIEW;
    PNI_AREA_ID AreaId() const { return PNI_AREA_ID{Bytes[0]}; }
    unsigned NumberOfPorts() const { return Bytes[2]; }
    // Port index; the count gives the position behind the last port with its functions.
    PNI_PORT_AREA pPniPortArea(unsigned index) const;
    const char* sModuleName(unsigned format) const;
    const char* sModuleTechnologyType(unsigned format) const;
    const char* sModuleType(unsigned format) const;
    // The 32 characters of the firmware version; null when not all read.
    const char* sFirmwareVersion() const;
    void Dump(int level, unsigned format) const;
};

class PNI {
public:
    static constexpr size_t kModulesOffset = 26;

    PNI(const uint8_t* image, size_t length) : Image(image), Length(image ? length : 0) {}
    // Image byte 17, low four bits (0 when not read).
    unsigned Format() const;
    // Image byte 11 (0 when not read).
    unsigned NumberOfModules() const;
    // Module index; the count gives the position behind the last module with its ports.
    PNI_MODULE_AREA pPniModuleArea(unsigned index) const;
    // Level 0: every field, one per line; level 1: a table, one row per port function.
    void Dump(int level) const;

    static const char* sMAC(const uint8_t* bytes);
    static const char* sGUID(const uint8_t* bytes);

private:
    const uint8_t* Image;
    size_t Length;
};
