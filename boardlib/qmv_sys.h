// Board support library: what the sensor-managing host sees of it (device table, records,
// result codes, the interface-control callback and the library-side interfaces).
#pragma once
#include <stddef.h>
#include <stdint.h>

#define QMV_EXPORT extern "C" __attribute__((visibility("default")))

// Results shared by every function of the library.
enum QmvResult : int {
  QMV_OK = 0,
  QMV_ERROR = 1,
  QMV_NOT_AVAILABLE = 2,   // also: interface hook did not handle the command
  QMV_BAD_PARAM = 3,
  QMV_BAD_ARGS = 4,
  QMV_NO_INTERFACE = 5,
};

// Record header shared by argument records (role 1) and host descriptors (role 0).
struct Prop {
  uint32_t size;   // whole record, header included
  uint16_t kind;
  uint16_t role;
};
static_assert(sizeof(Prop) == 8, "record header is two words");

enum : uint16_t { PROP_DESCRIPTOR = 0, PROP_ARGUMENT = 1 };

template <typename Payload>
struct PropRec {
  Prop hdr;
  Payload p;
};

// Payloads of the records in the device tables.
struct PayBytes { uint8_t b[4]; };                 // args 1 (12), 2, 4, 6; descriptor 4
struct PayBytes8 { uint8_t b[8]; };               // args 1 (16)
struct PayU32 { uint32_t v; };                     // args 3; descriptors 6, 7, 8
struct PayTwoU32 { uint32_t a, b; };               // args 7; descriptor 2
struct PayVbatt {                                  // args 5
  uint16_t period;
  uint8_t gpio, level, channel, samples, pad[2];
};
struct PayRegion {                                 // descriptor 3: a storage region
  uint32_t offset, size, medium;
  uint8_t flags, flags2, pad[2];
};
struct PayPath { const char* path; };              // descriptor 5

static_assert(sizeof(PropRec<PayBytes>) == 12 && sizeof(PropRec<PayU32>) == 12, "");
static_assert(sizeof(PropRec<PayBytes8>) == 16 && sizeof(PropRec<PayTwoU32>) == 16, "");
static_assert(sizeof(PropRec<PayVbatt>) == 16 && sizeof(PropRec<PayRegion>) == 24, "");
static_assert(sizeof(PropRec<PayPath>) == 8 + sizeof(void*), "path descriptor holds a pointer");

// Header word pair a device function compares before using its argument record.
constexpr uint32_t prop_kind_role(uint16_t kind, uint16_t role) {
  return uint32_t(kind) | uint32_t(role) << 16;
}

// Output record of a device function.
struct SensorOutput {
  uint16_t state;
  uint8_t reading;
  uint8_t reserved;
};
static_assert(sizeof(SensorOutput) == 4, "");

// Built by the host for every device function call; the library reads only these fields.
struct DeviceContext {
  uint32_t kind;           // device kind of the row being served
  uint32_t host0;
  const uint8_t* sdr;      // SDR record of the sensor being served
  const Prop* desc;        // storage-region descriptor of the row
  uintptr_t data;          // storage request's data reference, handed to the host unchanged
  uint32_t host1, host2;
  SensorOutput* out;
};

typedef int (*DeviceFn)(DeviceContext* ctx, const Prop* args);

// One row of the device table.
struct DeviceEntry {
  uint32_t id;             // low 16 bits device kind, high 16 bits device number
  DeviceFn pre_check;
  const Prop* pre_check_args;
  uint32_t reserved[2];
  DeviceFn read;
  const Prop* read_args;
  DeviceFn write;
  const Prop* write_args;
  DeviceFn init;
  const Prop* init_args;
  const Prop* desc_a;
  const Prop* desc_b;
  const Prop* desc_c;
  const char* group;
};

enum : uint16_t { DEV_LIBRARY = 1, DEV_SENSOR = 2, DEV_STORAGE_RECORD = 3, DEV_STORAGE_FILE = 4 };
constexpr uint32_t DEV_TERMINATOR_ID = 0xFFFF0000u;

constexpr uint32_t dev_id(uint16_t kind, uint16_t number) {
  return uint32_t(kind) | uint32_t(number) << 16;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
// On the BMC the row and the context are exactly the host's 32-bit layouts.
static_assert(sizeof(DeviceEntry) == 60, "fifteen 32-bit words");
static_assert(offsetof(DeviceEntry, read) == 20 && offsetof(DeviceEntry, group) == 56, "");
static_assert(offsetof(DeviceContext, sdr) == 8 && offsetof(DeviceContext, desc) == 12, "");
static_assert(offsetof(DeviceContext, data) == 16 && offsetof(DeviceContext, out) == 28, "");
#endif

// Library-side interfaces, reached through the interface-control callback.
enum : uint32_t {
  SYS_IF_STORAGE = 0x80000000u,
  SYS_IF_IPMIMSG = 0x80000001u,
  SYS_IF_SYSCALL = 0x80000002u,
  SYS_IF_SDRDBG = 0x80000003u,
};
enum : uint32_t {
  IFC_PROBE = 0x80000000u,
  IFC_VERSION = 0x80000001u,
  IFC_GET_INTERFACE = 0x80000002u,
};

// Entry handlers and hooks share the host-function form.
typedef int (*SysIfHandler)(int cmd, void* arg, int size, void* block);
// Returns 1 (probe, version) or a library-side entry handler, as a full pointer.
typedef intptr_t (*InterfaceControlFn)(int cmd, uint32_t iface, int version, int unused);
// which 0: pre-hook, 1: post-hook.
typedef int (*SysIfRegisterFn)(uint32_t which, uint32_t iface, SysIfHandler handler);

// Block of the system-call I2C pass-through (command 10).
struct SyscallI2cBlock {
  uint8_t channel, pad0, wcount, pad1;
  const uint8_t* wdata;
  uint8_t rcount, pad2[3];
  uint8_t* rbuf;
  uint8_t flags, pad3[3];   // bit 0: with PEC
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SyscallI2cBlock) == 20, "");
#endif

QMV_EXPORT int qmv_sys_get_IF_version(void);
QMV_EXPORT int qmv_sys_get_device_count(void);
QMV_EXPORT const DeviceEntry* qmv_sys_get_device_table_entry(int i);
QMV_EXPORT InterfaceControlFn qmv_sys_get_interface_control(void);
QMV_EXPORT int SysIf_Init(SysIfRegisterFn reg);

QMV_EXPORT const DeviceEntry g_device_tbl[];
QMV_EXPORT const int g_device_tbl_count;

QMV_EXPORT uint8_t gPowerOnEvent;
QMV_EXPORT uint8_t gPowerOffEvent;
QMV_EXPORT uint8_t gSystemResetEvent;
QMV_EXPORT const uint32_t socMemoryMap[9];
QMV_EXPORT uint32_t NullProp;
QMV_EXPORT uint32_t NullPtr;
QMV_EXPORT uint32_t NullArgs;
