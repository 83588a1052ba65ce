// Helpers every board shares: entity instances, bit arrays, power state, lightpath mapping,
// scanning data, FRU texts and PMBus access.
#include <math.h>
#include <string.h>

#include "common.h"

// The first header field must equal size exactly, and the 32-bit word at offset 4 must equal the
// kind combined with the argument role; memcpy reads that word without an aligned load. The
// payload starts right after the Prop header.
const u8* arg_payload(const Prop* args, u32 size, u16 kind) {
  if (!args || args->size != size) return nullptr;
  u32 word;
  memcpy(&word, reinterpret_cast<const u8*>(args) + 4, sizeof word);
  if (word != prop_kind_role(kind, PROP_ARGUMENT)) return nullptr;
  return reinterpret_cast<const u8*>(args) + sizeof(Prop);
}

u8 own_sensor(const Ctx* ctx) { return ctx && ctx->sdr ? ctx->sdr[7] : 0; }

bool sensor_state(Ctx* ctx, u8 sensor, u16* state, u8* reading) {
  return IF_SDR_Get_ReadingOffset(ctx, sensor, reading, state) == 0;
}

bool read_register(Ctx* ctx, u32 reg, u32* value) { return IF_SYSTEM_Register_call(ctx, reg, 0, value) == 0; }

u8 GetEntityInstance(const Ctx* ctx) {
  if (!ctx || !ctx->sdr) return 255;
  u8 v;
  // Byte 3 picks where the instance lives: byte 9 for types 1 and 2, byte 13 for type 0x11. Any
  // other type, or no SDR record, gives 255.
  switch (ctx->sdr[3]) {
    case 1:
    case 2:
      v = ctx->sdr[9];
      break;
    case 0x11:
      v = ctx->sdr[13];
      break;
    default:
      return 255;
  }
  // Bit 7 is dropped first: 0xE1 becomes 0x61 and then 1, while 0x05 stays 5.
  v &= 0x7F;
  // Device-relative instances count from 0x60.
  return v >= 0x60 ? static_cast<u8>(v - 0x60) : v;
}

u8 bit_array_set_bit(u8* buf, u32 bytes, u32 bit, int value) {
  // Returns the bit's old value, 0 or 1, or 255 for a null buffer or a bit past the end. Bit 10,
  // for example, is byte 1 with mask 0x04.
  if (!buf || bit / 8 >= bytes) return 255;
  const u8 mask = static_cast<u8>(1u << (bit % 8));
  const u8 old = (buf[bit / 8] & mask) ? 1 : 0;
  buf[bit / 8] = value ? (buf[bit / 8] | mask) : (buf[bit / 8] & ~mask);
  return old;
}

u8 bit_array_get_bit(const u8* buf, u32 bytes, u32 bit) {
  if (!buf || bit / 8 >= bytes) return 255;
  return (buf[bit / 8] >> (bit % 8)) & 1;
}

int helper_IsBIOSReady(Ctx* ctx, u16 gpio) {
  u8 level = 1;
  // Active low; a failed read counts as not ready.
  return IF_GPIO_Read_call(ctx, gpio, &level, nullptr, nullptr, nullptr, nullptr) == 0 && level == 0;
}

namespace {
// The last power state read successfully, 0 before any success; helper_GetPowerState returns it
// when the host call fails.
u16 g_power_state;
}

u16 helper_GetPowerState(Ctx* ctx) {
  u16 state;
  if (IF_SYSTEM_GetPowerState_call(ctx, &state, nullptr, nullptr, nullptr, nullptr) == 0) g_power_state = state;
  return g_power_state;
}

int helper_IsSystemOnSinceResetCycles(Ctx* ctx, u32 cycles) {
  u16 state;
  u32 v3 = 0;
  if (IF_SYSTEM_GetPowerState_call(ctx, &state, nullptr, nullptr, &v3, nullptr) != 0) return 0;
  // A failed call counts as not on.
  return state != 0 && v3 > cycles;
}

// When the condition sensor cannot be read, the row shows its own state with the plain mapping.
static int lp_fallback(Ctx* ctx, u8 flag) {
  // Callers have already checked ctx->out. The state starts as the row's current one, so it stands
  // if the own-sensor read stores nothing.
  u16 state = ctx->out->state;
  sensor_state(ctx, own_sensor(ctx), &state);
  ctx->out->state = state;
  IF_SDR_Status_to_LP(ctx, ctx->out, state, 4, 2, 1, flag, 0, nullptr, 0, 0);
  return QMV_OK;
}

int helper_CondxToLp(Ctx* ctx, u8 sensor, u16 a, u16 b, u16 c, u8 flag, u8 d, const void* p, u8 e, u16 w) {
  if (!ctx || !ctx->out) return QMV_BAD_PARAM;
  u16 state;
  if (!sensor_state(ctx, sensor, &state)) return lp_fallback(ctx, flag);
  // a, b and c reach the mapping only on this path; the fallback mapping uses fixed values 4, 2
  // and 1 and keeps only flag.
  IF_SDR_Status_to_LP(ctx, ctx->out, state, a, b, c, flag, d, p, e, w);
  return QMV_OK;
}

int helper_CondxToLpArray(Ctx* ctx, u8 array, u8 index, u16 a, u16 b, u16 c, u16 d, u8 flag, u8 e, u8 f,
                          const void* p, u8 g, u16 w) {
  if (!ctx || !ctx->out) return QMV_BAD_PARAM;
  u16 state;
  if (IF_SDR_Get_ReadingOffset_Array(ctx, array, index, nullptr, &state) != 0) return lp_fallback(ctx, flag);
  IF_SDR_Status_to_LP_Array(ctx, ctx->out, state, a, b, c, d, flag, e, f, p, g, w);
  return QMV_OK;
}

u8 helper_UseAtLeastAmbient(Ctx* ctx, u8 t) {
  u8 q = 0;
  u16 state;
  // A failed ambient read counts as 0, so t comes back unchanged. A q of 100 gives 25, which lifts
  // a t of 22 to 25.
  if (IF_SDR_Get_ReadingOffset(ctx, 1, &q, &state) != 0) q = 0;
  // Quarter degrees rounded up to whole degrees; 255 quarters give 64, never wrapping to 0.
  const unsigned whole = (q + 3u) / 4u;
  return t > whole ? t : static_cast<u8>(whole);
}

u32 helper_GetCPUFanControlIndex(Ctx* ctx, u32 key, u32 dflt) {
  u32 result = 0;
  // The key is passed by its address, not by value, and dflt is returned on any failure.
  if (IF_SCANNING_Read_call(ctx, 0, reinterpret_cast<uintptr_t>(&key), &result) != 0) return dflt;
  return result;
}

namespace {
constexpr u32 kScanNotFound = 6;
constexpr u32 kKeyPciMatch = 0x3000000;
constexpr u32 kKeyPciPlugged = 0x3000001;
}  // namespace

int helper_GetPCIMatchInfo(Ctx* ctx, u8 slot, u8 bus, u16* data, u8* count) {
  if (!data || !count) return QMV_BAD_ARGS;
  u32 v = 0;
  // slot goes in the low byte and bus in the next: slot 3 on bus 2 sends 0x203. The answer holds
  // data in its low 16 bits and the count in bits 16 to 23; scan status 6 means not found.
  const int r = IF_SCANNING_Read_call(ctx, kKeyPciMatch, slot | u32(bus) << 8, &v);
  if (r == int(kScanNotFound)) return QMV_NOT_AVAILABLE;
  if (r != 0) return QMV_ERROR;
  *data = static_cast<u16>(v);
  *count = static_cast<u8>(v >> 16);
  return QMV_OK;
}

int helper_GetPCIPluggedCount(Ctx* ctx, u32 key, u8* count) {
  if (!count) return QMV_BAD_ARGS;
  u32 v = 0;
  const int r = IF_SCANNING_Read_call(ctx, kKeyPciPlugged, key, &v);
  if (r == int(kScanNotFound)) return QMV_NOT_AVAILABLE;
  if (r != 0) return QMV_ERROR;
  *count = static_cast<u8>(v);
  return QMV_OK;
}

namespace {

// A FRU text read once and kept; re-read on request, with three tries after a failure.
// The buffer holds the longest answer the request allows plus its terminator.
struct FruText {
  // a to e go unchanged to the FRU field read; text holds up to 64 characters plus the terminator.
  u8 request;             // buffer size sent to the host
  u8 a, b, c, d;
  u16 e;
  char text[65];
  u8 length, type;
  bool refresh;
  u8 retries;
};

// The configuration name asks for up to 64 characters and the feature string for 15.
FruText g_config_name = {64, 0, 3, 0, 2, 3, {}, 0, 0, true, 3};
FruText g_feature_string = {15, 2, 10, 0, 2, 3, {}, 0, 0, true, 3};

int fru_text(Ctx* ctx, FruText& t, const char** text, u8* len, u8* type, int refresh) {
  if (refresh) t.refresh = true;
  if (t.refresh) {
    char buffer[sizeof t.text];
    u8 length = t.request, kind = 0;
    if (IF_STORAGE_ReadFRUfield_call(ctx, buffer, &length, &kind, t.a, t.b, t.c, t.d, t.e) != 0) {
      // Failures count retries down from 3, and the fourth failure in a row clears refresh. Later
      // calls without refresh then return the cached text with QMV_OK, at length 0 if no read has
      // ever succeeded. A success restores three retries.
      if (t.retries == 0)
        t.refresh = false;
      else
        --t.retries;
      if (text) *text = nullptr;
      if (len) *len = 0;
      if (type) *type = 0;
      return QMV_NOT_AVAILABLE;
    }
    // A host answering more than was asked for is held to the request.
    if (length > t.request) length = t.request;
    // The clamp keeps the terminator inside text, since request is at most 64.
    memcpy(t.text, buffer, length);
    t.text[length] = 0;
    t.length = length;
    t.type = kind;
    t.retries = 3;
    t.refresh = false;
  }
  if (text) *text = t.text;
  if (len) *len = t.length;
  if (type) *type = t.type;
  return QMV_OK;
}

}  // namespace

int helper_GetSystemConfigurationName(Ctx* ctx, const char** text, u8* len, u8* type, int refresh) {
  return fru_text(ctx, g_config_name, text, len, type, refresh);
}

int helper_GetSystemFeatureString(Ctx* ctx, const char** text, u8* len, u8* type, int refresh) {
  return fru_text(ctx, g_feature_string, text, len, type, refresh);
}

int helper_IsExTOpEnabled(Ctx* ctx, u32, u8* out) {
  if (!out) return QMV_NOT_AVAILABLE;
  return IF_SYSTEM_IsFeatureEnabled_call(ctx, 1, out) == 0 ? QMV_OK : QMV_NOT_AVAILABLE;
}

// PMBus LINEAR: a two's-complement mantissa in the low 16 - e bits, exponent in the top e.
u16 helper_ConvertPMBusLinearToInt(u16 raw, u8 expbits, u8 base, float factor, float power, int is_signed,
                                   u16* out) {
  // Only the low four bits of expbits count; with 5, as helper_PMBusTemperatureRead passes, the
  // mantissa has 11 bits.
  const unsigned e = expbits & 15;
  const unsigned mbits = 16 - e;
  int32_t mantissa = raw & ((1u << mbits) - 1);
  if (mantissa & (1 << (mbits - 1))) mantissa -= 1 << mbits;
  u16 result = 0;
  // A zero mantissa gives 0 whatever the exponent. Example with e 5 and base 2: raw 0xF064 has
  // mantissa 100 and exponent -2, giving 25.
  if (mantissa != 0) {
    double value = mantissa;
    if (base != 0 && e != 0) {
      int32_t exponent = raw >> mbits;
      if (exponent & (1 << (e - 1))) exponent -= 1 << e;
      value = mantissa * pow(double(base), double(exponent));
    } else if (base != 0) {
      value = mantissa;
    }
    // A nonzero factor multiplies the value by factor raised to power.
    if (factor != 0.0f) value *= powf(factor, power);
    const double upper = is_signed ? 32767.0 : 65535.0;
    const double lower = is_signed ? -32768.0 : 0.0;
    if (value > upper)
      value = upper;
    else if (value < lower)
      value = lower;
    // After clamping, a negative signed result is stored as its two's-complement 16 bits; unsigned
    // results below 0 have already become 0.
    result = static_cast<u16>(static_cast<int32_t>(value));
  }
  if (out) *out = result;
  return result;
}

int helper_PMBusReadBlockRegister(Ctx* ctx, u8 bus, u8 addr, u8 cmd, u8* dst, u8 max) {
  if (!dst) return 0;
  u8 n = 0;
  if (IF_I2C_call(ctx, bus, addr, 1, &cmd, 1, &n) != 0) return 0;
  // The first read returns the block's byte count. It is capped at 32 and at max before the second
  // read, which fetches the count byte plus the data into a 40-byte buffer.
  if (n >= 33) n = 32;
  if (n > max) n = max;
  u8 buffer[40];
  if (IF_I2C_call(ctx, bus, addr, 1, &cmd, static_cast<u8>(n + 1), buffer) != 0) return 0;
  // The count byte is skipped. The result is the number of bytes copied, or 0 on any failure or a
  // null dst.
  memcpy(dst, buffer + 1, n);
  return n;
}

int helper_PMBusTemperatureRead(Ctx* ctx, u8 bus, u8 addr, u8 which) {
  if (which < 1 || which > 3) return QMV_ERROR;
  if (!ctx || !ctx->out) return QMV_BAD_PARAM;
  // A which of 1 to 3 gives commands 0x8D to 0x8F.
  const u8 cmd = static_cast<u8>(0x8C + which);   // READ_TEMPERATURE_1..3
  u8 raw[2];
  if (IF_I2C_call(ctx, bus, addr, 1, &cmd, 2, raw) != 0) return QMV_NOT_AVAILABLE;
  const u16 formatted = static_cast<u16>(raw[0] | raw[1] << 8);
  u16 t = helper_ConvertPMBusLinearToInt(formatted, 5, 2, 0.0f, 0.0f, 0, nullptr);
  // A result of 0 or above 100 is only logged. It is still reported, capped at 255 and raised to
  // at least ambient.
  if (t == 0 || t > 100)
    log_printf("helper_ConvertPMBusLinearToInt : Bus %d Addr 0x%X Register 0x%X return value 0x%X, "
               "PMBusFormatted = 0x%X",
               bus, addr, cmd, t, formatted);
  ctx->out->reading = helper_UseAtLeastAmbient(ctx, t > 255 ? 255 : static_cast<u8>(t));
  return QMV_OK;
}
