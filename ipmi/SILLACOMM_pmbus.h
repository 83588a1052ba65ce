// Power-supply and PMBus controller inventory: the manufacturer texts of up to four devices,
// read over the BMC's I2C buses as SMBus blocks.
#pragma once
#include <cstdint>
#include <cstdio>

struct PMBUS_INVENTORY_INFO {
    static constexpr uint16_t kDevices = 4;
    static constexpr uint16_t kValues = 8;
    static constexpr uint16_t kValueSize = 33;  // up to 32 characters and the terminator

    // 0 no device, 1 power supply, any other a PMBus controller.
    uint8_t Kind[kDevices];
    char Value[kDevices][kValues][kValueSize];

    PMBUS_INVENTORY_INFO();
    // PMBus command of a value (0 above 7) and its designation ("?" above 7).
    static uint8_t Command(uint16_t index);
    static const char* sDesignation(uint16_t index);
    // The value text; empty for no such device or value, or a device of kind 0.
    const char* sValue(uint16_t device, uint16_t index) const;
    void Dump() const;
    void SCD(FILE* file) const;
};
