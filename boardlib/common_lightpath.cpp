// Lightpath reads every board shares, the summary sets behind the summary LEDs, and the
// front-panel and board LED buffers the lightpath reads mark.
#include <string.h>

#include "common.h"

// SetLightpathLED only ORs bits into bytes 1 to 3, chosen through kFrontPanelLeds. Byte 0 is never
// written in this file.
u8 gLP_Status_FrontPanel[4] = {4, 0xFF, 0xFF, 0xFF};
// SetLightpathLED only clears bits in bytes 1 and 2. Byte 0 is never written in this file.
u8 g_led_expander[3] = {2, 0xFF, 0xFF};

namespace {

// Host register number handed to read_register. common_sensors.cpp reads the same number for the
// power-level status and presence.
constexpr u32 kRegPowerLevel = 17;

// Front-panel LED id → byte of gLP_Status_FrontPanel (0: no LED) and bit.
struct FrontPanelLed {
  u8 byte, bit;
};
// Indexed by LED id 0 to 10. For example, id 1 sets bit 3 of byte 1, id 8 sets bit 5 of byte 1,
// and id 4 sets bit 2 of byte 2. Ids 2, 6, 7, 9 and 10 have byte 0, so SetLightpathLED accepts
// them but changes nothing.
constexpr FrontPanelLed kFrontPanelLeds[11] = {
    {3, 0}, {1, 3}, {0, 0}, {1, 7}, {2, 2}, {1, 2}, {0, 0}, {0, 0}, {1, 5}, {0, 0}, {0, 0}};

// Summary sets by sensor number: 1 ambient group, 2 temperatures, 3 voltages.
u8 g_summary[3][32];

// Drive slots without a controller: last output state and locate flag per slot.
u16 g_slot_state[24];
u8 g_slot_locate[24];

bool has_out(const Ctx* ctx) { return ctx && ctx->out; }

// s starts as the fallback, so a sensor_state call that does not write it returns the caller's
// value. The success result of sensor_state is ignored.
u16 own_state(Ctx* ctx, u16 fallback) {
  u16 s = fallback;
  sensor_state(ctx, own_sensor(ctx), &s);
  return s;
}

// Drive state bits to the lightpath state: fault 4, rebuild or predicted fault 2, else 1;
// locate adds 0x80.
u16 drive_lightpath_state(u16 drive) {
  // For example, drive 0x2C has fault bit 0x08 and gives 4, drive 0x04 gives 2, and drive 0x10
  // alone gives 1 | 0x80 = 0x81.
  u16 s = (drive & 0x08) ? 4 : (drive & 0x24) ? 2 : 1;
  if (drive & 0x10) s |= 0x80;
  return s;
}

}  // namespace

// The third argument is unused. The expander step runs whenever the SDR matches, even when the
// state then makes the call return early. If the state carries neither bit 0x02 nor bit 0x04, the
// call returns 0 before the id is checked, so an out-of-range id fails only for such states.
int SetLightpathLED(Ctx* ctx, int led, int, u16 state) {
  const u8* sdr = ctx ? ctx->sdr : nullptr;
  if (sdr && sdr[20] == 0xC0 && sdr[21] == 0x66 && sdr[22] < 16 && (state & 0x86)) {
    // For example, sdr[22] = 11 has bit 8 set, so byte 2 is chosen and bit 11 & 7 = 3 is cleared.
    const u8 byte = (sdr[22] & 8) ? 2 : 1;
    g_led_expander[byte] &= static_cast<u8>(~(1u << (sdr[22] & 7)));
  }
  if (!(state & 6)) return 0;
  // Ids outside the table, negative ones included, name no LED.
  if (led < 0 || led > 10) return -1;
  const FrontPanelLed& l = kFrontPanelLeds[led];
  // An entry whose byte is 0 names no LED and is skipped, yet the call still returns 0.
  if (l.byte) gLP_Status_FrontPanel[l.byte] |= static_cast<u8>(1u << l.bit);
  return 0;
}

int common_availability_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  // The first payload byte goes to helper_CondxToLp, and the other arguments are fixed for this
  // kind of read. The availability, ME and power-level reads differ only in those fixed arguments.
  if (!p) return QMV_BAD_ARGS;
  return helper_CondxToLp(ctx, p[0], 1, 0, 2, 1, 0, nullptr, 0, 0);
}

int common_power_level_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  u32 v;
  // A failed register read, or a low byte of 255, reports not available before any lightpath work
  // is done.
  if (!read_register(ctx, kRegPowerLevel, &v) || static_cast<u8>(v) == 255) return QMV_NOT_AVAILABLE;
  return helper_CondxToLp(ctx, p[0], 4, 2, 9, 1, 0, nullptr, 0, 0);
}

int common_me_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  return helper_CondxToLp(ctx, p[0], 8, 53, 2, 1, 0, nullptr, 0, 0);
}

int common_BIOS_BSPBR_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 s;
  // The sensor named by the first payload byte supplies the state. If that sensor cannot be read,
  // ctx->out is left untouched.
  if (!sensor_state(ctx, p[0], &s)) return QMV_NOT_AVAILABLE;
  IF_SDR_Status_to_LP(ctx, ctx->out, s, 0x3500, 0, 2560, 1, 0, nullptr, 0, 0);
  return QMV_OK;
}

int common_last_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  // The output state is refreshed from the own sensor first, so the conversion below works on
  // current data and not on the previous output.
  ctx->out->state = own_state(ctx, ctx->out->state);
  IF_SDR_Status_to_LP(ctx, ctx->out, ctx->out->state, 4, 2, 1, 1, 0, nullptr, 0, 0);
  return QMV_OK;
}

int common_zarm_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_NOT_AVAILABLE;
  u16 s;
  // A failed ZARM query leaves ctx->out untouched. On success the raw state is stored in ctx->out
  // before it is converted.
  if (IF_SYSTEM_GetZARM_LP_call(ctx, &s) != 0) return QMV_NOT_AVAILABLE;
  ctx->out->state = s;
  IF_SDR_Status_to_LP(ctx, ctx->out, s, 4, 2, 1, 1, 0, nullptr, 0, 0);
  return QMV_OK;
}

int common_summary_lightpath_init(DeviceContext*, const Prop* args) {
  const u8* p = arg_payload(args, 16, 7);
  if (!p) return QMV_BAD_ARGS;
  PayTwoU32 sel;
  memcpy(&sel, p, sizeof sel);
  // Selector 1 marks the sensor in both the ambient and the temperature set, so it is summarised
  // by either read. For example, a = 2 and b = 5 sets bit 5 of row 1.
  switch (sel.a) {
    case 1:
      bit_array_set_bit(g_summary[0], 32, sel.b, 1);
      bit_array_set_bit(g_summary[1], 32, sel.b, 1);
      return QMV_OK;
    case 2:
    case 3:
      bit_array_set_bit(g_summary[sel.a - 1], 32, sel.b, 1);
      return QMV_OK;
    default:
      return QMV_BAD_ARGS;
  }
}

int common_summary_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 16, 7);
  if (!p) return QMV_BAD_ARGS;
  PayTwoU32 sel;
  memcpy(&sel, p, sizeof sel);
  if (sel.a < 1 || sel.a > 3) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 combined = 0;
  // Every sensor number is tried. Only marked sensors that can be read add their state bits, so an
  // empty set yields combined = 0.
  for (unsigned s = 0; s < 256; ++s) {
    u16 state;
    if (bit_array_get_bit(g_summary[sel.a - 1], 32, s) == 1 && sensor_state(ctx, static_cast<u8>(s), &state))
      combined |= state;
  }
  // Set 3 drives LED id 9 and sets 1 and 2 drive id 8, each from the output state the conversion
  // has just written.
  if (sel.a == 3) {
    IF_SDR_Status_to_LP(ctx, ctx->out, combined, 0x12, 0, 0, 1, 0, nullptr, 0, 0);
    SetLightpathLED(ctx, 9, 0, ctx->out->state);
  } else {
    IF_SDR_Status_to_LP(ctx, ctx->out, combined, 0x10, 8, 0, 1, 0, nullptr, 0, 0);
    SetLightpathLED(ctx, 8, 0, ctx->out->state);
  }
  return QMV_OK;
}

int common_dimm_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 inst = GetEntityInstance(ctx);
  // Groups 0 and 1 of the entity's array are polled before the array is mapped, so the mapping
  // sees fresh readings.
  IF_SDR_PollArray_call(ctx, &NullProp, 0, inst);
  IF_SDR_PollArray_call(ctx, &NullProp, 1, inst);
  helper_CondxToLpArray(ctx, 0, p[0], 0, 24, 32, 3, 1, 1, 1, p, 1, 28);
  SetLightpathLED(ctx, 1, p[0], ctx->out->state);
  return QMV_OK;
}

int common_pci_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u16 own = own_state(ctx, ctx->out->state);
  helper_CondxToLp(ctx, own_sensor(ctx), 4, 2, 1, 1, 0, nullptr, 0, 0);
  SetLightpathLED(ctx, 2, GetEntityInstance(ctx), ctx->out->state);
  // The top three bits (0xE000) come from the own state and the low 13 bits from the lightpath
  // result. For example, own 0xA001 and result 0x0004 give 0xA004.
  ctx->out->state = static_cast<u16>((own & 0xE000) | (ctx->out->state & 0x1FFF));
  return QMV_OK;
}

int common_hdd_raid_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u8 count = 0;
  IF_HDD_RAID_GetCtrlCount_call(ctx, &count);
  u32 status = 0;
  // Controller 0xFF ORs the status of every controller that answers. If GetCtrlCount fails, count
  // stays 0 and nothing is scanned. An all-zero result, like a failed single-controller query,
  // becomes 0x4000.
  if (p[0] == 0xFF) {
    for (unsigned c = 0; c < count; ++c) {
      u32 s = 0;
      if (IF_HDD_RAID_status_call(ctx, static_cast<u8>(c), &s) == 0) status |= s;
    }
    if (status == 0) status = 0x4000;
  } else if (IF_HDD_RAID_status_call(ctx, p[0], &status) != 0) {
    status = 0x4000;
  }
  IF_SDR_Status_to_LP(ctx, ctx->out, static_cast<u16>(status), 4, 2, 1, 1, 0, nullptr, 0, 0);
  return QMV_OK;
}

// Drive lightpath without a drive controller of its own: the LED follows the own state's
// power and presence bits.
int common_hdd_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  u16 state = own_state(ctx, ctx->out->state);
  SensorOutput scratch = {};
  // The lightpath result goes to a scratch record and only drives LED id 4. ctx->out receives the
  // adjusted own state.
  IF_SDR_Status_to_LP(ctx, &scratch, state, 4, 2, 1, 1, 0, nullptr, 0, 0);
  // For example, own state 0x0005 while powered becomes 0x0005, then 0x4005 because bit 0x1000 was
  // clear, then 0x5005.
  state &= 0x71FF;
  if (!(state & 0x1000)) state |= 0x4000;
  state |= 0x1000;
  if (helper_GetPowerState(ctx) == 0) state |= 0x4000;
  SetLightpathLED(ctx, 4, 0, scratch.state);
  ctx->out->state = state;
  return QMV_OK;
}

int common_hdd_raid_array_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 4);
  if (!p) return QMV_BAD_ARGS;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 ctrl = p[0], drive = p[1];
  // A controller that cannot be asked, or reports nothing present, has no drive to show.
  u8 present = 0;
  if (IF_HDD_RAID_GetPresence_call(ctx, ctrl, &present) != 0 || present == 0) return QMV_NOT_AVAILABLE;
  const u16 own = own_state(ctx, ctx->out->state);
  const u8 inst = GetEntityInstance(ctx);
  u8 reading = 0;
  u16 drive_state = 0;
  // The stored array reading is loaded first, so it stands when the controller query fails.
  IF_SDR_Get_ReadingOffset_Array(ctx, 2, inst, &reading, &drive_state);
  if (IF_HDD_RAID_DriveStatus_call(ctx, ctrl, drive, &drive_state, &reading) == 0) {
    // On success, the drive's locate bit 0x10 is replaced by bit 0x80 of the own state and written
    // back to array group 2.
    drive_state = static_cast<u16>((drive_state & ~0x10) | ((own & 0x80) ? 0x10 : 0));
    IF_SDR_Set_ReadingOffset_Array(ctx, 2, inst, reading, drive_state, nullptr);
  }
  SensorOutput scratch = {};
  IF_SDR_Status_to_LP(ctx, &scratch, drive_state, 0, 44, 2, 1, 0, nullptr, 0, 0);
  ctx->out->state = drive_lightpath_state(drive_state);
  IF_HDD_RAID_IdentifyDrive_call(ctx, ctrl, drive, ctx->out->state & 0x80);
  SetLightpathLED(ctx, 4, 0, ctx->out->state);
  // Fifteen data bytes, 0xA0 to 0xAE, are set. The second byte wraps in u8: controller 1 gives 63,
  // and controller 8 gives 287, which wraps to 31.
  for (u8 k = 0xA0; k <= 0xAE; ++k)
    IF_SYSTEM_SetEventDataBytes_call(ctx, own_sensor(ctx), k, static_cast<u8>(ctrl * 32 + 31), drive);
  return QMV_OK;
}

int common_hdd_P89LPC920_array_lightpath_read(DeviceContext* ctx, const Prop*) {
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u8 inst = GetEntityInstance(ctx);
  const PropRec<PayU32> poll_group = {{12, 7, PROP_DESCRIPTOR}, {0xF3}};
  // Group 2 is polled with a descriptor record before its reading is taken. The path then matches
  // the RAID array read, but without a controller query or an identify request.
  IF_SDR_PollArray_call(ctx, &poll_group, 2, inst);
  u16 drive_state = 0;
  IF_SDR_Get_ReadingOffset_Array(ctx, 2, inst, nullptr, &drive_state);
  SensorOutput scratch = {};
  IF_SDR_Status_to_LP(ctx, &scratch, drive_state, 0, 44, 2, 1, 0, nullptr, 0, 0);
  ctx->out->state = drive_lightpath_state(drive_state);
  SetLightpathLED(ctx, 4, 0, ctx->out->state);
  return QMV_OK;
}

int common_hdd_empty_array_lightpath_read(DeviceContext* ctx, const Prop* args) {
  const u8* p = arg_payload(args, 12, 3);
  if (!p) return QMV_BAD_ARGS;
  u32 slot;
  memcpy(&slot, p, sizeof slot);
  if (slot > 23) return QMV_ERROR;
  if (!has_out(ctx)) return QMV_BAD_PARAM;
  const u16 own = own_state(ctx, ctx->out->state);
  // The locate request toggles with bit 7 of the row's own state.
  if ((own ^ g_slot_state[slot]) & 0x80) g_slot_locate[slot] = (own & 0x80) ? 1 : 0;
  const u8 inst = GetEntityInstance(ctx);
  if (g_slot_locate[slot]) {
    u8 reading = 0;
    u16 drive_state = 0;
    // While the locate flag is set, bit 0x10 is added to the stored drive state before the array
    // is mapped. It is added only if that state could be read.
    if (IF_SDR_Get_ReadingOffset_Array(ctx, 2, inst, &reading, &drive_state) == 0)
      IF_SDR_Set_ReadingOffset_Array(ctx, 2, inst, reading, drive_state | 0x10, nullptr);
  }
  helper_CondxToLpArray(ctx, 2, inst, 16, 8, 4, 2, 1, 0, 2, nullptr, 0, 0);
  SetLightpathLED(ctx, 4, 0, ctx->out->state);
  g_slot_state[slot] = ctx->out->state;
  return QMV_OK;
}
