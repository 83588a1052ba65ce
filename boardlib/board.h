// Board state and services both board families share: persistent errors, CPU presence,
// drive mode, the configuration variant, the LED buffers' send, and the board set-up steps.
#pragma once
#include "common.h"

// Persistent errors: bit 0 NMI, 1 watchdog, 2 system reset requested, 3 uncorrectable memory
// error, 7 first poll after a reset.
extern u8 g_persistent_errors;
extern u8 g_cpu_present;      // bit 0: the first CPU is fitted
extern u8 g_first_poll;
extern u8 g_drive_mode;       // 0 backplane controllers, 1 RAID controller, 0xFF unknown
extern u32 g_fan_mode;        // last fan control mode of the poll (family 3863)

enum : u8 { PE_NMI = 1, PE_WATCHDOG = 2, PE_SYSTEM_RESET = 4, PE_MEMORY = 8, PE_FIRST_POLL = 0x80 };
enum : u8 { DRIVES_BACKPLANE = 0, DRIVES_RAID = 1, DRIVES_UNKNOWN = 0xFF };

// Board constants of the family: sensors the lightpath rows watch.
extern const u8 kBatterySensor;
extern const u8 kTorqStateSensor;

// The first CPU's presence from GPIO 176, into the flags and the CPU host flags.
void update_cpu_presence(Ctx* ctx);
// Variant digit of the system configuration name (-1 unknown).
int configuration_variant(Ctx* ctx);
// Sends the LED expander and front-panel buffers and clears them; -1 when a send failed.
int send_leds(Ctx* ctx);
// Boot registers, GPIO control and the GPIO 213 sequence, CPU flags: the common start of lib_init.
void init_board_basics(Ctx* ctx);
// The memory-error poll request of the host (register 21).
void poll_memory_errors(Ctx* ctx);
// Reads configuration value 0x86 (enforce maximum fan speed); false when it cannot be read.
bool read_enforce_max_fan(Ctx* ctx, u32* value);
// GPIO output at a level.
void drive_gpio(Ctx* ctx, u16 gpio, u8 level);
// Power state and value 4 of the host; false when they cannot be read.
bool power_state_values(Ctx* ctx, u16* state, u32* v1, u32* v2, u32* v3, u32* v4);
// Drive and battery-pack rows: the lightpath hold and presence bits of a state.
u16 drive_state_hold(u16 state);
