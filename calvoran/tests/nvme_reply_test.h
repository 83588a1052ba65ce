// For tests: the hex text of a complete NVMe information reply (completion code, enterprise
// number, then the block the add-in-card cache reads).
#pragma once
#include <cstdio>
#include <string>

inline std::string nvmeReply(unsigned used, unsigned vendor, std::string serial, std::string product, int b46, int b47,
                             int temperature)
{
    char b[8];
    std::string out = "00 80 28 00";
    auto put = [&](unsigned v) {
        std::snprintf(b, sizeof b, " %02X", v & 0xFF);
        out += b;
    };
    for (int i = 0; i < 4; ++i)
        put(used >> (8 * i));
    put(vendor);
    put(vendor >> 8);
    serial.resize(20, ' ');
    product.resize(16, '\0');
    for (char c : serial + product)
        put(static_cast<unsigned char>(c));
    put(static_cast<unsigned>(b46));
    put(static_cast<unsigned>(b47));
    put(static_cast<unsigned>(temperature));
    return out;
}
