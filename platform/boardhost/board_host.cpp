// Host stand-in: interface families, device models, call record, exported host symbols.
#include "board_host.h"

#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace boardhost {
namespace {

// Parameter blocks the models decode; pointer fields are pointer-wide.
struct I2cBlock {
  uint8_t bus, addr, wcount, pad0;
  const uint8_t* wdata;
  uint8_t rcount, pad1[3];
  uint8_t* rbuf;
  uint8_t pec, pad2[3];
};
struct ReadingBlock {
  uint8_t sensor, reading;
  uint16_t state;
};
struct GpioBlock {
  uint16_t gpio;
  uint8_t value, value2;
  uint16_t pad0;
  uint8_t mask, mask2;
  uint16_t pad1;
};
struct RegisterBlock {
  uint32_t reg;
  uint8_t dir, pad[3];
  uint32_t* value;
};
struct AdcBlock {
  uint8_t channel, pad[3];
  uint16_t* value;
};

constexpr int kNoDevice = 4;

template <class B>
bool fits(const HostCall& c) { return c.size == static_cast<int>(sizeof(B)); }

template <HostFamily F>
int family_fn(int op, DeviceContext* ctx, int size, void* block) {
  return Host::instance().serve(F, op, ctx, size, block);
}

constexpr HostFn kFamilies[HOST_FAMILY_COUNT] = {
    family_fn<HOST_I2C>,      family_fn<HOST_ADC>,      family_fn<HOST_GPIO>,  family_fn<HOST_PECI>,
    family_fn<HOST_TIMER>,    family_fn<HOST_TACH>,     family_fn<HOST_PWM>,   family_fn<HOST_SDR>,
    family_fn<HOST_COOLING>,  family_fn<HOST_SYSTEM>,   family_fn<HOST_STORAGE>, family_fn<HOST_DEBUG>,
    family_fn<HOST_CPU>,      family_fn<HOST_MEM>,      family_fn<HOST_NM>,    family_fn<HOST_SCANNING>,
    family_fn<HOST_HDD>};

}  // namespace

Host& Host::instance() {
  static Host host;
  return host;
}

void Host::reset() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (int i = 0; i < HOST_FAMILY_COUNT; ++i) withheld_[i] = false, requests_[i] = 0;
  calls_.clear();
  responders_.clear();
  log_.clear();
  irqs_.clear();
  sensors.clear();
  i2c.clear();
  gpio.clear();
  registers.clear();
  adc.clear();
}

void Host::withhold(int family, bool withheld) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (family >= 0 && family < HOST_FAMILY_COUNT) withheld_[family] = withheld;
}

int Host::interface_requests(int family) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return family >= 0 && family < HOST_FAMILY_COUNT ? requests_[family] : 0;
}

std::vector<HostCall> Host::calls() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return calls_;
}

void Host::clear_calls() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  calls_.clear();
}

void Host::answer(int family, int op, Responder responder) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  responders_[{family, op}] = std::move(responder);
}

std::vector<std::string> Host::log_lines() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return log_;
}

int Host::irq_count(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = irqs_.find(name);
  return it == irqs_.end() ? 0 : it->second;
}

HostFn Host::get_interface(int cmd, uint32_t id, int version) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (static_cast<uint32_t>(cmd) != HOST_IFC_GET_INTERFACE || id >= HOST_FAMILY_COUNT) return nullptr;
  ++requests_[id];
  if (version != 1 || withheld_[id]) return nullptr;
  return kFamilies[id];
}

int Host::serve(int family, int op, DeviceContext* ctx, int size, void* block) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  HostCall call;
  call.family = family;
  call.op = op;
  call.size = size;
  call.ctx = ctx;
  if (block && size > 0) {
    const auto* b = static_cast<const uint8_t*>(block);
    call.block.assign(b, b + size);
  }
  calls_.push_back(call);
  auto* bytes = static_cast<uint8_t*>(block);
  auto r = responders_.find({family, op});
  if (r != responders_.end()) return r->second(call, bytes);
  return model(call, bytes);
}

int Host::model(const HostCall& c, uint8_t* block) {
  if (c.family == HOST_I2C && c.op == 0 && fits<I2cBlock>(c)) {
    I2cBlock b;
    memcpy(&b, block, sizeof b);
    auto dev = i2c.find({b.bus, b.addr});
    if (dev == i2c.end()) return kNoDevice;
    if (b.wcount && b.wdata) dev->second.last_write.assign(b.wdata, b.wdata + b.wcount);
    const auto& data = dev->second.read_data;
    for (int i = 0; i < b.rcount && b.rbuf; ++i) b.rbuf[i] = data.empty() ? 0 : data[i % data.size()];
    return 0;
  }
  if (c.family == HOST_SDR && c.op == 0 && fits<ReadingBlock>(c)) {
    ReadingBlock b;
    memcpy(&b, block, sizeof b);
    auto s = sensors.find(b.sensor);
    if (s == sensors.end()) return 1;
    b.reading = s->second.first;
    b.state = s->second.second;
    memcpy(block, &b, sizeof b);
    return 0;
  }
  if (c.family == HOST_GPIO && (c.op == 0 || c.op == 1) && fits<GpioBlock>(c)) {
    GpioBlock b;
    memcpy(&b, block, sizeof b);
    uint8_t& v = gpio[b.gpio];
    if (c.op == 0)
      b.value = v & b.mask;
    else
      v = static_cast<uint8_t>((v & ~b.mask) | (b.value & b.mask));
    memcpy(block, &b, sizeof b);
    return 0;
  }
  if (c.family == HOST_SYSTEM && c.op == 1 && fits<RegisterBlock>(c)) {
    RegisterBlock b;
    memcpy(&b, block, sizeof b);
    if (!b.value) return 1;
    if (b.dir == 0) {
      auto reg = registers.find(b.reg);
      if (reg == registers.end()) return 1;
      *b.value = reg->second;
    } else {
      registers[b.reg] = *b.value;
    }
    return 0;
  }
  if (c.family == HOST_ADC && c.op == 0 && fits<AdcBlock>(c)) {
    AdcBlock b;
    memcpy(&b, block, sizeof b);
    auto ch = adc.find(b.channel);
    if (ch == adc.end() || !b.value) return 1;
    *b.value = ch->second;
    return 0;
  }
  return 0;
}

void Host::add_log(const std::string& line) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_.push_back(line);
}

void Host::note_irq(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++irqs_[name];
}

BoardLibrary::BoardLibrary(const std::string& path) : path_(path) { reload(); }

bool BoardLibrary::reload() {
  if (handle_) dlclose(handle_);
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle_) error_ = dlerror();
  return handle_ != nullptr;
}

BoardLibrary::~BoardLibrary() {
  if (handle_) dlclose(handle_);
}

void* BoardLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace boardhost

extern "C" {

HostFn InterfaceControl(int cmd, uint32_t id, int version) {
  return boardhost::Host::instance().get_interface(cmd, id, version);
}

int log_printf(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  boardhost::Host::instance().add_log(line);
  return n;
}

// Interrupt handlers the library looks up by name in the program's symbol table.
#define BOARDHOST_IRQ(name) \
  void name(void) { boardhost::Host::instance().note_irq(#name); }
BOARDHOST_IRQ(irqIdentButton)
BOARDHOST_IRQ(irqAssertLpo)
BOARDHOST_IRQ(irqAcFail)
BOARDHOST_IRQ(irqDcFail)
BOARDHOST_IRQ(irqCatError)
BOARDHOST_IRQ(irqNmiLoop)
BOARDHOST_IRQ(irqNmi)
BOARDHOST_IRQ(irqPeWake)
BOARDHOST_IRQ(irqPowerGood)
BOARDHOST_IRQ(irqPwcpLimit)
}
