// Lazy binding of the host's interface families: each slot starts with the resolver of its
// family, which asks the host once and then steps aside for the host's function.
#include <atomic>
#include <mutex>

#include "host_if.h"

namespace {

// Slot order of the binding table.
constexpr HostFamily kSlotFamily[HOST_FAMILY_COUNT] = {
    HOST_GPIO,   HOST_HDD,    HOST_SCANNING, HOST_NM,      HOST_MEM,  HOST_CPU,
    HOST_DEBUG,  HOST_STORAGE, HOST_SYSTEM,  HOST_COOLING, HOST_SDR,  HOST_PWM,
    HOST_TACH,   HOST_TIMER,  HOST_PECI,     HOST_ADC,     HOST_I2C};

constexpr int slot_of(HostFamily family) {
  for (int i = 0; i < HOST_FAMILY_COUNT; ++i)
    if (kSlotFamily[i] == family) return i;
  return -1;
}

template <int Slot>
int resolve(int op, Ctx* ctx, int size, void* block);

std::atomic<HostFn> g_slots[HOST_FAMILY_COUNT] = {
    resolve<0>,  resolve<1>,  resolve<2>,  resolve<3>,  resolve<4>,  resolve<5>,
    resolve<6>,  resolve<7>,  resolve<8>,  resolve<9>,  resolve<10>, resolve<11>,
    resolve<12>, resolve<13>, resolve<14>, resolve<15>, resolve<16>};

// Two threads making the first call of a family must not both ask and write the slot.
std::mutex g_bind_mutex;

template <int Slot>
int resolve(int op, Ctx* ctx, int size, void* block) {
  HostFn fn;
  {
    std::lock_guard<std::mutex> lock(g_bind_mutex);
    fn = g_slots[Slot].load(std::memory_order_relaxed);
    if (fn == &resolve<Slot>) {
      fn = InterfaceControl(HOST_IFC_GET_INTERFACE, kSlotFamily[Slot], 1);
      if (!fn) return QMV_NO_INTERFACE;
      g_slots[Slot].store(fn, std::memory_order_release);
    }
  }
  return fn(op, ctx, size, block);
}

}  // namespace

int host_call(HostFamily family, int op, Ctx* ctx, int size, void* block) {
  const int slot = slot_of(family);
  if (slot < 0) return QMV_NO_INTERFACE;
  return g_slots[slot].load(std::memory_order_acquire)(op, ctx, size, block);
}
