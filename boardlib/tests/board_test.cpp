// Board code through the stand-in host: the library set-up and the periodic poll as host
// transcripts over time, the board device functions as tables, the SoC GPIO table and the
// SDR debug command line.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board.h"
#include "soc_gpio.h"
#include "test_support.h"

namespace {

using boardhost::Host;
using boardhost::HostCall;
using Bytes = std::vector<uint8_t>;

// Pointer size, used with align to step over pointer-sized fields in host blocks. align(4) is 8 on
// a 64-bit build and 4 on a 32-bit one, so the same code finds the fields on both.
constexpr size_t PS = sizeof(void*);
constexpr size_t align(size_t n) { return (n + PS - 1) / PS * PS; }

// line() indexes this table by the call's family number, so the names are right only while this
// order follows the HOST_ family values.
const char* const kFamilies[] = {"I2C", "ADC", "GPIO", "PECI", "TIMER", "TACH", "PWM", "SDR", "COOLING",
                                 "SYSTEM", "STORAGE", "DEBUG", "CPU", "MEM", "NM", "SCANNING", "HDD"};

// Upper-case two-digit bytes with single spaces between them and none at the ends: {0x02, 0xB2}
// gives "02 B2", and an empty range gives an empty string.
std::string hex(const uint8_t* b, size_t n) {
  std::string s;
  char x[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(x, sizeof x, i ? " %02X" : "%02X", b[i]);
    s += x;
  }
  return s;
}

// Little-endian. The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or
// more cannot reach the sign bit of an int. {0x16, 0, 0, 0} gives 22.
uint32_t le32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

// One host call as a transcript line: the values that matter, never a pointer.
std::string line(const HostCall& c) {
  const uint8_t* b = c.block.data();
  char s[160];
  if (c.family == HOST_I2C && c.op == 0) {
    // Bus is byte 0 and address is byte 1; the read count and the PEC flag each sit one pointer
    // past an aligned field. On a 64-bit build rcount is 8 + 8 = 16 and pec is align(20) + 8 = 32;
    // on a 32-bit build they are 8 and 16.
    const size_t rcount = align(4) + PS, pec = align(rcount + 4) + PS;
    snprintf(s, sizeof s, "I2C %X %02X w=[%s] r=%d pec=%d", b[0], b[1], hex(c.data.data(), c.data.size()).c_str(),
             b[rcount], b[pec]);
    return s;
  }
  if (c.family == HOST_I2C && c.op == 2) return "PMBUS " + hex(b, 11);
  if (c.family == HOST_SYSTEM && c.op == 1) {
    // Byte 4 zero marks a read. A write prints its four data bytes as the value, or 0 when the
    // data has another length.
    if (b[4] == 0) return "REG r " + std::to_string(le32(b));
    snprintf(s, sizeof s, "REG w %u = %08X", le32(b), c.data.size() == 4 ? le32(c.data.data()) : 0);
    return s;
  }
  if (c.family == HOST_SDR && c.op == 7) return "MASK " + std::to_string(b[0]) + " " + hex(c.data.data(), c.data.size());
  // Prints the byte at offset PS; the poll tests match it against the cooling_duty input they set
  // in the host.
  if (c.family == HOST_COOLING && c.op == 1) return "CALC " + std::to_string(b[PS]);
  // Only these calls print their whole block; every other call prints family.op alone.
  const bool plain = (c.family == HOST_SYSTEM && (c.op == 9 || c.op == 2 || c.op == 5 || c.op == 6 || c.op == 7)) ||
                     c.family == HOST_GPIO || c.family == HOST_PWM || c.family == HOST_TACH ||
                     c.family == HOST_TIMER || c.family == HOST_CPU || (c.family == HOST_SDR && c.op == 11) ||
                     (c.family == HOST_NM && c.op != 5);
  std::string r = std::string(kFamilies[c.family]) + "." + std::to_string(c.op);
  return plain ? r + " " + hex(b, c.block.size()) : r;
}

// Lines follow the order in which the host recorded the calls, which the golden comparisons depend
// on.
std::vector<std::string> transcript() {
  std::vector<std::string> t;
  for (const auto& c : Host::instance().calls()) t.push_back(line(c));
  return t;
}

// A missing or unreadable file yields an empty list, which the tests then report as a size
// mismatch.
std::vector<std::string> golden(const char* name) {
  std::ifstream in(std::string(BOARDLIB_SCENARIOS) + "/" + name);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

bool has_line(const std::vector<std::string>& t, const std::string& l) {
  for (const auto& x : t)
    if (x == l) return true;
  return false;
}
// rfind(prefix, 0) matches only at position 0, so this counts lines that start with prefix, not
// lines that merely contain it.
int count_lines(const std::vector<std::string>& t, const std::string& prefix) {
  int n = 0;
  for (const auto& x : t) n += x.rfind(prefix, 0) == 0;
  return n;
}

// A minimal sensor row: sensor number in SDR byte 7, instance in byte 9, and byte 24, which the
// readings use as the M factor, set to 1. The output starts with a fill pattern, so a function
// that writes no reading leaves 0xA5A5 visible.
struct Row {
  uint8_t sdr[64] = {};
  SensorOutput out = {0xA5A5, 0xA5, 0};
  DeviceContext ctx = {};
  explicit Row(uint8_t sensor = 50, uint8_t instance = 0) {
    sdr[3] = 1;
    sdr[7] = sensor;
    sdr[9] = instance;
    sdr[24] = 1;
    ctx.kind = DEV_SENSOR;
    ctx.sdr = sdr;
    ctx.out = &out;
  }
};

// Builds the 8-byte header by hand: size in byte 0 (low byte only, so payloads must stay under 248
// bytes), kind in byte 4 and 1 in byte 6. rec(2, {2, 0xB2, 0, 0}) is 12 bytes with size 12.
Bytes rec(uint16_t kind, Bytes payload) {
  const uint32_t size = 8 + static_cast<uint32_t>(payload.size());
  Bytes r = {uint8_t(size), 0, 0, 0, uint8_t(kind), 0, 1, 0};
  for (uint8_t b : payload) r.push_back(b);
  return r;
}
const Prop* as_prop(const Bytes& b) { return reinterpret_cast<const Prop*>(b.data()); }

// Failures inside a forked child cannot reach the parent's gtest results. CHECK_EQ therefore
// clears this flag, and the child's exit status carries it back through in_fresh_library.
bool g_ok;
// Each operand is evaluated once, and both values are printed to stderr with file and line, so the
// mismatch shows in the child's output.
#define CHECK_EQ(a, b)                                                                              \
  do {                                                                                              \
    const auto va = (a);                                                                            \
    const auto vb = (b);                                                                            \
    if (!(va == vb)) {                                                                              \
      std::ostringstream m;                                                                         \
      m << __FILE__ << ":" << __LINE__ << ": " << #a << " is " << va << ", expected " << vb << "\n"; \
      fputs(m.str().c_str(), stderr);                                                               \
      g_ok = false;                                                                                 \
    }                                                                                               \
  } while (0)

class BoardCodeTest : public BoardTest {
 protected:
  // Runs in a child that has already reloaded the library. It resets the host and, when a scenario
  // is named, loads it from BOARDLIB_SCENARIOS; a load error fails the child before body runs.
  void in_fresh_library(const char* scenario, const std::function<void()>& body) {
    expect_in_fresh_child([&] {
      g_ok = true;
      Host& h = Host::instance();
      h.reset();
      std::string error;
      if (scenario && !h.load(std::string(BOARDLIB_SCENARIOS) + "/" + scenario, &error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
      }
      body();
      return g_ok;
    });
  }
  // Looks the device function up by name on every call and calls it with the DeviceFn signature.
  static int call(const char* name, DeviceContext* ctx = nullptr, const Prop* args = nullptr) {
    return board_library().fn<DeviceFn>(name)(ctx, args);
  }
  // A power event as the host raises it through the system-call interface.
  static void event(int cmd) {
    // Takes the host's own path: the control function hands out the system-call entry for version
    // 1. On that entry, commands 0, 1 and 2 set the power-on, power-off and reset flags.
    auto control = LIBFN(qmv_sys_get_interface_control)();
    auto entry = reinterpret_cast<SysIfHandler>(control(IFC_GET_INTERFACE, SYS_IF_SYSCALL, 1, 0));
    entry(cmd, nullptr, 0, nullptr);
  }
  // Strings are taken by value, so argv points at writable characters, and the list ends with a
  // null pointer. The memstream's text and size are final only after fclose, so the string is
  // built after it.
  static std::string debug(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    LIBFN(SysIf_SDRDBG_DefaultFunc)(static_cast<int>(args.size()), argv.data(), out);
    fclose(out);
    std::string s(text, size);
    free(text);
    return s;
  }
};

// The size check reports a longer or shorter transcript, while the loop still compares the lines
// both have, which names the first step that differs.
TEST_F(BoardCodeTest, Family3863SetUpFollowsItsSteps) {
  if (board_family() != 3863) GTEST_SKIP();
  in_fresh_library("redundant_3863.json", [] {
    CHECK_EQ(call("lib_init"), 0);
    const auto t = transcript(), g = golden("lib_init_3863.golden");
    CHECK_EQ(t.size(), g.size());
    for (size_t i = 0; i < t.size() && i < g.size(); ++i) CHECK_EQ(t[i], g[i]);
  });
}

TEST_F(BoardCodeTest, Family3863PollsTwoRedundantSupplies) {
  if (board_family() != 3863) GTEST_SKIP();
  in_fresh_library("redundant_3863.json", [] {
    Host& h = Host::instance();
    h.cooling_duty[10] = 60;
    CHECK_EQ(call("lib_init"), 0);
    // The power reads store the supplies' locations and average their input.
    Row psu1(23, 4), psu2(24, 8);
    // With M factor 2 each reading is half its supply's input: 200 W reads 100 and 220 W reads
    // 110.
    psu1.sdr[24] = psu2.sdr[24] = 2;
    const Bytes loc1 = rec(2, {2, 0xB2, 0, 0}), loc2 = rec(2, {2, 0xB0, 0, 0});
    CHECK_EQ(call("psu_power_watt_read", &psu1.ctx, as_prop(loc1)), 0);
    CHECK_EQ(psu1.out.reading, 100);
    CHECK_EQ(call("psu_power_watt_read", &psu2.ctx, as_prop(loc2)), 0);
    CHECK_EQ(psu2.out.reading, 110);
    // Clearing the recorded calls leaves only the poll's own calls in the next transcript.
    h.clear_calls();
    h.advance(1);
    CHECK_EQ(call("torq_read"), 0);
    auto t = transcript();
    CHECK_EQ(t.front(), "SYSTEM.0");
    // Register 22 gets 6 while both supplies answer, and 2 once the supply at 0xB0 is dropped, as
    // the checks below show.
    CHECK_EQ(has_line(t, "REG w 22 = 00000006"), true);
    CHECK_EQ(count_lines(t, "PMBUS 02 B2 01"), 1);
    CHECK_EQ(has_line(t, "CALC 10"), true);
    CHECK_EQ(has_line(t, "I2C 2 B2 w=[3B 3C 00] r=0 pec=1"), true);
    CHECK_EQ(has_line(t, "I2C 2 B0 w=[3B 3C 00] r=0 pec=1"), true);
    CHECK_EQ(count_lines(t, "I2C 2 B2 w=[A7]"), 0);   // identification is kept
    CHECK_EQ(t.back(), "DEBUG.0");
    // Current power: output over the mean efficiency (0.9 until measured), summed.
    uint16_t watts = 0;
    CHECK_EQ(LIBFN(helper_GetCurrentSystemPower)(&watts), 0);
    CHECK_EQ(watts, 420);   // 180 / 0.9 + 198 / 0.9
    // Supply 2 stops answering: forgotten, mask 2; back again: identified anew.
    h.i2c[{2, 0xB0}].silent = true;
    h.clear_calls();
    CHECK_EQ(call("torq_read"), 0);
    t = transcript();
    CHECK_EQ(has_line(t, "REG w 22 = 00000002"), true);
    CHECK_EQ(call("psu_power_watt_read", &psu2.ctx, as_prop(loc2)), 2);
    CHECK_EQ(debug({"psu", "2"}).find("PSU_Info[2].Flags.Present                =   0x0\n") != std::string::npos, true);
    h.i2c[{2, 0xB0}].silent = false;
    h.clear_calls();
    CHECK_EQ(call("torq_read"), 0);
    t = transcript();
    CHECK_EQ(has_line(t, "REG w 22 = 00000006"), true);
    // When it answers again, the poll identifies it anew with a two-byte A7 read without PEC, and
    // register 22 returns to 6.
    CHECK_EQ(has_line(t, "I2C 2 B0 w=[A7] r=2 pec=0"), true);
    CHECK_EQ(has_line(t, "REG w 48 = 01F40002"), true);
  });
}

TEST_F(BoardCodeTest, Family3863StandardSupplyPollsNothing) {
  if (board_family() != 3863) GTEST_SKIP();
  in_fresh_library("redundant_3863.json", [] {
    Host& h = Host::instance();
    // Without a device at bus 2, address 0xD8, the library reports no redundant supplies. The poll
    // then reads no supply over PMBus and never writes register 22.
    h.i2c.erase({2, 0xD8});
    CHECK_EQ(call("lib_init"), 0);
    CHECK_EQ(LIBFN(Update_HasSystemRedundantPSUs)(), 0);
    Row std_psu(73);
    CHECK_EQ(call("psu_presence_std_read", &std_psu.ctx), 0);
    CHECK_EQ(std_psu.out.state, 1);
    h.clear_calls();
    CHECK_EQ(call("torq_read"), 0);
    const auto t = transcript();
    CHECK_EQ(count_lines(t, "PMBUS"), 0);
    CHECK_EQ(count_lines(t, "REG w 22"), 0);
    CHECK_EQ(has_line(t, "CALC 3"), true);
  });
}

TEST_F(BoardCodeTest, Family3863PowerEventsRestartSupplyTimers) {
  if (board_family() != 3863) GTEST_SKIP();
  in_fresh_library("redundant_3863.json", [] {
    Host& h = Host::instance();
    CHECK_EQ(call("lib_init"), 0);
    Row fan(21, 4), temp(6, 4);
    const Bytes loc = rec(2, {2, 0xB2, 0, 0});
    // The first fan reading fails with 2 until four time units have passed; after that it reads
    // 40.
    CHECK_EQ(call("PMBus_fan_speed_1_read", &fan.ctx, as_prop(loc)), 2);
    h.advance(4);
    CHECK_EQ(call("PMBus_fan_speed_1_read", &fan.ctx, as_prop(loc)), 0);
    CHECK_EQ(fan.out.reading, 40);
    // Power on (0) and reset (2) each restart the supply timers. Right after the poll both
    // readings fail again; the temperature still fails after three units and reads after the
    // fourth.
    for (int cmd : {0, 2}) {
      event(cmd);
      CHECK_EQ(call("torq_read"), 0);
      CHECK_EQ(call("PMBus_fan_speed_1_read", &fan.ctx, as_prop(loc)), 2);
      CHECK_EQ(call("PMBus_temperature_1_read", &temp.ctx, as_prop(loc)), 2);
      h.advance(3);
      CHECK_EQ(call("PMBus_temperature_1_read", &temp.ctx, as_prop(loc)), 2);
      h.advance(1);
      CHECK_EQ(call("PMBus_temperature_1_read", &temp.ctx, as_prop(loc)), 0);
    }
    // The poll has consumed both event flags by this point.
    CHECK_EQ(*static_cast<uint8_t*>(board_library().symbol("gPowerOnEvent")), 0);
    CHECK_EQ(*static_cast<uint8_t*>(board_library().symbol("gSystemResetEvent")), 0);
  });
}

TEST_F(BoardCodeTest, Family3863FanControlModes) {
  if (board_family() != 3863) GTEST_SKIP();
  // Each case sets the product name in FRU field 3, the enforce value returned for SYSTEM.10,
  // whether sensor 87 answers and whether the HDD criterion is met. The expected mode is what
  // UpdateFanCtrlMode returns.
  struct {
    const char* name;
    uint32_t enforce;
    bool sensor87_fails, low_noise;
    int mode;
  } cases[] = {
      {"D3863-XY-A4", 0, false, true, 11}, {"D3863-XY-A4", 1, false, true, 254},
      {"D3863-XY-A4", 0, false, false, 0}, {"D3863-XY-A6", 0, true, false, 255},
      {"D3863-XY-A6", 0, false, false, 252}, {"D3863-XY-A9", 0, false, false, 251},
      {"D3863-XY-A9", 1, false, false, 255},
  };
  for (const auto& c : cases) {
    in_fresh_library("redundant_3863.json", [&] {
      Host& h = Host::instance();
      h.fru[3].text = c.name;
      // The answer lambdas capture nothing, so the case values reach them through these statics,
      // which are set anew for each case.
      static uint32_t enforce;
      enforce = c.enforce;
      h.answer(HOST_SYSTEM, 10, [](const HostCall&, uint8_t* b) {
        uint32_t* v;
        // After its first aligned 4-byte field the block holds a pointer to where the answer goes;
        // the pointer is copied out with memcpy and the value written through it.
        memcpy(&v, b + align(4), sizeof v);
        *v = enforce;
        return 0;
      });
      if (c.sensor87_fails) h.sensors.erase(87);
      static bool low;
      low = c.low_noise;
      h.answer(HOST_HDD, 7, [](const HostCall&, uint8_t* b) {
        uint8_t *met, *count;
        memcpy(&met, b + align(4), sizeof met);
        // Two pointers in a row here: the met flag, then the disk count.
        memcpy(&count, b + align(4) + PS, sizeof count);
        *met = low, *count = 2;
        return 0;
      });
      // The scanning data reports no cards at all.
      h.scanning[{0x3000000, 255}] = 0;
      CHECK_EQ(LIBFN(UpdateFanCtrlMode)(nullptr), c.mode);
      // The poll keeps the mode for the debug output, by its name.
      static const std::pair<int, const char*> kNames[] = {
          {0, "FANCTRL_TYPE_STANDARD"},          {11, "FCTL_NDX_OEM_FANCTRL_LOW_NOISE"},
          {251, "FANCTRL_TYPE_REDUNDANT"},       {252, "FANCTRL_TYPE_REDUNDANT_ADV"},
          {254, "FANCTRL_TYPE_STANDARD_ERROR"}, {255, "FANCTRL_TYPE_ADVANCED_ERROR"}};
      call("torq_read");
      for (const auto& n : kNames)
        if (n.first == c.mode) CHECK_EQ(debug({"fan"}), std::string("\n  FanControlMode = ") + n.second + "\n");
    });
  }
}

// Board device functions with their arguments and host answers.
TEST_F(BoardCodeTest, PilotVoltagesScaleByExponentAndDivider) {
  struct {
    uint8_t r;      // SDR byte 29: R exponent in the high nibble
    uint8_t m;
    uint16_t adc, ra, rb;
    int result, reading;
  } cases[] = {
      {0xF0, 1, 3, 0, 0, 0, 0},         // R -1: 3 / 100
      {0xF0, 1, 150, 0, 0, 0, 2},       // 150 / 100 rounded
      {0xE0, 2, 150, 0, 0, 0, 8},       // R -2: 150 / 20
      {0xD0, 4, 150, 0, 0, 0, 38},      // R -3
      {0xC0, 4, 15, 0, 0, 0, 38},       // R -4: 150 / 4
      {0xB0, 100, 5, 0, 0, 0, 5},       // R -5
      {0xA0, 1, 5, 0, 0, 2, -1},        // R -6
      {0xF0, 0, 5, 0, 0, 2, -1},        // no M factor
      {0xF0, 1, 2100, 10000, 2100, 0, 121},
      {0xF0, 1, 2100, 0x3000, 0x1000, 0, 84},   // divider scaled from 0x4000
  };
  for (const auto& c : cases) {
    host().reset();
    host().adc[3] = c.adc;
    Row row;
    row.sdr[29] = c.r;
    row.sdr[24] = c.m;
    // The payload gives ADC channel 3, then the divider values ra and rb as little-endian 16-bit
    // words; in the cases with both at 0, the reading is the plain scaled ADC value.
    const Bytes args = rec(1, {3, 0, uint8_t(c.ra), uint8_t(c.ra >> 8), uint8_t(c.rb), uint8_t(c.rb >> 8), 0, 0});
    EXPECT_EQ(call("pilot_volt_read", &row.ctx, as_prop(args)), c.result) << int(c.r) << " " << c.adc;
    // A reading of -1 in the table marks cases where only the result code is checked.
    if (c.reading >= 0) {
      EXPECT_EQ(row.out.reading, c.reading) << int(c.r) << " " << c.adc;
    }
  }
}

TEST_F(BoardCodeTest, DimmTemperaturesKeepToTheirWindow) {
  struct {
    Bytes a, b;   // answers of the two sensors (empty: none)
    int result, reading;
  } cases[] = {
      {{0x01, 0xE0}, {0x02, 0x40}, 0, 36},   // 30 and 36
      {{0x09, 0x00}, {0x02, 0x00}, 0, 32},   // 144 is outside: 10; 32
      {{0x00, 0x80}, {}, 0, 10},             // 8 is below: 10
      {{0x07, 0xF0}, {}, 0, 127},
      {{}, {}, 2, -1},
  };
  for (const auto& c : cases) {
    host().reset();
    // Sensor 1's answer is the same for every case; only the two DIMM answers change.
    host().sensors[1] = {0, 0};
    if (!c.a.empty()) host().i2c[{3, 0x32}].regs[5] = c.a;
    if (!c.b.empty()) host().i2c[{3, 0x30}].regs[5] = c.b;
    // Each case runs in a fresh child because the poll leaves the CPU presence stored in the
    // library, and no state from an earlier case may carry over.
    expect_in_fresh_child([&] {
      g_ok = true;
      call("torq_read");   // the CPU presence from GPIO 176 (level 0: fitted)
      Row row;
      const Bytes pair0 = rec(4, {0, 0, 0, 0});
      CHECK_EQ(call("dimm_channel_temperature_read", &row.ctx, as_prop(pair0)), c.result);
      if (c.reading >= 0) CHECK_EQ(int(row.out.reading), c.reading);
      // The payload with byte 1 set to 2 returns 1 in every case, whatever the DIMMs answer.
      CHECK_EQ(call("dimm_channel_temperature_read", &row.ctx, as_prop(rec(4, {0, 2, 0, 0}))), 1);
      return g_ok;
    });
  }
}

TEST_F(BoardCodeTest, Family3863SupplyReadings) {
  if (board_family() != 3863) GTEST_SKIP();
  // Power of the mainboard converter: volts (0.08 each) summed, times the current register,
  // times 0.0533, halved, at most 255.
  host().i2c[{2, 0xD6}].regs = {{0x10, {100}}, {0x11, {240}}, {0x20, {200}}, {0x21, {101}}, {0x22, {0}}};
  struct {
    Bytes payload;
    int result, reading;
  } cases[] = {
      {{2, 0xD6, 0x20, 0x10, 0, 0, 0, 0}, 0, 42},                // 8 V x 200 x 0.0533 = 85
      {{2, 0xD6, 0x21, 0x11, 0x11, 0x11, 0x11, 0x11}, 0, 255},   // 96 V x 101: 516, halved 258
      {{2, 0xD6, 0x22, 0x10, 0, 0, 0, 0}, 0, 0},
      {{2, 0xD6, 0x20, 0x12, 0, 0, 0, 0}, 2, -1},                // a register that does not answer
      {{2, 0xD7, 0x20, 0x10, 0, 0, 0, 0}, 2, -1},
  };
  for (const auto& c : cases) {
    Row row;
    const Bytes args = rec(1, c.payload);
    // Only the case that reads register 0x12 gets a script; every other case sets an empty one, so
    // nothing left by an earlier case affects it.
    host().i2c[{2, 0xD6}].script = c.payload[3] == 0x12 ? std::deque<int>{5} : std::deque<int>{};
    EXPECT_EQ(call("mbc_skarn_pwr_read", &row.ctx, as_prop(args)), c.result);
    if (c.reading >= 0) {
      EXPECT_EQ(row.out.reading, c.reading);
    }
  }
}

TEST_F(BoardCodeTest, Family3862TachsInRevolutionsPerMinute) {
  if (board_family() != 3862) GTEST_SKIP();
  struct {
    uint16_t rps;
    uint8_t m, m_high;
    int result, reading;
  } cases[] = {{50, 30, 0, 0, 100}, {1000, 1, 0, 0, 255}, {0, 1, 0, 0, 0}, {50, 0, 0x40, 0, 12}, {50, 0, 0, 2, -1}};
  for (const auto& c : cases) {
    host().tach[2] = c.rps;
    Row row(15, 2);
    row.sdr[24] = c.m;
    row.sdr[25] = c.m_high;
    const Bytes tach2 = rec(3, {2, 0, 0, 0});
    EXPECT_EQ(call("tach_read", &row.ctx, as_prop(tach2)), c.result) << c.rps;
    if (c.reading >= 0) {
      EXPECT_EQ(row.out.reading, c.reading) << c.rps;
    }
  }
  // helper_GetOEMByte takes SDR byte 46 for context kind 1 and byte 30 for kind 2. Any other kind,
  // a null context, a null output or a context without SDR returns 1.
  Row oem;
  oem.ctx.kind = 1;
  oem.sdr[46] = 0x5A;
  oem.sdr[30] = 0x3C;
  uint8_t byte = 0;
  auto oem_byte = LIBFN(helper_GetOEMByte);
  EXPECT_EQ(oem_byte(&oem.ctx, &byte), 0);
  EXPECT_EQ(byte, 0x5A);
  oem.ctx.kind = 2;
  EXPECT_EQ(oem_byte(&oem.ctx, &byte), 0);
  EXPECT_EQ(byte, 0x3C);
  oem.ctx.kind = 3;
  EXPECT_EQ(oem_byte(&oem.ctx, &byte), 1);
  EXPECT_EQ(oem_byte(nullptr, &byte), 1);
  EXPECT_EQ(oem_byte(&oem.ctx, nullptr), 1);
  oem.ctx.sdr = nullptr;
  oem.ctx.kind = 1;
  EXPECT_EQ(oem_byte(&oem.ctx, &byte), 1);
}


// Put into a row's irq field in the form that field has before socGpioInit: called, it returns a
// handler name, here one the program does not define.
const char* missing_handler_name() { return "irqNotInTheProgram"; }

TEST_F(BoardCodeTest, SocGpioInitResolvesHandlersAndConfiguresOnce) {
  in_fresh_library(nullptr, [] {
    Host& h = Host::instance();
    auto init = LIBFN(socGpioInit);
    int version = 2;
    // Preset to a non-null value, so the test sees socGpioInit write null when asked for version
    // 2, while it still returns 0 and reports version 1.
    SocGpio* table = reinterpret_cast<SocGpio*>(1);
    CHECK_EQ(init(&version, &table), 0);
    CHECK_EQ(version, 1);
    CHECK_EQ(table == nullptr, true);
    // The configuration of every row marked for it, in table order.
    std::vector<std::string> blocks;
    // Only GPIO.1 calls are collected, in the order they were made.
    for (const auto& c : h.calls())
      if (c.family == HOST_GPIO && c.op == 1) blocks.push_back(hex(c.block.data(), c.block.size()));
    const auto g = golden("gpio_config.golden");
    CHECK_EQ(blocks.size(), g.size());
    for (size_t i = 0; i < blocks.size() && i < g.size(); ++i) CHECK_EQ(blocks[i], g[i]);
    // Handlers from the program's symbols; the thermal trip lives in the library itself.
    auto* conf = static_cast<SocGpio*>(board_library().symbol("socGpioConf"));
    void* program = dlopen(nullptr, RTLD_LAZY);
    CHECK_EQ(reinterpret_cast<void*>(conf[0].irq) == dlsym(program, "irqNmi"), true);
    CHECK_EQ(reinterpret_cast<void*>(conf[14].irq) == dlsym(program, "irqPowerGood"), true);
    // Row 31's handler is the library's own function, not one from the program, and row 16 has no
    // handler at all.
    CHECK_EQ(reinterpret_cast<void*>(conf[31].irq) == board_library().symbol("IrqSysLibThermTrip0"), true);
    CHECK_EQ(reinterpret_cast<void*>(conf[16].irq) == nullptr, true);
    dlclose(program);
    // Calling a resolved handler reaches the program's irqNmi, which the host counts.
    conf[0].irq();
    CHECK_EQ(h.irq_count("irqNmi"), 1);
    // A second call hands out the table and configures nothing again.
    h.clear_calls();
    version = 1;
    // A second call with version 1 hands out the table without making a single host call.
    CHECK_EQ(init(&version, &table), 0);
    CHECK_EQ(table == conf, true);
    CHECK_EQ(h.calls().size(), 0u);
    // A null version pointer makes it return -1.
    CHECK_EQ(init(nullptr, &table), -1);
  });
}

TEST_F(BoardCodeTest, SocGpioInitWithAMissingHandlerStillHandsOutTheTable) {
  in_fresh_library(nullptr, [] {
    auto* conf = static_cast<SocGpio*>(board_library().symbol("socGpioConf"));
    // Without a GPIO family in the host, the functions say so.
    Host::instance().withhold(HOST_GPIO);
    // With the GPIO family withheld, get and set both return 5, whatever fallback or level they
    // are given.
    CHECK_EQ(LIBFN(socGetGPIO)(&conf[3], nullptr, 7), 5);
    CHECK_EQ(LIBFN(socSetGPIO)(&conf[6], nullptr, 1), 5);
    Host::instance().withhold(HOST_GPIO, false);
    conf[9].irq = reinterpret_cast<SocGpioIrq>(missing_handler_name);
    int version = 1;
    SocGpio* table = nullptr;
    // An unresolvable name makes socGpioInit return -1. It still hands out the table, clears that
    // row's handler and keeps row 8's resolved.
    CHECK_EQ(LIBFN(socGpioInit)(&version, &table), -1);
    CHECK_EQ(table == conf, true);
    CHECK_EQ(conf[9].irq == nullptr, true);
    CHECK_EQ(conf[8].irq != nullptr, true);
  });
}

TEST_F(BoardCodeTest, SocGpioGetSetAndPulse) {
  auto* conf = static_cast<SocGpio*>(board_library().symbol("socGpioConf"));
  auto get = LIBFN(socGetGPIO);
  auto set = LIBFN(socSetGPIO);
  auto pulse = LIBFN(socPulseGPIO);
  struct {
    const char* name;
    std::function<int()> op;
    int result;
    // Expected blocks start with the pin as a little-endian 16-bit number: row 22's pin 162 shows
    // as A2 00. Level 1 is bit 0x20 of the host's pin value; row 22 reads it as not asserted and
    // row 2, active high, as asserted.
    Bytes block;   // empty: no host call
  } cases[] = {
      {"row 22 level 1 is not asserted", [&] { host().gpio[162] = 0x20; return get(&conf[22], nullptr, 9); }, 0,
       {0xA2, 0, 0, 0, 0, 0, 0x20, 0, 0, 0}},
      {"row 22 level 0 is asserted", [&] { host().gpio[162] = 0; return get(&conf[22], nullptr, 9); }, 1, {}},
      {"row 2 active high", [&] { host().gpio[2] = 0x20; return get(&conf[2], nullptr, 9); }, 1, {}},
      {"failed read gives the fallback",
       [&] { host().answer(HOST_GPIO, 0, [](const HostCall&, uint8_t*) { return 1; });
             return get(&conf[3], nullptr, 9); }, 9, {}},
      {"null row", [&] { return get(nullptr, nullptr, 9); }, -1, {}},
      {"set switched output on", [&] { return set(&conf[1], nullptr, 1); }, 0, {1, 0, 0x10, 0, 0, 0, 0x18, 0, 0, 0}},
      {"set switched output off", [&] { return set(&conf[1], nullptr, 0); }, 0, {1, 0, 0x08, 0, 0, 0, 0x18, 0, 0, 0}},
      {"set active low", [&] { return set(&conf[6], nullptr, 1); }, 0, {6, 0, 0x00, 0, 0, 0, 0x20, 0, 0, 0}},
      {"set failure", [&] { host().answer(HOST_GPIO, 1, [](const HostCall&, uint8_t*) { return 1; });
                            return set(&conf[6], nullptr, 1); }, -1, {}},
      {"pulse active high", [&] { return pulse(&conf[2], nullptr, 1); }, 0, {2, 0, 0x80, 0, 0, 0, 0x80, 0, 0, 0}},
      {"pulse switched output", [&] { return pulse(&conf[1], nullptr, 1); }, -1, {}},
  };
  // The host is reset before each case, so the case's own call is the first one recorded.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host().reset();
    EXPECT_EQ(c.op(), c.result);
    if (!c.block.empty()) {
      ASSERT_FALSE(host().calls().empty());
      EXPECT_EQ(host().calls()[0].block, c.block);
    }
  }
  // The thermal-trip handlers raise the CPU's trip flag (bit 4).
  host().reset();
  LIBFN(IrqSysLibThermTrip1)();
  LIBFN(IrqSysLibThermTrip0)();
  EXPECT_EQ(host().cpu_flags[0], 0x10);
  EXPECT_EQ(host().cpu_flags[1], 0x10);
}

// The text differs by family: the psu line only for 3863, and the IsExTOp line and a tab-separated
// disk line only for 3862. It must match the library's output byte for byte.
std::string help_text(int family) {
  std::string s = "\nSupported sub commands:\n";
  if (family == 3863) s += "  psu [no]                : local PSU_Info for psu <no> or all psus\n";
  s += "  errors                  : persistend error Info\n"
       "  fan                     : FanRedundancy,\n"
       "                            used fan table (FanControlInex),\n";
  if (family == 3862) s += "                            IsExTOpEnabled-Info\n";
  s += " MatchInfo [PCI|CPU|HW]   : get HardwareMatchInfo\n";
  s += family == 3862 ? " disk     \t\t\t\t: get Hdd matchCriteria and Hdd count\n"
                      : " disk                     : get Hdd matchCriteria and Hdd count\n";
  return s;
}

TEST_F(BoardCodeTest, SdrDebugTexts) {
  const int f = board_family();
  const std::string help = help_text(f);
  EXPECT_EQ(debug({}), help);
  EXPECT_EQ(debug({"Help"}), help);
  // Any unknown first word prints "Unknown command" before the help; on 3862 this includes psu.
  EXPECT_EQ(debug({"x"}), "\nUnknown command\n" + help);
  if (f == 3862) {
    EXPECT_EQ(debug({"psu"}), "\nUnknown command\n" + help);
  }
  EXPECT_EQ(debug({"errors"}),
            "\n gPersistentErrors:\n  NMI ..............  0\n  Watchdog .........  0\n  DoSystemReset ....  0\n"
            "  MemoryUncorrectable 0\n  Bit4 .............  0\n  Bit5 .............  0\n  Bit6 .............  0\n"
            "  FirstPollAfterReset 0\n");
  // The high half of a slot value is the count and the low half the data: 0x00020018 prints Count
  // = 0x2, Data = 0x18. Slots 0 and 3 have no entry, and slot 2 with value 0 reports empty.
  host().scanning[{0x3000000, 1}] = 0x00020018;
  host().scanning[{0x3000000, 2}] = 0;
  host().scanning[{0, 0}] = 0x44;
  host().answer(HOST_SCANNING, 0, nullptr);
  EXPECT_EQ(debug({"MatchInfo", "PCI"}),
            "\n  PCIMatchInfo cant get MatchInfo for slot 0\n  PCIMatchInfo PciSlot 1 :  Count = 0x2, Data = 0x18\n"
            "  PCIMatchInfo PciSlot 2 empty\n  PCIMatchInfo cant get MatchInfo for slot 3\n");
  // "m" is enough to select MatchInfo; CPU prints index 0 with the data from scanning entry 0/0.
  EXPECT_EQ(debug({"m", "CPU"}), "\nCPUMatchInfo returned CPUIndex 0, Data = 0x44\n");
  EXPECT_EQ(debug({"m", "HW"}), "\nHWMatchInfo not available\n");
  EXPECT_EQ(debug({"m", "DISK"}), "Parameter error, Matchinfo type DISK not available\n");
  char m[] = "m", hw[] = "HWX";
  char* argv[] = {m, hw};
  // A direct call with an unknown type and no output stream returns 3.
  EXPECT_EQ(LIBFN(SysIf_SDRDBG_DefaultFunc)(2, argv, nullptr), 3);
  EXPECT_EQ(LIBFN(qmv_sdr_debugSDRINFO) != nullptr, true);
}

TEST_F(BoardCodeTest, SdrDebugFanAndDisk) {
  const int f = board_family();
  in_fresh_library("redundant_3863.json", [f] {
    Host& h = Host::instance();
    if (f == 3863) {
      // Before any poll the 3863 mode is standard. A poll switches it to advanced redundant, and
      // losing sensor 86 turns it into the advanced error mode.
      CHECK_EQ(debug({"fan"}), std::string("\n  FanControlMode = FANCTRL_TYPE_STANDARD\n"));
      call("torq_read");   // variant 2, sensors fine: advanced redundant
      CHECK_EQ(debug({"f"}), std::string("\n  FanControlMode = FANCTRL_TYPE_REDUNDANT_ADV\n"));
      h.sensors.erase(86);
      call("torq_read");
      CHECK_EQ(debug({"f"}), std::string("\n  FanControlMode = FANCTRL_TYPE_ADVANCED_ERROR\n"));
    } else {
      CHECK_EQ(debug({"fan"}), std::string("\n  BaseFanMode  : 0x2\n  InPost is : FALSE\n  Emergency is : FALSE\n"));
      h.registers[261] = 1;
      call("torq_read");   // fan lightpath sensors unreadable: emergency
      CHECK_EQ(debug({"fan"}), std::string("\n  BaseFanMode  : 0x2\n  InPost is : FALSE\n  Emergency is : TRUE\n"));
      // Once the fan lightpath sensors 70 to 72 answer, the emergency ends; base mode 0xA and
      // in-POST follow from register 261 set above.
      for (uint8_t s : {70, 71, 72}) h.sensors[s] = {0, 1};
      call("torq_read");
      CHECK_EQ(debug({"fan"}), std::string("\n  BaseFanMode  : 0xA\n  InPost is : TRUE\n  Emergency is : FALSE\n"));
    }
    // Drives behind backplane controllers, then behind the RAID controller.
    h.answer(HOST_HDD, 7, [](const HostCall& c, uint8_t* b) {
      uint8_t *m, *n;
      memcpy(&m, b + align(4), sizeof m);
      memcpy(&n, b + align(4) + PS, sizeof n);
      *m = c.block[0] != 2, *n = 4;
      return c.block[0] == 3 ? 1 : 0;
    });
    h.answer(HOST_HDD, 6, [](const HostCall& c, uint8_t* b) {
      uint8_t* m;
      memcpy(&m, b + align(4), sizeof m);
      *m = c.block[1] == 1;
      return c.block[1] == 3 ? 6 : 0;
    });
    const std::string backplane =
        "\nHDD INFO:\n  4 disks. Criteria  HDD_PRESENCE_MAX_EVERY_SECOND_DISK  Will be met\n"
        "  4 disks. Criteria  HDD_SAS_ONLY  Will NOT be met\n"
        " Criteria  HDD_SATA_ONLY  can not be checked, ret = 1\n";
    CHECK_EQ(debug({"disk"}), backplane);
    // One RAID controller in the host makes the next poll report per RAID index instead: two
    // indexes on 3862, one on 3863.
    h.hdd = {boardhost::HddController{}};
    call("torq_read");
    std::string raid = "\nHDD INFO:\n";
    for (int index = 0; index < (f == 3862 ? 2 : 1); ++index) {
      raid += "  RaidIndex " + std::to_string(index) + " : Criteria  HDD_PRESENCE_MAX_EVERY_SECOND_DISK  Will be met\n";
      raid += "  RaidIndex " + std::to_string(index) + " : Criteria  HDD_SAS_ONLY  Will NOT be met\n";
      raid += "  RaidIndex " + std::to_string(index) + " : Criteria  HDD_SATA_ONLY  can not be checked, ret = 1\n";
    }
    CHECK_EQ(debug({"d"}), raid);
  });
}

TEST_F(BoardCodeTest, SdrDebugSupplies) {
  if (board_family() != 3863) GTEST_SKIP();
  in_fresh_library("redundant_3863.json", [] {
    call("lib_init");
    const std::string one = debug({"psu", "1"});
    std::string expected =
        "\n local PSU Info:\n\n PSU no. 1\n"
        "  PSU_Info[1].InitTimerID                 =    0x1\n"
        "  PSU_Info[1].StatusWord                  =    0x0\n"
        "  PSU_Info[1].WattageMax                  =    0x1F4\n"
        "  PSU_Info[1].TemperatureMax              =    0x32\n"
        "  PSU_Info[1].LoadAt100                   =    0x64\n"
        "  PSU_Info[1].EfficiencyAt50              =    0x5A\n"
        "  PSU_Info[1].HotSpotTemp                 =    0x3C\n"
        "  PSU_Info[1].InletTemp                   =    0x1E\n"
        "  PSU_Info[1].PowerAverage                =    0x0\n"
        "  PSU_Info[1].PowerAverageOut             =    0x0\n"
        "  PSU_Info[1].PowerHistory[10]:\n\t";
    // The ten-entry histories print as zeros and the thirty efficiencies as 0.9, the value before
    // any measurement.
    for (int i = 0; i < 10; ++i) expected += "  0x0";
    expected += "\n  PSU_Info[1].PowerHistoryIdxRd           =   0x0\n"
                "  PSU_Info[1].PowerHistoryIdxWr           =   0x0\n"
                "  PSU_Info[1].PowerHistoryOut[10]:\n\t";
    for (int i = 0; i < 10; ++i) expected += "  0x0";
    expected += "\n  PSU_Info[1].PowerHistoryOutIdxRd        =   0x0\n"
                "  PSU_Info[1].PowerHistoryOutIdxWr        =   0x0\n"
                "  PSU_Info[1].PowerEfficiency[30]:\n\t";
    for (int i = 0; i < 30; ++i) expected += "  0.900000";
    expected += "\n  PSU_Info[1].PowerEfficiencyIdxWr        =   0x0\n"
                "  PSU_Info[1].I2CBus                      =   0x0\n"
                "  PSU_Info[1].I2CAddress                  =   0x0\n"
                "  PSU_Info[1].BusyCounter                 =   0x0\n"
                "  PSU_Info[1].DCFailCounter               =   0x0\n"
                "  PSU_Info[1].bIsOnline                   =   0x0\n"
                "  PSU_Info[1].PowerReductionPercentage[3] =   0x0 0x0 0x0\n"
                "  PSU_Info[1].NameVendor                  = VENDR"
                "\n  PSU_Info[1].NameRevision              = 01A"
                "\n  PSU_Info[1].Flags.SetInlet             =   0x1\n"
                "  PSU_Info[1].Flags.SetTemp                =   0x1\n"
                "  PSU_Info[1].Flags.Present                =   0x1\n";
    CHECK_EQ(one, expected);
    const std::string all = debug({"p"});
    CHECK_EQ(all.find("\n\n PSU no. 0\n") != std::string::npos && all.find("\n\n PSU no. 2\n") != std::string::npos,
             true);
    // Only supplies 0 to 2 exist; a larger number, a negative one or a non-number all give the
    // parameter error.
    for (const char* bad : {"3", "-1", "x"})
      CHECK_EQ(debug({"psu", bad}), std::string(" Parameter error, PSU not available\n"));
    // Names fill their eight bytes without a terminator: printed to their length only.
    Host& h = Host::instance();
    // Register answers start with a length byte, here 8, so each name fills all eight bytes.
    h.i2c[{2, 0xB0}].regs[0x99] = {8, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    h.i2c[{2, 0xB0}].regs[0x9B] = {8, 'R', 'E', 'V', 'I', 'S', 'I', 'O', 'N'};
    // Silencing the supply and restoring it makes the next poll identify it again and read the new
    // names.
    h.set_silent(2, 0xB0, true);
    call("torq_read");
    h.set_silent(2, 0xB0, false);
    call("torq_read");
    const std::string two = debug({"psu", "2"});
    CHECK_EQ(two.find("  PSU_Info[2].NameVendor                  = ABCDEFGH\n  PSU_Info[2].NameRevision              "
                      "= REVISION\n  PSU_Info[2].Flags.SetInlet") != std::string::npos,
             true);
  });
}

TEST_F(BoardCodeTest, SupplyConfigurationChecksLimitsAndRevisions) {
  if (board_family() != 3863) GTEST_SKIP();
  struct {
    uint8_t temp_max;
    std::vector<uint8_t> revision;
    uint8_t load2;
    int state;
    std::vector<uint8_t> events;   // third data byte of each event
  } cases[] = {
      {60, {3, '0', '1', 'A'}, 100, 1, {}},
      {50, {3, '0', '1', 'A'}, 100, 4, {2}},
      {60, {3, '0', '1', 'B'}, 100, 4, {2}},
      {60, {2, '0', '1'}, 100, 4, {2}},
      {60, {3, '0', '1', 'A'}, 90, 4, {1}},
  };
  for (const auto& c : cases) {
    in_fresh_library("redundant_3863.json", [&c] {
      Host& h = Host::instance();
      // Both supplies get the case's temperature limit and revision; only the supply at 0xB0 gets
      // the case's load value, in byte 15 of register 0xAB.
      for (uint8_t addr : {0xB2, 0xB0}) {
        h.i2c[{2, addr}].regs[0xA8] = {c.temp_max, 0};
        h.i2c[{2, addr}].regs[0x9B] = c.revision;
      }
      h.i2c[{2, 0xB0}].regs[0xAB][15] = c.load2;
      call("lib_init");
      h.clear_calls();
      Row row(41);
      // Matching values give state 1 and no event. A lower temperature limit, another revision
      // letter or a two-character revision gives state 4 with event byte 2; the changed load gives
      // state 4 with event byte 1.
      CHECK_EQ(call("psu_config_stat_read", &row.ctx), 0);
      CHECK_EQ(int(row.out.state), c.state);
      std::vector<uint8_t> events;
      for (const auto& e : h.calls())
        if (e.family == HOST_SYSTEM && e.op == 5) events.push_back(e.block[3]);
      CHECK_EQ(events == c.events, true);
    });
  }
}


std::string pwm(int n, int duty) {
  char s[64];
  // Fan number in byte 0, duty in byte 4 and FF in byte 8 of the expected PWM.1 block.
  snprintf(s, sizeof s, "PWM.1 %02X 00 00 00 %02X 00 00 00 FF", n, duty);
  return s;
}

TEST_F(BoardCodeTest, Family3862PollSetsFansFromCardsAndFanStates) {
  if (board_family() != 3862) GTEST_SKIP();
  struct {
    const char* name;
    std::function<void(Host&)> setup;
    std::vector<std::string> lines;     // expected among the poll's calls
    std::vector<std::string> absent;
  } cases[] = {
      {"no cards: mode 2", [](Host& h) { h.scanning[{0x3000000, 255}] = 0; },
       {"CALC 0", pwm(0, 100), "CALC 2", pwm(1, 102), "CALC 4", pwm(2, 104), "CALC 14", pwm(4, 114), "CALC 15",
        pwm(3, 115)},
       {"CALC 17", "CALC 16"}},
      {"card with bit 4: mode 10", [](Host& h) { h.scanning[{0x3000000, 255}] = 0x10010; }, {"CALC 10", "CALC 12"}, {}},
      {"card with bit 3: mode 6", [](Host& h) { h.scanning[{0x3000000, 255}] = 0x10008; }, {"CALC 6", "CALC 8"}, {}},
      {"card without bits: mode 2", [](Host& h) { h.scanning[{0x3000000, 255}] = 0x10001; }, {"CALC 2", "CALC 4"}, {}},
      {"no match information: mode 10", nullptr, {"CALC 10", "CALC 12"}, {}},
      {"in POST", [](Host& h) { h.registers[261] = 1; }, {"CALC 17", "CALC 18"}, {"CALC 10"}},
      {"fan sensor fails", [](Host& h) { h.sensors.erase(71); },
       {pwm(0, 255), pwm(1, 255), pwm(2, 255)}, {"CALC 0", "CALC 10"}},
      {"fan sensor bit 2", [](Host& h) { h.sensors[70] = {0, 4}; }, {pwm(0, 255), pwm(1, 255), pwm(2, 255)}, {"CALC 0"}},
      {"enforced full speed", [](Host& h) {
         h.answer(HOST_SYSTEM, 10, [](const HostCall&, uint8_t* b) {
           uint32_t* v;
           memcpy(&v, b + align(4), sizeof v);
           *v = 1;
           return 0;
         });
       }, {pwm(0, 255), pwm(1, 255), pwm(2, 255)}, {"CALC 0"}},
      {"no optional fan", [](Host& h) { h.fru[3].text = "D3862-XY-A5"; }, {pwm(4, 0), "CALC 16"}, {"CALC 14", "CALC 15"}},
  };
  for (const auto& c : cases) {
    in_fresh_library("poll_3862.json", [&c] {
      Host& h = Host::instance();
      // Each cooling input n gets duty 100 + n, so a PWM duty names the input it came from: fan 4
      // at 114 came from input 14.
      for (uint8_t input = 0; input < 20; ++input) h.cooling_duty[input] = static_cast<uint8_t>(100 + input);
      if (c.setup) c.setup(h);
      CHECK_EQ(call("torq_read"), 0);
      const auto t = transcript();
      for (const auto& l : c.lines) {
        if (!has_line(t, l)) fprintf(stderr, "%s: missing %s\n", c.name, l.c_str());
        CHECK_EQ(has_line(t, l), true);
      }
      for (const auto& l : c.absent) {
        if (has_line(t, l)) fprintf(stderr, "%s: unexpected %s\n", c.name, l.c_str());
        CHECK_EQ(has_line(t, l), false);
      }
    });
  }
}

TEST_F(BoardCodeTest, Family3862DriveMasksAndPowerEvents) {
  if (board_family() != 3862) GTEST_SKIP();
  struct {
    bool first, second, raid;
    std::string mask;   // empty: none sent
    int mode;
  } cases[] = {
      {true, false, false, "MASK 2 1E 00", 0}, {false, true, false, "MASK 2 E0 01", 0},
      {true, true, false, "MASK 2 FE 01", 0},  {true, true, true, "MASK 2 00 00", 1},
      {false, false, false, "", 0xFF},
  };
  for (const auto& c : cases) {
    in_fresh_library("poll_3862.json", [&c] {
      Host& h = Host::instance();
      // The backplane controllers sit on bus 4 at 0xB0 and 0xB8, and a silent one is left out of
      // the drive mask. One RAID controller empties the mask and switches the report to RAID
      // indexes; with none answering, no mask is sent and the report shows channel 0xFF.
      h.i2c[{4, 0xB0}].silent = !c.first;
      h.i2c[{4, 0xB8}].silent = !c.second;
      if (c.raid) h.hdd = {boardhost::HddController{}};
      h.power_state = 0;   // the drives are looked at whatever the power state
      CHECK_EQ(call("torq_read"), 0);
      const auto t = transcript();
      CHECK_EQ(count_lines(t, "MASK"), c.mask.empty() ? 0 : 1);
      if (!c.mask.empty()) CHECK_EQ(has_line(t, c.mask), true);
      const std::string disk = debug({"disk"});
      const char* marker = c.mode == 0 ? "disks. Criteria" : c.mode == 1 ? "RaidIndex 1" : "HDDOOB-Channel 0xFF";
      CHECK_EQ(disk.find(marker) != std::string::npos, true);
    });
  }
  in_fresh_library("poll_3862.json", [] {
    Host& h = Host::instance();
    CHECK_EQ(call("lib_init"), 0);
    // lib_init drives GPIO 0x73 at level 0 for power on. After a power-off event the next poll
    // drives level 1, and after a power-on event level 0 again.
    CHECK_EQ(has_line(transcript(), "GPIO.1 73 00 10 00 00 00 30 00 00 00"), true);   // on: level 0
    h.clear_calls();
    event(1);
    call("torq_read");
    CHECK_EQ(has_line(transcript(), "GPIO.1 73 00 30 00 00 00 30 00 00 00"), true);   // off: level 1
    h.clear_calls();
    event(0);
    call("torq_read");
    CHECK_EQ(has_line(transcript(), "GPIO.1 73 00 10 00 00 00 30 00 00 00"), true);
  });
}


TEST_F(BoardCodeTest, Family3863PollFollowsItsStepsAndReportsPower) {
  if (board_family() != 3863) GTEST_SKIP();
  in_fresh_library("redundant_3863.json", [] {
    Host& h = Host::instance();
    CHECK_EQ(call("lib_init"), 0);
    Row psu1(23, 4), psu2(24, 8), total(25), output(26);
    psu1.sdr[24] = psu2.sdr[24] = total.sdr[24] = output.sdr[24] = 4;
    // The pair payload names sensors 23 and 24, the two supplies whose readings the totals add.
    const Bytes loc1 = rec(2, {2, 0xB2, 0, 0}), loc2 = rec(2, {2, 0xB0, 0, 0}), pair = rec(1, {23, 24, 0, 0});
    CHECK_EQ(call("psu_power_watt_read", &psu1.ctx, as_prop(loc1)), 0);
    CHECK_EQ(call("psu_power_watt_read", &psu2.ctx, as_prop(loc2)), 0);
    CHECK_EQ(int(psu1.out.reading), 50);   // 200 W / 4
    h.clear_calls();
    h.advance(1);
    CHECK_EQ(call("torq_read"), 0);
    const auto t = transcript(), g = golden("poll_3863.golden");
    CHECK_EQ(t.size(), g.size());
    for (size_t i = 0; i < t.size() && i < g.size(); ++i) CHECK_EQ(t[i], g[i]);
    // Totals: input with the host's own share (ACPI object 1/1), output, limits from the supplies.
    h.acpi[{1, 1}] = 80;
    h.clear_calls();
    CHECK_EQ(call("total_power_watt_read", &total.ctx, as_prop(pair)), 0);
    CHECK_EQ(int(total.out.reading), 125);   // (80 + 200 + 220) / 4
    const auto tt = transcript();
    // F4 01 is 500 little-endian, the same value the host then holds in ACPI object 1/2.
    CHECK_EQ(has_line(tt, "SYSTEM.7 F4 01"), true);
    CHECK_EQ(h.acpi[std::make_pair(1u, 2u)], 500u);
    CHECK_EQ(call("total_power_out_watt_read", &output.ctx, as_prop(pair)), 0);
    CHECK_EQ(int(output.out.reading), 95);    // (180 + 198 + 2) / 4
    // No M factor: nothing can be scaled.
    psu1.sdr[24] = total.sdr[24] = output.sdr[24] = 0;
    CHECK_EQ(call("psu_power_watt_read", &psu1.ctx, as_prop(loc1)), 2);
    CHECK_EQ(call("total_power_watt_read", &total.ctx, as_prop(pair)), 2);
    CHECK_EQ(call("total_power_out_watt_read", &output.ctx, as_prop(pair)), 2);
    // A supply fan in its own mode gets FAN_CONFIG_1_2 back instead of a command this poll.
    h.i2c[{2, 0xB2}].regs[0x3A] = {0xC5};
    h.clear_calls();
    CHECK_EQ(call("torq_read"), 0);
    const auto t2 = transcript();
    // The supply in its own fan mode gets 85 written to register 0x3A and no 3B command, while the
    // other supply still gets its 3B command.
    CHECK_EQ(has_line(t2, "I2C 2 B2 w=[3A 85] r=0 pec=1"), true);
    CHECK_EQ(count_lines(t2, "I2C 2 B2 w=[3B"), 0);
    CHECK_EQ(count_lines(t2, "I2C 2 B0 w=[3B"), 1);
  });
}

TEST_F(BoardCodeTest, Family3863SupplyTemperaturesAskForPowerReduction) {
  if (board_family() != 3863) GTEST_SKIP();
  in_fresh_library("redundant_3863.json", [] {
    Host& h = Host::instance();
    for (uint8_t addr : {0xB2, 0xB0}) h.i2c[{2, addr}].regs[0xA8] = {60, 0};   // limit 64
    CHECK_EQ(call("lib_init"), 0);
    h.advance(4);
    Row t1(6, 4), t2(8, 4);
    const Bytes loc = rec(2, {2, 0xB2, 0, 0});
    // Runs one poll and returns byte 0 of the first NM.4 call, the reduction asked for, or -1 when
    // no such call is made.
    auto reduction = [&] {
      h.clear_calls();
      call("torq_read");
      for (const auto& c : h.calls())
        if (c.family == HOST_NM && c.op == 4) return int(c.block[0]);
      return -1;
    };
    struct {
      uint8_t temp1, temp2;
      int reduction;
    } cases[] = {{63, 100, 0}, {64, 100, 80}, {40, 107, 80}, {40, 106, 0}};
    for (const auto& c : cases) {
      h.i2c[{2, 0xB2}].regs[0x8D] = {c.temp1, 0};
      h.i2c[{2, 0xB2}].regs[0x8E] = {c.temp2, 0};
      CHECK_EQ(call("PMBus_temperature_1_read", &t1.ctx, as_prop(loc)), 0);
      CHECK_EQ(call("PMBus_temperature_2_read", &t2.ctx, as_prop(loc)), 0);
      CHECK_EQ(reduction(), c.reduction);
    }
  });
}

TEST_F(BoardCodeTest, Family3863BackplanesByVariant) {
  if (board_family() != 3863) GTEST_SKIP();
  struct {
    const char* name;
    uint8_t silent;   // a controller that does not answer (0: all answer)
    std::string mask;
    std::vector<std::string> controllers;
  } cases[] = {
      {"D3863-XY-A1", 0, "1E 00 00 00", {"SDR.11 00 01 01 04 B0", "SDR.11 01 00 00 00 00"}},
      {"D3863-XY-A3", 0, "FE 1F 00 00", {"SDR.11 02 01 09 04 BA", "SDR.11 03 00 00 00 00"}},
      {"D3863-XY-A6", 0x20, "FE E1 FF 01", {"SDR.11 05 01 15 04 32"}},
      {"D3863-XY-A7", 0, "FE FF 1F 00", {"SDR.11 04 01 11 04 BA"}},
      {"D3863-XY-A8", 0, "FE FF 01 00", {"SDR.11 03 01 0D 04 32"}},
      {"D3863-XY-ZZ", 0, "00 00 00 00", {"SDR.11 00 00 00 00 00"}},
  };
  for (const auto& c : cases) {
    in_fresh_library("redundant_3863.json", [&c] {
      Host& h = Host::instance();
      h.fru[3].text = c.name;
      // Every listed controller on bus 4 answers reads with 1 except the case's silent one; silent
      // 0 matches no address, so then all of them answer.
      for (uint8_t addr : {0x10, 0x12, 0x20, 0x22, 0x30, 0x32, 0xB0, 0xB8, 0xBA})
        if (addr != c.silent) h.i2c[{4, addr}].read_data = {1};
      CHECK_EQ(call("lib_init"), 0);
      const auto t = transcript();
      for (const auto& l : c.controllers) {
        if (!has_line(t, l)) fprintf(stderr, "%s: missing %s\n", c.name, l.c_str());
        CHECK_EQ(has_line(t, l), true);
      }
      // The drive mask has sixteen bytes: the case's four, then twelve zero bytes.
      const std::string mask = "MASK 2 " + c.mask + " 00 00 00 00 00 00 00 00 00 00 00 00";
      if (!has_line(t, mask))
        for (const auto& l : t)
          if (l.rfind("MASK", 0) == 0) fprintf(stderr, "%s: %s\n", c.name, l.c_str());
      CHECK_EQ(has_line(t, mask), true);
    });
  }
}

TEST_F(BoardCodeTest, LedBuffersSentEachPollWithLampTest) {
  in_fresh_library("redundant_3863.json", [] {
    Host& h = Host::instance();
    auto* panel = static_cast<uint8_t*>(board_library().symbol("gLP_Status_FrontPanel"));
    // Before lib_init the panel buffer holds 04 FF FF FF.
    CHECK_EQ(hex(panel, 4), std::string("04 FF FF FF"));
    call("lib_init");
    CHECK_EQ(hex(panel, 4), std::string("04 00 00 00"));   // cleared after the first send
    // A drive LED behind the board's expander, and front-panel LED 3.
    Row fan(85, 2);
    fan.sdr[20] = 0xC0, fan.sdr[21] = 0x66, fan.sdr[22] = 0x0A;
    CHECK_EQ(LIBFN(SetLightpathLED)(&fan.ctx, 3, 0, 4), 0);
    h.clear_calls();
    call("torq_read");
    auto t = transcript();
    // The LED set before this poll shows as bit 2 cleared in the expander's second byte (FB) and
    // as 80 in the panel's first data byte.
    CHECK_EQ(has_line(t, "I2C 0 E8 w=[02 FF FB] r=0 pec=0"), true);
    CHECK_EQ(has_line(t, "I2C 1 D2 w=[04 80 00 00] r=0 pec=0"), true);
    // Lamp test: everything lit once, then back to the buffers' state.
    h.registers[13] = 1;
    h.clear_calls();
    call("torq_read");
    t = transcript();
    CHECK_EQ(has_line(t, "I2C 0 E8 w=[02 00 00] r=0 pec=0"), true);
    CHECK_EQ(has_line(t, "I2C 1 D2 w=[04 FF FF FF] r=0 pec=0"), true);
    h.registers[13] = 0;
    h.clear_calls();
    call("torq_read");
    t = transcript();
    CHECK_EQ(has_line(t, "I2C 0 E8 w=[02 FF FF] r=0 pec=0"), true);
    CHECK_EQ(has_line(t, "I2C 1 D2 w=[04 00 00 00] r=0 pec=0"), true);
  });
}

}  // namespace
