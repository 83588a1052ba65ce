// Helpers for the wrappers: blocks are plain structs, zeroed whole (padding included) and
// exactly the host's 32-bit layouts on the BMC; pointer fields widen on 64-bit builds.
#pragma once
#include <string.h>

#include "host_if.h"

#define BLOCK_SIZE_32(T, n) \
  static_assert(sizeof(void*) != 4 || sizeof(T) == (n), #T " differs from the host's layout")

#define ZEROED(T, b) \
  T b;               \
  memset(&b, 0, sizeof b)

template <class Block>
inline int call_host(HostFamily family, int op, Ctx* ctx, Block* b) {
  return host_call(family, op, ctx, static_cast<int>(sizeof(Block)), b);
}

// "fail 1": any host failure becomes 1.
inline int fail1(int r) { return r == 0 ? QMV_OK : QMV_ERROR; }

inline u8 bit(const u8* p) { return static_cast<u8>(*p & 1); }

// The GPIO family's one block: number, value bits, second value byte, mask bits, second mask.
struct GpioBlock {
  u16 gpio;
  u8 value, value2;
  u16 pad0;
  u8 mask, mask2;
  u16 pad1;
};
static_assert(sizeof(GpioBlock) == 10, "");
