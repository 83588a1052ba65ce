// Records of the boot module: the data read from its PIC memory, and the event record that
// carries a state change of the module to the event logger.
#pragma once
#include <cstddef>
#include <cstdint>

// One SD card of the module (PIC bytes 16-22 for card 0, 23-29 for card 1).
struct MireletCardData {
    uint8_t cardMID;          // maker: 3 SANDISK, 9 MICRON
    uint8_t cardKind;         // 1: read-only card
    uint8_t sizeGB;
    uint8_t status;           // bit 0 present, 1 failed, 2 offline, 3 rebuilding, 5 endurance valid, 7 bad blocks valid
    uint8_t endurancePercent;
    uint8_t unused;
    uint8_t badBlocks;
};

struct MireletModuleData {
    uint8_t available;           // PIC 0; 0: module not available
    uint8_t hardwareVersion;     // PIC 1, low 3 bits
    uint8_t lpcFirmwareVersion;  // PIC 2, major.minor in the nibbles
    uint8_t fx3sFirmwareVersion; // PIC 3
    MireletCardData card[2];
    uint8_t ldStatus;            // PIC 32: bit 1 failure, bit 2 degraded
    uint8_t ldSizeGB;            // PIC 33
    uint16_t vendorId;           // PIC 34 (low), 35 (high)
    uint16_t deviceId;           // PIC 36 (low), 37 (high)
    uint8_t serial[16];          // PIC 80-95, raw bytes
};

// Kinds of boot-module event.
enum : uint32_t {
    MIRELET_EVT_ARGS_NONE = 0,
    MIRELET_EVT_ARGS_INIT = 1, // the tree was initialised
    MIRELET_EVT_ARGS_LD = 2,   // logical-drive event
    MIRELET_EVT_ARGS_PD = 3,   // card event
};

// One boot-module event, copied whole into the event logger's queue (236 bytes).
struct t_MireletEvent {
    uint32_t one;            // always 1
    uint32_t TimeStamp;      // seconds since the epoch
    uint32_t ID;             // event code; 0: no event
    uint32_t Severity;       // 0 error, 1 warning, 2 information
    uint32_t adapterNumber;  // the controller's number, below 64
    uint8_t reserved1[4];    // the generator writes 1 into the third
    uint32_t Type;           // MIRELET_EVT_ARGS_*
    uint8_t reserved2[16];
    uint16_t ldNumber;       // logical-drive event: 0; card event: the card index
    uint8_t pdNumber;        // card event: the card index; logical-drive event: 0
    uint8_t reserved3[61];
    char Description[128];   // NUL-terminated event text
};
static_assert(sizeof(t_MireletEvent) == 236, "the event record is 236 bytes");
static_assert(offsetof(t_MireletEvent, Type) == 24, "Type at 24");
static_assert(offsetof(t_MireletEvent, ldNumber) == 44, "ldNumber at 44");
static_assert(offsetof(t_MireletEvent, pdNumber) == 46, "pdNumber at 46");
static_assert(offsetof(t_MireletEvent, Description) == 108, "Description at 108");
