// Stands in for the BMC's sensor-managing program around the board support library: loads
// the library, serves the host interface families from small device models and records calls.
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "bmc_host.h"

namespace boardhost {

// One call of a host interface function, as the library made it.
struct HostCall {
  int family = 0;
  int op = 0;
  int size = 0;
  std::vector<uint8_t> block;   // the parameter block as it arrived
  const DeviceContext* ctx = nullptr;
};

// Answers one call in place of the models: writes into block (and through its pointers)
// and returns the host's result.
using Responder = std::function<int(const HostCall& call, uint8_t* block)>;

struct I2cDevice {
  std::vector<uint8_t> read_data;    // bytes a read returns, repeated as needed
  std::vector<uint8_t> last_write;
  // Byte, word and block registers: a read right after a one-byte write of the register
  // returns these bytes (zeros past their end); other reads return read_data.
  std::map<uint8_t, std::vector<uint8_t>> regs;
  // Results of the next transfers, one each (0: served as usual); then the device answers.
  std::deque<int> script;
  bool silent = false;               // answers no transfer (4) until cleared
};

// One drive controller of the HDD family.
struct HddController {
  uint8_t presence = 1;
  uint32_t status = 0;
  std::map<uint8_t, uint8_t> temps;  // drive → temperature
};

struct FruField {
  std::string text;
  uint8_t type = 0xC0;
};

class Host {
 public:
  static Host& instance();

  // Back to a host that offers every family, with empty models and no recorded calls.
  void reset();
  void withhold(int family, bool withheld = true);
  int interface_requests(int family) const;

  std::vector<HostCall> calls() const;
  void clear_calls();
  // A responder for (family, op) wins over the models until reset (an empty one hands back).
  void answer(int family, int op, Responder responder);

  std::vector<std::string> log_lines() const;
  int irq_count(const std::string& name) const;

  // Device models.
  std::map<uint8_t, std::pair<uint8_t, uint16_t>> sensors;   // sensor → reading, state
  std::map<std::pair<uint8_t, uint8_t>, I2cDevice> i2c;        // (bus, address) → device
  std::map<uint16_t, uint8_t> gpio;                            // GPIO → value bits
  std::map<uint32_t, uint32_t> registers;                      // host register → value
  std::map<uint8_t, uint16_t> adc;                             // channel → raw value
  std::map<uint8_t, uint16_t> tach;                            // tach → revolutions per second
  // Power state and the four power values the SYSTEM family reports; fails while power_fails.
  uint16_t power_state = 0;
  uint32_t power_values[4] = {};
  bool power_fails = false;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> acpi;      // (x, y) → object value
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> scanning;  // (key, sub-key) → value
  std::vector<HddController> hdd;                              // by controller index
  std::map<uint8_t, FruField> fru;                             // by field selector
  std::map<uint8_t, uint8_t> cpu_flags;                        // CPU → flag bits
  std::map<std::pair<uint8_t, uint8_t>, std::pair<uint8_t, uint16_t>> sdr_array;   // (array, index)
  // Virtual timer: host timers count in units of `now`, which only tests advance.
  uint32_t now = 0;
  std::vector<uint32_t> timer_start;                           // timer id - 1 → start
  void advance(uint32_t units);

  // Fills the models from a scenario file (json); false with a reason on a bad file.
  bool load(const std::string& path, std::string* error);

  // Entry points of the exported host symbols.
  HostFn get_interface(int cmd, uint32_t id, int version);
  int serve(int family, int op, DeviceContext* ctx, int size, void* block);
  void add_log(const std::string& line);
  void note_irq(const char* name);

 private:
  int model(const HostCall& call, uint8_t* block);
  int model_more(const HostCall& call, uint8_t* block);
  mutable std::recursive_mutex mutex_;
  bool withheld_[HOST_FAMILY_COUNT] = {};
  int requests_[HOST_FAMILY_COUNT] = {};
  std::vector<HostCall> calls_;
  std::map<std::pair<int, int>, Responder> responders_;
  std::vector<std::string> log_;
  std::map<std::string, int> irqs_;
};

// The board library as the host loads it (RTLD_NOW | RTLD_GLOBAL, so the library finds the
// host's symbols and its own handlers through the program's symbol table).
class BoardLibrary {
 public:
  explicit BoardLibrary(const std::string& path);
  ~BoardLibrary();
  BoardLibrary(const BoardLibrary&) = delete;
  BoardLibrary& operator=(const BoardLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // Unloads and loads the library again: its state starts over as at first load.
  bool reload();
  const std::string& error() const { return error_; }
  void* symbol(const char* name) const;
  template <class T>
  T fn(const char* name) const { return reinterpret_cast<T>(symbol(name)); }

 private:
  std::string path_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace boardhost
