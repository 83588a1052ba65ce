// SoC GPIO table and its access functions through the host's GPIO family; the interrupt
// handlers are named here and resolved in the host program's symbols at initialisation.
#include <dlfcn.h>
#include <string.h>

#include "host_blocks.h"
#include "soc_gpio.h"

namespace {

// Set after the first socGpioInit. Later calls skip resolution, because by then the irq fields
// hold handler addresses rather than name getters, and calling them would run the handlers.
u8 g_gpio_ready;

// One GPIO operation; 5 when the host has no GPIO family, else the host's result.
int gpio_op(Ctx* ctx, int op, GpioBlock* b) { return host_call(HOST_GPIO, op, ctx, sizeof *b, b); }

// Zeroed so that every field a caller leaves unset reaches the host as 0; only the pin number is
// filled in here.
GpioBlock block_for(const SocGpio* row) {
  GpioBlock b;
  memset(&b, 0, sizeof b);
  b.gpio = static_cast<u16>(row->pin);
  return b;
}

// Passes 0 and QMV_NO_INTERFACE through unchanged and turns every other host result into -1.
int set_result(int r) { return r == 0 ? 0 : r == QMV_NO_INTERFACE ? QMV_NO_INTERFACE : -1; }

// Flag bit 0x80 marks active-high rows and the low three bits give the row type; only rows with
// bit 0x40 set are resolved and configured by socGpioInit.
bool active_high(const SocGpio* row) { return row->flags & 0x80; }
unsigned type_of(const SocGpio* row) { return row->flags & 7; }

}  // namespace

// Each GetSym function returns its handler's name. The table stores that function, cast to
// SocGpioIrq, until socGpioInit calls it and replaces it with the resolved handler.
#define QMV_DEFINE_GETSYM(n) const char* GetSym##n(void) { return kIrqName##n; }
namespace {
constexpr const char* kIrqNameIrqSysLibThermTrip0 = "IrqSysLibThermTrip0";
constexpr const char* kIrqNameIrqSysLibThermTrip1 = "IrqSysLibThermTrip1";
constexpr const char* kIrqNameIrqIdentButton = "irqIdentButton";
constexpr const char* kIrqNameIrqAssertLpo = "irqAssertLpo";
constexpr const char* kIrqNameIrqAcFail = "irqAcFail";
constexpr const char* kIrqNameIrqDcFail = "irqDcFail";
constexpr const char* kIrqNameIrqCatError = "irqCatError";
constexpr const char* kIrqNameIrqNmiLoop = "irqNmiLoop";
constexpr const char* kIrqNameIrqNmi = "irqNmi";
constexpr const char* kIrqNameIrqPeWake = "irqPeWake";
constexpr const char* kIrqNameIrqPowerGood = "irqPowerGood";
constexpr const char* kIrqNameIrqPwcpLimit = "irqPwcpLimit";
}  // namespace
QMV_IRQ_NAMES(QMV_DEFINE_GETSYM)

#define G socGetGPIO
#define SS socSetGPIO
#define PP socPulseGPIO
#define NONE 0x40000000u
#define IRQ(n) reinterpret_cast<SocGpioIrq>(GetSym##n)
#define ROW(id, pin, flags, option, irqc, get, set, irq) \
  {id, pin, flags, option, irqc, 0, get, set, socConfigGPIO, irq}

SocGpio socGpioConf[34] = {
    ROW(16, 0, 0x40, 1, 0, G, nullptr, IRQ(IrqNmi)),
    ROW(4, 1, 0x42, 7, 1, G, SS, nullptr),
    ROW(5, 2, 0xC3, 7, 1, nullptr, nullptr, nullptr),
    ROW(17, 3, 0x40, 7, 1, G, nullptr, nullptr),
    ROW(18, 4, 0x40, 7, 1, G, nullptr, nullptr),
    ROW(2, 5, 0x40, 7, 1, G, nullptr, nullptr),
    ROW(6, 6, 0x61, 7, 0, G, SS, nullptr),
    ROW(7, 7, 0x63, 7, 1, nullptr, nullptr, nullptr),
    ROW(19, 8, 0x40, 1, 1, G, nullptr, IRQ(IrqNmiLoop)),
    ROW(3, 9, 0x40, 1, 1, G, nullptr, IRQ(IrqIdentButton)),
    ROW(9, 10, 0x63, 7, 1, nullptr, nullptr, nullptr),
    ROW(8, 11, 0x63, 7, 1, nullptr, nullptr, nullptr),
    ROW(20, 12, 0x40, 1, 1, G, nullptr, IRQ(IrqPeWake)),
    ROW(NONE, 13, 0xE1, 7, 1, G, nullptr, nullptr),
    ROW(0, 14, 0xC0, 4, 1, G, nullptr, IRQ(IrqPowerGood)),
    ROW(21, 15, 0x61, 7, 0, G, SS, nullptr),
    ROW(NONE, 155, 0x00, 7, 0, G, nullptr, nullptr),
    ROW(29, 156, 0x61, 7, 0, G, SS, nullptr),
    ROW(48, 150, 0x61, 7, 1, G, SS, nullptr),
    ROW(25, 160, 0x40, 1, 0, G, nullptr, IRQ(IrqDcFail)),
    ROW(24, 161, 0x40, 1, 0, G, nullptr, IRQ(IrqAcFail)),
    ROW(27, 163, 0xC1, 7, 1, G, PP, nullptr),
    ROW(15, 162, 0x40, 7, 0, G, nullptr, nullptr),
    ROW(40, 165, 0x40, 1, 0, G, nullptr, IRQ(IrqCatError)),
    ROW(NONE, 167, 0x91, 7, 0, nullptr, nullptr, nullptr),
    ROW(11, 177, 0x40, 7, 0, G, nullptr, nullptr),
    ROW(NONE, 179, 0x91, 7, 0, nullptr, nullptr, nullptr),
    ROW(NONE, 181, 0x00, 7, 0, nullptr, nullptr, nullptr),
    ROW(NONE, 182, 0x91, 7, 0, nullptr, nullptr, nullptr),
    ROW(NONE, 186, 0x91, 7, 0, nullptr, nullptr, nullptr),
    ROW(NONE, 187, 0x91, 7, 0, nullptr, nullptr, nullptr),
    ROW(NONE, 210, 0x40, 1, 0, nullptr, nullptr, IRQ(IrqSysLibThermTrip0)),
    ROW(NONE, 215, 0xC1, 7, 1, nullptr, nullptr, nullptr),
    {0x7FFFFFFFu, 0, 0, 7, 1, 0, nullptr, nullptr, nullptr, nullptr},
};
// The only table version socGpioInit accepts.
const u32 socGpioConfVersion = 1;

int socGetGPIO(SocGpio* row, Ctx* ctx, int fallback) {
  if (!row) return -1;
  GpioBlock b = block_for(row);
  b.mask = 0x20;
  const int r = gpio_op(ctx, 0, &b);
  if (r == QMV_NO_INTERFACE) return r;
  if (r != 0) return fallback;
  // Bit 5 of the returned value is the pin level, inverted for active-low rows; for example, flags
  // 0x40 with value 0x20 returns 0. Host failures other than QMV_NO_INTERFACE return the caller's
  // fallback.
  const int level = (b.value >> 5) & 1;
  return active_high(row) ? level : !level;
}

int socSetGPIO(SocGpio* row, Ctx* ctx, int on) {
  if (!row) return -1;
  GpioBlock b = block_for(row);
  // Type 2 rows are driven through bits 3 and 4 (0x10 for on, 0x08 for off); the other types use
  // bit 5 with the row's polarity, so an active-low row with on=1 writes 0.
  if (type_of(row) == 2) {
    b.value = on ? 0x10 : 0x08;
    b.mask = 0x18;
  } else {
    b.value = static_cast<u8>(((active_high(row) ? on != 0 : on == 0) ? 1 : 0) << 5);
    b.mask = 0x20;
  }
  return set_result(gpio_op(ctx, 1, &b));
}

int socPulseGPIO(SocGpio* row, Ctx* ctx, int on) {
  // A pulse uses bit 7 with the same polarity rule; type 2 rows are refused.
  if (!row || type_of(row) == 2) return -1;
  GpioBlock b = block_for(row);
  b.value = static_cast<u8>(((active_high(row) ? on != 0 : on == 0) ? 1 : 0) << 7);
  b.mask = 0x80;
  return set_result(gpio_op(ctx, 1, &b));
}

// Builds a single write from the row: the type sets bits 3 to 5, flag bits 3 and 4 set bits 1 and
// 2, irq_config sets value2, and option sets bit 0. For example, flags 0x40, option 1 and
// irq_config 0 give value 0x08, mask 0x1F, value2 0 and mask2 0x0F.
int socConfigGPIO(SocGpio* row, Ctx* ctx) {
  if (!row) return -1;
  GpioBlock b = block_for(row);
  const unsigned type = type_of(row);
  if (type == 0) {
    b.value |= 0x08, b.mask |= 0x18;
  } else if (type == 1 || type == 3) {
    b.value |= static_cast<u8>(0x10 | (row->flags & 0x20)), b.mask |= 0x38;
  } else if (type == 2) {
    b.value |= (row->flags & 0x20) ? 0x10 : 0x08;
    if (row->flags & 0x80) b.value |= 0x20;
    b.mask |= 0x38;
  }
  switch ((row->flags >> 3) & 3) {
    case 0: b.mask |= 0x06; break;
    case 2: b.value |= 0x02, b.mask |= 0x06; break;
    case 3: b.value |= 0x04, b.mask |= 0x06; break;
    default: break;
  }
  static const u8 kTrigger[4] = {3, 4, 1, 2};
  // Bit 0 of irq_config enables the trigger and bits 1 and 2 index kTrigger; for example,
  // irq_config 3 gives 4.
  b.value2 = (row->irq_config & 1) ? kTrigger[(row->irq_config >> 1) & 3] : 0;
  b.mask2 = 0x0F;
  switch (row->option & 7) {
    case 0: b.value |= 1, b.mask |= 1; break;
    case 1: b.mask |= 1; break;
    default: break;
  }
  return set_result(gpio_op(ctx, 1, &b));
}

// Only version 1 gets the table; any other version is overwritten with 1 and gets a null table,
// yet the first-call setup still runs. A missing handler or a failed configuration makes the
// result -1, but the remaining rows are still processed.
int socGpioInit(int* version, SocGpio** table) {
  if (!version || !table) return -1;
  int result = 0;
  if (!g_gpio_ready) {
    // A null name opens the running program itself, so dlsym can find handlers defined in the host
    // program.
    void* program = dlopen(nullptr, RTLD_LAZY | RTLD_GLOBAL);
    for (SocGpio* row = socGpioConf; row->id != 0x7FFFFFFFu; ++row) {
      if (!(row->flags & 0x40) || !row->irq) continue;
      // Before resolution, irq holds the row's GetSym function, which yields the symbol name to
      // look up.
      const char* name = reinterpret_cast<const char* (*)(void)>(row->irq)();
      row->irq = program ? reinterpret_cast<SocGpioIrq>(dlsym(program, name)) : nullptr;
      if (!row->irq) result = -1;
    }
    for (SocGpio* row = socGpioConf; row->id != 0x7FFFFFFFu; ++row)
      if ((row->flags & 0x40) && row->config && row->config(row, nullptr) != 0) result = -1;
    if (program) dlclose(program);
    g_gpio_ready = 1;
  }
  if (*version == 1) {
    *table = socGpioConf;
  } else {
    *version = 1;
    *table = nullptr;
  }
  return result;
}

// Thermal trip of a CPU: its flag bit 4, outside any device context.
void IrqSysLibThermTrip0(void) {
  const u8 one = 1;
  // Uses NullPtr's address as the context and CPU index 0; only the last argument is set.
  IF_CPU_SetFlags_call(reinterpret_cast<Ctx*>(&NullPtr), 0, nullptr, nullptr, nullptr, nullptr, &one);
}

void IrqSysLibThermTrip1(void) {
  const u8 one = 1;
  // Same as the handler above, but for CPU index 1.
  IF_CPU_SetFlags_call(reinterpret_cast<Ctx*>(&NullPtr), 1, nullptr, nullptr, nullptr, nullptr, &one);
}
