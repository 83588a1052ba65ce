// Building blocks of the board tables: argument records, host descriptors and rows.
#pragma once
#include "devices.h"

// The header holds the size of the whole record (header and payload together), then the kind, then
// the argument or descriptor marker.
template <uint16_t Kind, typename Pay>
constexpr PropRec<Pay> arg_rec(Pay p) {
  return PropRec<Pay>{{sizeof(PropRec<Pay>), Kind, PROP_ARGUMENT}, p};
}
template <uint16_t Kind, typename Pay>
constexpr PropRec<Pay> desc_rec(Pay p) {
  return PropRec<Pay>{{sizeof(PropRec<Pay>), Kind, PROP_DESCRIPTOR}, p};
}

// Bytes that are not given default to 0.
constexpr PropRec<PayBytes> arg_bytes(uint16_t kind, uint8_t a, uint8_t b = 0, uint8_t c = 0, uint8_t d = 0) {
  return PropRec<PayBytes>{{sizeof(PropRec<PayBytes>), kind, PROP_ARGUMENT}, PayBytes{{a, b, c, d}}};
}
constexpr PropRec<PayU32> arg_u32(uint32_t v) { return arg_rec<3>(PayU32{v}); }
constexpr PropRec<PayTwoU32> arg_select(uint32_t selector, uint32_t index) {
  return arg_rec<7>(PayTwoU32{selector, index});
}
constexpr PropRec<PayU32> desc_u32(uint16_t kind, uint32_t v) {
  return PropRec<PayU32>{{sizeof(PropRec<PayU32>), kind, PROP_DESCRIPTOR}, PayU32{v}};
}
constexpr PropRec<PayTwoU32> desc_pair(uint32_t a, uint32_t b) { return desc_rec<2>(PayTwoU32{a, b}); }
// The two bytes after the flags are always zero.
constexpr PropRec<PayRegion> desc_region(uint32_t offset, uint32_t size, uint32_t medium, uint8_t flags,
                                         uint8_t flags2) {
  return desc_rec<3>(PayRegion{offset, size, medium, flags, flags2, {0, 0}});
}
constexpr PropRec<PayBytes> desc_eeprom(uint8_t bus, uint8_t addr) {
  return PropRec<PayBytes>{{sizeof(PropRec<PayBytes>), 4, PROP_DESCRIPTOR}, PayBytes{{bus, addr, 0, 0}}};
}
constexpr PropRec<PayPath> desc_path(const char* path) { return desc_rec<5>(PayPath{path}); }

// Descriptors: a = kind 7 (host poll group) or kind 3 (storage region), b = kind 2, 4, 5
// or 8, c = kind 6.
#define P(rec) (&(rec).hdr)
// Each row gets its id from dev_id(kind, num) and two zero words after the pre-function arguments.
// Sensor rows, built through SENSOR, pass no write function.
#define ROW(kind, num, pre, pre_args, read, read_args, write, write_args, init, init_args, da, db, dc, group) \
  {dev_id(kind, num), pre, pre_args, {0, 0}, read, read_args, write, write_args, init, init_args, da, db, dc, group}
// Sensor or lightpath row.
#define SENSOR(num, pre, pre_args, read, read_args, init, init_args, da, db, dc, group) \
  ROW(DEV_SENSOR, num, pre, pre_args, read, read_args, nullptr, nullptr, init, init_args, da, db, dc, group)
// Storage rows use the common read and write functions without arguments; region and second become
// descriptors a and b.
#define STORAGE(kind, num, region, second)                                                  \
  ROW(kind, num, nullptr, nullptr, common_storage_read_function, nullptr,                  \
      common_storage_write_function, nullptr, nullptr, nullptr, P(region), P(second), nullptr, nullptr)
// Kind 0 with number 0xFFFF and every pointer null marks the end of a table.
#define TERMINATOR ROW(0, 0xFFFF, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, \
                       nullptr, nullptr, nullptr, nullptr)
