// Host stand-in: interface families, device models, call record, exported host symbols.
#include "board_host.h"

#include <algorithm>
#include <dlfcn.h>
#include <json.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace boardhost {
namespace {

// Parameter blocks the models decode; pointer fields are pointer-wide.
struct I2cBlock {
  // Parameters of I2C op 0: wcount bytes at wdata go to the device at (bus, addr), and up to
  // rcount bytes come back into rbuf. The model does not read pec.
  uint8_t bus, addr, wcount, pad0;
  const uint8_t* wdata;
  uint8_t rcount, pad1[3];
  uint8_t* rbuf;
  uint8_t pec, pad2[3];
};
// SDR op 0 block: sensor is the input, and the model fills reading and state from the sensors map.
struct ReadingBlock {
  uint8_t sensor, reading;
  uint16_t state;
};
// GPIO ops 0 (read) and 1 (write) use only gpio, value and mask. value2 and mask2 travel with the
// block but are not read.
struct GpioBlock {
  uint16_t gpio;
  uint8_t value, value2;
  uint16_t pad0;
  uint8_t mask, mask2;
  uint16_t pad1;
};
// SYSTEM op 1 block: dir 0 reads the host register into *value; any other dir stores *value into
// it.
struct RegisterBlock {
  uint32_t reg;
  uint8_t dir, pad[3];
  uint32_t* value;
};
// ADC op 0 block: the raw value of channel goes through the value pointer.
struct AdcBlock {
  uint8_t channel, pad[3];
  uint16_t* value;
};
struct TachBlock {
  uint8_t tach, pad[3];
  uint16_t* rps;
};
// TIMER op 2 block: id names a timer from op 0, and answer is set to 1 once period units of the
// virtual clock have passed.
struct TimerCheckBlock {
  uint16_t id;
  uint8_t answer, flag;
  uint32_t period;
};
// SYSTEM op 3 block: state is overwritten, and each non-null out[i] receives power_values[i].
struct PowerStateBlock {
  uint16_t state;
  uint8_t pad[6];
  uint32_t* out[4];
};
// SYSTEM op 8 block: (x, y) names an ACPI object, and p points at the value that is stored or
// returned.
struct AcpiBlock {
  uint32_t x, y;
  uint32_t* p;
};
// SCANNING op 0 block: p1 is a pointer to the sub-key when key is 0, and the sub-key itself
// otherwise.
struct ScanningBlock {
  uint32_t key;
  uintptr_t p1;
  uint32_t* p2;
};
// STORAGE op 2 block: b selects the field, length goes in as the buffer capacity and comes out as
// the copied count, and type comes back.
struct FruFieldBlock {
  char* buf;
  uint8_t length, type, a, b, c, d;
  uint16_t e;
};
// Six bytes with no pointer, so the CPU branch checks c.size == 6 directly.
struct CpuFlagsBlock {
  uint8_t cpu, pad0, value, pad1, mask, pad2;
};
// SDR op 2 block: four bytes plus a uint16 make six, which is what the size check expects.
struct ReadingArrayBlock {
  uint8_t array, index, reading, pad;
  uint16_t state;
};
// SDR op 6 block: the model stores reading and state at (array, index) and never reads x.
struct SetReadingArrayBlock {
  const void* x;
  uint8_t array, index, reading, pad0;
  uint16_t state, pad1;
};
struct StatusToLpBlock {
  uint16_t* out;    // the output record's state comes first
  uint16_t state;
};
// HDD ops 0 and 5 block: ctrl indexes the hdd vector, and p receives a drive temperature or the
// presence byte.
struct HddPointerBlock {
  uint8_t ctrl, type, drive, pad;
  uint8_t* p;
};
// HDD op 1 block: value comes back as the controller's status word.
struct HddStatusBlock {
  uint8_t ctrl, pad[3];
  uint32_t value;
};
// HDD op 8 block: p receives the controller count.
struct HddCountBlock {
  uint8_t* p;
};

// Result for an I2C transfer to an address with no model, or to a silent device.
constexpr int kNoDevice = 4;

// A block whose size differs from B's layout does not match the branch, so the call falls through
// to later branches and, failing those, to the final return 0.
template <class B>
bool fits(const HostCall& c) { return c.size == static_cast<int>(sizeof(B)); }

// One instantiation per family, so a bare function pointer still carries its family into serve.
template <HostFamily F>
int family_fn(int op, DeviceContext* ctx, int size, void* block) {
  return Host::instance().serve(F, op, ctx, size, block);
}

// Indexed by family id in get_interface, so the order must follow HostFamily. For example, entry 4
// is family_fn<HOST_TIMER>.
constexpr HostFn kFamilies[HOST_FAMILY_COUNT] = {
    family_fn<HOST_I2C>,      family_fn<HOST_ADC>,      family_fn<HOST_GPIO>,  family_fn<HOST_PECI>,
    family_fn<HOST_TIMER>,    family_fn<HOST_TACH>,     family_fn<HOST_PWM>,   family_fn<HOST_SDR>,
    family_fn<HOST_COOLING>,  family_fn<HOST_SYSTEM>,   family_fn<HOST_STORAGE>, family_fn<HOST_DEBUG>,
    family_fn<HOST_CPU>,      family_fn<HOST_MEM>,      family_fn<HOST_NM>,    family_fn<HOST_SCANNING>,
    family_fn<HOST_HDD>};

}  // namespace

// A function-local static gives one host shared by the exported C symbols and the tests.
Host& Host::instance() {
  static Host host;
  return host;
}

// Clears responders, withholding and timers as well, so timer ids start again at 1 and every
// family is offered again.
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
  tach.clear();
  power_state = 0;
  for (auto& v : power_values) v = 0;
  power_fails = false;
  acpi.clear();
  scanning.clear();
  hdd.clear();
  fru.clear();
  cpu_flags.clear();
  sdr_array.clear();
  now = 0;
  timer_start.clear();
}

// now is unsigned and wraps. The timer check subtracts a start from now, so elapsed times stay
// correct across the wrap.
void Host::advance(uint32_t units) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  now += units;
}

// Ids outside the family range are ignored without error.
void Host::withhold(int family, bool withheld) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (family >= 0 && family < HOST_FAMILY_COUNT) withheld_[family] = withheld;
}

// Counts requests that get_interface refused for version or withholding as well, which lets a test
// see that the library asked.
int Host::interface_requests(int family) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return family >= 0 && family < HOST_FAMILY_COUNT ? requests_[family] : 0;
}

// Returns a copy taken under the lock, so the caller can inspect it while the library keeps
// calling.
std::vector<HostCall> Host::calls() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return calls_;
}

void Host::clear_calls() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  calls_.clear();
}

// Replaces any earlier responder for the pair. An empty function is stored but skipped by serve,
// which hands the call back to the models.
void Host::answer(int family, int op, Responder responder) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  responders_[{family, op}] = std::move(responder);
}

std::vector<std::string> Host::log_lines() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return log_;
}

// A name that was never raised counts 0.
int Host::irq_count(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = irqs_.find(name);
  return it == irqs_.end() ? 0 : it->second;
}

// A wrong cmd or an out-of-range id returns null before the request counter is touched.
HostFn Host::get_interface(int cmd, uint32_t id, int version) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (static_cast<uint32_t>(cmd) != HOST_IFC_GET_INTERFACE || id >= HOST_FAMILY_COUNT) return nullptr;
  // Counted before the version and withholding checks, so refused requests show up in
  // interface_requests.
  ++requests_[id];
  if (version != 1 || withheld_[id]) return nullptr;
  return kFamilies[id];
}

// Records the call before any responder or model writes into the block, so calls() shows the
// parameters as they arrived.
int Host::serve(int family, int op, DeviceContext* ctx, int size, void* block) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  HostCall call;
  call.family = family;
  call.op = op;
  call.size = size;
  call.ctx = ctx;
  // A null block or a size of zero or less records an empty byte vector.
  if (block && size > 0) {
    const auto* b = static_cast<const uint8_t*>(block);
    call.block.assign(b, b + size);
  }
  calls_.push_back(call);
  auto* bytes = static_cast<uint8_t*>(block);
  auto r = responders_.find({family, op});
  // A non-empty responder for (family, op) replaces the models entirely for that call.
  if (r != responders_.end() && r->second) return r->second(call, bytes);
  return model(call, bytes);
}

// Each branch matches family, op and exact block size. Calls that match none of them continue in
// model_more.
int Host::model(const HostCall& c, uint8_t* block) {
  if (c.family == HOST_I2C && c.op == 0 && fits<I2cBlock>(c)) {
    I2cBlock b;
    // The block is copied into an aligned local and copied back only where outputs change.
    memcpy(&b, block, sizeof b);
    auto dev = i2c.find({b.bus, b.addr});
    if (dev == i2c.end()) return kNoDevice;
    I2cDevice& d = dev->second;
    // Each transfer consumes one scripted result. A non-zero result is returned without serving
    // the transfer, and 0 lets it through. For example, script {4, 0} fails the first transfer
    // with 4 and serves the second and all later ones.
    if (!d.script.empty()) {
      const int r = d.script.front();
      d.script.pop_front();
      if (r != 0) return r;
    }
    // Checked after the script, so scripted results still apply to a silent device.
    if (d.silent) return kNoDevice;
    if (b.wcount && b.wdata) d.last_write.assign(b.wdata, b.wdata + b.wcount);
    // A register read is chosen only when exactly one byte, an existing register number, was
    // written.
    auto reg = b.wcount == 1 && b.wdata ? d.regs.find(b.wdata[0]) : d.regs.end();
    // A multi-byte write with no read stores the bytes after the first as that register's
    // contents. For example, {0x10, 0xAA, 0xBB} sets regs[0x10] to {0xAA, 0xBB}.
    if (b.wcount > 1 && b.wdata && !b.rcount) d.regs[b.wdata[0]].assign(b.wdata + 1, b.wdata + b.wcount);
    // Register bytes past their end read as 0. Otherwise read_data repeats: {1, 2} with rcount 5
    // gives 1, 2, 1, 2, 1. An empty read_data gives zeros.
    for (int i = 0; i < b.rcount && b.rbuf; ++i) {
      if (reg != d.regs.end())
        b.rbuf[i] = i < static_cast<int>(reg->second.size()) ? reg->second[i] : 0;
      else
        b.rbuf[i] = d.read_data.empty() ? 0 : d.read_data[i % d.read_data.size()];
    }
    return 0;
  }
  // An unknown sensor returns 1 and leaves the block untouched.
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
  // operator[] creates unknown GPIOs at 0. A write changes only the masked bits: v 0b1010, mask
  // 0b0011, value 0b0001 gives 0b1001.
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
  // Reading an unknown register returns 1, while writing creates it. A null value pointer returns
  // 1 before dir is looked at.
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
  // Both a missing channel and a null value pointer return 1.
  if (c.family == HOST_ADC && c.op == 0 && fits<AdcBlock>(c)) {
    AdcBlock b;
    memcpy(&b, block, sizeof b);
    auto ch = adc.find(b.channel);
    if (ch == adc.end() || !b.value) return 1;
    *b.value = ch->second;
    return 0;
  }
  return model_more(c, block);
}

// Models of the families the first set above leaves out.
int Host::model_more(const HostCall& c, uint8_t* block) {
  // TACH op 2 copies the model's revolutions per second, with the same misses returning 1.
  if (c.family == HOST_TACH && c.op == 2 && fits<TachBlock>(c)) {
    TachBlock b;
    memcpy(&b, block, sizeof b);
    auto t = tach.find(b.tach);
    if (t == tach.end() || !b.rps) return 1;
    *b.rps = t->second;
    return 0;
  }
  // Every TIMER call returns inside this branch, so later families never see one.
  if (c.family == HOST_TIMER) {
    // The new id is the vector size after the push, so ids run 1, 2, 3 and id - 1 indexes
    // timer_start.
    if (c.op == 0 && c.size == 2) {
      timer_start.push_back(now);
      const uint16_t id = static_cast<uint16_t>(timer_start.size());
      memcpy(block, &id, sizeof id);
      return 0;
    }
    uint16_t id;
    memcpy(&id, block, sizeof id);
    // Id 0 or an id beyond the allocated timers returns 1 for every op after creation.
    if (id == 0 || id > timer_start.size()) return 1;
    if (c.op == 1) {
      timer_start[id - 1] = now;
      return 0;
    }
    if (c.op == 2 && fits<TimerCheckBlock>(c)) {
      TimerCheckBlock b;
      memcpy(&b, block, sizeof b);
      // With start 100 and now 150, period 50 gives 1 and period 51 gives 0.
      b.answer = now - timer_start[id - 1] >= b.period ? 1 : 0;
      memcpy(block, &b, sizeof b);
      return 0;
    }
    // Other ops, and op 2 with a wrong block size, return 1.
    return 1;
  }
  // While power_fails is set the call returns 1 and writes nothing.
  if (c.family == HOST_SYSTEM && c.op == 3 && fits<PowerStateBlock>(c)) {
    if (power_fails) return 1;
    PowerStateBlock b;
    memcpy(&b, block, sizeof b);
    b.state = power_state;
    for (int i = 0; i < 4; ++i)
      if (b.out[i]) *b.out[i] = power_values[i];
    memcpy(block, &b, sizeof b);
    return 0;
  }
  if (c.family == HOST_SYSTEM && c.op == 8 && fits<AcpiBlock>(c)) {
    AcpiBlock b;
    memcpy(&b, block, sizeof b);
    // A null value pointer returns 3 whether the object is being set or read.
    if (!b.p) return 3;
    // Objects with y 2 take a value, the others give theirs.
    if (b.y == 2) {
      acpi[{b.x, b.y}] = *b.p;
      return 0;
    }
    auto o = acpi.find({b.x, b.y});
    if (o == acpi.end()) return 1;
    *b.p = o->second;
    return 0;
  }
  if (c.family == HOST_SCANNING && c.op == 0 && fits<ScanningBlock>(c)) {
    ScanningBlock b;
    memcpy(&b, block, sizeof b);
    // Key 0 carries its sub-key through a pointer, the others as a plain value.
    uint32_t sub = static_cast<uint32_t>(b.p1);
    // The sub-key is read through p1 only for key 0. For other keys p1 is truncated to 32 bits and
    // used directly.
    if (b.key == 0) {
      if (!b.p1) return 1;
      memcpy(&sub, reinterpret_cast<const void*>(b.p1), sizeof sub);
    }
    auto v = scanning.find({b.key, sub});
    // An unknown (key, sub-key) returns 6. A null p2 still returns 0 when the key exists.
    if (v == scanning.end()) return 6;
    if (b.p2) *b.p2 = v->second;
    return 0;
  }
  if (c.family == HOST_STORAGE && c.op == 2 && fits<FruFieldBlock>(c)) {
    FruFieldBlock b;
    memcpy(&b, block, sizeof b);
    auto f = fru.find(b.b);
    if (f == fru.end() || !b.buf) return 1;
    // Copies at most length bytes and adds no terminator. Text "ABCDEF" with length 4 copies
    // "ABCD" and reports length 4.
    const size_t n = std::min<size_t>(f->second.text.size(), b.length);
    memcpy(b.buf, f->second.text.data(), n);
    b.length = static_cast<uint8_t>(n);
    b.type = f->second.type;
    memcpy(block, &b, sizeof b);
    return 0;
  }
  // Like the GPIO model, unknown CPUs start at 0 and op 2 writes only the masked bits.
  if (c.family == HOST_CPU && (c.op == 1 || c.op == 2) && c.size == 6) {
    CpuFlagsBlock b;
    memcpy(&b, block, sizeof b);
    uint8_t& flags = cpu_flags[b.cpu];
    if (c.op == 1)
      b.value = flags & b.mask;
    else
      flags = static_cast<uint8_t>((flags & ~b.mask) | (b.value & b.mask));
    memcpy(block, &b, sizeof b);
    return 0;
  }
  if (c.family == HOST_SDR && c.op == 2 && c.size == 6) {
    ReadingArrayBlock b;
    memcpy(&b, block, sizeof b);
    auto e = sdr_array.find({b.array, b.index});
    if (e == sdr_array.end()) return 1;
    b.reading = e->second.first;
    b.state = e->second.second;
    memcpy(block, &b, sizeof b);
    return 0;
  }
  // Overwrites or creates the (array, index) entry that op 2 reads back.
  if (c.family == HOST_SDR && c.op == 6 && fits<SetReadingArrayBlock>(c)) {
    SetReadingArrayBlock b;
    memcpy(&b, block, sizeof b);
    sdr_array[{b.array, b.index}] = {b.reading, b.state};
    return 0;
  }
  if (c.family == HOST_SDR && (c.op == 1 || c.op == 3)) {
    // The lightpath mapping is the host's; this one hands the state through.
    StatusToLpBlock b;
    memcpy(&b, block, sizeof b);
    // A null output pointer returns 3.
    if (!b.out) return 3;
    *b.out = b.state;
    return 0;
  }
  if (c.family == HOST_HDD) {
    if (c.op == 8 && fits<HddCountBlock>(c)) {
      HddCountBlock b;
      memcpy(&b, block, sizeof b);
      if (!b.p) return 3;
      *b.p = static_cast<uint8_t>(hdd.size());
      return 0;
    }
    if ((c.op == 0 || c.op == 5) && fits<HddPointerBlock>(c)) {
      HddPointerBlock b;
      memcpy(&b, block, sizeof b);
      // An index past the controllers, or a null p, returns 1.
      if (b.ctrl >= hdd.size() || !b.p) return 1;
      const HddController& h = hdd[b.ctrl];
      if (c.op == 5) {
        *b.p = h.presence;
        return 0;
      }
      // Drives with no temperature entry return 1.
      auto t = h.temps.find(b.drive);
      if (t == h.temps.end()) return 1;
      *b.p = t->second;
      return 0;
    }
    if (c.op == 1 && c.size == 8) {
      HddStatusBlock b;
      memcpy(&b, block, sizeof b);
      if (b.ctrl >= hdd.size()) return 1;
      b.value = hdd[b.ctrl].status;
      memcpy(block, &b, sizeof b);
      return 0;
    }
  }
  // Any call that no branch matches returns 0 without writing, including families with no model
  // such as PECI or PWM.
  return 0;
}

namespace {

// Scenario numbers may be written in hexadecimal as strings ("0x9E").
long num(json_object* o) {
  // Strings parse with base 0, so "0x9E" is hexadecimal, "42" decimal and a leading 0 octal. Other
  // JSON types go through the int64 getter.
  if (json_object_is_type(o, json_type_string)) return strtol(json_object_get_string(o), nullptr, 0);
  return static_cast<long>(json_object_get_int64(o));
}

// A string yields its raw characters. An array yields each element through num, truncated to 8
// bits. Anything else yields an empty vector.
std::vector<uint8_t> bytes(json_object* a) {
  std::vector<uint8_t> v;
  if (json_object_is_type(a, json_type_string)) {
    const char* s = json_object_get_string(a);
    v.assign(s, s + strlen(s));
    return v;
  }
  for (size_t i = 0; json_object_is_type(a, json_type_array) && i < json_object_array_length(a); ++i)
    v.push_back(static_cast<uint8_t>(num(json_object_array_get_idx(a, i))));
  return v;
}

// A missing key gives null, which the if-initialisers in load use to skip absent settings.
json_object* member(json_object* o, const char* key) {
  json_object* v = nullptr;
  return json_object_object_get_ex(o, key, &v) ? v : nullptr;
}

}  // namespace

// Merges into the current models without clearing them, and hdd controllers are appended, so call
// reset first for a fresh scenario.
bool Host::load(const std::string& path, std::string* error) {
  json_object* root = json_object_from_file(path.c_str());
  // An unreadable file and a non-object root both fail before any model changes.
  if (!root || !json_object_is_type(root, json_type_object)) {
    if (error) *error = "cannot read scenario " + path;
    if (root) json_object_put(root);
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // An unknown key stops loading with an error, but keys handled before it keep their effect.
  json_object_object_foreach(root, key, val) {
    const std::string k = key;
    if (k == "i2c") {
      for (size_t i = 0; i < json_object_array_length(val); ++i) {
        json_object* d = json_object_array_get_idx(val, i);
        // operator[] merges repeated (bus, addr) entries into one device. Register keys such as
        // "0x10" parse with base 0.
        I2cDevice& dev = i2c[{static_cast<uint8_t>(num(member(d, "bus"))), static_cast<uint8_t>(num(member(d, "addr")))}];
        if (json_object* r = member(d, "regs")) {
          json_object_object_foreach(r, reg, data) dev.regs[static_cast<uint8_t>(strtol(reg, nullptr, 0))] = bytes(data);
        }
        if (json_object* r = member(d, "data")) dev.read_data = bytes(r);
        if (json_object* r = member(d, "script"))
          for (uint8_t x : bytes(r)) dev.script.push_back(x);
      }
    } else if (k == "sensors") {
      json_object_object_foreach(val, s, rs) {
        // Each sensor maps to a [reading, state] array.
        sensors[static_cast<uint8_t>(strtol(s, nullptr, 0))] = {
            static_cast<uint8_t>(num(json_object_array_get_idx(rs, 0))),
            static_cast<uint16_t>(num(json_object_array_get_idx(rs, 1)))};
      }
    } else if (k == "gpio" || k == "adc" || k == "tach" || k == "registers") {
      // Keys are ids parsed with base 0, and values are truncated to the width of the target map.
      json_object_object_foreach(val, n, v) {
        const long id = strtol(n, nullptr, 0);
        if (k == "gpio") gpio[static_cast<uint16_t>(id)] = static_cast<uint8_t>(num(v));
        if (k == "adc") adc[static_cast<uint8_t>(id)] = static_cast<uint16_t>(num(v));
        if (k == "tach") tach[static_cast<uint8_t>(id)] = static_cast<uint16_t>(num(v));
        if (k == "registers") registers[static_cast<uint32_t>(id)] = static_cast<uint32_t>(num(v));
      }
    } else if (k == "power") {
      // Only the first four entries of values are used.
      if (json_object* st = member(val, "state")) power_state = static_cast<uint16_t>(num(st));
      if (json_object* pv = member(val, "values"))
        for (size_t i = 0; i < 4 && i < json_object_array_length(pv); ++i)
          power_values[i] = static_cast<uint32_t>(num(json_object_array_get_idx(pv, i)));
    } else if (k == "fru") {
      // Only the text is set, so a new field keeps type 0xC0.
      json_object_object_foreach(val, sel, text) fru[static_cast<uint8_t>(strtol(sel, nullptr, 0))].text = json_object_get_string(text);
    } else if (k == "hdd") {
      for (size_t i = 0; i < json_object_array_length(val); ++i) {
        json_object* h = json_object_array_get_idx(val, i);
        HddController ctl;
        if (json_object* p = member(h, "presence")) ctl.presence = static_cast<uint8_t>(num(p));
        if (json_object* p = member(h, "status")) ctl.status = static_cast<uint32_t>(num(p));
        if (json_object* t = member(h, "temps")) {
          json_object_object_foreach(t, drv, deg) ctl.temps[static_cast<uint8_t>(strtol(drv, nullptr, 0))] = static_cast<uint8_t>(num(deg));
        }
        // Appended in array order, so on an empty host the array position becomes the controller
        // index that HDD ops use.
        hdd.push_back(ctl);
      }
    } else {
      if (error) *error = "unknown scenario key " + k;
      json_object_put(root);
      return false;
    }
  }
  json_object_put(root);
  return true;
}


void Host::add_log(const std::string& line) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  log_.push_back(line);
}

void Host::note_irq(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++irqs_[name];
}

// Loads at once; check loaded() and error() before looking up symbols.
BoardLibrary::BoardLibrary(const std::string& path) : path_(path) { reload(); }

bool BoardLibrary::reload() {
  // The old handle is closed before the library is opened again.
  if (handle_) dlclose(handle_);
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (!handle_) error_ = dlerror();
  return handle_ != nullptr;
}

BoardLibrary::~BoardLibrary() {
  if (handle_) dlclose(handle_);
}

// Null when the library is not loaded or lacks the symbol.
void* BoardLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace boardhost

extern "C" {

// C entry point the library finds by name; it forwards to the singleton.
HostFn InterfaceControl(int cmd, uint32_t id, int version) {
  return boardhost::Host::instance().get_interface(cmd, id, version);
}

int log_printf(const char* fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  // Messages beyond 511 characters are stored truncated, but n is still the full formatted length:
  // a 600-character message stores 511 and returns 600.
  int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  boardhost::Host::instance().add_log(line);
  return n;
}

// Interrupt handlers the library looks up by name in the program's symbol table.
#define BOARDHOST_IRQ(name) \
  void name(void) { boardhost::Host::instance().note_irq(#name); }
// Each expansion defines a C function that counts its own name, so calling irqAcFail() raises
// irq_count("irqAcFail") by one.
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
