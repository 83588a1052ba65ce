// Host interface wrappers: I2C, ADC, GPIO, PECI, timers, tachs and PWMs.
#include "host_blocks.h"

namespace {

// The block carries the data pointers, not the data, so the host works directly on the caller's
// buffers.
struct I2cBlock {
  u8 bus, addr, wcount, pad0;
  const void* wdata;
  u8 rcount, pad1[3];
  void* rbuf;
  u8 pec, pad2[3];
};
// Checked only when pointers are 4 bytes; on 64-bit builds the two pointers widen and the size
// differs.
BLOCK_SIZE_32(I2cBlock, 20);

// Shared by the plain and the PEC transfer; pec is 0 or 1.
int i2c_transfer(Ctx* ctx, u8 bus, u8 addr, u8 wcount, const void* wdata, u8 rcount, void* rbuf,
                 u8 pec) {
  ZEROED(I2cBlock, b);
  b.bus = bus;
  b.addr = addr;
  b.wcount = wcount;
  b.wdata = wdata;
  b.rcount = rcount;
  b.rbuf = rbuf;
  b.pec = pec;
  return call_host(HOST_I2C, 0, ctx, &b);
}

struct I2cStatusBlock {
  u8 bus, pad[3];
  u8* ratio;
  u16* status;
};
BLOCK_SIZE_32(I2cStatusBlock, 12);

// The pad byte puts the two 16-bit answers at offset 12. With no pointers, the size holds on every
// build.
struct PmbusStatusBlock {
  u8 req[11], pad;
  u16 answer1, answer2;
};
static_assert(sizeof(PmbusStatusBlock) == 16, "");

struct AdcBlock {
  u8 channel, pad[3];
  u16* value;
};
BLOCK_SIZE_32(AdcBlock, 8);


// Read and write use the same bit positions in value and mask. FIELD12 covers bits 1–2, so d is
// shifted by one.
enum : u8 { GPIO_BIT0 = 0x01, GPIO_FIELD12 = 0x06, GPIO_INPUT = 0x08, GPIO_OUTPUT = 0x10,
            GPIO_LEVEL = 0x20, GPIO_PWRGD_ON_INTR = 0x40 };

struct GpioControlBlock {
  u32 x, y, z, answer;
};
static_assert(sizeof(GpioControlBlock) == 16, "");

struct PeciTempBlock {
  u8 b[5], pad[3];
  void* p1;
  void* p2;
};
BLOCK_SIZE_32(PeciTempBlock, 16);

struct PeciMemTempBlock {
  u8 b[4];
  u16 w;
  u8 b6, pad;
  void* p;
};
BLOCK_SIZE_32(PeciMemTempBlock, 12);

// Create lets the host fill id; SetTime fills it for the host.
struct TimerIdBlock {
  u16 id;
};
// The answer and flag bytes share the half-word after id, which keeps period aligned at offset 4.
struct TimerCheckBlock {
  u16 id;
  u8 answer, flag;
  u32 period;
};
static_assert(sizeof(TimerCheckBlock) == 8, "");

// Only bytes 0, 2, 3, 8 and 9 are set; all the others stay zero.
struct TachInfoBlock {
  u8 b[14];
};
struct TachRpsBlock {
  u8 tach, pad[3];
  u16* rps;
};
BLOCK_SIZE_32(TachRpsBlock, 8);

struct PwmBlock {
  u8 b[9];
};

}  // namespace

int IF_I2C_call(Ctx* ctx, u8 bus, u8 addr, u8 wcount, const void* wdata, u8 rcount, void* rbuf) {
  return i2c_transfer(ctx, bus, addr, wcount, wdata, rcount, rbuf, 0);
}

int IF_I2C_call_w_PEC(Ctx* ctx, u8 bus, u8 addr, u8 wcount, const void* wdata, u8 rcount, void* rbuf) {
  return i2c_transfer(ctx, bus, addr, wcount, wdata, rcount, rbuf, 1);
}

int IF_I2C_ErrorRatio_And_Status_call(Ctx* ctx, u8 bus, u8* ratio, u16* status) {
  ZEROED(I2cStatusBlock, b);
  b.bus = bus;
  b.ratio = ratio;
  b.status = status;
  return call_host(HOST_I2C, 1, ctx, &b);
}

int IF_I2C_PMBus_Status_Read_call(Ctx* ctx, u8 b0, u8 b1, u8 b2, u8 b3, u8 b4, u8 b5, u8 b6, u8 b7,
                                  u8 b8, u8 b9, u8 b10, u16* out1, u16* out2, int retries) {
  if (retries < 0) return QMV_ERROR;
  ZEROED(PmbusStatusBlock, b);
  const u8 req[11] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10};
  memcpy(b.req, req, sizeof req);
  int r = QMV_ERROR;
  // A successful attempt returns at once; after the last failure, r holds that attempt's result.
  for (int attempt = 0; attempt <= retries; ++attempt) {
    r = call_host(HOST_I2C, 2, ctx, &b);
    if (r == 0) {
      if (out1) *out1 = b.answer1;
      if (out2) *out2 = b.answer2;
      return QMV_OK;
    }
  }
#if QMV_FAMILY == 3862
  // On this family every failure, QMV_BAD_ARGS included, becomes QMV_ERROR.
  return QMV_ERROR;
#else
  return r == QMV_BAD_ARGS ? QMV_BAD_ARGS : QMV_ERROR;  // 4: the device did not answer
#endif
}

int IF_ADC_call(Ctx* ctx, u8 channel, u16* value) {
  ZEROED(AdcBlock, b);
  b.channel = channel;
  b.value = value;
  return call_host(HOST_ADC, 0, ctx, &b);
}

int IF_GPIO_Read_call(Ctx* ctx, u16 gpio, u8* a, u8* b, u8* c, u8* d, u8* e) {
  ZEROED(GpioBlock, blk);
  blk.gpio = gpio;
  // The mask tells the host which fields are asked for, one for each non-null output.
  if (a) blk.mask |= GPIO_LEVEL;
  if (b) blk.mask |= GPIO_INPUT;
  if (c) blk.mask |= GPIO_OUTPUT;
  if (d) blk.mask |= GPIO_FIELD12;
  if (e) blk.mask |= GPIO_BIT0;
  // On failure the outputs stay untouched.
  if (call_host(HOST_GPIO, 0, ctx, &blk) != 0) return QMV_ERROR;
  if (a) *a = (blk.value & GPIO_LEVEL) ? 1 : 0;
  if (b) *b = (blk.value & GPIO_INPUT) ? 1 : 0;
  if (c) *c = (blk.value & GPIO_OUTPUT) ? 1 : 0;
  // Example: value 0x06 gives d = 3.
  if (d) *d = static_cast<u8>((blk.value & GPIO_FIELD12) >> 1);
  if (e) *e = blk.value & GPIO_BIT0;
  return QMV_OK;
}

int IF_GPIO_Write_call(Ctx* ctx, u16 gpio, const u8* a, const u8* b, const u8* c, const u8* d, const u8* e) {
  ZEROED(GpioBlock, blk);
  blk.gpio = gpio;
  // bit() keeps only bit 0, so an input of 2 writes 0.
  if (a) { blk.mask |= GPIO_LEVEL; if (bit(a)) blk.value |= GPIO_LEVEL; }
  if (b) { blk.mask |= GPIO_INPUT; if (bit(b)) blk.value |= GPIO_INPUT; }
  if (c) { blk.mask |= GPIO_OUTPUT; if (bit(c)) blk.value |= GPIO_OUTPUT; }
  if (d) { blk.mask |= GPIO_FIELD12; blk.value |= static_cast<u8>((*d & 3) << 1); }
  if (e) { blk.mask |= GPIO_BIT0; blk.value |= bit(e); }
  return call_host(HOST_GPIO, 1, ctx, &blk);
}

int IF_GPIO_Control_call(Ctx* ctx, u32 x, u32 y, u32 z, u32* out) {
  ZEROED(GpioControlBlock, b);
  b.x = x;
  b.y = y;
  b.z = z;
  if (call_host(HOST_GPIO, 2, ctx, &b) != 0) return QMV_ERROR;
  if (out) *out = b.answer;
  return QMV_OK;
}

int IF_GPIO_CheckPwrGdOnIntr_call(Ctx* ctx, u16 gpio, int on) {
  ZEROED(GpioBlock, b);
  b.gpio = gpio;
  b.mask = GPIO_PWRGD_ON_INTR;
  if (on) b.value = GPIO_PWRGD_ON_INTR;
  return call_host(HOST_GPIO, 1, ctx, &b);
}

int IF_PECI_Temp_call(Ctx* ctx, u8 b0, u8 b1, u8 b2, u8 b3, u8 b4, void* p1, void* p2) {
  ZEROED(PeciTempBlock, b);
  const u8 v[5] = {b0, b1, b2, b3, b4};
  memcpy(b.b, v, sizeof v);
  b.p1 = p1;
  b.p2 = p2;
  return call_host(HOST_PECI, 0, ctx, &b);
}

int IF_PECI_Mem_Temp_call(Ctx* ctx, u8 b0, u8 b1, u8 b2, u8 b3, u16 w, u8 b6, void* p) {
  ZEROED(PeciMemTempBlock, b);
  const u8 v[4] = {b0, b1, b2, b3};
  memcpy(b.b, v, sizeof v);
  b.w = w;
  b.b6 = b6;
  b.p = p;
  return call_host(HOST_PECI, 1, ctx, &b);
}

int IF_TIMER_Create_call(Ctx* ctx, u16* id_out) {
  // Checked before the host call, so the host is never asked when id_out is null.
  if (!id_out) return QMV_BAD_PARAM;
  ZEROED(TimerIdBlock, b);
  if (call_host(HOST_TIMER, 0, ctx, &b) != 0) return QMV_ERROR;
  *id_out = b.id;
  return QMV_OK;
}

int IF_TIMER_SetTime_call(Ctx* ctx, u16 id) {
  ZEROED(TimerIdBlock, b);
  b.id = id;
  return call_host(HOST_TIMER, 1, ctx, &b);
}

int IF_TIMER_CheckTime_call(Ctx* ctx, u16 id, u32 period, u8 flag, u8* expired) {
  if (!expired) return QMV_BAD_PARAM;
  ZEROED(TimerCheckBlock, b);
  b.id = id;
  b.flag = flag;
  b.period = period;
  if (call_host(HOST_TIMER, 2, ctx, &b) != 0) return QMV_ERROR;
  *expired = b.answer & 1;
  return QMV_OK;
}

int IF_TACH_SetInfo_call(Ctx* ctx, u8 tach, u8 a, u8 b, u8 c, u8 d) {
  ZEROED(TachInfoBlock, blk);
  blk.b[0] = tach;
  // Example: a=1, b=2, c=0 gives byte 2 = 0x01, byte 3 = 0x06 and byte 8 = 0x03. With a nonzero c,
  // d sits in bits 2–3 of byte 2, byte 3 lacks 0x04 and byte 8 is 0x0F.
  blk.b[2] = a & 1;
  if (c) blk.b[2] |= static_cast<u8>((d & 3) << 2);
  blk.b[3] = b & 3;
  if (!c) blk.b[3] |= 0x04;
  blk.b[8] = c ? 0x0F : 0x03;
  blk.b[9] = 0x07;
  return call_host(HOST_TACH, 1, ctx, &blk);
}

int IF_TACH_GetRPS_call(Ctx* ctx, u8 tach, u16* rps) {
  if (!rps) return QMV_BAD_PARAM;
  ZEROED(TachRpsBlock, b);
  b.tach = tach;
  b.rps = rps;
  return call_host(HOST_TACH, 2, ctx, &b);
}

int IF_PWM_SetDutyCycle_call(Ctx* ctx, u8 pwm, u8 duty) {
  ZEROED(PwmBlock, b);
  b.b[0] = pwm;
  b.b[4] = duty;
  // Only byte 0, the duty byte and byte 8 are set, so the other settings bytes go to the host as
  // zero.
  b.b[8] = 0xFF;
  return call_host(HOST_PWM, 1, ctx, &b);
}

int IF_PWM_SetInfo_call(Ctx* ctx, u8 pwm, u8 duty, u8 a, u8 b, u8 c, u8 d) {
  ZEROED(PwmBlock, blk);
  blk.b[0] = pwm;
  // Example: a=1, d=1 gives 0x05; b=1, c=0x7F gives 0xFF.
  blk.b[1] = static_cast<u8>((a & 1) | (d & 1) << 2);
  blk.b[2] = static_cast<u8>((b & 1) | (c & 0x7F) << 1);
  blk.b[4] = duty;
  blk.b[5] = 5;
  blk.b[6] = 0xFF;
  blk.b[8] = 0xFF;
  return call_host(HOST_PWM, 1, ctx, &blk);
}
