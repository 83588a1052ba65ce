// SoC GPIO table the host takes over with socGpioInit: pins with their logical ids,
// configuration bits, access functions and interrupt handlers.
#pragma once
#include "common.h"

struct SocGpio;
typedef int (*SocGpioGet)(SocGpio* row, Ctx* ctx, int fallback);
typedef int (*SocGpioSet)(SocGpio* row, Ctx* ctx, int on);
typedef int (*SocGpioConfig)(SocGpio* row, Ctx* ctx);
typedef void (*SocGpioIrq)(void);

struct SocGpio {
  u32 id;          // host's logical id; 0x40000000 none; 0x7FFFFFFF ends the table
  u32 pin;
  u8 flags;        // bits 0-2 type, 3-4 pull, 5 default level, 6 configure at start, 7 active high
  u8 option;       // low bits: 0 sets, 1 clears value bit 0 at configuration
  u8 irq_config;   // bit 0 interrupt on, bits 1-2 trigger
  u8 reserved;
  SocGpioGet get;
  SocGpioSet set;
  SocGpioConfig config;
  SocGpioIrq irq;  // before socGpioInit: returns the handler's name (cast); after: the handler
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SocGpio) == 28, "the host's row layout");
#endif

QMV_EXPORT SocGpio socGpioConf[34];
QMV_EXPORT const u32 socGpioConfVersion;
QMV_EXPORT int socGpioInit(int* version, SocGpio** table);
QMV_EXPORT int socGetGPIO(SocGpio* row, Ctx* ctx, int fallback);
QMV_EXPORT int socSetGPIO(SocGpio* row, Ctx* ctx, int on);
QMV_EXPORT int socPulseGPIO(SocGpio* row, Ctx* ctx, int on);
QMV_EXPORT int socConfigGPIO(SocGpio* row, Ctx* ctx);
QMV_EXPORT void IrqSysLibThermTrip0(void);
QMV_EXPORT void IrqSysLibThermTrip1(void);

#define QMV_IRQ_NAMES(X)                                                                              \
  X(IrqSysLibThermTrip0) X(IrqSysLibThermTrip1) X(IrqIdentButton) X(IrqAssertLpo) X(IrqAcFail) \
  X(IrqDcFail) X(IrqCatError) X(IrqNmiLoop) X(IrqNmi) X(IrqPeWake) X(IrqPowerGood) X(IrqPwcpLimit)
#define QMV_DECLARE_GETSYM(n) QMV_EXPORT const char* GetSym##n(void);
QMV_IRQ_NAMES(QMV_DECLARE_GETSYM)
