// Sensor reads every board shares: temperatures, voltages, battery, fans, host registers,
// status helpers of the supplies and CPUs, and the storage regions.
#include <string.h>

#include "common.h"

namespace {

// Host register numbers handed to read_register or IF_SYSTEM_Register_call. kRegPowerLevel matches
// the number used in common_lightpath.cpp.
constexpr u32 kRegTorqRequest = 1;
constexpr u32 kRegWatchdog = 4;
constexpr u32 kRegSelLevel = 8;
constexpr u32 kRegPowerButton = 10;
constexpr u32 kRegLocalMonitor = 11;
constexpr u32 kRegConfigBackup = 14;
constexpr u32 kRegPowerLevel = 17;
constexpr u32 kRegHousing = 257;
constexpr u32 kRegMeStatus = 260;
constexpr u32 kRegPostState = 261;
constexpr u32 kRegBspbr = 262;

constexpr u8 kAmbientSensor = 1;

// Ambient sensor: upper critical threshold less its hysteresis (set by the ambient read), and
// its thresholds as the SDR gives them, with the last extended-temperature mode.
u8 g_ambient_threshold;
// The two thresholds are cached once from sdr[37] and sdr[38], so the original values can be
// restored when the extended mode turns off. mode starts at 0, so nothing is written until the
// mode is first seen on.
struct {
  bool cached;
  u8 upper_critical, upper_noncritical, mode;
} g_extop;

// g_battery_value is the highest sample of the last measuring round. A timer id of 0 means no
// timer yet, and the next read then prepares the switch and creates one.
u8 g_battery_value;
u16 g_battery_timer;

// latched stops repeated SEL writes within one power-on. last_on_count detects a counter that went
// backwards.
struct {
  u8 latched;
  u32 last_on_count;
} g_trespass;

// One bit per own sensor number, set when that sensor's last fan-status call had a nonzero fail
// argument.
u8 g_fan_test[32];

// Reads that fill only the output: a missing context or output record is a bad parameter.
bool has_out(const Ctx* ctx) { return ctx && ctx->out; }

// For example, 300 gives 255 and 200 gives 200.
u8 clamp8(unsigned v) { return v > 255 ? 255 : static_cast<u8>(v); }

// I2C register read of `n` bytes after writing the register pointer.
int i2c_reg(Ctx* ctx, const u8* loc, u8 reg, u8 n, u8* dst) { return IF_I2C_call(ctx, loc[0], loc[1], 1, &reg, n, dst); }

bool power_values(Ctx* ctx, u16* state, u32* v1, u32* v2, u32* v3, u32* v4) {
  u16 s = 0;
  // *state is written only when the call succeeds. The other outputs are passed straight through.
  if (IF_SYSTEM_GetPowerState_call(ctx, &s, v1, v2, v3, v4) != 0) return false;
  if (state) *state = s;
  return true;
}

u16 own_state(Ctx* ctx) {
  u16 s = 0;
  sensor_state(ctx, own_sensor(ctx), &s);
  return s;
}

// Reading and state of a host register: byte 0 and bits 16-31.
int register_reading(Ctx* ctx, u32 reg) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, reg, &v)) return QMV_NOT_AVAILABLE;
  ctx->out->reading = static_cast<u8>(v);
  ctx->out->state = static_cast<u16>(v >> 16);
  return QMV_OK;
}

}  // namespace

int dev_empty_function(DeviceContext*, const Prop*) { return QMV_OK; }
int common_init(DeviceContext*, const Prop*) { return QMV_OK; }

// Temperatures.

int common_ambient_temp_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // The threshold is refreshed from the SDR before the I2C read, so it is updated even when the
  // read fails.
  if (ctx->sdr) g_ambient_threshold = static_cast<u8>(ctx->sdr[37] - ctx->sdr[42]);
  u8 b[2];
  if (i2c_reg(ctx, loc, 0, 2, b) != 0) return QMV_NOT_AVAILABLE;
  // Quarter degrees; 64 degrees and more read as the highest value, never wrapping round.
  ctx->out->reading = (b[0] & 0x80) ? 0 : clamp8(((b[0] << 8) | b[1]) >> 6);
  return QMV_OK;
}

int common_lm75_temp_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 b[2];
  if (i2c_reg(ctx, loc, 0, 2, b) != 0) return QMV_NOT_AVAILABLE;
  // Only the first byte is used. A negative value (top bit set) reads as 0 before the ambient
  // floor is applied.
  ctx->out->reading = helper_UseAtLeastAmbient(ctx, (b[0] & 0x80) ? 0 : b[0]);
  return QMV_OK;
}

int common_adt_temp_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 t;
  if (i2c_reg(ctx, loc, 0x89, 1, &t) != 0) return QMV_NOT_AVAILABLE;
  // Register 0x89 carries an offset of 0x40. For example, 0x55 reads 21, and anything below 0x40
  // reads 0.
  ctx->out->reading = static_cast<u8>((t < 0x40 ? 0x40 : t) - 0x40);
  return QMV_OK;
}

int common_cpu_nm_temp_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx) || !ctx->sdr) return QMV_BAD_PARAM;
  const u8 cpu = GetEntityInstance(ctx);
  u8 t, reading;
  // If the NM read fails, a value is still reported when the fourth power value is at least 10,
  // namely sdr[38] - 1. Otherwise the sensor is not available.
  if (IF_NM_Temp_call(ctx, cpu, 0, 0, 0, &t) != 0) {
    u32 v3 = 0;
    power_values(ctx, nullptr, nullptr, nullptr, &v3, nullptr);
    if (v3 < 10) return QMV_NOT_AVAILABLE;
    reading = static_cast<u8>(ctx->sdr[38] - 1);
  } else {
    u8 answer;
    if (IF_CPU_PECItoTemp_call(ctx, cpu, t, &answer) == 0)
      reading = answer;
    else
      reading = ctx->sdr[37] + 1 > t ? static_cast<u8>(ctx->sdr[37] - t + 1) : 0;
  }
  ctx->out->reading = helper_UseAtLeastAmbient(ctx, reading);
  return QMV_OK;
}

int common_mem_ch_nm_temp_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 4);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  // A post-state register whose low two bits equal 1 makes the memory channel not available, as
  // does a failed read.
  if (!read_register(ctx, kRegPostState, &v) || (v & 3) == 1) return QMV_NOT_AVAILABLE;
  u8 t;
  if (IF_NM_Temp_call(ctx, p[0], p[1], 0, 1, &t) != 0) return QMV_NOT_AVAILABLE;
  ctx->out->reading = helper_UseAtLeastAmbient(ctx, t);
  return QMV_OK;
}

// Hottest drive over the controllers and drives the record names: 0 with *hottest set, 1 for
// a scan request the controllers do not serve, 2 when no drive gave a temperature.
static int hottest_drive(Ctx* ctx, const u8* p, u8* hottest) {
  const u8 ctrl = p[0], type = p[1], drive = p[2];
  u8 count = 0;
  IF_HDD_RAID_GetCtrlCount_call(ctx, &count);
  // A scan of all drives (0xFF) is allowed only for type 3. Controller 0xFF scans controllers 0 to
  // count - 1, and drive 0xFF scans drives 0 to 23. Absent controllers are skipped, and a
  // temperature of 0 counts as no reading.
  if (drive == 0xFF && type != 3) return QMV_ERROR;
  const unsigned first = ctrl == 0xFF ? 0 : ctrl;
  const unsigned last = ctrl == 0xFF ? count : ctrl + 1u;   // no controllers: nothing to scan
  const unsigned d_first = drive == 0xFF ? 0 : drive, d_last = drive == 0xFF ? 24 : drive + 1u;
  u8 best = 0;
  for (unsigned c = first; c < last; ++c) {
    u8 present = 0;
    if (IF_HDD_RAID_GetPresence_call(ctx, static_cast<u8>(c), &present) != 0 || present == 0) continue;
    for (unsigned d = d_first; d < d_last; ++d) {
      u8 t = 0;
      if (IF_HDD_RAID_temp_call(ctx, static_cast<u8>(c), type, static_cast<u8>(d), &t) == 0 && t > best) best = t;
    }
  }
  if (best == 0) return QMV_NOT_AVAILABLE;
  *hottest = best;
  return QMV_OK;
}

int common_hdd_raid_temp_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 6);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 t;
  const int r = hottest_drive(ctx, p, &t);
  if (r != QMV_OK) return r;
  ctx->out->reading = helper_UseAtLeastAmbient(ctx, t);
  return QMV_OK;
}

// Voltages, battery and fans.

int common_adc_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 v;
  if (IF_ADC_call(ctx, p[0], &v) != 0) return QMV_NOT_AVAILABLE;
  // The ADC value is rounded to the nearest ten before clamping. For example, 1234 gives 123 and
  // 1235 gives 124.
  ctx->out->reading = clamp8((v + 5u) / 10u);
  return QMV_OK;
}

int common_vbatt_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 16, 5);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  PayVbatt m;
  memcpy(&m, p, sizeof m);
  const u8 one = 1, active = m.level & 1, inactive = active ^ 1;
  // On the first call the switch is set inactive and a timer is created, then a measurement
  // follows at once. Later calls measure only when the period has passed, and otherwise return the
  // cached value. A failed timer check counts as not due.
  if (g_battery_timer == 0) {
    // The measurement switch is an output held at its inactive level between rounds.
    if (IF_GPIO_Write_call(ctx, m.gpio, &inactive, nullptr, &one, nullptr, &one) != 0) {
      log_printf("Failed to disable MOSFET with GPIO %d\n", m.gpio);
      return QMV_ERROR;
    }
    u16 id = 0;
    if (IF_TIMER_Create_call(ctx, &id) != 0) return QMV_ERROR;
    g_battery_timer = id;
  } else {
    u8 due = 0;
    if (IF_TIMER_CheckTime_call(ctx, g_battery_timer, m.period, 0, &due) != 0) {
      log_printf("common_vbatt_read : timer check failed\n");
      due = 0;
    }
    if (!due) {
      ctx->out->reading = g_battery_value;
      return QMV_OK;
    }
  }
  if (IF_GPIO_Write_call(ctx, m.gpio, &active, nullptr, nullptr, nullptr, nullptr) != 0) {
    log_printf("common_vbatt_read : enable measurement failed\n");
    return QMV_ERROR;
  }
  const u8 previous = g_battery_value;
  g_battery_value = 0;
  bool failed = false;
  // Each sample goes through common_adc_read with a built argument record for the channel, so
  // ctx->out->reading holds the sample.
  const PropRec<PayU32> channel = {{12, 3, PROP_ARGUMENT}, {m.channel}};
  for (unsigned i = 0; i < m.samples; ++i) {
    if (common_adc_read(ctx, &channel.hdr) != QMV_OK) {
      log_printf("%s: read ADC value failed\n", "common_vbatt_read");
      // A failed sample reads as the previous round's value, so the maximum cannot fall below it.
      // With zero samples the value becomes 0.
      ctx->out->reading = previous;
      failed = true;
    }
    if (ctx->out->reading > g_battery_value) g_battery_value = ctx->out->reading;
  }
  if (IF_GPIO_Write_call(ctx, m.gpio, &inactive, nullptr, nullptr, nullptr, nullptr) != 0)
    log_printf("%s: disable measurement failed\n", "common_vbatt_read");
  // The timer is restarted only when every sample succeeded.
  if (!failed) IF_TIMER_SetTime_call(ctx, g_battery_timer);
  ctx->out->reading = g_battery_value;
  return QMV_OK;
}

int common_tach_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 rps;
  if (IF_TACH_GetRPS_call(ctx, p[0], &rps) != 0) return QMV_NOT_AVAILABLE;
  ctx->out->reading = clamp8(rps);
  return QMV_OK;
}

int common_i2c_error_ratio_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  return IF_I2C_ErrorRatio_And_Status_call(ctx, p[0], &ctx->out->reading, nullptr) == 0 ? QMV_OK
                                                                                         : QMV_NOT_AVAILABLE;
}

int common_fanboard_speed_read(Ctx* ctx, const Prop*, u8 index, u8 bus, u8 addr) {
  // Index 0 to 9 selects register 27 to 36. An I2C failure returns -1, not a QMV code.
  if (index > 9) return QMV_ERROR;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 reg = static_cast<u8>(27 + index);
  return IF_I2C_call(ctx, bus, addr, 1, &reg, 1, &ctx->out->reading) == 0 ? QMV_OK : -1;
}

int common_sel_level_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  // A failed register read leaves the reading unchanged and still returns QMV_OK.
  if (read_register(ctx, kRegSelLevel, &v)) ctx->out->reading = static_cast<u8>(v);
  return QMV_OK;
}

int common_pstate_throttle_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 4);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  return IF_NM_GetThrottleState_call(ctx, p[0], p[1], ctx->out) == 0 ? QMV_OK : QMV_NOT_AVAILABLE;
}

// Status and presence.

int common_ambient_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 b[2];
  // A device that answers gives state 2 and one that does not gives 1. This is the reverse of the
  // presence read below, where an answer gives 1.
  ctx->out->state = IF_I2C_call(ctx, loc[0], loc[1], 0, nullptr, 2, b) == 0 ? 2 : 1;
  return QMV_OK;
}

int common_i2c_presence_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 b;
  ctx->out->state = IF_I2C_call(ctx, loc[0], loc[1], 0, nullptr, 1, &b) == 0 ? 1 : 2;
  return QMV_OK;
}

int common_i2c_status_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  return IF_I2C_ErrorRatio_And_Status_call(ctx, p[0], nullptr, &ctx->out->state) == 0 ? QMV_OK
                                                                                       : QMV_NOT_AVAILABLE;
}

int common_threshold_limit_uc_unr_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 state = own_state(ctx), other;
  u8 reading;
  // Bits 0x30 of the other sensor give state 2. Otherwise, a reading below the ambient threshold
  // gives 1, and any other case keeps the own sensor state.
  if (!sensor_state(ctx, p[0], &other, &reading)) return QMV_NOT_AVAILABLE;
  if (other & 0x30)
    state = 2;
  else if (reading < g_ambient_threshold)
    state = 1;
  ctx->out->state = state;
  return QMV_OK;
}

int common_total_power_limit_exceed_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 flags;
  if (IF_NM_GetPowerFlags_call(ctx, &flags) != 0) return QMV_NOT_AVAILABLE;
  ctx->out->state = (flags & 1) ? 2 : 1;
  return QMV_OK;
}

int common_total_power_trespassing_read_helper(Ctx* ctx, u16 watts, u16 extra, u16* total_out, int use_extra,
                                               u8 count) {
  // Worked case: watts = 500 and count = 2 give f = 1000, g = 1044 (1000 × 1.0445), h = 1064 (g
  // plus 10 per supply), r ≈ 1075.3 and total = 1000. With M = 10, raw values r, g and h are 107,
  // 104 and 106, so positions 2, 6 and 7 become 106, 104 and 106.
  const u16 f = static_cast<u16>(watts * count);
  const double k = watts >= 800 ? 1.0625 : 1.0445;
  u16 g = static_cast<u16>(static_cast<u32>(f * k));
  u16 h = static_cast<u16>(g + (use_extra ? extra : (watts < 800 ? 10 * count : 0)));
  double r;
  u16 total;
  if (f <= 449) {
    r = 450 / 0.93;
    total = 450;
  } else {
    r = f / 0.93;
    total = f;
  }
  // g and h are raised to 450 only after h has been derived from g, so the floor does not
  // compound.
  if (g < 450) g = 450;
  if (h < 450) h = 450;
  if (total_out) *total_out = total;
  const u8 m = ctx && ctx->sdr ? ctx->sdr[24] : 1;
  // An SDR without an M factor cannot scale the thresholds: nothing is sent.
  if (m == 0) return QMV_NOT_AVAILABLE;
  const u8 raw_r = clamp8(static_cast<unsigned>(r / m));
  const u8 raw_g = clamp8(g / m), raw_h = clamp8(h / m);
  const u8 pos2 = raw_r < raw_h ? raw_r : raw_h;
  const u8 pos7 = raw_h;
  // When raw_g is within one of raw_h, position 6 is set to raw_h - 1 so it stays below position
  // 7.
  const u8 pos6 = raw_h <= raw_g + 1 ? static_cast<u8>(raw_h - 1) : raw_g;
  IF_SDR_ModifyAnalaogVal_call(ctx, nullptr, nullptr, &pos2, nullptr, nullptr, nullptr, &pos6, &pos7, nullptr,
                               nullptr, nullptr);
  return QMV_OK;
}

int common_trespassing_stat_read_helper(Ctx* ctx, u8 sensor) {
  u16 power;
  u32 on_count = 0;
  if (power_values(ctx, &power, nullptr, nullptr, &on_count, nullptr)) {
    // The latch re-arms at every power-off and every new power-on.
    if (power == 0 || on_count < g_trespass.last_on_count) g_trespass.latched = 0;
    g_trespass.last_on_count = on_count;
  }
  u16 state;
  if (!sensor_state(ctx, sensor, &state)) return QMV_OK;
  const u8 own = own_sensor(ctx);
  // Bits 0x18 write one SEL entry per power-on. Bit 0x10 also forces output state 0x20 and sets
  // event data on every call.
  if ((state & 0x18) && !g_trespass.latched) {
    IF_SYSTEM_WriteStdSEL_call(ctx, 0x20, own, 9, 0x6F, 1, 0xA7, 1, 1);
    g_trespass.latched = 1;
  }
  if (state & 0x10) {
    if (ctx && ctx->out) ctx->out->state = 0x20;
    IF_SYSTEM_SetEventDataBytes_call(ctx, own, 0xA5, 3, 1);
  }
  return QMV_OK;
}

int common_psu_simple_redundancy_stat_read_helper(Ctx* ctx, u8 sensor, u8 n, const u8* list) {
  if (!has_out(ctx) || (n && !list)) return QMV_BAD_PARAM;
  unsigned good = 0;
  // Any unreadable supply makes the result not available before ctx->out is touched. With n = 0
  // the state is 1. The trespassing helper may then override it with 0x20.
  for (unsigned i = 0; i < n; ++i) {
    u16 s;
    if (!sensor_state(ctx, list[i], &s)) return QMV_NOT_AVAILABLE;
    if (s & 2) ++good;
  }
  ctx->out->state = good < n ? 2 : 1;
  return common_trespassing_stat_read_helper(ctx, sensor);
}

int common_psu_pmbus_stat_read_helper(Ctx* ctx, u16 status, int enabled, int ignore_input, int input_as_ac,
                                      u8* ok_out, u8* fault_count, u8* busy_count, u8 sensor_a, u8 sensor_b,
                                      u8 sensor_c, u8 sensor_d, u8 bus, u8 addr, u16* timer) {
  if (!has_out(ctx) || !fault_count || !busy_count || (enabled && !timer)) return QMV_BAD_PARAM;
  auto state_of = [ctx](u8 sensor) -> u16 {
    u16 s = 0;
    if (sensor) sensor_state(ctx, sensor, &s);
    return s;
  };
  u16 state;
  if (!enabled) {
    state = 1;
    *fault_count = *busy_count = 0;
    if (ok_out) *ok_out = 0;
  } else {
    u8 due = 0;
    // A failed timer check, or a period not yet due, reports not available and leaves every
    // counter unchanged.
    if (IF_TIMER_CheckTime_call(ctx, *timer, 12, 0, &due) != 0 || !due) return QMV_NOT_AVAILABLE;
    u16 power = 0;
    u32 v1 = 0, v2 = 0;
    power_values(ctx, &power, &v1, &v2, nullptr, nullptr);
    const u16 previous = own_state(ctx);
    if (status & 0x82) {   // BUSY or CML
      if (power == 1 && v2 <= 6) return QMV_NOT_AVAILABLE;
      // Three consecutive busy or CML readings are hidden behind the previous state. The fourth is
      // evaluated. While powered with the second power value at 6 or below, busy readings are not
      // available and are not counted.
      if (*busy_count <= 2) {
        ++*busy_count;
        ctx->out->state = previous;
        return QMV_OK;
      }
    } else {
      *busy_count = 0;
    }
    if (status & 0x2000) {   // INPUT fault
      if (ignore_input) status &= ~0x2000;
      // An input fault masks the dependent bits. ignore_input drops the input fault itself.
      // Power-off, or a first power value of 2 or less, clears the input-related bits as well.
      status &= ~(0x8 | 0x20 | 0x40 | 0x800 | 0x8000);
    }
    if (power == 0 || v1 <= 2) status &= ~(0x40 | 0x800 | 0x2000);
    state = 0;
    if (status & 0xD330) state |= 0x4;
    if (status & 0x2000) state |= 0x8;
    if (status & 0x804) state |= 0x400;
    if (status & 0x82) state |= 0x40;
    if ((state & 0x8) && input_as_ac) state = static_cast<u16>((state & ~0x8) | 0x800);
    if ((state_of(sensor_a) | state_of(sensor_b)) & 0x10) state |= 0x20;
    bool evaluate = true;
    // A new 0x400 fault is suppressed for three readings and reported on the fourth. Once the
    // previous state already holds 0x400, the count is reset and the fault is reported directly.
    if (state & 0x400) {
      if (previous & 0x400) {
        *fault_count = 0;
      } else if (*fault_count <= 2) {
        state &= ~0x400;
        ++*fault_count;
      } else {
        evaluate = false;
      }
    } else {
      *fault_count = 0;
    }
    if (evaluate && state == 0) {
      const u16 others = state_of(sensor_c) | state_of(sensor_d);
      // When no fault bit is set, the state comes from sensors c and d: 4 if either has bit 4,
      // 0x80 if either has bit 2, and 2 otherwise. The SEL revocations then depend on the power
      // state and the previous state.
      state = (others & 4) ? 4 : (others & 2) ? 0x80 : 2;
      const u8 own = own_sensor(ctx);
      if (power != 0 ? ((state & 0x84) && (previous & 0x808)) : ((state & 0x84) && !(previous & 4)))
        IF_SYSTEM_RevokeSelEntry_call(ctx, own, 2);
      if (state == 2 && (previous & 0x808)) IF_SYSTEM_RevokeSelEntry_call(ctx, own, 1);
    }
    if (ok_out) *ok_out = !(status & 0x800) && !(status & 0x2000);
    // Command 0xE3 is sent to the supply with 0x80 when the state has bit 0x80, and with 0
    // otherwise. The I2C result is ignored.
    const u8 fault_led[2] = {0xE3, static_cast<u8>((state & 0x80) ? 0x80 : 0)};
    IF_I2C_call(ctx, bus, addr, 2, fault_led, 0, nullptr);
  }
  u32 v = state;
  // ctx->out->state takes whatever IF_SYSTEM_ACPIObject_call leaves in v, which starts as the
  // computed state.
  IF_SYSTEM_ACPIObject_call(ctx, 0, 2, &v);
  ctx->out->state = static_cast<u16>(v);
  return QMV_OK;
}

int common_fanstat_fantest_helper(Ctx* ctx, void* x, u8 a, u8 b, u8 fail, u8 d, u8 e, void* p, u8 f) {
  const u8 s = own_sensor(ctx);
  // A fan test starts when this sensor reports no failure after its previous call recorded one.
  if (fail == 0 && bit_array_get_bit(g_fan_test, sizeof g_fan_test, s) == 1) IF_COOLING_FanTestStart_call(ctx);
  bit_array_set_bit(g_fan_test, sizeof g_fan_test, s, fail != 0);
  return IF_COOLING_FanStat_call(ctx, x, a, b, fail, d, e, p, f);
}

int common_cpu_stat_read_helper(Ctx* ctx, u8 cpu, u8 mode, u8* ierr_out, u8 trip_limit, u8* trip_count,
                                u8 trip_count_max) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 present = 0, disabled = 0, pending = 0, trip = 0;
  if (IF_CPU_GetFlags_call(ctx, cpu, nullptr, &present, &disabled, &pending, &trip) != 0) return QMV_ERROR;
  if (!present) {
    ctx->out->state = 0;
    return QMV_OK;
  }
  const u16 previous = own_state(ctx);
  // Bit 0x80 is always set for a present CPU. A pending flag whose PECI status bit 1 is clear is
  // reset.
  u16 state = 0x80;
  const u8 zero = 0;
  if (pending) {
    u16 s;
    if (IF_CPU_GetStatus_byPECI_call(ctx, cpu, 0, static_cast<u8>(cpu + 0x30), &s) != 0) return QMV_NOT_AVAILABLE;
    if (s & 1) {
      u16 power = 0;
      power_values(ctx, &power, nullptr, nullptr, nullptr, nullptr);
      if (power == 1) {
        state |= 1;
        // *ierr_out is set only while powered. It is set on every call in mode 1, and otherwise
        // only when the previous state lacked bit 1.
        if (ierr_out && (mode == 1 || !(previous & 1))) *ierr_out = 1;
      }
    } else {
      IF_CPU_SetFlags_call(ctx, cpu, nullptr, nullptr, nullptr, &zero, nullptr);
    }
  }
  if (trip) {
    // Trips are counted up to trip_count_max before being judged. A trip is then reported unless
    // the CPU is powered with the fourth power value within trip_limit, in which case the trip
    // flag and count are cleared.
    if (trip_count && *trip_count < trip_count_max) {
      ++*trip_count;
    } else {
      u16 power = 0;
      u32 v4 = 0;
      if (!power_values(ctx, &power, nullptr, nullptr, nullptr, &v4) || power != 1 || v4 > trip_limit) {
        state |= 2;
      } else {
        IF_CPU_SetFlags_call(ctx, cpu, nullptr, nullptr, nullptr, nullptr, &zero);
        if (trip_count) *trip_count = 0;
      }
    }
  }
  if (disabled) state |= 0x100;
  ctx->out->state = state;
  return QMV_OK;
}

int common_config_backup_read(DeviceContext* ctx, const Prop*) {
  const int r = register_reading(ctx, kRegConfigBackup);
  if (r != QMV_OK) return r;
  // Each set bit k of the low byte adds event data byte 0xA0 + k carrying the reading.
  for (unsigned k = 0; k < 8; ++k)
    if (ctx->out->state & (1u << k))
      IF_SYSTEM_SetEventDataBytes_call(ctx, own_sensor(ctx), static_cast<u8>(0xA0 + k), ctx->out->reading, 0xC4);
  return QMV_OK;
}

int common_BIOS_BSPBR_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, kRegBspbr, &v)) return QMV_NOT_AVAILABLE;
  ctx->out->reading = 0;
  // Only bits 24 to 31 of the register are kept, as the high byte. For example, 0x2A000000 gives
  // 0x2A00, whose bit 0x2000 sets event data.
  ctx->out->state = static_cast<u16>((v >> 16) & 0xFF00);
  if (ctx->out->state & 0x2000) IF_SYSTEM_SetEventDataBytes_call(ctx, own_sensor(ctx), 0x2D, 0xFF, 0xC5);
  return QMV_OK;
}

int common_power_level_status_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, kRegPowerLevel, &v)) return QMV_NOT_AVAILABLE;
  const u8 level = static_cast<u8>(v);
  // The state is zeroed first, so the not-available and error cases report 0. Levels 0 to 3 map to
  // 1, 2, 4 and 8. 255 is not available, and 4 to 254 are errors.
  ctx->out->state = 0;
  if (level == 255) return QMV_NOT_AVAILABLE;
  if (level > 3) return QMV_ERROR;
  ctx->out->state = static_cast<u16>(1u << level);
  return QMV_OK;
}

int common_power_level_presence_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, kRegPowerLevel, &v)) return QMV_NOT_AVAILABLE;
  ctx->out->state = static_cast<u8>(v) == 255 ? 2 : 1;
  return QMV_OK;
}

int common_system_state_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  ctx->out->state = helper_GetPowerState(ctx) != 0 ? 1 : 4;
  return QMV_OK;
}

int common_watchdog_read(DeviceContext* ctx, const Prop*) { return register_reading(ctx, kRegWatchdog); }
int common_torq_request_read(DeviceContext* ctx, const Prop*) { return register_reading(ctx, kRegTorqRequest); }

int common_housing_open_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 gpio;
  memcpy(&gpio, p, sizeof gpio);
  u8 level;
  if (IF_GPIO_Read_call(ctx, gpio, &level, nullptr, nullptr, nullptr, nullptr) != 0) return QMV_ERROR;
  // A GPIO level of 1 makes the housing sensor not available. Register bit 0 clear gives state 0,
  // and bit 1 set revokes SEL entry 0 before state 1 is reported.
  if (level == 1) return QMV_NOT_AVAILABLE;
  u32 v;
  if (!read_register(ctx, kRegHousing, &v)) return QMV_NOT_AVAILABLE;
  if (!(v & 1)) {
    ctx->out->state = 0;
    return QMV_OK;
  }
  if (v & 2) IF_SYSTEM_RevokeSelEntry_call(ctx, own_sensor(ctx), 0);
  ctx->out->state = 1;
  return QMV_OK;
}

int common_power_button_override_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, kRegPowerButton, &v)) return QMV_NOT_AVAILABLE;
  // When the low byte is 0, the state is left untouched. The register is then passed 0 whatever
  // was read.
  if (v & 0xFF) ctx->out->state = 0x400;
  u32 zero = 0;
  IF_SYSTEM_Register_call(ctx, kRegPowerButton, 1, &zero);
  return QMV_OK;
}

int common_local_monitor_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, kRegLocalMonitor, &v)) return QMV_NOT_AVAILABLE;
  const u8 b = static_cast<u8>(v);
  // 0 maps to 1, 1 maps to 2, and any other value maps to 0.
  ctx->out->state = b == 0 ? 1 : b == 1 ? 2 : 0;
  return QMV_OK;
}

int common_me_status_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 v;
  if (!read_register(ctx, kRegMeStatus, &v)) return QMV_NOT_AVAILABLE;
  ctx->out->state = static_cast<u16>(v);
  return QMV_OK;
}

int common_pre_presence_sdr_check(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  u16 s;
  if (!sensor_state(ctx, p[0], &s)) return QMV_NOT_AVAILABLE;
  // The read goes ahead only when the low two bits of the named sensor's state equal 1.
  return (s & 3) == 1 ? QMV_OK : QMV_NOT_AVAILABLE;
}

// The ambient read is never skipped. When the extended temperature operation is switched,
// the ambient thresholds follow: the record's pair while it is on, the SDR's own when off.
int common_pre_ambient_extop_check(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 4);
  if (!p) return QMV_BAD_ARGS;
  if (ctx && ctx->sdr && !g_extop.cached) {
    g_extop.upper_critical = ctx->sdr[37];
    g_extop.upper_noncritical = ctx->sdr[38];
    g_extop.cached = true;
  }
  u8 on = 0;
  // If the helper fails, the read goes ahead with no threshold change. The thresholds are
  // rewritten only when the mode differs from the last one applied and the SDR values are cached.
  if (helper_IsExTOpEnabled(ctx, 0, &on) != QMV_OK) return QMV_OK;
  const u8 mode = on ? 1 : 0;
  if (mode == g_extop.mode || !g_extop.cached) return QMV_OK;
  g_extop.mode = mode;
  const u8 noncritical = mode ? p[0] : g_extop.upper_noncritical;
  const u8 critical = mode ? p[1] : g_extop.upper_critical;
  IF_SDR_ModifyAnalaogVal_call(ctx, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &noncritical, &critical,
                               nullptr, nullptr, nullptr);
  return QMV_OK;
}

static int forced_state(DeviceContext* ctx, u16 state) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  ctx->out->state = state;
  return QMV_OK;
}
int force_presence_available(DeviceContext* ctx, const Prop*) { return forced_state(ctx, 1); }
int force_presence_absent(DeviceContext* ctx, const Prop*) { return forced_state(ctx, 2); }
int force_lightpath_ok(DeviceContext* ctx, const Prop*) { return forced_state(ctx, 1); }

int common_last_status_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // The previous output state stands when sensor_state does not write s.
  u16 s = ctx->out->state;
  sensor_state(ctx, own_sensor(ctx), &s);
  ctx->out->state = s;
  return QMV_OK;
}

int common_torq_read(DeviceContext* ctx, const Prop*) {
  IF_SYSTEM_SetGEL_call(ctx, 0x2100210, 254, nullptr);
  return QMV_OK;
}

// Storage regions: the row's descriptor names offset, size, medium and flags.

static int storage_access(DeviceContext* ctx, int read) {
  if (!ctx || (ctx->kind != DEV_STORAGE_RECORD && ctx->kind != DEV_STORAGE_FILE)) return QMV_BAD_ARGS;
  const Prop* d = ctx->desc;
  // Only a storage row whose descriptor has exactly the region record's size and role 3 is
  // accepted. The region fields are copied from just past the Prop header, and ctx->data is the
  // buffer read into or written from.
  if (!d || d->size != sizeof(PropRec<PayRegion>) || prop_kind_role(d->kind, d->role) != 3) return QMV_BAD_ARGS;
  PayRegion r;
  memcpy(&r, reinterpret_cast<const u8*>(d) + sizeof(Prop), sizeof r);
  return IF_STORAGE_Generic_call(ctx, r.offset, r.size, r.medium, r.flags, r.flags2, ctx->data, read) == 0
             ? QMV_OK
             : QMV_NOT_AVAILABLE;
}

int common_storage_read_function(DeviceContext* ctx, const Prop*) { return storage_access(ctx, 1); }
int common_storage_write_function(DeviceContext* ctx, const Prop*) { return storage_access(ctx, 0); }
