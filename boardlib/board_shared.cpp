// Board code both families share: CPU, DIMM, voltage and NM reads, the CPU and system
// lightpath rows, the drive slot rows, the LED buffers and the common start of the set-up.
#include <string.h>

#include "board.h"

// Sticky error bits. poll_memory_errors, cpu_stat_read, watchdog_read and common_nmi_read set
// them, cpu_stat_read reads PE_FIRST_POLL, and torq_lightpath_read lights on any bit in 0x0B.
// Nothing in this code clears them.
u8 g_persistent_errors;
// Bit 0 is set when the CPU 1 GPIO reads low; update_cpu_presence keeps every other bit as it was.
u8 g_cpu_present;
// While nonzero, cpu_stat_read clears two CPU flags before each status read.
u8 g_first_poll = 1;
#if QMV_FAMILY == 3862
// hdd_array_lightpath_read serves only DRIVES_BACKPLANE and DRIVES_RAID. With the unknown start
// value, powered-on drive rows give QMV_NOT_AVAILABLE until the mode is set.
u8 g_drive_mode = DRIVES_UNKNOWN;
#else
u8 g_drive_mode = DRIVES_BACKPLANE;
#endif
u32 g_fan_mode;

namespace {

constexpr u32 kRegLampTest = 13;
constexpr u32 kRegMemoryPoll = 21;
constexpr u32 kRegNmi = 12;
constexpr u16 kGpioCpu1 = 176;
constexpr u16 kGpioBiosReady = 5;

// Kept across calls; common_cpu_stat_read_helper gets it with a limit of 2 and a maximum of 1.
u8 g_trip_count;

bool has_out(const Ctx* ctx) { return ctx && ctx->out; }

// s starts at fallback and the host's return code is ignored, so fallback is returned whenever the
// read stores no state.
u16 own_state(Ctx* ctx, u16 fallback) {
  u16 s = fallback;
  sensor_state(ctx, own_sensor(ctx), &s);
  return s;
}

}  // namespace

// state is written only when the host call succeeds; v1 to v4 go straight to the host.
bool power_state_values(Ctx* ctx, u16* state, u32* v1, u32* v2, u32* v3, u32* v4) {
  u16 s = 0;
  if (IF_SYSTEM_GetPowerState_call(ctx, &s, v1, v2, v3, v4) != 0) return false;
  if (state) *state = s;
  return true;
}

void drive_gpio(Ctx* ctx, u16 gpio, u8 level) {
  // Only the low bit of level is driven, so a level of 2 drives the pin low.
  const u8 one = 1, l = level & 1;
  IF_GPIO_Write_call(ctx, gpio, &l, nullptr, &one, nullptr, nullptr);
}

void update_cpu_presence(Ctx* ctx) {
  u8 level = 1;
  // On a failed read nothing changes. The GPIO is active low, so level 0 means present.
  if (IF_GPIO_Read_call(ctx, kGpioCpu1, &level, nullptr, nullptr, nullptr, nullptr) != 0) return;
  const u8 present = level == 0;
  g_cpu_present = static_cast<u8>((g_cpu_present & ~1) | present);
  IF_CPU_SetFlags_call(ctx, 0, nullptr, &present, nullptr, nullptr, nullptr);
}

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int configuration_variant(Ctx* ctx) {
  const char* name = nullptr;
  u8 len = 0;
  if (helper_GetSystemConfigurationName(ctx, &name, &len, nullptr, 0) != QMV_OK || !name) return -1;
  // With more than ten characters the eleventh is tried first, and the tenth is used when the
  // eleventh is not a hex digit: an eleventh character '7' gives 7, while 'x' there falls back to
  // the tenth. Exactly ten characters use the tenth. Shorter names, a failed read or a non-hex
  // character give -1.
  if (len > 10) return hex_digit(name[10]) >= 0 ? hex_digit(name[10]) : hex_digit(name[9]);
  if (len == 10) return hex_digit(name[9]);
  return -1;
}

int send_leds(Ctx* ctx) {
  u32 lamp = 0;
  // Lamp test: cleared expander bits and set front-panel bits light every LED for this one send.
  if (read_register(ctx, kRegLampTest, &lamp) && lamp == 1) {
    g_led_expander[1] = g_led_expander[2] = 0;
    memset(gLP_Status_FrontPanel + 1, 0xFF, 3);
  }
  const int a = IF_I2C_call(ctx, 0, 0xE8, 3, g_led_expander, 0, nullptr);
  // After each send the expander bytes return to 0xFF and the front-panel bytes to 0, both meaning
  // dark. Callers must therefore set their LED bits again before every send_leds call.
  g_led_expander[1] = g_led_expander[2] = 0xFF;
  // The second send is made even when the first fails; either failure makes the result -1.
  const int b = IF_I2C_call(ctx, 1, 0xD2, 4, gLP_Status_FrontPanel, 0, nullptr);
  memset(gLP_Status_FrontPanel + 1, 0, 3);
  return a != 0 || b != 0 ? -1 : 0;
}

void init_board_basics(Ctx* ctx) {
  IF_SYSTEM_BootRegisterModify_call(ctx, 0, 0x40100188, 0, 0x220, 32);
  IF_SYSTEM_BootRegisterModify_call(ctx, 2, 0x40100190, 0xFF3FFFFF, 0x400000, 32);
  IF_SYSTEM_BootRegisterModify_call(ctx, 1, 0x40414008, 0xFFFFFFFB, 4, 32);
  IF_GPIO_Control_call(ctx, 0, 0, 0x87, nullptr);
  const u8 one = 1, zero = 0;
  // Of the three writes, the second is the call drive_gpio(ctx, 213, 1) makes. The third passes
  // only a level of 0, so GPIO 213 ends low.
  IF_GPIO_Write_call(ctx, 213, nullptr, &one, nullptr, &zero, &one);
  IF_GPIO_Write_call(ctx, 213, &one, nullptr, &one, nullptr, nullptr);
  IF_GPIO_Write_call(ctx, 213, &zero, nullptr, nullptr, nullptr, nullptr);
}

void poll_memory_errors(Ctx* ctx) {
  u32 request = 0;
  // A zero or unreadable request register means no check.
  if (!read_register(ctx, kRegMemoryPoll, &request) || request == 0) return;
  u32 zero = 0;
  // The request is cleared before the power check, so a request made while powered off is dropped,
  // not kept for later.
  IF_SYSTEM_Register_call(ctx, kRegMemoryPoll, 1, &zero);
  if (helper_GetPowerState(ctx) == 0) return;
  static const u8 kPattern[6] = {0x00, 0x30, 0x00, 0x00, 0x02, 0x02};
  u8 answer = 0;
  const int r = IF_MEM_CheckError_call(ctx, kPattern, 1, &answer);
  // An answer of 1 marks a memory error; any other answer, or a failed check, sets a CPU flag
  // instead.
  if (r == 0 && answer == 1) {
    g_persistent_errors |= PE_MEMORY;
  } else {
    const u8 one = 1;
    IF_CPU_SetFlags_call(ctx, 0, nullptr, nullptr, nullptr, &one, nullptr);
  }
}

bool read_enforce_max_fan(Ctx* ctx, u32* value) {
  u32 v = 0, length = 1;
  // value is left untouched when the config-space read fails.
  if (IF_SYSTEM_ConfigSpace_call(ctx, 0x86, 0, 0, &v, &length) != 0) return false;
  *value = v;
  return true;
}

// Device functions.

int cpu_temp_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  if (GetEntityInstance(ctx) != 0) return QMV_ERROR;
  // Only entity instance 0 is served, and only while CPU 1 is present.
  if (!(g_cpu_present & 1)) return QMV_NOT_AVAILABLE;
  return common_cpu_nm_temp_read(ctx, nullptr);
}

int dimm_channel_temperature_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 4);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  if (p[0] != 0) return QMV_ERROR;
  if (!(g_cpu_present & 1) || !helper_IsBIOSReady(ctx, kGpioBiosReady)) return QMV_NOT_AVAILABLE;
  static const u8 kSensors[2][2] = {{0x32, 0x30}, {0x36, 0x34}};
  if (p[1] > 1) return QMV_ERROR;
  bool any = false;
  u8 hottest = 0;
  for (u8 addr : kSensors[p[1]]) {
    const u8 reg = 5;
    u8 b[2];
    if (IF_I2C_call(ctx, 3, addr, 1, &reg, 2, b) != 0) continue;
    // Twelve bits are built from the two bytes and cut to their low eight: b[0] 0x01 and b[1] 0x90
    // give 0x19, which is 25. Values outside 10 to 127 count as 10.
    u8 t = static_cast<u8>((b[0] << 4) | (b[1] >> 4));
    if (t < 10 || t > 127) t = 10;
    // The hottest sensor that answered wins. A failed read is skipped, and no answer at all gives
    // QMV_NOT_AVAILABLE.
    if (!any || t > hottest) hottest = t;
    any = true;
  }
  if (!any) return QMV_NOT_AVAILABLE;
  ctx->out->reading = helper_UseAtLeastAmbient(ctx, hottest);
  return QMV_OK;
}

int pilot_volt_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 16, 1);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx) || !ctx->sdr) return QMV_BAD_PARAM;
  u16 w[3];
  memcpy(w, p, sizeof w);
  // m and the signed high nibble r of byte 29 come from the SDR record. A zero m, or an r outside
  // -1 to -5, gives QMV_NOT_AVAILABLE.
  const u32 m = ctx->sdr[24];
  if (m == 0) return QMV_NOT_AVAILABLE;
  const int r = static_cast<int8_t>(ctx->sdr[29]) >> 4;
  u16 raw;
  if (IF_ADC_call(ctx, static_cast<u8>(w[0]), &raw) != 0) return QMV_NOT_AVAILABLE;
  uint64_t v = raw, d;
  switch (r) {
    case -1: d = m * 100; break;
    case -2: d = m * 10; break;
    case -3: d = m; break;
    case -4: v *= 10, d = m; break;
    case -5: v *= 100, d = m; break;
    default: return QMV_NOT_AVAILABLE;
  }
  // With rb nonzero the reading is scaled by (ra + rb) / rb. Example: raw 500, m 10 and r -2 give
  // d 100, so (500 + 50) / 100 is 5. With ra 30 and rb 10, v becomes 20000 and d 1000, giving 20.
  u32 ra = w[1], rb = w[2];
  if (rb != 0) {
    u32 s = ra + rb;
    // Sums of 0x4000 or more divide both s and rb by 10, rounded, which keeps their ratio close to
    // the same.
    if (s >= 0x4000) s = (s + 5) / 10, rb = (rb + 5) / 10;
    v *= s;
    d *= rb;
  }
  // Rounded to the nearest whole value and capped at 255.
  const uint64_t reading = (v + d / 2) / d;
  ctx->out->reading = reading > 255 ? 255 : static_cast<u8>(reading);
  return QMV_OK;
}

int voltage_regulator_temp_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 reg = 0x32;
  u8 t;
  // One byte from register 0x32 of the device at the record's bus and address, raised to at least
  // the ambient temperature.
  if (IF_I2C_call(ctx, loc[0], loc[1], 1, &reg, 1, &t) != 0) return QMV_NOT_AVAILABLE;
  ctx->out->reading = helper_UseAtLeastAmbient(ctx, t);
  return QMV_OK;
}

int PCH_temperature_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 t;
  // The NM value is reported as is, with no ambient floor.
  if (IF_NM_Temp_call(ctx, 0, 0, 0, 3, &t) != 0) return QMV_NOT_AVAILABLE;
  ctx->out->reading = t;
  return QMV_OK;
}

int cpu_stat_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  if (GetEntityInstance(ctx) != 0) return QMV_ERROR;
  if (g_first_poll) {
    const u8 zero = 0;
    IF_CPU_SetFlags_call(ctx, 0, nullptr, nullptr, nullptr, &zero, &zero);
  }
  u8 ierr = 0;
  // mode is 1 while PE_FIRST_POLL is set; a nonzero ierr from the helper sets the sticky
  // PE_SYSTEM_RESET bit.
  const int r = common_cpu_stat_read_helper(ctx, 0, (g_persistent_errors & PE_FIRST_POLL) ? 1 : 0, &ierr, 2,
                                            &g_trip_count, 1);
  if (ierr) g_persistent_errors |= PE_SYSTEM_RESET;
  return r;
}

int psu_std_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 s;
  if (!sensor_state(ctx, p[0], &s)) return QMV_NOT_AVAILABLE;
  // Bit 2 wins over bit 1: a state of 6 maps to 4, a state of 2 to 0x80, and any state with
  // neither bit to 2.
  ctx->out->state = (s & 4) ? 4 : (s & 2) ? 0x80 : 2;
  return QMV_OK;
}

int watchdog_read(DeviceContext* ctx, const Prop*) {
  const int r = common_watchdog_read(ctx, nullptr);
  // out->state is looked at only after QMV_OK; any bit in 0x1A sets the sticky PE_WATCHDOG bit.
  if (r == QMV_OK && (ctx->out->state & 0x1A)) g_persistent_errors |= PE_WATCHDOG;
  return r;
}

int cpu_detection_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 state = 0;
  if (!(g_cpu_present & 1)) {
    state = 4;
    IF_SYSTEM_SetEventDataBytes_call(ctx, own_sensor(ctx), 0x82, 0, 0xFF);
  }
  ctx->out->state = state;
  // The mapping writes into a scratch output, so the row's state stays 0 or 4.
  SensorOutput scratch = {};
  IF_SDR_Status_to_LP(ctx, &scratch, state, 4, 0, 0, 1, 0, nullptr, 0, 0);
  return QMV_OK;
}

int cpu_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  // p[0] names the condition sensor. As in the battery and standard supply rows, the LED (here 0)
  // is set only when the mapping returns QMV_OK.
  const int r = helper_CondxToLp(ctx, p[0], 35, 0, 0, 0, 0, nullptr, 0, 0);
  if (r == QMV_OK) SetLightpathLED(ctx, 0, 0, ctx->out->state);
  return r;
}

int common_battery_lightpath_read(DeviceContext* ctx, const Prop*) {
  const int r = helper_CondxToLp(ctx, kBatterySensor, 18, 1, 0, 1, 0, nullptr, 0, 0);
  if (r == QMV_OK) SetLightpathLED(ctx, 7, 0, ctx->out->state);
  return r;
}

u16 drive_state_hold(u16 state) {
  // Clears bits 9 to 11 and bit 15, sets bit 14 only when bit 12 was clear, and always sets bit
  // 12: 0x0003 gives 0x5003, while 0x1003 stays 0x1003.
  state &= 0x71FF;
  if (!(state & 0x1000)) state |= 0x4000;
  return static_cast<u16>(state | 0x1000);
}

int common_bbu_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 state = drive_state_hold(own_state(ctx, ctx->out->state));
  // Powered off, bit 14 is set whatever the sensor showed.
  if (helper_GetPowerState(ctx) == 0) state |= 0x4000;
  ctx->out->state = state;
  SetLightpathLED(ctx, 6, 0, state);
  return QMV_OK;
}

int psu_std_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (GetEntityInstance(ctx) != 0) return QMV_ERROR;
  const int r = helper_CondxToLp(ctx, p[0], 0xC3C, 0x80, 3, 1, 0, nullptr, 0, 0);
  if (r == QMV_OK) SetLightpathLED(ctx, 5, 0, ctx->out->state);
  return r;
}

int hdd_array_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 power = 0;
  u32 v4 = 0;
  // A failed power read leaves power at 0, which counts as off.
  power_state_values(ctx, &power, nullptr, nullptr, nullptr, &v4);
  // Off, or on with the fourth value at 4 or less, gives state 0x4000 without touching the drives.
  if (power == 0 || (power == 1 && v4 <= 4)) {
    ctx->out->state = 0x4000;
    return QMV_OK;
  }
  if (g_drive_mode == DRIVES_BACKPLANE) return common_hdd_P89LPC920_array_lightpath_read(ctx, nullptr);
  if (g_drive_mode == DRIVES_RAID) {
    // A kind-4 record whose second byte is the entity instance minus one; instance 0 gives 255
    // after the u8 cast.
    const PropRec<PayBytes> drive = {{12, 4, PROP_ARGUMENT}, {{0, static_cast<u8>(GetEntityInstance(ctx) - 1), 0, 0}}};
    return common_hdd_raid_array_lightpath_read(ctx, &drive.hdr);
  }
  return QMV_NOT_AVAILABLE;
}

int torq_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 s = 0, input = 0;
  // Input is 4 when any sticky bit in 0x0B is set or the torq sensor's state has a bit in 0x28;
  // otherwise it is 0.
  if ((g_persistent_errors & 0x0B) || (sensor_state(ctx, kTorqStateSensor, &s) && (s & 0x28))) input = 4;
  IF_SDR_Status_to_LP(ctx, ctx->out, input, 4, 2, 1, 1, 0, nullptr, 0, 0);
  return QMV_OK;
}

int common_nmi_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, kRegNmi, &v)) return QMV_NOT_AVAILABLE;
  // The value read is written back with mode 1, even when it is zero.
  IF_SYSTEM_Register_call(ctx, kRegNmi, 1, &v);
  ctx->out->state = static_cast<u16>(v);
  if (v) g_persistent_errors |= PE_NMI;
  // PE_NMI is sticky, so LED 10 keeps being updated with the current state after the register
  // returns to 0.
  if (g_persistent_errors & PE_NMI) SetLightpathLED(ctx, 10, 0, ctx->out->state);
  return QMV_OK;
}
