// Power supplies of board family 3863: configuration probe, PMBus status and identification,
// power history and efficiency, and the supplies' device functions.
#include <pthread.h>
#include <stddef.h>
#include <string.h>

#include "psu_3863.h"

// Index 0 is the supply seen as entity instance 0; indexes 1 and 2 are entities 4 and 8, which
// psu_update_status polls.
PsuInfo PSU_Info[3];
// Starts at 0xFF and stays there until psu_probe_configuration gets a decisive I2C result, which
// sets 1 or 0.
u8 g_psu_config = 0xFF;

namespace {

constexpr u8 kPsuBus = 2;
// Index 0 has no PMBus address; loops that talk to supplies run over indexes 1 and 2 only.
constexpr u8 kPsuAddress[3] = {0, 0xB2, 0xB0};
constexpr u8 kProbeAddress = 0xD8;
constexpr u32 kRegPsuWatts = 48;
constexpr u32 kRegPsuMask = 22;

// Bit i is set for each supply at index 1 or 2 found answering, and the whole mask is reported to
// the host after each status pass.
u32 g_presence_mask;

bool has_out(const Ctx* ctx) { return ctx && ctx->out; }

u16 linear11(const u8* b) {
  // Joins two bytes little-endian. For example, b = {0x34, 0x12} gives 0x1234 before conversion.
  return helper_ConvertPMBusLinearToInt(static_cast<u16>(b[0] | b[1] << 8), 5, 2, 0.0f, 0.0f, 0, nullptr);
}

// A LINEAR11 register of the supply at `addr`; false when it does not answer.
bool read_linear(Ctx* ctx, u8 bus, u8 addr, u8 reg, u16* value) {
  u8 b[2];
  // Writes the one-byte register number, then reads two bytes. *value is left untouched on
  // failure.
  if (IF_I2C_call(ctx, bus, addr, 1, &reg, 2, b) != 0) return false;
  *value = linear11(b);
  return true;
}

// Supply of the row by its entity instance: 0 → 0, 4 → 1, 8 → 2; -1 for others.
int psu_of(const Ctx* ctx) {
  switch (GetEntityInstance(ctx)) {
    case 0: return 0;
    case 4: return 1;
    case 8: return 2;
    default: return -1;
  }
}

// The supply has been up for `units` timer units since it was first seen or power came on.
bool psu_up(Ctx* ctx, unsigned units) {
  // An unknown entity or an absent supply counts as not up. The timer id is copied under the lock,
  // and the timer is checked after the lock is released.
  const int i = psu_of(ctx);
  if (i < 0) return false;
  u16 timer;
  {
    PsuLock lock(PSU_Info[i]);
    if (!(PSU_Info[i].Flags & PSU_PRESENT)) return false;
    timer = PSU_Info[i].InitTimerID;
  }
  u8 expired = 0;
  return IF_TIMER_CheckTime_call(ctx, timer, units, 0, &expired) == 0 && expired;
}

u32 m_factor(const Ctx* ctx) {
  if (!ctx || !ctx->sdr) return 1;
  // Takes byte 24 as the low 8 bits and the top two bits of byte 25 as bits 8–9, giving 0–1023.
  // For example, bytes 0x05 and 0xC0 give 5 | 3<<8 = 773. Without a context or SDR it returns 1.
  return ctx->sdr[24] | ((ctx->sdr[25] >> 6) << 8);
}

u8 clamp8(unsigned v) { return v > 255 ? 255 : static_cast<u8>(v); }

void push_ring(u16* ring, u8* rd, u8* wr, u16 value) {
  // Ten slots. When the write index catches up with the read index, the oldest value is dropped,
  // so the ring holds at most 9 values. For example, from rd=wr=0, the tenth push moves rd to 1.
  ring[*wr] = value;
  *wr = static_cast<u8>((*wr + 1) % 10);
  if (*wr == *rd) *rd = static_cast<u8>((*rd + 1) % 10);
}

// Mean of the values in the ring, which is then empty; false when it held none.
bool drain_ring(u16* ring, u8* rd, u8 wr, u16* mean) {
  if (*rd == wr) return false;
  u32 sum = 0, n = 0;
  // Averages from the read index up to the write index with wraparound; the sum is u32, so nine
  // u16 values cannot overflow it.
  for (u8 i = *rd; i != wr; i = static_cast<u8>((i + 1) % 10)) sum += ring[i], ++n;
  *rd = wr;
  *mean = static_cast<u16>(sum / n);
  return true;
}

// PMBus location a power read stored for a present supply.
bool stored_location(PsuInfo& p, u8* bus, u8* addr) {
  PsuLock lock(p);
  // A zero I2CAddress means psu_power_watt_read has not yet stored a location for this supply.
  if (!(p.Flags & PSU_PRESENT) || p.I2CAddress == 0) return false;
  *bus = p.I2CBus, *addr = p.I2CAddress;
  return true;
}

void forget_supply(PsuInfo& p) {
  // Clears the presence and the two temperature-set flags along with the identification values, so
  // identify_supply reads everything again once the supply returns.
  p.Flags &= static_cast<u8>(~(PSU_PRESENT | PSU_SET_TEMP | PSU_SET_INLET));
  p.WattageMax = p.TemperatureMax = p.LoadAt100 = p.EfficiencyAt50 = p.HotSpotTemp = p.InletTemp = 0;
  p.NameVendorLength = p.NameRevisionLength = 0;
  memset(p.PowerReductionPercentage, 0, sizeof p.PowerReductionPercentage);
}

void identify_supply(Ctx* ctx, int index, PsuInfo& p) {
  const u8 addr = kPsuAddress[index];
  u16 v;
  // Each value is read only while its stored value is zero. For this one, WattageMax is kept only
  // if reporting it to the host succeeds. The report packs the index in the low bits and the value
  // in the upper half; for example, index 2 with 550 gives 0x02260002.
  if (p.WattageMax == 0 && read_linear(ctx, kPsuBus, addr, 0xA7, &v)) {
    u32 report = static_cast<u32>(index) | static_cast<u32>(v) << 16;
    if (IF_SYSTEM_Register_call(ctx, kRegPsuWatts, 1, &report) == 0) p.WattageMax = v;
  }
  if (p.TemperatureMax == 0 && read_linear(ctx, kPsuBus, addr, 0xA8, &v)) p.TemperatureMax = v;
  if (p.HotSpotTemp == 0 && read_linear(ctx, kPsuBus, addr, 0xC1, &v)) {
    // The value is clamped to 127. Only a nonzero result sets PSU_SET_TEMP, so a zero reading is
    // tried again on the next pass.
    p.HotSpotTemp = v > 127 ? 127 : v;
    if (p.HotSpotTemp) p.Flags |= PSU_SET_TEMP;
  }
  if (p.InletTemp == 0 && read_linear(ctx, kPsuBus, addr, 0xC0, &v)) {
    p.InletTemp = v > 127 ? 127 : v;
    if (p.InletTemp) p.Flags |= PSU_SET_INLET;
  }
  if (p.NameVendorLength == 0)
    p.NameVendorLength = static_cast<u8>(helper_PMBusReadBlockRegister(ctx, kPsuBus, addr, 0x99, p.NameVendor, 8));
  if (p.NameRevisionLength == 0)
    p.NameRevisionLength = static_cast<u8>(helper_PMBusReadBlockRegister(ctx, kPsuBus, addr, 0x9B, p.NameRevision, 8));
  if (p.LoadAt100 == 0 || p.EfficiencyAt50 == 0) {
    const u8 reg = 0xAB;
    u8 b[20];
    // One 20-byte read supplies both fields: LoadAt100 from bytes 15–16 and EfficiencyAt50 from
    // bytes 13–14.
    if (IF_I2C_call(ctx, kPsuBus, addr, 1, &reg, sizeof b, b) == 0) {
      if (p.LoadAt100 == 0) p.LoadAt100 = linear11(b + 15);
      if (p.EfficiencyAt50 == 0) p.EfficiencyAt50 = linear11(b + 13);
    }
  }
}

}  // namespace

namespace {
pthread_once_t g_semaphores_once = PTHREAD_ONCE_INIT;
void make_semaphores() {
  // Each semaphore starts at 1, so a single holder at a time can hold the record.
  for (auto& p : PSU_Info) sem_init(&p.sem, 0, 1);
}
}  // namespace

// Must run before psu_init_records or any other function here that takes a PsuLock, since those
// lock the semaphores created here.
void psu_semaphores_ready() { pthread_once(&g_semaphores_once, make_semaphores); }

void psu_init_records() {
  for (auto& p : PSU_Info) {
    PsuLock lock(p);
    // Zeroes everything after the leading sem bytes, so the semaphore itself stays intact.
    memset(reinterpret_cast<char*>(&p) + sizeof p.sem, 0, sizeof p - sizeof p.sem);
    // Starting every efficiency slot at 0.9 gives helper_GetCurrentSystemPower a nonzero mean
    // before any real sample exists.
    for (auto& e : p.PowerEfficiency) e = 0.9f;
  }
  g_presence_mask = 0;
}

void psu_probe_configuration(Ctx* ctx) {
  // Probes only once a decisive answer is stored: r 4 gives 1 and r 0 gives 0, and any other
  // result leaves 0xFF so the next call probes again.
  if (g_psu_config != 0xFF) return;
  u8 b;
  const int r = IF_I2C_call(ctx, kPsuBus, kProbeAddress, 0, nullptr, 1, &b);
  if (r == 4) g_psu_config = 1;
  else if (r == 0) g_psu_config = 0;
}

void psu_update_status(Ctx* ctx) {
  // Polling runs only in configuration 0.
  if (g_psu_config != 0) return;
  for (int i = 1; i <= 2; ++i) {
    PsuInfo& p = PSU_Info[i];
    const u8 addr = kPsuAddress[i];
    u16 answer = 0, status = 0;
    bool present;
    {
      PsuLock lock(p);
      // Presence is sampled once under the lock. It decides whether the status read passes 3 or 0
      // and whether a newly seen supply gets its timer started.
      present = p.Flags & PSU_PRESENT;
    }
    const int r = IF_I2C_PMBus_Status_Read_call(ctx, kPsuBus, addr, static_cast<u8>(i), 0, 0x21, 0x7F, 0, 0x31, 0, 0,
                                                0, &answer, &status, present ? 3 : 0);
    // A result of 4 is treated as the supply being gone: its mask bit is cleared and its record
    // forgotten, so the next answering pass identifies it afresh.
    if (r == 4) {
      g_presence_mask &= ~(1u << i);
      PsuLock lock(p);
      forget_supply(p);
      continue;
    }
    // Other errors keep the previous record and mask bit untouched.
    if (r != 0) {
      log_printf("Update_PSU_status : I2C-Bus error, bus 0x%X, Addr 0x%X", kPsuBus, addr);
      continue;
    }
    // A nonzero status word is sent to the node manager, which may rewrite it through the pointer
    // before it is stored.
    if (status != 0) IF_NM_CheckPowerEvents_call(ctx, static_cast<u8>(i), answer, &status);
    const u8 clear_faults = 0x03;
    IF_I2C_call_w_PEC(ctx, kPsuBus, addr, 1, &clear_faults, 0, nullptr);
    PsuInfo fresh;
    {
      PsuLock lock(p);
      p.StatusWord = status;
      // identify_supply works on this copy without the lock during slow I2C reads. The results are
      // merged back field by field, so fields changed meanwhile by others, such as the power
      // history, are not overwritten.
      memcpy(&fresh, &p, sizeof fresh);
    }
    // The identification is read outside the lock and stored back under it.
    identify_supply(ctx, i, fresh);
    if (!present) {
      // A newly seen supply gets a timer created if it has none, then started. psu_up measures
      // from this moment.
      if (fresh.InitTimerID == 0) IF_TIMER_Create_call(ctx, &fresh.InitTimerID);
      IF_TIMER_SetTime_call(ctx, fresh.InitTimerID);
    }
    {
      PsuLock lock(p);
      p.WattageMax = fresh.WattageMax, p.TemperatureMax = fresh.TemperatureMax, p.LoadAt100 = fresh.LoadAt100;
      p.EfficiencyAt50 = fresh.EfficiencyAt50, p.HotSpotTemp = fresh.HotSpotTemp, p.InletTemp = fresh.InletTemp;
      memcpy(p.NameVendor, fresh.NameVendor, 8), p.NameVendorLength = fresh.NameVendorLength;
      memcpy(p.NameRevision, fresh.NameRevision, 8), p.NameRevisionLength = fresh.NameRevisionLength;
      // Only the two temperature-set bits are merged from the copy; other flag bits keep their
      // current value.
      p.Flags = static_cast<u8>(p.Flags | (fresh.Flags & (PSU_SET_TEMP | PSU_SET_INLET)));
      if (!present) {
        p.InitTimerID = fresh.InitTimerID;
        p.BusyCounter = 0;
        // Presence is set last, after the identification and timer are in place.
        p.Flags |= PSU_PRESENT;
      }
    }
    g_presence_mask |= 1u << i;
  }
  IF_SYSTEM_Register_call(ctx, kRegPsuMask, 1, &g_presence_mask);
}

u8 psu_power_reduction() {
  u8 most = 0;
  for (auto& p : PSU_Info) {
    PsuLock lock(p);
    if (!(p.Flags & PSU_PRESENT)) continue;
    // Returns the highest percentage of any entry of any present supply; 0 when none is present.
    for (u8 r : p.PowerReductionPercentage) most = r > most ? r : most;
  }
  return most;
}

void psu_set_fans(Ctx* ctx, u8 duty) {
  for (int i = 1; i <= 2; ++i) {
    PsuInfo& p = PSU_Info[i];
    u8 bus, addr;
    if (!stored_location(p, &bus, &addr)) continue;
    const u8 reg = 0x3A;
    u8 config = 0;
    // If the byte read at 0x3A has both top bits set, bit 0x40 is cleared and this pass skips the
    // duty write. The duty is then sent on a later call.
    if (IF_I2C_call(ctx, bus, addr, 1, &reg, 1, &config) == 0 && (config & 0xC0) == 0xC0) {
      const u8 fix[2] = {0x3A, static_cast<u8>(config & ~0x40)};
      IF_I2C_call_w_PEC(ctx, bus, addr, 2, fix, 0, nullptr);
      continue;
    }
    const u8 command[3] = {0x3B, duty, 0};
    IF_I2C_call_w_PEC(ctx, bus, addr, 3, command, 0, nullptr);
  }
}

void psu_restart_timers(Ctx* ctx) {
  for (auto& p : PSU_Info) {
    u16 id;
    {
      PsuLock lock(p);
      id = p.InitTimerID;
    }
    // Restarts every nonzero timer, including the one at index 0.
    if (id) IF_TIMER_SetTime_call(ctx, id);
  }
}

uint8_t Update_HasSystemRedundantPSUs(void) {
  psu_probe_configuration(nullptr);
  // Probes without a context. A stored config of 0 gives 1, 1 gives 0, and an unresolved probe
  // gives 0xFF.
  return g_psu_config == 0 ? 1 : g_psu_config == 1 ? 0 : 0xFF;
}

int helper_GetCurrentSystemPower(uint16_t* watts) {
  if (!watts) return QMV_BAD_PARAM;
  u32 total = 0;
  for (int i = 1; i <= 2; ++i) {
    PsuInfo& p = PSU_Info[i];
    u8 bus, addr;
    if (!stored_location(p, &bus, &addr)) continue;
    u16 in = 0, out = 0;
    // Reads use a null context. A failed read leaves its value 0, which blocks the efficiency
    // sample below.
    const bool got_in = read_linear(nullptr, bus, addr, 0x97, &in);
    const bool got_out = read_linear(nullptr, bus, addr, 0x96, &out);
    PsuLock lock(p);
    if (got_in) push_ring(p.PowerHistory, &p.PowerHistoryIdxRd, &p.PowerHistoryIdxWr, in);
    if (got_out) push_ring(p.PowerHistoryOut, &p.PowerHistoryOutIdxRd, &p.PowerHistoryOutIdxWr, out);
    // A sample is taken only when both values are nonzero and output does not exceed input,
    // keeping each ratio in (0, 1].
    if (in && out && in >= out) {
      p.PowerEfficiency[p.PowerEfficiencyIdxWr] = static_cast<float>(out) / in;
      p.PowerEfficiencyIdxWr = static_cast<u8>((p.PowerEfficiencyIdxWr + 1) % 30);
    }
    float sum = 0;
    for (float e : p.PowerEfficiency) sum += e;
    // The mean covers all 30 slots, so initial 0.9 entries weigh in until they are overwritten.
    const float mean = sum / 30;
    // Estimates input power from output. For example, out 450 with mean 0.9 adds 500. The total is
    // truncated to u16 when stored.
    if (mean > 0) total += static_cast<u32>(out / mean);
  }
  *watts = static_cast<u16>(total);
  return QMV_OK;
}

// Device functions.

int pre_check_psu_presence(DeviceContext* ctx, const Prop*) {
  const u8 entity = GetEntityInstance(ctx);
  // Entity 255 is an error. Entity 0 is available only in configuration 1, and every other entity
  // only in configuration 0.
  if (entity == 255) return QMV_ERROR;
  if (entity == 0) return g_psu_config == 1 ? QMV_OK : QMV_NOT_AVAILABLE;
  return g_psu_config == 0 ? QMV_OK : QMV_NOT_AVAILABLE;
}

static int psu_temperature(DeviceContext* ctx, const Prop* args, u8 which) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // Needs a 2-byte argument holding the bus and the address, and the supply must have been up for
  // 4 timer units. After the reading, this also updates the supply's power reduction.
  if (!psu_up(ctx, 4)) return QMV_NOT_AVAILABLE;
  const int r = helper_PMBusTemperatureRead(ctx, loc[0], loc[1], which);
  if (r != QMV_OK) return r;
  PsuInfo& p = PSU_Info[psu_of(ctx)];
  PsuLock lock(p);
  // Sensor 1 compares against TemperatureMax+4 and sensor 2 against 107, setting 80% at or above
  // the limit and 0 below. Sensor 3 never sets a reduction. For example, TemperatureMax 60 gives
  // limit 64, and a reading of 64 sets 80.
  if (p.TemperatureMax > 50 && which <= 2) {
    const u8 limit = which == 1 ? static_cast<u8>(p.TemperatureMax + 4) : 107;
    p.PowerReductionPercentage[which - 1] = ctx->out->reading < limit ? 0 : 80;
  }
  return QMV_OK;
}

int PMBus_temperature_1_read(DeviceContext* ctx, const Prop* args) { return psu_temperature(ctx, args, 1); }
int PMBus_temperature_2_read(DeviceContext* ctx, const Prop* args) { return psu_temperature(ctx, args, 2); }
int PMBus_temperature_3_read(DeviceContext* ctx, const Prop* args) { return psu_temperature(ctx, args, 3); }

int PMBus_fan_speed_1_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  if (!psu_up(ctx, 4)) return QMV_NOT_AVAILABLE;
  const u8 reg = 0x90;
  u8 b[2];
  if (IF_I2C_call(ctx, loc[0], loc[1], 1, &reg, 2, b) != 0) return QMV_NOT_AVAILABLE;
  // The converted speed is clamped to 255 to fit the one-byte reading.
  ctx->out->reading = clamp8(helper_ConvertPMBusLinearToInt(static_cast<u16>(b[0] | b[1] << 8), 5, 2, 80.0f, -1.0f,
                                                             0, nullptr));
  return QMV_OK;
}

int psu_power_watt_read(DeviceContext* ctx, const Prop* args) {
  const u8* loc = arg_payload(args, 12, 2);
  if (!loc) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // Maps entity 0 to index 0, 4–7 to 1 and 8–11 to 2; anything higher falls back to index 1.
  int i = GetEntityInstance(ctx) / 4;
  if (i > 2) i = 1;
  PsuInfo& p = PSU_Info[i];
  u16 average = 0, average_out = 0, watts_max;
  bool have_in, have_out;
  {
    PsuLock lock(p);
    if (!(p.Flags & PSU_PRESENT)) {
      p.PowerAverage = p.PowerAverageOut = 0;
      return QMV_NOT_AVAILABLE;
    }
    // Storing the location here is what lets psu_set_fans and helper_GetCurrentSystemPower address
    // this supply.
    p.I2CBus = loc[0], p.I2CAddress = loc[1];
    have_in = drain_ring(p.PowerHistory, &p.PowerHistoryIdxRd, p.PowerHistoryIdxWr, &average);
    have_out = drain_ring(p.PowerHistoryOut, &p.PowerHistoryOutIdxRd, p.PowerHistoryOutIdxWr, &average_out);
    watts_max = p.WattageMax;
  }
  // When the history is empty, one direct read replaces the average. If that read fails, the
  // reading is not available.
  if (!have_in && !read_linear(ctx, loc[0], loc[1], 0x97, &average)) return QMV_NOT_AVAILABLE;
  if (!have_out && !read_linear(ctx, loc[0], loc[1], 0x96, &average_out)) return QMV_NOT_AVAILABLE;
  {
    PsuLock lock(p);
    p.PowerAverage = average, p.PowerAverageOut = average_out;
  }
  const u32 m = m_factor(ctx);
  // An SDR without an M factor cannot scale the reading.
  if (m == 0) return QMV_NOT_AVAILABLE;
  // Both the reading and the limit are divided by the same factor. For example, m 4 with average
  // 410 gives 102, and WattageMax 1100 gives 275, clamped to 255. The limit goes to analog slot 2
  // only.
  ctx->out->reading = clamp8(average / m);
  const u8 limit = clamp8(watts_max / m);
  IF_SDR_ModifyAnalaogVal_call(ctx, nullptr, nullptr, &limit, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
  return QMV_OK;
}

// Sum of a value over the present redundant supplies and the lowest of their limits.
static bool redundant_sum(u16 PsuInfo::*value, u32* sum, u32* limit) {
  bool any = false;
  *sum = 0;
  *limit = 0xFFFF;
  for (int i = 1; i <= 2; ++i) {
    PsuLock lock(PSU_Info[i]);
    const PsuInfo& p = PSU_Info[i];
    if (!(p.Flags & PSU_PRESENT)) continue;
    any = true;
    *sum += p.*value;
    if (p.WattageMax < *limit) *limit = p.WattageMax;
  }
  return any;
}

int total_power_watt_read(DeviceContext* ctx, const Prop* args) {
  if (!arg_payload(args, 12, 1)) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 total = 0, sum, limit;
  // The total starts from the ACPI object answer; the supplies' averages are added, and the result
  // is pushed to the host twice.
  IF_SYSTEM_ACPIObject_call(ctx, 1, 1, &total);
  const bool any = redundant_sum(&PsuInfo::PowerAverage, &sum, &limit);
  total += sum;
  IF_SYSTEM_SetTotalPower_call(ctx, static_cast<u16>(total));
  IF_SYSTEM_ACPIObject_call(ctx, 1, 2, &total);
  // With no supply present, the reading is left unset but the call still reports success.
  if (!any) return QMV_OK;
  const u32 m = m_factor(ctx);
  if (m == 0) return QMV_NOT_AVAILABLE;
  ctx->out->reading = clamp8(total / m);
  // The limit is scaled up by 1/0.93 before the division. For example, limit 1100 with m 10 gives
  // 1182.8 / 10, which truncates to 118.
  const u8 limit_raw = clamp8(static_cast<unsigned>(limit / 0.93 / m));
  IF_SDR_ModifyAnalaogVal_call(ctx, nullptr, nullptr, &limit_raw, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
  return QMV_OK;
}

int total_power_out_watt_read(DeviceContext* ctx, const Prop* args) {
  if (!arg_payload(args, 12, 1)) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u32 sum, limit;
  redundant_sum(&PsuInfo::PowerAverageOut, &sum, &limit);
  const u32 m = m_factor(ctx);
  if (m == 0) return QMV_NOT_AVAILABLE;
  // Adding half the factor rounds to nearest. For example, sum 905 with m 10 gives 91. With no
  // supply present, the 0xFFFF limit clamps to 255.
  const u32 half = m / 2;
  const u8 limit_raw = clamp8((limit + half) / m);
  ctx->out->reading = clamp8((sum + half) / m);
  IF_SDR_ModifyAnalaogVal_call(ctx, nullptr, nullptr, &limit_raw, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr);
  return QMV_OK;
}

int psu_redundancy_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 1);
  if (!p) return QMV_BAD_ARGS;
  return common_psu_simple_redundancy_stat_read_helper(ctx, 25, 2, p);
}

int psu_config_stat_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  PsuInfo s[3];
  for (int i = 1; i <= 2; ++i) {
    PsuLock lock(PSU_Info[i]);
    // Both records are copied under their own locks, so the checks below see a consistent
    // snapshot. s[0] is never read.
    memcpy(&s[i], &PSU_Info[i], sizeof s[i]);
  }
  u16 state = 0;
  const u8 own = own_sensor(ctx);
  for (int i = 1; i <= 2; ++i) {
    const PsuInfo& p = s[i];
    const bool revision_a = p.NameRevisionLength == 3 && p.NameRevision[2] == 'A';
    if (p.TemperatureMax != 0 &&
        (p.TemperatureMax <= 54 || (p.NameRevisionLength != 0 && !revision_a))) {
      state |= 4;
      IF_SYSTEM_SetEventDataBytes_call(ctx, own, 0x22, 0xFF, 2);
      break;
    }
  }
  // Mismatching values are compared only when both supplies report a nonzero value. This can add
  // event data 1 after the temperature check has already sent 2.
  if ((s[1].LoadAt100 && s[2].LoadAt100 && s[1].LoadAt100 != s[2].LoadAt100) ||
      (s[1].EfficiencyAt50 && s[2].EfficiencyAt50 && s[1].EfficiencyAt50 != s[2].EfficiencyAt50)) {
    state |= 4;
    IF_SYSTEM_SetEventDataBytes_call(ctx, own, 0x22, 0xFF, 1);
  }
  // No mismatch reports state 1.
  ctx->out->state = state ? state : 1;
  return QMV_OK;
}

int psu_stat_read(DeviceContext* ctx, const Prop* args) {
  const u8* a = arg_payload(args, 12, 1);
  if (!a) return QMV_BAD_ARGS;
  const int i = psu_of(ctx);
  if (i != 1 && i != 2) return QMV_ERROR;
  PsuInfo& p = PSU_Info[i];
  u16 status, timer;
  u8 present, online, faults, busy;
  int ignore_input;
  {
    PsuLock l1(PSU_Info[1]);
    // The input is ignored only when both supplies' status words have bit 3 set. The two locks are
    // taken one after the other, never nested.
    ignore_input = (PSU_Info[1].StatusWord & 8) != 0;
  }
  {
    PsuLock l2(PSU_Info[2]);
    ignore_input = ignore_input && (PSU_Info[2].StatusWord & 8) != 0;
  }
  {
    PsuLock lock(p);
    status = p.StatusWord, present = p.Flags & PSU_PRESENT, online = p.bIsOnline;
    faults = p.DCFailCounter, busy = p.BusyCounter, timer = p.InitTimerID;
  }
  // The helper gets a snapshot and may update online, faults and busy through pointers, which are
  // written back under the lock. timer is not written back.
  const int r = common_psu_pmbus_stat_read_helper(ctx, status, present, ignore_input, 0, &online, &faults, &busy,
                                                  a[0], a[1], a[2], 0, 2, kPsuAddress[i], &timer);
  PsuLock lock(p);
  p.bIsOnline = online, p.DCFailCounter = faults, p.BusyCounter = busy;
  return r;
}

int psu_presence_std_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // Configuration 1 reports state 1; both 0 and the unresolved 0xFF report 2.
  ctx->out->state = g_psu_config == 1 ? 1 : 2;
  return QMV_OK;
}

int psu_presence_red_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  ctx->out->state = g_psu_config == 0 ? 1 : 2;
  return QMV_OK;
}

int psu_redundancy_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* a = arg_payload(args, 12, 3);
  if (!a) return QMV_BAD_ARGS;
  return helper_CondxToLp(ctx, a[0], 32, 0, 3, 1, 0, nullptr, 0, 0);
}

int psu_config_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* a = arg_payload(args, 12, 3);
  if (!a) return QMV_BAD_ARGS;
  return helper_CondxToLp(ctx, a[0], 4, 0, 1, 1, 0, nullptr, 0, 0);
}

int psu_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* a = arg_payload(args, 12, 1);
  if (!a) return QMV_BAD_ARGS;
  const u8 entity = GetEntityInstance(ctx);
  if (entity != 4 && entity != 8) return QMV_ERROR;
  const int r = helper_CondxToLp(ctx, a[0], 0xC3C, 0x80, 3, 1, 2, a + 1, 2, 0x82);
  // On success the lightpath LED is set from the output state, at index 0 for entity 4 and 1 for
  // entity 8.
  if (r == QMV_OK) SetLightpathLED(ctx, 5, entity == 4 ? 0 : 1, ctx->out->state);
  return r;
}

bool psu_present(int index) {
  PsuLock lock(PSU_Info[index]);
  return PSU_Info[index].Flags & PSU_PRESENT;
}

// True only while the supply is present but has not yet been up for the given number of units.
bool psu_waiting(Ctx* ctx, int index, unsigned units) { return psu_present(index) && !psu_up(ctx, units); }
