// Host interface wrappers: SDR repository states and lightpath mapping, cooling.
#include "host_blocks.h"

namespace {

// Request/answer block for host SDR op 0. The caller fills only sensor, and the host returns
// reading and state. The static_assert fixes the size at 4 bytes, so any layout change that alters
// the size fails the build.
struct ReadingBlock {
  u8 sensor, reading;
  u16 state;
};
static_assert(sizeof(ReadingBlock) == 4, "");

struct StatusToLpBlock {
  SensorOutput* out;
  u16 state, a, b, c, w;
  u8 d, pad0;
  const void* p;
  u8 e, flag, pad1[2];
};
BLOCK_SIZE_32(StatusToLpBlock, 24);

struct ReadingArrayBlock {
  u8 array, index, reading, pad;
  u16 state;
};
static_assert(sizeof(ReadingArrayBlock) == 6, "");

struct StatusToLpArrayBlock {
  SensorOutput* out;
  u16 state, a, b, c, d, w;
  u8 e, f, pad0[2];
  const void* p;
  u8 g, flag, pad1[2];
};
BLOCK_SIZE_32(StatusToLpArrayBlock, 28);

struct PollArrayBlock {
  const void* x;
  u8 a, b, pad[2];
};
BLOCK_SIZE_32(PollArrayBlock, 8);

struct ModifyAnalogBlock {
  u8 value[11], mask[11];
};
static_assert(sizeof(ModifyAnalogBlock) == 22, "");

struct SetReadingArrayBlock {
  const void* x;
  u8 array, index, reading, pad0;
  u16 state, pad1;
};
BLOCK_SIZE_32(SetReadingArrayBlock, 12);

struct PresenceMaskBlock {
  u8 array, pad0[3];
  const u8* mask;
  u8 bytes, pad1[3];
};
BLOCK_SIZE_32(PresenceMaskBlock, 12);

struct OobHddInfoBlock {
  u8 a, pad[3];
  void* p[4];
};
BLOCK_SIZE_32(OobHddInfoBlock, 20);

struct FiveBytes {
  u8 b[5];
};

struct FanStatBlock {
  void* x;
  u8 a, d, e, pad0;
  void* p;
  u8 f, flags, pad1[2];
};
BLOCK_SIZE_32(FanStatBlock, 16);

struct CalcPwmBlock {
  u8* p;
  u8 a, b, pad[2];
};
BLOCK_SIZE_32(CalcPwmBlock, 8);

struct FourBytes {
  u8 b[4];
};

}  // namespace

int IF_SDR_Get_ReadingOffset(Ctx* ctx, u8 sensor, u8* reading, u16* state) {
  ZEROED(ReadingBlock, b);
  b.sensor = sensor;
  // The block is zeroed first, so the host never sees stale answer bytes. On failure neither
  // output is written.
  if (call_host(HOST_SDR, 0, ctx, &b) != 0) return QMV_ERROR;
  // Both outputs are optional; a null pointer just skips that copy.
  if (reading) *reading = b.reading;
  if (state) *state = b.state;
  return QMV_OK;
}

int IF_SDR_Status_to_LP(Ctx* ctx, SensorOutput* out, u16 state, u16 a, u16 b, u16 c, u8 flag, u8 d,
                        const void* p, u8 e, u16 w) {
  // out is the only pointer checked here; p is passed to the host as given, even when null.
  if (!out) return QMV_BAD_PARAM;
  ZEROED(StatusToLpBlock, blk);
  blk.out = out;
  blk.state = state;
  blk.a = a;
  blk.b = b;
  blk.c = c;
  blk.w = w;
  blk.d = d;
  blk.p = p;
  blk.e = e;
  // Only bit 0 of flag is forwarded. For example, flag 0x02 is sent as 0.
  blk.flag = flag & 1;
  return fail1(call_host(HOST_SDR, 1, ctx, &blk));
}

// Same as IF_SDR_Get_ReadingOffset, but the sensor is addressed by array and index, and the host
// op is 2.
int IF_SDR_Get_ReadingOffset_Array(Ctx* ctx, u8 array, u8 index, u8* reading, u16* state) {
  ZEROED(ReadingArrayBlock, b);
  b.array = array;
  b.index = index;
  if (call_host(HOST_SDR, 2, ctx, &b) != 0) return QMV_ERROR;
  if (reading) *reading = b.reading;
  if (state) *state = b.state;
  return QMV_OK;
}

int IF_SDR_Status_to_LP_Array(Ctx* ctx, SensorOutput* out, u16 state, u16 a, u16 b, u16 c, u16 d, u8 flag,
                              u8 e, u8 f, const void* p, u8 g, u16 w) {
  // out is required here too; p is passed through unchecked.
  if (!out) return QMV_BAD_PARAM;
  ZEROED(StatusToLpArrayBlock, blk);
  blk.out = out;
  blk.state = state;
  blk.a = a;
  blk.b = b;
  blk.c = c;
  blk.d = d;
  blk.w = w;
  blk.e = e;
  blk.f = f;
  blk.p = p;
  blk.g = g;
  blk.flag = flag & 1;
  return fail1(call_host(HOST_SDR, 3, ctx, &blk));
}

int IF_SDR_PollArray_call(Ctx* ctx, const void* x, u8 a, u8 b) {
  ZEROED(PollArrayBlock, blk);
  blk.x = x;
  blk.a = a;
  blk.b = b;
  return call_host(HOST_SDR, 4, ctx, &blk);
}

int IF_SDR_ModifyAnalaogVal_call(Ctx* ctx, const u8* v0, const u8* v1, const u8* v2, const u8* v3,
                                 const u8* v4, const u8* v5, const u8* v6, const u8* v7, const u8* v8,
                                 const u8* v9, const u8* v10) {
  ZEROED(ModifyAnalogBlock, b);
  // Each optional pointer maps to the slot with the same index. A given value is copied and its
  // mask byte set to 0xFF, while null slots keep value 0 and mask 0. For example, passing only v2
  // sends mask {0,0,0xFF,0,...}, so the mask, not the value, marks which slots the host should
  // take.
  const u8* const given[11] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10};
  for (int i = 0; i < 11; ++i) {
    if (!given[i]) continue;
    b.value[i] = *given[i];
    b.mask[i] = 0xFF;
  }
  return call_host(HOST_SDR, 5, ctx, &b);
}

int IF_SDR_Set_ReadingOffset_Array(Ctx* ctx, u8 array, u8 index, u8 reading, u16 state, const void* x) {
  ZEROED(SetReadingArrayBlock, b);
  b.x = x;
  b.array = array;
  b.index = index;
  b.reading = reading;
  b.state = state;
  return call_host(HOST_SDR, 6, ctx, &b);
}

int IF_SDR_Set_PresenceMask_Array(Ctx* ctx, u8 array, const u8* mask, u8 bytes) {
  // A null mask or zero length is rejected before the host is called. Otherwise only the pointer
  // and byte count are sent, not the mask bytes themselves.
  if (!mask || bytes == 0) return QMV_BAD_PARAM;
  ZEROED(PresenceMaskBlock, b);
  b.array = array;
  b.mask = mask;
  b.bytes = bytes;
  return call_host(HOST_SDR, 7, ctx, &b);
}

int IF_SDR_Get_OobHddCtrlInfo(Ctx* ctx, u8 a, void* p1, void* p2, void* p3, void* p4) {
  ZEROED(OobHddInfoBlock, b);
  b.a = a;
  b.p[0] = p1;
  b.p[1] = p2;
  b.p[2] = p3;
  b.p[3] = p4;
  return fail1(call_host(HOST_SDR, 10, ctx, &b));
}

int IF_SDR_Set_OobHddCtrlInfo(Ctx* ctx, u8 a, u8 b, u8 c, u8 d, u8 e) {
  // Plain positional bytes with no padding, so the argument order is the wire order.
  FiveBytes blk = {{a, b, c, d, e}};
  return fail1(call_host(HOST_SDR, 11, ctx, &blk));
}

int IF_COOLING_FanStat_call(Ctx* ctx, void* x, u8 a, u8 b, u8 c, u8 d, u8 e, void* p, u8 f) {
  // p is required only when e is nonzero; with e zero a null p is accepted.
  if (e && !p) return QMV_BAD_PARAM;
  ZEROED(FanStatBlock, blk);
  blk.x = x;
  blk.a = a;
  blk.d = d;
  blk.e = e;
  blk.p = p;
  blk.f = f;
  // b and c are reduced to one bit each: b to bit 0, c to bit 1. For example, b=5 and c=0 give
  // flags 1.
  blk.flags = static_cast<u8>((b ? 1 : 0) | (c ? 2 : 0));
  return call_host(HOST_COOLING, 0, ctx, &blk);
}

int IF_COOLING_CalcPWM_call(Ctx* ctx, u8* p, u8 a, u8 b) {
  if (!p) return QMV_BAD_PARAM;
  ZEROED(CalcPwmBlock, blk);
  blk.p = p;
  blk.a = a;
  blk.b = b;
  return call_host(HOST_COOLING, 1, ctx, &blk);
}

int IF_COOLING_FanTest_call(Ctx* ctx, u8* out, u8 a, u8 b, u8 c) {
  // Byte 0 is sent as 0 and carries the host's answer back. The caller's out is optional and
  // written only on success.
  FourBytes blk = {{0, a, b, c}};
  if (call_host(HOST_COOLING, 2, ctx, &blk) != 0) return QMV_ERROR;
  if (out) *out = blk.b[0];
  return QMV_OK;
}

int IF_COOLING_FanTestState_call(Ctx* ctx, u8* out) {
  // Unlike IF_COOLING_FanTest_call, the output pointer is mandatory here.
  if (!out) return QMV_BAD_PARAM;
  FourBytes blk = {{0, 0, 0, 0}};
  if (call_host(HOST_COOLING, 3, ctx, &blk) != 0) return QMV_ERROR;
  *out = blk.b[0];
  return QMV_OK;
}

int IF_COOLING_FanTestStart_call(Ctx* ctx) {
  FourBytes blk = {{0, 0, 0, 0}};
  return fail1(call_host(HOST_COOLING, 4, ctx, &blk));
}
