// Host interface wrappers: system services, storage, debug, CPU, memory, node manager,
// scanning data and drives.
#include "host_blocks.h"

namespace {

// Block for host SYSTEM op 0. BLOCK_SIZE_32 checks the 12-byte layout.
struct SetGelBlock {
  u32 x;
  u8 a, pad[3];
  void* p;
};
BLOCK_SIZE_32(SetGelBlock, 12);

struct RegisterBlock {
  u32 reg;
  u8 dir, pad[3];
  u32* value;
};
BLOCK_SIZE_32(RegisterBlock, 12);

struct PowerStateBlock {
  u16 state;
  u8 pad[6];
  u32* out[4];
};
BLOCK_SIZE_32(PowerStateBlock, 24);

struct AcpiBlock {
  u32 x, y;
  u32* p;
};
BLOCK_SIZE_32(AcpiBlock, 12);

struct BootRegisterBlock {
  u32 v[4];
  u8 e, pad[3];
};
static_assert(sizeof(BootRegisterBlock) == 20, "");

struct ConfigSpaceBlock {
  u16 id;
  u8 a, b;
  void* x;
  void* y;
};
BLOCK_SIZE_32(ConfigSpaceBlock, 12);

struct StdSelBlock {
  u16 generator;
  u8 sensor, type, evtype, d1, d2, d3;
};
static_assert(sizeof(StdSelBlock) == 8, "");

struct FeatureBlock {
  u8 feature, pad[3];
  void* p;
};
BLOCK_SIZE_32(FeatureBlock, 8);

struct StorageBlock {
  u32 size, offset, medium;
  uintptr_t data;
  u8 f1, f2, pad[2];
};
BLOCK_SIZE_32(StorageBlock, 20);

struct FruFieldBlock {
  void* buf;
  u8 length, type, a, b, c, d;
  u16 e;
};
BLOCK_SIZE_32(FruFieldBlock, 12);

struct CpuFlagsBlock {
  u8 cpu, pad0, value, pad1, mask, pad2;
};
static_assert(sizeof(CpuFlagsBlock) == 6, "");

struct PeciStatusBlock {
  u8 a, pad0[3];
  u8 b, c, pad1[2];
  u16 answer, pad2;
};
static_assert(sizeof(PeciStatusBlock) == 12, "");

struct MemBlock {
  uintptr_t x;
  u8 a, answer, pad[2];
};
BLOCK_SIZE_32(MemBlock, 8);

struct NmRefreshBlock {
  u8 a, pad;
  u16 w;
};
struct NmPowerEventsBlock {
  u16 w, value;
  u8 a, pad;
};
static_assert(sizeof(NmPowerEventsBlock) == 6, "");

struct NmPowerLimitBlock {
  u8 value, pad0[3];
  u8 subop, pad1[3];
};
static_assert(sizeof(NmPowerLimitBlock) == 8, "");

struct NmThrottleBlock {
  u16 a, b;
  void* out;
};
BLOCK_SIZE_32(NmThrottleBlock, 8);

struct ScanningBlock {
  u32 key;
  uintptr_t p1;
  void* p2;
};
BLOCK_SIZE_32(ScanningBlock, 12);

struct HddTempBlock {
  u8 ctrl, type, drive, pad;
  u8* p;
};
BLOCK_SIZE_32(HddTempBlock, 8);

struct HddStatusBlock {
  u8 ctrl, pad[3];
  u32 value;
};
static_assert(sizeof(HddStatusBlock) == 8, "");

struct HddDriveStatusBlock {
  u8 ctrl, drive;
  u16 state;
  u8 reading, pad;
};
static_assert(sizeof(HddDriveStatusBlock) == 6, "");

struct LpcDriveStatusBlock {
  u8 a, b, c, reading;
  u16 state;
};
static_assert(sizeof(LpcDriveStatusBlock) == 6, "");

struct HddPresenceBlock {
  u8 ctrl, criterion, pad[2];
  u8* p;
};
BLOCK_SIZE_32(HddPresenceBlock, 8);

struct LpcPresenceBlock {
  u8 criterion, pad[3];
  u8* met;
  u8* count;
};
BLOCK_SIZE_32(LpcPresenceBlock, 12);

struct PointerBlock {
  u8* p;
};
BLOCK_SIZE_32(PointerBlock, 4);

template <int N>
struct Bytes {
  u8 b[N];
};

// Sub-operation codes placed in NmPowerLimitBlock.subop; all four share host NM op 4.
enum : u8 { NM_LIMIT_GET = 0, NM_LIMIT_SET = 1, NM_LIMIT_GET_EXT = 3, NM_LIMIT_SET_EXT = 4 };

// Serves both directions with one host op. A set sends *value and leaves it unchanged, while a get
// sends 0 and copies the host's value back only after success. A failed call never touches *value.
int nm_power_limit(Ctx* ctx, u8* value, u8 subop, bool set) {
  if (!value) return QMV_BAD_PARAM;
  ZEROED(NmPowerLimitBlock, b);
  if (set) b.value = *value;
  b.subop = subop;
  if (call_host(HOST_NM, 4, ctx, &b) != 0) return QMV_ERROR;
  if (!set) *value = b.value;
  return QMV_OK;
}

// Read, write and delete use ops 0, 1 and 3 with this block. Op 2 on the same host is the
// timestamp query, which uses a bare u32 instead.
int scanning(Ctx* ctx, int op, u32 key, uintptr_t p1, void* p2) {
  ZEROED(ScanningBlock, b);
  b.key = key;
  b.p1 = p1;
  b.p2 = p2;
  return call_host(HOST_SCANNING, op, ctx, &b);
}

// CPU flag bits: a bit 0, b bit 1, c bit 2, d bit 3, e bit 4.
template <class P>
u8 cpu_flag_mask(P* const (&flags)[5]) {
  // Builds a bit per non-null pointer. For example, with only a and c given, the mask is 0b00101 =
  // 5.
  u8 mask = 0;
  for (int i = 0; i < 5; ++i)
    if (flags[i]) mask |= static_cast<u8>(1u << i);
  return mask;
}

}  // namespace

int IF_SYSTEM_SetGEL_call(Ctx* ctx, u32 x, u8 a, void* p) {
  ZEROED(SetGelBlock, b);
  b.x = x;
  b.a = a;
  b.p = p;
  return call_host(HOST_SYSTEM, 0, ctx, &b);
}

int IF_SYSTEM_Register_call(Ctx* ctx, u32 reg, u8 dir, u32* value) {
  ZEROED(RegisterBlock, b);
  b.reg = reg;
  b.dir = dir;
  b.value = value;
  return call_host(HOST_SYSTEM, 1, ctx, &b);
}

int IF_SYSTEM_Power_call(Ctx* ctx, u8 a, u8 b) {
  Bytes<2> blk = {{a, b}};
  return call_host(HOST_SYSTEM, 2, ctx, &blk);
}

// The host receives pointers into the local answers array rather than the caller's pointers.
// Caller outputs are written only after the call succeeds, so a failure leaves them untouched.
int IF_SYSTEM_GetPowerState_call(Ctx* ctx, u16* state, u32* out1, u32* out2, u32* out3, u32* out4) {
  u32* const outs[4] = {out1, out2, out3, out4};
  u32 answers[4] = {0, 0, 0, 0};
  ZEROED(PowerStateBlock, b);
  // Only requested slots get a pointer. For example, a null out2 leaves b.out[1] null, so the host
  // can skip that value.
  for (int i = 0; i < 4; ++i) b.out[i] = outs[i] ? &answers[i] : nullptr;
  if (call_host(HOST_SYSTEM, 3, ctx, &b) != 0) return QMV_ERROR;
  if (state) *state = b.state;
  for (int i = 0; i < 4; ++i)
    if (outs[i]) *outs[i] = answers[i];
  return QMV_OK;
}

int IF_SYSTEM_GetZARM_LP_call(Ctx* ctx, u16* out) {
  if (!out) return QMV_BAD_PARAM;
  u16 answer = 0;
  // The block is a bare u16 that the host overwrites. *out is written only on success.
  if (call_host(HOST_SYSTEM, 4, ctx, &answer) != 0) return QMV_ERROR;
  *out = answer;
  return QMV_OK;
}

int IF_SYSTEM_SetEventDataBytes_call(Ctx* ctx, u8 sensor, u8 d1, u8 d2, u8 d3) {
  Bytes<4> b = {{sensor, d1, d2, d3}};
  return call_host(HOST_SYSTEM, 5, ctx, &b);
}

int IF_SYSTEM_RevokeSelEntry_call(Ctx* ctx, u8 sensor, u8 a) {
  Bytes<2> b = {{sensor, a}};
  return call_host(HOST_SYSTEM, 6, ctx, &b);
}

int IF_SYSTEM_SetTotalPower_call(Ctx* ctx, u16 watts) {
  // The address of the by-value parameter serves directly as the 2-byte block.
  return call_host(HOST_SYSTEM, 7, ctx, &watts);
}

int IF_SYSTEM_ACPIObject_call(Ctx* ctx, u32 x, u32 y, u32* p) {
  if (!p) return QMV_BAD_PARAM;
  ZEROED(AcpiBlock, b);
  b.x = x;
  b.y = y;
  b.p = p;
  return call_host(HOST_SYSTEM, 8, ctx, &b);
}

int IF_SYSTEM_BootRegisterModify_call(Ctx* ctx, u32 a, u32 b, u32 c, u32 d, u8 e) {
  ZEROED(BootRegisterBlock, blk);
  const u32 v[4] = {a, b, c, d};
  // The four words are copied in argument order, so a lands in v[0] and d in v[3].
  memcpy(blk.v, v, sizeof v);
  blk.e = e;
  return call_host(HOST_SYSTEM, 9, ctx, &blk);
}

int IF_SYSTEM_ConfigSpace_call(Ctx* ctx, u16 id, u8 a, u8 b, void* x, void* y) {
  ZEROED(ConfigSpaceBlock, blk);
  blk.id = id;
  blk.a = a;
  blk.b = b;
  blk.x = x;
  blk.y = y;
  return call_host(HOST_SYSTEM, 10, ctx, &blk);
}

int IF_SYSTEM_WriteStdSEL_call(Ctx* ctx, u16 generator, u8 sensor, u8 type, u8 evtype, int assert_, u8 d1,
                               u8 d2, u8 d3) {
  if (evtype & 0x80) return QMV_BAD_PARAM;  // bit 7 is the deassertion flag
  // A zero assert_ sets bit 7, and a nonzero one keeps it clear. For example, evtype 0x05 with
  // assert_ 0 is sent as 0x85. The check above keeps a caller from setting bit 7 itself.
  StdSelBlock b = {generator, sensor, type, static_cast<u8>(evtype | (assert_ ? 0 : 0x80)), d1, d2, d3};
  return call_host(HOST_SYSTEM, 11, ctx, &b);
}

int IF_SYSTEM_IsFeatureEnabled_call(Ctx* ctx, u8 feature, void* p) {
  if (!p) return QMV_BAD_PARAM;
  ZEROED(FeatureBlock, b);
  b.feature = feature;
  b.p = p;
  // p is only forwarded; the host writes the answer through it.
  return call_host(HOST_SYSTEM, 12, ctx, &b);
}

int IF_STORAGE_Generic_call(Ctx* ctx, u32 offset, u32 size, u32 medium, u8 f1, u8 f2, uintptr_t data,
                            int read) {
  // Parameters arrive as offset then size, but the block stores size first; keep this mapping if
  // the layout changes.
  ZEROED(StorageBlock, b);
  b.size = size;
  b.offset = offset;
  b.medium = medium;
  b.data = data;
  b.f1 = f1;
  b.f2 = f2;
  // A nonzero read selects op 0, and zero selects op 1, with an identical block.
  return call_host(HOST_STORAGE, read ? 0 : 1, ctx, &b);
}

// *len is in/out: the caller's value goes out in length and the host's length comes back. type is
// optional and copied only on success.
int IF_STORAGE_ReadFRUfield_call(Ctx* ctx, void* buf, u8* len, u8* type, u8 a, u8 b, u8 c, u8 d, u16 e) {
  if (!len) return QMV_BAD_PARAM;
  ZEROED(FruFieldBlock, blk);
  blk.buf = buf;
  blk.length = *len;
  blk.a = a;
  blk.b = b;
  blk.c = c;
  blk.d = d;
  blk.e = e;
  if (call_host(HOST_STORAGE, 2, ctx, &blk) != 0) return QMV_ERROR;
  *len = blk.length;
  if (type) *type = blk.type;
  return QMV_OK;
}

int IF_DEBUG_Migration_call(Ctx* ctx) {
  u8 b = 0x2A;
  return call_host(HOST_DEBUG, 0, ctx, &b);
}

int IF_CPU_Reduction_call(Ctx* ctx, u8 a) { return call_host(HOST_CPU, 0, ctx, &a); }

// The mask tells the host which of the five flags are wanted. After success each requested output
// gets bit i of the answer as 0 or 1. For example, an answer of 0b10010 with a and b given yields
// a=0 and b=1.
int IF_CPU_GetFlags_call(Ctx* ctx, u8 cpu, u8* a, u8* b, u8* c, u8* d, u8* e) {
  u8* const outs[5] = {a, b, c, d, e};
  ZEROED(CpuFlagsBlock, blk);
  blk.cpu = cpu;
  blk.mask = cpu_flag_mask(outs);
  if (call_host(HOST_CPU, 1, ctx, &blk) != 0) return QMV_ERROR;
  for (int i = 0; i < 5; ++i)
    if (outs[i]) *outs[i] = (blk.value >> i) & 1;
  return QMV_OK;
}

// The mask bit is set for every non-null pointer, but the value bit only when it points to
// nonzero. A pointer to 0 therefore sends mask 1 with value 0, while a null pointer sends neither.
int IF_CPU_SetFlags_call(Ctx* ctx, u8 cpu, const u8* a, const u8* b, const u8* c, const u8* d, const u8* e) {
  const u8* const ins[5] = {a, b, c, d, e};
  ZEROED(CpuFlagsBlock, blk);
  blk.cpu = cpu;
  blk.mask = cpu_flag_mask(ins);
  for (int i = 0; i < 5; ++i)
    if (ins[i] && *ins[i]) blk.value |= static_cast<u8>(1u << i);
  return call_host(HOST_CPU, 2, ctx, &blk);
}

int IF_CPU_GetStatus_byPECI_call(Ctx* ctx, u8 a, u8 b, u8 c, u16* out) {
  if (!out) return QMV_BAD_PARAM;
  ZEROED(PeciStatusBlock, blk);
  blk.a = a;
  blk.b = b;
  blk.c = c;
  if (call_host(HOST_CPU, 3, ctx, &blk) != 0) return QMV_ERROR;
  *out = blk.answer;
  return QMV_OK;
}

int IF_CPU_PECItoTemp_call(Ctx* ctx, u8 a, u8 b, u8* out) {
  if (!out) return QMV_BAD_PARAM;
  // Bytes 0 and 1 are inputs, and byte 2 is sent as 0 and returns the answer.
  Bytes<3> blk = {{a, b, 0}};
  if (call_host(HOST_CPU, 4, ctx, &blk) != 0) return QMV_ERROR;
  *out = blk.b[2];
  return QMV_OK;
}

int IF_MEM_CheckError_call(Ctx* ctx, const void* x, u8 a, u8* out) {
  ZEROED(MemBlock, b);
  b.x = reinterpret_cast<uintptr_t>(x);
  b.a = a;
  if (call_host(HOST_MEM, 0, ctx, &b) != 0) return QMV_ERROR;
  // out is optional; the host's answer byte is copied only after success.
  if (out) *out = b.answer;
  return QMV_OK;
}

int IF_MEM_GetModuleStatus_call(Ctx* ctx, uintptr_t x, u8 a) {
  ZEROED(MemBlock, b);
  b.x = x;
  b.a = a;
  return call_host(HOST_MEM, 1, ctx, &b);
}

int IF_NM_Temp_call(Ctx* ctx, u8 a, u8 b, u8 c, u8 d, u8* out) {
  if (!out) return QMV_BAD_PARAM;
  // The four inputs occupy bytes 0–3, and byte 4 is the answer slot.
  Bytes<5> blk = {{a, b, c, d, 0}};
  if (call_host(HOST_NM, 0, ctx, &blk) != 0) return QMV_ERROR;
  *out = blk.b[4];
  return QMV_OK;
}

int IF_NM_Temp_Refresh_call(Ctx* ctx, u8 a, u16 w) {
  ZEROED(NmRefreshBlock, b);
  b.a = a;
  b.w = w;
  return call_host(HOST_NM, 1, ctx, &b);
}

int IF_NM_CheckPowerEvents_call(Ctx* ctx, u8 a, u16 w, u16* io) {
  if (!io) return QMV_BAD_PARAM;
  ZEROED(NmPowerEventsBlock, b);
  b.w = w;
  // *io is in/out: its value is sent, and the host's possibly changed value is written back only
  // on success.
  b.value = *io;
  b.a = a;
  if (call_host(HOST_NM, 2, ctx, &b) != 0) return QMV_ERROR;
  *io = b.value;
  return QMV_OK;
}

int IF_NM_GetPowerFlags_call(Ctx* ctx, u8* out) {
  Bytes<4> b = {{0, 0, 0, 0}};
  if (call_host(HOST_NM, 3, ctx, &b) != 0) return QMV_ERROR;
  // Only bit 0 of the host's first byte is passed on, so *out is always 0 or 1.
  if (out) *out = b.b[0] & 1;
  return QMV_OK;
}

int IF_NM_GetCpuPowerLimit_call(Ctx* ctx, u8* out) { return nm_power_limit(ctx, out, NM_LIMIT_GET, false); }

int IF_NM_SetCpuPowerLimit_call(Ctx* ctx, const u8* in) {
  // The const input is copied into a local so nm_power_limit can take a non-const pointer without
  // writing to the caller's value. A null input passes null, which nm_power_limit rejects with
  // QMV_BAD_PARAM.
  u8 value = in ? *in : 0;
  return nm_power_limit(ctx, in ? &value : nullptr, NM_LIMIT_SET, true);
}

int IF_NM_GetCpuPowerLimit_call_extended(Ctx* ctx, u8* out) {
  return nm_power_limit(ctx, out, NM_LIMIT_GET_EXT, false);
}

int IF_NM_SetCpuPowerLimit_call_extended(Ctx* ctx, const u8* in) {
  u8 value = in ? *in : 0;
  return nm_power_limit(ctx, in ? &value : nullptr, NM_LIMIT_SET_EXT, true);
}

int IF_NM_GetThrottleState_call(Ctx* ctx, u16 a, u16 b, void* out) {
  if (!out) return QMV_BAD_PARAM;
  ZEROED(NmThrottleBlock, blk);
  blk.a = a;
  blk.b = b;
  blk.out = out;
  // out is only forwarded; the host writes the throttle answer through it.
  return fail1(call_host(HOST_NM, 5, ctx, &blk));
}

int IF_NM_Sensor_Update_call(Ctx* ctx) {
  u8 b = 0;
  return call_host(HOST_NM, 6, ctx, &b);
}

int IF_SCANNING_Read_call(Ctx* ctx, u32 key, uintptr_t p1, void* p2) { return scanning(ctx, 0, key, p1, p2); }
int IF_SCANNING_Write_call(Ctx* ctx, u32 key, uintptr_t p1, void* p2) { return scanning(ctx, 1, key, p1, p2); }
int IF_SCANNING_Delete_call(Ctx* ctx, u32 key, uintptr_t p1, void* p2) { return scanning(ctx, 3, key, p1, p2); }

int IF_SCANNING_GetTimestamp_call(Ctx* ctx, u32* out) {
  if (!out) return QMV_BAD_PARAM;
  u32 answer = 0;
  // The 4-byte block is the answer itself, copied out only on success.
  if (call_host(HOST_SCANNING, 2, ctx, &answer) != 0) return QMV_ERROR;
  *out = answer;
  return QMV_OK;
}

int IF_HDD_RAID_temp_call(Ctx* ctx, u8 ctrl, u8 type, u8 drive, u8* p) {
  if (!p) return QMV_BAD_PARAM;
  ZEROED(HddTempBlock, b);
  b.ctrl = ctrl;
  b.type = type;
  b.drive = drive;
  b.p = p;
  return call_host(HOST_HDD, 0, ctx, &b);
}

int IF_HDD_RAID_status_call(Ctx* ctx, u8 ctrl, u32* io) {
  if (!io) return QMV_BAD_PARAM;
  ZEROED(HddStatusBlock, b);
  b.ctrl = ctrl;
  // *io is sent and overwritten with the host's value only after a successful call.
  b.value = *io;
  if (call_host(HOST_HDD, 1, ctx, &b) != 0) return QMV_ERROR;
  *io = b.value;
  return QMV_OK;
}

int IF_HDD_RAID_IdentifyDrive_call(Ctx* ctx, u8 ctrl, u8 drive, int on) {
  // on is reduced to 0 or 1 in the third byte.
  Bytes<3> b = {{ctrl, drive, static_cast<u8>(on ? 1 : 0)}};
  return call_host(HOST_HDD, 2, ctx, &b);
}

int IF_HDD_RAID_DriveStatus_call(Ctx* ctx, u8 ctrl, u8 drive, u16* state, u8* reading) {
  if (!state || !reading) return QMV_BAD_PARAM;
  ZEROED(HddDriveStatusBlock, b);
  b.ctrl = ctrl;
  b.drive = drive;
  // Both state and reading are in/out and must be non-null. They are rewritten together only after
  // success.
  b.state = *state;
  b.reading = *reading;
  if (call_host(HOST_HDD, 3, ctx, &b) != 0) return QMV_ERROR;
  *state = b.state;
  *reading = b.reading;
  return QMV_OK;
}

int IF_HDD_P89LPC920_DriveStatus_call(Ctx* ctx, u8 a, u8 b, u8 c, u16* state, u8* reading) {
  if (!state || !reading) return QMV_BAD_PARAM;
  ZEROED(LpcDriveStatusBlock, blk);
  blk.a = a;
  blk.b = b;
  blk.c = c;
  blk.reading = *reading;
  blk.state = *state;
  if (call_host(HOST_HDD, 4, ctx, &blk) != 0) return QMV_ERROR;
  *state = blk.state;
  *reading = blk.reading;
  return QMV_OK;
}

int IF_HDD_RAID_GetPresence_call(Ctx* ctx, u8 ctrl, u8* p) {
  if (!p) return QMV_BAD_PARAM;
  ZEROED(HddPresenceBlock, b);
  b.ctrl = ctrl;
  b.p = p;
  return call_host(HOST_HDD, 5, ctx, &b);
}

int IF_HDD_RAID_CheckHDDPresence_call(Ctx* ctx, u8 ctrl, u8 criterion, u8* p) {
  // Only controllers 0 and 1 are accepted; any higher index is rejected before the host is called.
  if (ctrl > 1 || !p) return QMV_BAD_PARAM;
  ZEROED(HddPresenceBlock, b);
  b.ctrl = ctrl;
  b.criterion = criterion;
  b.p = p;
  return fail1(call_host(HOST_HDD, 6, ctx, &b));
}

int IF_HDD_P89LPC920_CheckHDDPresence_call(Ctx* ctx, u8 criterion, u8* met, u8* count) {
  if (!met || !count) return QMV_BAD_PARAM;
  ZEROED(LpcPresenceBlock, b);
  b.criterion = criterion;
  b.met = met;
  b.count = count;
  // The host writes both answers through met and count; neither is read here.
  return fail1(call_host(HOST_HDD, 7, ctx, &b));
}

int IF_HDD_RAID_GetCtrlCount_call(Ctx* ctx, u8* p) {
  if (!p) return QMV_BAD_PARAM;
  ZEROED(PointerBlock, b);
  b.p = p;
  return call_host(HOST_HDD, 8, ctx, &b);
}
