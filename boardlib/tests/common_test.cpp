// Common device functions through the stand-in host: the blocks the host receives, the
// output record and the result, per family of functions; then the state they keep over a
// series of calls.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "test_support.h"

namespace {

using boardhost::Host;
using boardhost::HostCall;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kUntouched16 = 0xA5A5;
constexpr uint8_t kUntouched8 = 0xA5;

// The row being served: its SDR record, output record and context.
struct Row {
  // Zeroed SDR record image. The constructor sets only bytes 3, 7, 9 and 24, and tests overwrite
  // single bytes (3, 9, 13, 24) to pick the case they drive.
  uint8_t sdr[64] = {};
  // Both checked fields start at the sentinels rather than zero, so a function that writes 0 can
  // be told apart from one that writes nothing.
  SensorOutput out = {kUntouched16, kUntouched8, 0};
  DeviceContext ctx = {};
  // Byte 7 carries the sensor number and byte 9 the instance. The default sensor 50 is the number
  // the lightpath test sees echoed in the host events and stores under host().sensors[50].
  explicit Row(uint8_t sensor = 50, uint8_t instance = 0) {
    sdr[3] = 1;
    sdr[7] = sensor;
    sdr[9] = instance;
    sdr[24] = 1;
    ctx.kind = DEV_SENSOR;
    // ctx.sdr and ctx.out point into this same object, so a copied Row would still point at the
    // original. Every test therefore builds its Row in place and passes &row.ctx.
    ctx.sdr = sdr;
    ctx.out = &out;
  }
};

// Builds a record as the library reads it: a 32-bit little-endian size that counts the 8-byte
// header, then the 16-bit kind, a role byte with a zero high byte, then the payload. For example
// rec(2, {1, 0x9E, 0, 0}) gives {12, 0, 0, 0, 2, 0, 1, 0, 1, 0x9E, 0, 0}.
Bytes rec(uint16_t kind, Bytes payload, uint16_t role = 1) {
  const uint32_t size = 8 + static_cast<uint32_t>(payload.size());
  Bytes r = {uint8_t(size), uint8_t(size >> 8), 0, 0, uint8_t(kind), uint8_t(kind >> 8), uint8_t(role), 0};
  for (uint8_t b : payload) r.push_back(b);
  return r;
}
// Little-endian 32-bit payload, the single number a kind-3 argument record carries: u32le(15) is
// {15, 0, 0, 0}.
Bytes u32le(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// An empty vector maps to nullptr, which is how the "null record" cases pass no record at all.
// Otherwise the pointer aims into the vector's storage and is valid only while that vector lives
// unchanged.
const Prop* as_prop(const Bytes& b) { return b.empty() ? nullptr : reinterpret_cast<const Prop*>(b.data()); }

// BOARDLIB_SCENARIOS is a compile-time directory prefix, and the result is the path given to load.
std::string scenario(const char* name) { return std::string(BOARDLIB_SCENARIOS) + "/" + name; }

// Returns copies of the host's recorded calls of one family and operation, in the order they were
// made. Index 0 is therefore the first such call since the log was last emptied.
std::vector<HostCall> calls_of(int family, int op) {
  std::vector<HostCall> r;
  for (const auto& c : Host::instance().calls())
    if (c.family == family && c.op == op) r.push_back(c);
  return r;
}

class CommonTest : public BoardTest {
 protected:
  // Every test of this fixture has board.json loaded after the base setup. A failed load stops the
  // test before any library call and prints the loader's message.
  void SetUp() override {
    BoardTest::SetUp();
    std::string error;
    ASSERT_TRUE(host().load(scenario("board.json"), &error)) << error;
  }
  // Looks a device function up by name. A missing name is reported as a non-fatal failure and
  // nullptr is returned, so the result must not be called unchecked.
  DeviceFn fn(const char* name) {
    auto f = board_library().fn<DeviceFn>(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
};

// One device-function call: scenario changes, the record, the result and the output
// (-1: untouched), and the block of the host call it must make (empty: no check).
struct ReadCase {
  const char* name;
  const char* fn;
  // Argument record handed to the function; empty means a null record.
  Bytes args;
  // Runs after the scenario is loaded, so what it sets overrides the loaded values for this one
  // case.
  std::function<void(Host&)> setup;
  int result;
  // Expected reading and state; -1 means the field must still hold its sentinel.
  int reading;
  int state;
  // Family and operation of the host call whose block is checked. The default -1 skips the check,
  // so most cases list only the first seven fields.
  int family = -1;
  int op = -1;
  // Expected leading bytes of the first matching call's block. Only this many bytes are compared,
  // so an empty block checks just that the call happened.
  Bytes block = {};
};

// Each case gets its own reset host, reloaded scenario and fresh Row, so one case's setup hook or
// recorded calls do not carry into the next.
void run_cases(CommonTest* t, const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Host& h = Host::instance();
    // The scenario is loaded again after the reset, and only then does the setup hook run, so
    // hooks always start from board.json.
    h.reset();
    std::string error;
    ASSERT_TRUE(h.load(scenario("board.json"), &error)) << error;
    if (c.setup) c.setup(h);
    Row row;
    DeviceFn f = board_library().fn<DeviceFn>(c.fn);
    ASSERT_NE(f, nullptr) << c.fn;
    // The record pointer comes from as_prop, so an empty args vector calls the function with a
    // null record.
    EXPECT_EQ(f(&row.ctx, as_prop(c.args)), c.result);
    EXPECT_EQ(row.out.reading, c.reading < 0 ? kUntouched8 : c.reading);
    EXPECT_EQ(row.out.state, c.state < 0 ? kUntouched16 : c.state);
    if (c.family >= 0) {
      auto calls = calls_of(c.family, c.op);
      ASSERT_FALSE(calls.empty());
      // Compares a prefix: the first c.block.size() bytes of the first matching call's block. For
      // example, the "adc" case checks that the block starts {15, 0, 0, 0}, the number from its
      // record.
      EXPECT_EQ(Bytes(calls[0].block.begin(), calls[0].block.begin() + c.block.size()), c.block);
    }
    // For cases expecting QMV_BAD_ARGS the host must have recorded no call at all, so the record
    // is rejected before anything reaches the host.
    if (c.result == QMV_BAD_ARGS) {
      EXPECT_TRUE(h.calls().empty()) << "no host call for a bad record";
    }
  }
  (void)t;
}

// Read records of kind 2, role 1. The first two payload bytes match the bus and address the setup
// hooks below key on: silent(1, 0x9E) for the ambient cases and (1, 0x90) for the LM75 cases.
const Bytes kAmbientArgs = rec(2, {1, 0x9E, 0, 0});
const Bytes kLm75Args = rec(2, {1, 0x90, 0, 0});

// Setup hooks are lambdas that capture by value, so they stay valid when stored in a ReadCase and
// run later. silent marks the device as giving no answer, fails scripts the same result for two
// attempts, and reg replaces the bytes one register returns.
auto silent(uint8_t bus, uint8_t addr) {
  return [bus, addr](Host& h) { h.i2c[{bus, addr}].silent = true; };
}
auto fails(uint8_t bus, uint8_t addr, int result) {
  return [bus, addr, result](Host& h) { h.i2c[{bus, addr}].script = {result, result}; };
}
auto reg(uint8_t bus, uint8_t addr, uint8_t r, Bytes b) {
  return [=](Host& h) { h.i2c[{bus, addr}].regs[r] = b; };
}

TEST_F(CommonTest, TemperatureAndAnalogReads) {
  // Fields in order: case name, function name, record, setup, expected result, reading and state,
  // then optionally the host call family, operation and leading block bytes. Bad records (wrong
  // kind, role 0, a 16-byte record, null) all expect result 4 with both output fields untouched.
  run_cases(this, {
      // Ambient: quarter degrees from the 10-bit register.
      {"ambient", "common_ambient_temp_read", kAmbientArgs, nullptr, 0, 0x65, -1},
      {"ambient below zero", "common_ambient_temp_read", kAmbientArgs, reg(1, 0x9E, 0, {0x80, 0x40}), 0, 0, -1},
      {"ambient 64 degrees holds at the top", "common_ambient_temp_read", kAmbientArgs,
       reg(1, 0x9E, 0, {0x40, 0x00}), 0, 255, -1},
      {"ambient without answer", "common_ambient_temp_read", kAmbientArgs, silent(1, 0x9E), 2, -1, -1},
      {"ambient bus error", "common_ambient_temp_read", kAmbientArgs, fails(1, 0x9E, 5), 2, -1, -1},
      {"ambient wrong kind", "common_ambient_temp_read", rec(3, {1, 0x9E, 0, 0}), nullptr, 4, -1, -1},
      {"ambient descriptor role", "common_ambient_temp_read", rec(2, {1, 0x9E, 0, 0}, 0), nullptr, 4, -1, -1},
      {"ambient long record", "common_ambient_temp_read", rec(2, {1, 0x9E, 0, 0, 0, 0, 0, 0}), nullptr, 4, -1, -1},
      {"ambient null record", "common_ambient_temp_read", {}, nullptr, 4, -1, -1},
      // LM75: whole degrees, never below the ambient (0x6D quarters: 28).
      {"lm75", "common_lm75_temp_read", kLm75Args, nullptr, 0, 0x2B, -1, HOST_I2C, 0, {1, 0x90, 1, 0}},
      {"lm75 below ambient", "common_lm75_temp_read", kLm75Args, reg(1, 0x90, 0, {0x10, 0}), 0, 28, -1},
      {"lm75 negative", "common_lm75_temp_read", kLm75Args, reg(1, 0x90, 0, {0xF0, 0}), 0, 28, -1},
      {"lm75 without answer", "common_lm75_temp_read", kLm75Args, silent(1, 0x90), 2, -1, -1},
      {"adt", "common_adt_temp_read", rec(2, {1, 0x98, 0, 0}), nullptr, 0, 0x1A, -1},
      {"adt below its offset", "common_adt_temp_read", rec(2, {1, 0x98, 0, 0}), reg(1, 0x98, 0x89, {0x30}), 0, 0, -1},
      // ADC: tenths rounded, at most 255.
      {"adc", "common_adc_read", rec(3, u32le(15)), nullptr, 0, 9, -1, HOST_ADC, 0, {15, 0, 0, 0}},
      {"adc top", "common_adc_read", rec(3, u32le(15)), [](Host& h) { h.adc[15] = 2546; }, 0, 255, -1},
      {"adc full scale", "common_adc_read", rec(3, u32le(15)), [](Host& h) { h.adc[15] = 65535; }, 0, 255, -1},
      {"adc failure", "common_adc_read", rec(3, u32le(14)), nullptr, 2, -1, -1},
      {"tach", "common_tach_read", rec(3, u32le(4)), nullptr, 0, 255, -1, HOST_TACH, 2, {4, 0, 0, 0}},
      {"tach failure", "common_tach_read", rec(3, u32le(5)), nullptr, 2, -1, -1},
      {"sel level", "common_sel_level_read", {}, [](Host& h) { h.registers[8] = 0x1234; }, 0, 0x34, -1},
      {"sel level without register", "common_sel_level_read", {}, nullptr, 0, -1, -1},
  });
}

TEST_F(CommonTest, StatusAndRegisterReads) {
  // These cases mostly check the state and expect the reading untouched. An ambient status read
  // whose device is silent or fails still returns 0 and reports it as state 1 instead of 2. The
  // presence read gives 1 for an answering device and 2 for a silent one.
  run_cases(this, {
      {"ambient status answers", "common_ambient_stat_read", kAmbientArgs, nullptr, 0, -1, 2, HOST_I2C, 0,
       {1, 0x9E, 0, 0}},
      {"ambient status silent", "common_ambient_stat_read", kAmbientArgs, silent(1, 0x9E), 0, -1, 1},
      {"ambient status bus error", "common_ambient_stat_read", kAmbientArgs, fails(1, 0x9E, 5), 0, -1, 1},
      {"i2c presence", "common_i2c_presence_read", kLm75Args, nullptr, 0, -1, 1},
      {"i2c presence silent", "common_i2c_presence_read", kLm75Args, silent(1, 0x90), 0, -1, 2},
      {"watchdog", "common_watchdog_read", {}, nullptr, 0, 0x34, 0x12, HOST_SYSTEM, 1, {4, 0, 0, 0, 0}},
      {"torq request missing", "common_torq_request_read", {}, nullptr, 2, -1, -1},
      {"power level", "common_power_level_status_read", {}, nullptr, 0, -1, 4},
      {"power level unknown", "common_power_level_status_read", {}, [](Host& h) { h.registers[17] = 255; }, 2, -1, 0},
      {"power level too high", "common_power_level_status_read", {}, [](Host& h) { h.registers[17] = 4; }, 1, -1, 0},
      {"power level presence", "common_power_level_presence_read", {}, nullptr, 0, -1, 1},
      {"power level absent", "common_power_level_presence_read", {}, [](Host& h) { h.registers[17] = 0xFF; }, 0, -1, 2},
      {"local monitor", "common_local_monitor_read", {}, nullptr, 0, -1, 2},
      {"me status", "common_me_status_read", {}, nullptr, 0, -1, 0x0101},
      {"system on", "common_system_state_read", {}, nullptr, 0, -1, 1},
      {"system off", "common_system_state_read", {}, [](Host& h) { h.power_state = 0; }, 0, -1, 4},
      {"housing closed", "common_housing_open_read", rec(3, u32le(40)), [](Host& h) { h.registers[257] = 0; }, 0, -1, 0},
      {"housing opened", "common_housing_open_read", rec(3, u32le(40)), nullptr, 0, -1, 1},
      {"housing level 1", "common_housing_open_read", rec(3, u32le(40)), [](Host& h) { h.gpio[40] = 0x20; }, 2, -1, -1},
      {"housing revokes", "common_housing_open_read", rec(3, u32le(40)), [](Host& h) { h.registers[257] = 3; }, 0,
       -1, 1, HOST_SYSTEM, 6, {50, 0}},
      {"power button", "common_power_button_override_read", {}, [](Host& h) { h.registers[10] = 1; }, 0, -1, 0x400,
       HOST_SYSTEM, 1, {10, 0, 0, 0, 0}},
      {"total power limit", "common_total_power_limit_exceed_read", {}, nullptr, 0, -1, 1},
      {"presence check present", "common_pre_presence_sdr_check", rec(3, u32le(45)), nullptr, 0, -1, -1},
      {"presence check absent", "common_pre_presence_sdr_check", rec(3, u32le(70)), nullptr, 2, -1, -1},
      {"presence check unreadable", "common_pre_presence_sdr_check", rec(3, u32le(99)), nullptr, 2, -1, -1},
      {"forced available", "force_presence_available", {}, nullptr, 0, -1, 1},
      {"forced absent", "force_presence_absent", {}, nullptr, 0, -1, 2},
  });
  // The power button register is cleared after the read.
  EXPECT_EQ(host().registers[10], 0u);
}

TEST_F(CommonTest, PmbusLinearConversion) {
  auto convert = LIBFN(helper_ConvertPMBusLinearToInt);
  // Each row gives the raw 16-bit word, the factor and power passed to the conversion, and the
  // expected integer. That integer must be both the return value and the stored output.
  struct {
    uint16_t raw;
    float factor, power;
    uint16_t expected;
  } cases[] = {
      {0xF001, 0, 0, 0},        // exponent -2, mantissa 1: 0.25
      {0x0FFF, 0, 0, 0},        // exponent 1, mantissa -1: negative
      {0x1001, 0, 0, 4},        // exponent 2, mantissa 1
      {0x0000, 0, 0, 0},
      {0x03FF, 0, 0, 1023},     // largest positive mantissa
      {0x0400, 0, 0, 0},        // smallest negative mantissa
      {0x7801, 0, 0, 32768},    // exponent 15
      {0x8001, 0, 0, 0},        // exponent -16
      {0x7BFF, 0, 0, 65535},    // beyond 16 bits: held at the top
      {0x1990, 80, -1, 40},     // fan speed: 3200 revolutions / 80
  };
  for (const auto& c : cases) {
    // Preset to a value no case expects, so a path that returns a result without storing it fails
    // the second check.
    uint16_t out = 0xEEEE;
    // The 5, 2 and trailing 0 arguments are the same for every case; only the raw word, factor and
    // power vary.
    EXPECT_EQ(convert(c.raw, 5, 2, c.factor, c.power, 0, &out), c.expected) << std::hex << c.raw;
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(CommonTest, PmbusTemperatureLogsImplausibleValues) {
  auto read = LIBFN(helper_PMBusTemperatureRead);
  Row row;
  // Three reads of the same device differ only in the last argument. 1 yields 30 with no log line.
  // 2 yields a value raised to 28 and exactly one log line naming the bus, address and register. 4
  // returns 1.
  EXPECT_EQ(read(&row.ctx, 2, 0xB2, 1), 0);
  EXPECT_EQ(row.out.reading, 30);
  EXPECT_TRUE(host().log_lines().empty());
  EXPECT_EQ(read(&row.ctx, 2, 0xB2, 2), 0);
  EXPECT_EQ(row.out.reading, 28) << "raised to the ambient";
  ASSERT_EQ(host().log_lines().size(), 1u);
  EXPECT_EQ(host().log_lines()[0],
            "helper_ConvertPMBusLinearToInt : Bus 2 Addr 0xB2 Register 0x8E return value 0x0, PMBusFormatted = 0x0");
  EXPECT_EQ(read(&row.ctx, 2, 0xB2, 4), 1);
  // Address 0xB0 makes the helper return 2.
  EXPECT_EQ(read(&row.ctx, 2, 0xB0, 1), 2);
}

TEST_F(CommonTest, PmbusBlockReadCopiesAtMostTheAskedBytes) {
  auto block = LIBFN(helper_PMBusReadBlockRegister);
  Row row;
  uint8_t dst[40];
  // Fills the destination with a guard value. After an 8-byte request the ninth byte must still be
  // 0xEE, so nothing is written past the asked count.
  memset(dst, 0xEE, sizeof dst);
  EXPECT_EQ(block(&row.ctx, 2, 0xB2, 0x99, dst, 8), 8);
  EXPECT_EQ(Bytes(dst, dst + 9), Bytes({65, 66, 67, 68, 69, 70, 71, 72, 0xEE}));
  auto reads = calls_of(HOST_I2C, 0);
  // The block read makes two I2C reads, and the count requested by the second one is checked
  // below.
  ASSERT_EQ(reads.size(), 2u);
  // Offset of the count field in the second read's block: 4 rounded up to a pointer's size, plus
  // one pointer. With 8-byte pointers this is (4 + 7) / 8 * 8 + 8 = 16; with 4-byte pointers it is
  // 4 + 4 = 8.
  const size_t rcount_at = (4 + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*) + sizeof(void*);
  EXPECT_EQ(reads[1].block[rcount_at], 9) << "the length byte and eight data bytes";
  // Sets the length byte the device reports to 40. Even with room for 40 bytes, the helper copies
  // 32.
  host().i2c[{2, 0xB2}].regs[0x99][0] = 40;
  EXPECT_EQ(block(&row.ctx, 2, 0xB2, 0x99, dst, 40), 32) << "a block holds at most 32 bytes";
  // With address 0xB0 the helper reports 0 bytes copied.
  EXPECT_EQ(block(&row.ctx, 2, 0xB0, 0x99, dst, 8), 0);
}

TEST_F(CommonTest, EntityInstanceAndAmbientFloor) {
  auto instance = LIBFN(GetEntityInstance);
  struct {
    uint8_t type, byte9, byte13, expected;
  } cases[] = {{1, 0x62, 0, 2}, {1, 0x05, 0, 5}, {2, 0x85, 0, 5}, {0x11, 0, 0x63, 3}, {0x12, 3, 3, 255}};
  for (const auto& c : cases) {
    Row row;
    row.sdr[3] = c.type;
    row.sdr[9] = c.byte9;
    row.sdr[13] = c.byte13;
    // The expected instance depends on the record type in byte 3. Types 1 and 2 derive it from
    // byte 9 (0x62 gives 2, 0x85 gives 5), type 0x11 from byte 13 (0x63 gives 3), and type 0x12
    // gives 255, as a null context does.
    EXPECT_EQ(instance(&row.ctx), c.expected) << int(c.type);
  }
  EXPECT_EQ(instance(nullptr), 255);

  auto floor = LIBFN(helper_UseAtLeastAmbient);
  struct {
    uint8_t ambient, t, expected;
  } floors[] = {{0x6D, 30, 30}, {0x7D, 30, 32}, {0xFC, 30, 63}, {0xFD, 30, 64}, {0xFF, 0, 64}};
  for (const auto& f : floors) {
    // Host sensor 1 supplies the ambient the helper compares against.
    host().sensors[1] = {f.ambient, 0};
    EXPECT_EQ(floor(nullptr, f.t), f.expected) << int(f.ambient);
  }
  host().sensors.erase(1);
  EXPECT_EQ(floor(nullptr, 7), 7) << "no ambient reading counts as 0";
}

TEST_F(CommonTest, BitArraysStayInsideTheirBytes) {
  auto set = LIBFN(bit_array_set_bit);
  auto get = LIBFN(bit_array_get_bit);
  uint8_t a[3] = {0, 0, 0xEE};
  // The first set returns the bit's old value 0 and the second returns 1, since the bit is then
  // already set. Bit 9 is bit 1 of the second byte, so a[1] becomes 0x02.
  EXPECT_EQ(set(a, 2, 9, 1), 0);
  EXPECT_EQ(set(a, 2, 9, 1), 1);
  EXPECT_EQ(a[1], 0x02);
  EXPECT_EQ(get(a, 2, 9), 1);
  // With a length of 2 bytes the last bit is 15. Bit 16 is refused with 255 by both set and get,
  // and the guard byte a[2] keeps 0xEE.
  EXPECT_EQ(set(a, 2, 16, 1), 255);
  EXPECT_EQ(get(a, 2, 16), 255);
  EXPECT_EQ(a[2], 0xEE);
}

// Thresholds of the total-power sensor, as the positions 2, 6 and 7 of the modify-analog block.
TEST_F(CommonTest, TotalPowerThresholds) {
  // Each case passes watts, an extra value with a flag to use it, and a count. The total written
  // back is watts times count with a floor of 450: 500 × 2 gives 1000, 200 × 2 = 400 is raised to
  // 450, and 1000 × 4 gives 4000.
  auto thresholds = LIBFN(common_total_power_trespassing_read_helper);
  struct {
    uint16_t watts, extra;
    int use_extra, count, m, result, pos2, pos6, pos7, total;
  } cases[] = {
      {500, 0, 0, 2, 10, 0, 106, 104, 106, 1000},
      {200, 0, 0, 2, 10, 0, 45, 44, 45, 450},     // below 450 W: the 450 W floor
      {800, 0, 0, 1, 4, 0, 212, 211, 212, 800},   // factor 1.0625, no extra: h - 1 below g
      {500, 30, 1, 2, 10, 0, 107, 104, 107, 1000},
      {1000, 0, 0, 4, 1, 0, 255, 254, 255, 4000},
      {500, 0, 0, 2, 0, 2, -1, -1, -1, 1000},     // no M factor: nothing sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.watts);
    // Cleared per case so the single SDR send found below belongs to this case.
    host().clear_calls();
    Row row;
    // Byte 24 of the SDR is the case's M value. With 0 the helper returns 2 and sends nothing, but
    // still reports the total.
    row.sdr[24] = static_cast<uint8_t>(c.m);
    uint16_t total = 0;
    EXPECT_EQ(thresholds(&row.ctx, c.watts, c.extra, &total, c.use_extra, static_cast<uint8_t>(c.count)), c.result);
    EXPECT_EQ(total, c.total);
    auto sent = calls_of(HOST_SDR, 5);
    if (c.pos2 < 0) {
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    // The whole 22-byte block is compared. It is zero except positions 2, 6 and 7, taken from the
    // case, and positions 13, 17 and 18, which are 0xFF in every case.
    Bytes expected(22, 0);
    expected[2] = uint8_t(c.pos2), expected[6] = uint8_t(c.pos6), expected[7] = uint8_t(c.pos7);
    expected[13] = expected[17] = expected[18] = 0xFF;
    EXPECT_EQ(sent[0].block, expected);
  }
}

TEST_F(CommonTest, StorageRegionsGoToTheHostSizeFirst) {
  auto read = LIBFN(common_storage_read_function);
  auto write = LIBFN(common_storage_write_function);
  // A 24-byte kind-3 descriptor with role 0. Its payload words are 0x400, 0x100 and 3, followed by
  // the bytes 9 and 0x40.
  const Bytes region = rec(3, {0, 4, 0, 0, 0, 1, 0, 0, 3, 0, 0, 0, 9, 0x40, 0, 0}, 0);
  Row row;
  row.ctx.kind = DEV_STORAGE_FILE;
  row.ctx.desc = as_prop(region);
  // The context's data value is passed on to the host; its low bytes 0x34, 0x12 must appear in the
  // block.
  row.ctx.data = 0x1234;
  EXPECT_EQ(read(&row.ctx, nullptr), 0);
  EXPECT_EQ(write(&row.ctx, nullptr), 0);
  auto r = calls_of(HOST_STORAGE, 0), w = calls_of(HOST_STORAGE, 1);
  ASSERT_EQ(r.size(), 1u);
  ASSERT_EQ(w.size(), 1u);
  // The host block starts with the region's second word (0x100), then its first (0x400), then the
  // third (3), so the size reaches the host ahead of the offset.
  const Bytes head = {0, 1, 0, 0, 0, 4, 0, 0, 3, 0, 0, 0};
  // The data field follows the 12-byte head at the next uintptr_t boundary: 16 with 8-byte
  // pointers, 12 with 4-byte pointers. The bytes 9, 0x40 sit one uintptr_t further on.
  const size_t data_at = (12 + sizeof(uintptr_t) - 1) / sizeof(uintptr_t) * sizeof(uintptr_t);
  EXPECT_EQ(Bytes(r[0].block.begin(), r[0].block.begin() + head.size()), head);
  EXPECT_EQ(Bytes(r[0].block.begin() + data_at, r[0].block.begin() + data_at + 2), Bytes({0x34, 0x12}));
  EXPECT_EQ(Bytes(r[0].block.begin() + data_at + sizeof(uintptr_t), r[0].block.begin() + data_at + sizeof(uintptr_t) + 2),
            Bytes({9, 0x40}));
  // The write sends exactly the same block as the read, only under operation 1.
  EXPECT_EQ(w[0].block, r[0].block);

  host().clear_calls();
  row.ctx.kind = DEV_SENSOR;
  // Each rejected call returns 4: a sensor context, a kind-5 descriptor, a null descriptor and a
  // null context. The empty call log afterwards shows that none of them reached the host.
  EXPECT_EQ(read(&row.ctx, nullptr), 4);
  row.ctx.kind = DEV_STORAGE_RECORD;
  const Bytes wrong = rec(5, {0, 0, 0, 0}, 0);
  row.ctx.desc = as_prop(wrong);
  EXPECT_EQ(read(&row.ctx, nullptr), 4);
  row.ctx.desc = nullptr;
  EXPECT_EQ(write(&row.ctx, nullptr), 4);
  EXPECT_EQ(read(nullptr, nullptr), 4);
  EXPECT_TRUE(host().calls().empty());
  // The host now answers storage reads with 7, and the function reports that failure as 2.
  host().answer(HOST_STORAGE, 0, [](const HostCall&, uint8_t*) { return 7; });
  row.ctx.desc = as_prop(region);
  EXPECT_EQ(read(&row.ctx, nullptr), 2);
}

TEST_F(CommonTest, DriveTemperatureTakesTheHottestPresentDrive) {
  // This test swaps board.json for drives.json, which holds the drive controllers the cases read.
  host().reset();
  std::string error;
  ASSERT_TRUE(host().load(scenario("drives.json"), &error)) << error;
  auto read = LIBFN(common_hdd_raid_temp_read);
  struct {
    Bytes payload;
    int result, reading;
  } cases[] = {
      {{0xFF, 3, 0xFF, 0}, 0, 38},   // controller 1 is not present: its 70 degrees do not count
      {{0xFF, 2, 0, 0}, 0, 31},
      {{2, 3, 0xFF, 0}, 0, 29},
      {{2, 2, 0xFF, 0}, 1, -1},      // drive 0xFF only with the scan request
      {{1, 2, 0, 0}, 2, -1},
  };
  for (const auto& c : cases) {
    Row row;
    const Bytes args = rec(6, c.payload);
    // Each record is a kind-6 record with a 4-byte payload. Results 1 and 2 must leave the reading
    // at its sentinel.
    EXPECT_EQ(read(&row.ctx, as_prop(args)), c.result);
    EXPECT_EQ(row.out.reading, c.reading < 0 ? kUntouched8 : c.reading);
  }
  host().hdd.clear();
  Row row;
  const Bytes all = rec(6, {0xFF, 3, 0xFF, 0});
  host().clear_calls();
  // With no controllers at all the read fails with 2 and makes no operation-5 HDD call.
  EXPECT_EQ(read(&row.ctx, as_prop(all)), 2) << "no controllers";
  EXPECT_TRUE(calls_of(HOST_HDD, 5).empty());
}

TEST_F(CommonTest, LightpathReadsMapThroughTheHost) {
  auto avail = LIBFN(common_availability_lightpath_read);
  Row row;
  const Bytes sensor45 = rec(3, u32le(45));
  EXPECT_EQ(avail(&row.ctx, as_prop(sensor45)), 0);
  auto lp = calls_of(HOST_SDR, 1);
  ASSERT_EQ(lp.size(), 1u);
  // The lightpath block starts with a pointer-sized field, so only the bytes after it are
  // compared.
  const size_t ps = sizeof(void*);
  EXPECT_EQ(Bytes(lp[0].block.begin() + ps, lp[0].block.begin() + ps + 10), Bytes({1, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
  // The condition sensor cannot be read: the row's own state with the plain mapping.
  host().clear_calls();
  // Sensor 50 is the Row's own sensor number. Its state 0x0008 is what the next read passes on and
  // stores in the output.
  host().sensors[50] = {0, 0x0008};
  const Bytes sensor99 = rec(3, u32le(99));
  EXPECT_EQ(avail(&row.ctx, as_prop(sensor99)), 0);
  lp = calls_of(HOST_SDR, 1);
  ASSERT_EQ(lp.size(), 1u);
  EXPECT_EQ(Bytes(lp[0].block.begin() + ps, lp[0].block.begin() + ps + 8), Bytes({8, 0, 4, 0, 2, 0, 1, 0}));
  EXPECT_EQ(row.out.state, 8);

  // A drive controller that cannot be asked or reports no presence has nothing to show.
  auto array = LIBFN(common_hdd_raid_array_lightpath_read);
  const Bytes drive = rec(4, {0, 3, 0, 0});
  // First a single default controller whose presence is 0, then no controllers at all; both give
  // 2.
  host().hdd = {boardhost::HddController{}};
  host().hdd[0].presence = 0;
  EXPECT_EQ(array(&row.ctx, as_prop(drive)), 2);
  host().hdd.clear();
  EXPECT_EQ(array(&row.ctx, as_prop(drive)), 2);
  host().hdd = {boardhost::HddController{}};
  // With a controller present and array entry {2, 0} holding state 0x08, the read succeeds and
  // sets state 4.
  host().sdr_array[{2, 0}] = {0, 0x08};
  host().clear_calls();
  EXPECT_EQ(array(&row.ctx, as_prop(drive)), 0);
  EXPECT_EQ(row.out.state, 4);
  auto events = calls_of(HOST_SYSTEM, 5);
  // Exactly fifteen system events are expected. The first and last both start with 50, the Row's
  // sensor number, and their second byte runs from 0xA0 to 0xAE.
  ASSERT_EQ(events.size(), 15u);
  EXPECT_EQ(events[0].block, Bytes({50, 0xA0, 31, 3}));
  EXPECT_EQ(events[14].block, Bytes({50, 0xAE, 31, 3}));
}

TEST_F(CommonTest, LedIdsOutsideTheTableAreRefused) {
  auto led = LIBFN(SetLightpathLED);
  auto* panel = static_cast<uint8_t*>(board_library().symbol("gLP_Status_FrontPanel"));
  ASSERT_NE(panel, nullptr);
  uint8_t before[4];
  // The panel is library data that outlives this test, so its first four bytes are saved here and
  // restored at the end.
  memcpy(before, panel, 4);
  // Only bytes 1 to 3 are cleared. Byte 0 keeps the library's own value, which the checks below
  // expect to be 4.
  memset(panel + 1, 0, 3);
  // IDs 11 and -1 are refused with -1.
  EXPECT_EQ(led(nullptr, 11, 0, 4), -1);
  EXPECT_EQ(led(nullptr, -1, 0, 4), -1);
  EXPECT_EQ(led(nullptr, 3, 0, 0x80), 0) << "no fault bits: nothing to light";
  EXPECT_EQ(Bytes(panel, panel + 4), Bytes({4, 0, 0, 0}));
  EXPECT_EQ(led(nullptr, 3, 0, 4), 0);
  EXPECT_EQ(led(nullptr, 0, 0, 2), 0);
  EXPECT_EQ(led(nullptr, 8, 0, 2), 0);
  EXPECT_EQ(led(nullptr, 2, 0, 2), 0);
  // After lighting IDs 3, 0, 8 and 2, the panel holds {4, 0xA0, 0, 1}.
  EXPECT_EQ(Bytes(panel, panel + 4), Bytes({4, 0xA0, 0, 1}));
  memcpy(panel, before, 4);
}

}  // namespace
