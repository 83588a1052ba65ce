// Test support: byte strings of the maker's OEM requests and replies.
#pragma once
#include <cstdint>
#include <vector>

namespace oem_bytes {

using Bytes = std::vector<uint8_t>;

inline Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Request data of an OEM sub-function, enterprise number first.
inline Bytes Req(uint8_t sub, const Bytes& params = {})
{
    return Concat({0x80, 0x28, 0x00, sub}, params);
}
// Reply data with the enterprise number in front.
inline Bytes Rsp(const Bytes& rest = {})
{
    return Concat({0x80, 0x28, 0x00}, rest);
}

}  // namespace oem_bytes
