// Stands in for the header of the BMC's sensor-managing program: the symbols it exports
// to the board support library it loads (interface control, logging).
#pragma once
#include <stdint.h>

struct DeviceContext;

// One host interface family: op selects the operation, block holds size bytes of parameters.
typedef int (*HostFn)(int op, DeviceContext* ctx, int size, void* block);

// Host interface families, by the id the library asks for.
enum HostFamily {
  HOST_I2C = 0, HOST_ADC, HOST_GPIO, HOST_PECI, HOST_TIMER, HOST_TACH, HOST_PWM, HOST_SDR,
  HOST_COOLING, HOST_SYSTEM, HOST_STORAGE, HOST_DEBUG, HOST_CPU, HOST_MEM, HOST_NM,
  HOST_SCANNING, HOST_HDD, HOST_FAMILY_COUNT
};

#define HOST_IFC_GET_INTERFACE 0x80000002

extern "C" {
// cmd HOST_IFC_GET_INTERFACE: the family's handler when the host offers it at `version`, else null.
HostFn InterfaceControl(int cmd, uint32_t id, int version);
int log_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
}
