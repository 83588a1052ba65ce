// State the common functions keep over a series of calls: battery measurement rounds, supply
// status holds, the trespass latch, the cached FRU texts, the summary sets, the drive-slot
// locate memory and the extended-temperature thresholds. Each runs on a freshly loaded library.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "common.h"
#include "test_support.h"

namespace {

using boardhost::Host;
using boardhost::HostCall;
using Bytes = std::vector<uint8_t>;

struct Row {
  uint8_t sdr[64] = {};
  SensorOutput out = {0, 0, 0};
  DeviceContext ctx = {};
  explicit Row(uint8_t sensor, uint8_t instance = 0) {
    sdr[3] = 1;
    sdr[7] = sensor;
    sdr[9] = instance;
    ctx.kind = DEV_SENSOR;
    ctx.sdr = sdr;
    ctx.out = &out;
  }
};

Bytes rec(uint16_t kind, Bytes payload) {
  const uint32_t size = 8 + static_cast<uint32_t>(payload.size());
  Bytes r = {uint8_t(size), 0, 0, 0, uint8_t(kind), 0, 1, 0};
  for (uint8_t b : payload) r.push_back(b);
  return r;
}
const Prop* as_prop(const Bytes& b) { return reinterpret_cast<const Prop*>(b.data()); }

std::vector<HostCall> calls_of(int family, int op) {
  std::vector<HostCall> r;
  for (const auto& c : Host::instance().calls())
    if (c.family == family && c.op == op) r.push_back(c);
  return r;
}
std::pair<uint8_t, uint16_t>& slot_entry(Host& h) { return h.sdr_array[std::make_pair(uint8_t(2), uint8_t(1))]; }
size_t count(int family, int op) { return calls_of(family, op).size(); }

// Checks inside a forked child report on stderr and make the child fail.
bool g_ok;
#define CHECK_EQ(a, b)                                                                                    \
  do {                                                                                                     \
    const long long va = static_cast<long long>(a), vb = static_cast<long long>(b);                       \
    if (va != vb) {                                                                                        \
      fprintf(stderr, "%s:%d: %s is %lld, expected %lld\n", __FILE__, __LINE__, #a, va, vb);              \
      g_ok = false;                                                                                        \
    }                                                                                                      \
  } while (0)

class CommonStateTest : public BoardTest {
 protected:
  void in_fresh_library(const std::function<void()>& body) {
    expect_in_fresh_child([&] {
      g_ok = true;
      Host::instance().reset();
      body();
      return g_ok;
    });
  }
};

TEST_F(CommonStateTest, BatteryMeasuresOnSchedule) {
  in_fresh_library([] {
    Host& h = Host::instance();
    auto vbatt = LIBFN(common_vbatt_read);
    const Bytes args = rec(5, {0x10, 0x0E, 215, 1, 15, 3, 0, 0});
    Row row(13);
    h.adc[15] = 30;
    // A switch that cannot be set up is an error, and no timer is made.
    h.answer(HOST_GPIO, 1, [](const HostCall&, uint8_t*) { return 1; });
    CHECK_EQ(vbatt(&row.ctx, as_prop(args)), 1);
    CHECK_EQ(h.log_lines().size(), 1);
    if (!h.log_lines().empty()) CHECK_EQ(h.log_lines()[0] == "Failed to disable MOSFET with GPIO 215\n", 1);
    CHECK_EQ(count(HOST_TIMER, 0), 0);
    h.answer(HOST_GPIO, 1, nullptr);
    h.clear_calls();
    // First call: the switch is made an output at its inactive level, then one round at once.
    CHECK_EQ(vbatt(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(row.out.reading, 3);
    auto gpio = calls_of(HOST_GPIO, 1);
    CHECK_EQ(gpio.size(), 3);
    if (gpio.size() == 3) {
      CHECK_EQ(gpio[0].block[2], 0x11);   // output, bit 0, level 0
      CHECK_EQ(gpio[0].block[6], 0x31);
      CHECK_EQ(gpio[1].block[2], 0x20);   // measurement on: active level
      CHECK_EQ(gpio[1].block[6], 0x20);
      CHECK_EQ(gpio[2].block[2], 0x00);   // and off again
    }
    CHECK_EQ(count(HOST_ADC, 0), 3);
    CHECK_EQ(count(HOST_TIMER, 0), 1);
    CHECK_EQ(count(HOST_TIMER, 1), 1);
    // Before the period is over: the kept value, no switch and no ADC.
    h.clear_calls();
    h.adc[15] = 90;
    h.advance(3599);
    CHECK_EQ(vbatt(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(row.out.reading, 3);
    CHECK_EQ(count(HOST_GPIO, 1), 0);
    CHECK_EQ(count(HOST_ADC, 0), 0);
    // Due, every sample fails: the previous value stays and the timer is not restarted.
    h.clear_calls();
    h.advance(1);
    h.adc.erase(15);
    CHECK_EQ(vbatt(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(row.out.reading, 3);
    CHECK_EQ(count(HOST_TIMER, 1), 0);
    CHECK_EQ(h.log_lines().size(), 4);
    if (h.log_lines().size() > 1) CHECK_EQ(h.log_lines()[1] == "common_vbatt_read: read ADC value failed\n", 1);
    // Still due on the next call; a clean round restarts the timer.
    h.clear_calls();
    h.adc[15] = 90;
    CHECK_EQ(vbatt(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(row.out.reading, 9);
    CHECK_EQ(count(HOST_TIMER, 1), 1);
    h.clear_calls();
    CHECK_EQ(vbatt(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(count(HOST_ADC, 0), 0);
  });
}

// Supply status over several polls: the caller owns the counters.
TEST_F(CommonStateTest, SupplyStatusHoldsBusyAndFaults) {
  Host& h = host();
  auto status = LIBFN(common_psu_pmbus_stat_read_helper);
  h.power_state = 1;
  h.power_values[0] = 7;
  h.power_values[1] = 12;
  h.timer_start = {0};
  h.advance(12);
  h.sensors[44] = {0, 2};
  Row row(44);
  uint8_t ok = 9, faults = 0, busy = 0;
  uint16_t timer = 1;
  auto poll = [&](uint16_t word) {
    return status(&row.ctx, word, 1, 0, 0, &ok, &faults, &busy, 6, 8, 89, 0, 2, 0xB2, &timer);
  };
  // BUSY three polls in a row: the previous state, then the evaluation.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(poll(0x0080), 0);
    EXPECT_EQ(row.out.state, 2);
  }
  EXPECT_EQ(busy, 3);
  EXPECT_EQ(poll(0x0080), 0);
  EXPECT_EQ(row.out.state, 0x40);
  EXPECT_EQ(ok, 1);
  // Early after power-on, BUSY is not yet a state.
  h.power_values[1] = 6;
  EXPECT_EQ(poll(0x0080), 2);
  h.power_values[1] = 12;
  // POWER_GOOD# is held back for three polls, then shown.
  busy = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(poll(0x0800), 0);
    EXPECT_EQ(row.out.state, 2);
  }
  EXPECT_EQ(poll(0x0800), 0);
  EXPECT_EQ(row.out.state, 0x400);
  EXPECT_EQ(ok, 0);
  // SEL revocations by the states before and after.
  struct {
    uint16_t power, previous, others;
    int state;
    Bytes revoke;   // empty: none
  } cases[] = {
      {1, 0x0800, 4, 4, {44, 2}},
      {1, 0x0008, 2, 0x80, {44, 2}},
      {1, 0x0002, 4, 4, {}},
      {0, 0x0000, 2, 0x80, {44, 2}},
      {0, 0x0004, 4, 4, {}},
      {1, 0x0808, 0, 2, {44, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    h.clear_calls();
    h.power_state = c.power;
    h.sensors[44] = {0, c.previous};
    h.sensors[89] = {0, c.others};
    faults = busy = 0;
    EXPECT_EQ(poll(0), 0);
    EXPECT_EQ(row.out.state, c.state);
    auto revoked = calls_of(HOST_SYSTEM, 6);
    EXPECT_EQ(revoked.size(), c.revoke.empty() ? 0u : 1u);
    if (!revoked.empty()) {
      EXPECT_EQ(revoked[0].block, c.revoke);
    }
  }
  // Absent supply: state 1 and cleared counters, through the ACPI object.
  h.clear_calls();
  faults = busy = 2;
  EXPECT_EQ(status(&row.ctx, 0, 0, 0, 0, &ok, &faults, &busy, 0, 0, 0, 0, 2, 0xB2, nullptr), 0);
  EXPECT_EQ(row.out.state, 1);
  EXPECT_EQ(faults + busy + ok, 0);
  EXPECT_EQ(count(HOST_SYSTEM, 8), 1u);
}

TEST_F(CommonStateTest, SupplyFaultLedRegisterFollowsState) {
  Host& h = host();
  auto status = LIBFN(common_psu_pmbus_stat_read_helper);
  h.power_state = 1;
  h.power_values[0] = 7;
  h.timer_start = {0};
  h.advance(12);
  h.i2c[{2, 0xB0}];
  h.sensors[45] = {0, 0};
  h.sensors[90] = {0, 2};
  Row row(45);
  uint8_t faults = 0, busy = 0;
  uint16_t timer = 1;
  EXPECT_EQ(status(&row.ctx, 0, 1, 0, 0, nullptr, &faults, &busy, 0, 0, 90, 0, 2, 0xB0, &timer), 0);
  EXPECT_EQ(row.out.state, 0x80);
  auto& supply = h.i2c[{2, 0xB0}];
  EXPECT_EQ(supply.regs[0xE3], Bytes({0x80}));
  h.sensors[90] = {0, 0};
  EXPECT_EQ(status(&row.ctx, 0, 1, 0, 0, nullptr, &faults, &busy, 0, 0, 90, 0, 2, 0xB0, &timer), 0);
  EXPECT_EQ(supply.regs[0xE3], Bytes({0}));
  // Timer not yet run out: nothing is evaluated.
  h.timer_start = {h.now};
  EXPECT_EQ(status(&row.ctx, 0, 1, 0, 0, nullptr, &faults, &busy, 0, 0, 90, 0, 2, 0xB0, &timer), 2);
}

TEST_F(CommonStateTest, TrespassLatchWritesOneEntryPerPowerOn) {
  in_fresh_library([] {
    Host& h = Host::instance();
    auto trespass = LIBFN(common_trespassing_stat_read_helper);
    Row row(39);
    h.power_state = 1;
    h.power_values[2] = 5;
    h.sensors[25] = {0, 0x08};
    for (int i = 0; i < 3; ++i) CHECK_EQ(trespass(&row.ctx, 25), 0);
    auto sel = calls_of(HOST_SYSTEM, 11);
    CHECK_EQ(sel.size(), 1);
    if (!sel.empty()) CHECK_EQ(sel[0].block == Bytes({0x20, 0, 39, 9, 0x6F, 0xA7, 1, 1}), 1);
    // A new power-on (the counter went down) re-arms it, and so does power off.
    h.power_values[2] = 1;
    CHECK_EQ(trespass(&row.ctx, 25), 0);
    CHECK_EQ(count(HOST_SYSTEM, 11), 2);
    h.power_state = 0;
    CHECK_EQ(trespass(&row.ctx, 25), 0);
    CHECK_EQ(count(HOST_SYSTEM, 11), 3);
    // Bit 4: state 0x20 and the event data.
    h.sensors[25] = {0, 0x10};
    CHECK_EQ(trespass(&row.ctx, 25), 0);
    CHECK_EQ(row.out.state, 0x20);
    auto data = calls_of(HOST_SYSTEM, 5);
    CHECK_EQ(data.size(), 1);
    if (!data.empty()) CHECK_EQ(data[0].block == Bytes({39, 0xA5, 3, 1}), 1);
  });
}

TEST_F(CommonStateTest, ConfigurationNameRetriesThenKeepsItsCache) {
  in_fresh_library([] {
    Host& h = Host::instance();
    auto name = LIBFN(helper_GetSystemConfigurationName);
    const char* text = "x";
    uint8_t len = 9, type = 9;
    // Three retries after the first failure, then the cache answers without asking.
    for (int i = 0; i < 4; ++i) CHECK_EQ(name(nullptr, &text, &len, &type, 0), 2);
    CHECK_EQ(text == nullptr, 1);
    CHECK_EQ(len, 0);
    CHECK_EQ(count(HOST_STORAGE, 2), 4);
    CHECK_EQ(name(nullptr, &text, &len, &type, 0), 0);
    CHECK_EQ(count(HOST_STORAGE, 2), 4);
    // A refresh asks again; a full 64-byte answer keeps its terminator inside the buffer.
    h.fru[3].text = std::string(64, 'N');
    CHECK_EQ(name(nullptr, &text, &len, &type, 1), 0);
    CHECK_EQ(len, 64);
    CHECK_EQ(text && strlen(text) == 64, 1);
    CHECK_EQ(type, 0xC0);
    auto asked = calls_of(HOST_STORAGE, 2);
    if (!asked.empty()) {
      const size_t ps = sizeof(void*);
      CHECK_EQ(asked.back().block[ps], 64);
      CHECK_EQ(asked.back().block[ps + 3], 3);
    }
    // A host answering beyond the buffer is held to it.
    h.answer(HOST_STORAGE, 2, [](const HostCall& c, uint8_t* b) {
      char* buf;
      memcpy(&buf, b, sizeof buf);
      memset(buf, 'L', 64);
      b[sizeof(void*)] = 200;
      (void)c;
      return 0;
    });
    CHECK_EQ(name(nullptr, &text, &len, &type, 1), 0);
    CHECK_EQ(len, 64);
    CHECK_EQ(text && strlen(text) == 64, 1);
  });
}

TEST_F(CommonStateTest, FeatureStringIsHeldToItsRequest) {
  in_fresh_library([] {
    Host& h = Host::instance();
    auto feature = LIBFN(helper_GetSystemFeatureString);
    h.fru[10].text = "FEATURES-0123456789";
    const char* text = nullptr;
    uint8_t len = 0;
    CHECK_EQ(feature(nullptr, &text, &len, nullptr, 0), 0);
    CHECK_EQ(len, 15);
    CHECK_EQ(text && std::string(text) == "FEATURES-012345", 1);
    auto asked = calls_of(HOST_STORAGE, 2);
    if (!asked.empty()) {
      const size_t ps = sizeof(void*);
      CHECK_EQ(asked[0].block[ps], 15);
      CHECK_EQ(asked[0].block[ps + 2], 2);
      CHECK_EQ(asked[0].block[ps + 3], 10);
    }
  });
}

TEST_F(CommonStateTest, SummarySetsCombineTheirSensors) {
  in_fresh_library([] {
    Host& h = Host::instance();
    auto init = LIBFN(common_summary_lightpath_init);
    auto read = LIBFN(common_summary_lightpath_read);
    auto* panel = static_cast<uint8_t*>(board_library().symbol("gLP_Status_FrontPanel"));
    CHECK_EQ(panel[0] == 4 && panel[1] == 0xFF && panel[2] == 0xFF && panel[3] == 0xFF, 1);
    memset(panel + 1, 0, 3);
    auto sel = [](uint32_t s, uint32_t n) {
      return rec(7, {uint8_t(s), 0, 0, 0, uint8_t(n), 0, 0, 0});
    };
    Row row(93);
    CHECK_EQ(init(&row.ctx, as_prop(sel(1, 1))), 0);
    CHECK_EQ(init(&row.ctx, as_prop(sel(2, 2))), 0);
    CHECK_EQ(init(&row.ctx, as_prop(sel(3, 14))), 0);
    CHECK_EQ(init(&row.ctx, as_prop(sel(4, 3))), 4);
    h.sensors[1] = {0, 0x01};
    h.sensors[2] = {0, 0x02};
    h.sensors[3] = {0, 0x80};   // never added to a set
    h.sensors[14] = {0, 0x04};
    CHECK_EQ(read(&row.ctx, as_prop(sel(2, 0))), 0);
    CHECK_EQ(row.out.state, 0x03);
    auto lp = calls_of(HOST_SDR, 1);
    const size_t ps = sizeof(void*);
    if (lp.size() == 1) CHECK_EQ(lp[0].block[ps + 2], 0x10);
    CHECK_EQ(panel[1], 0x20);   // LED 8
    CHECK_EQ(read(&row.ctx, as_prop(sel(1, 0))), 0);
    CHECK_EQ(row.out.state, 0x01);
    h.clear_calls();
    CHECK_EQ(read(&row.ctx, as_prop(sel(3, 0))), 0);
    CHECK_EQ(row.out.state, 0x04);
    lp = calls_of(HOST_SDR, 1);
    if (lp.size() == 1) CHECK_EQ(lp[0].block[ps + 2], 0x12);
    CHECK_EQ(read(&row.ctx, as_prop(sel(0, 0))), 4);
  });
}

TEST_F(CommonStateTest, DriveSlotRemembersItsLocateRequest) {
  in_fresh_library([] {
    Host& h = Host::instance();
    auto slot = LIBFN(common_hdd_empty_array_lightpath_read);
    const Bytes slot0 = rec(3, {0, 0, 0, 0});
    Row row(107, 1);
    // The host's mapping shows a locate request as bit 7.
    h.answer(HOST_SDR, 3, [](const HostCall&, uint8_t* b) {
      SensorOutput* out;
      memcpy(&out, b, sizeof out);
      uint16_t state;
      memcpy(&state, b + sizeof out, sizeof state);
      out->state = (state & 0x10) ? 0x81 : 0x01;
      return 0;
    });
    slot_entry(h) = {0, 0x01};
    h.sensors[107] = {0, 0x80};
    CHECK_EQ(slot(&row.ctx, as_prop(slot0)), 0);
    CHECK_EQ(slot_entry(h).second, 0x11);
    // The request stays while bit 7 does not change.
    slot_entry(h) = {0, 0x01};
    h.sensors[107] = {0, 0x80};
    CHECK_EQ(slot(&row.ctx, as_prop(slot0)), 0);
    CHECK_EQ(slot_entry(h).second, 0x11);
    // Bit 7 drops: the request ends.
    slot_entry(h) = {0, 0x01};
    h.sensors[107] = {0, 0x00};
    CHECK_EQ(slot(&row.ctx, as_prop(slot0)), 0);
    CHECK_EQ(slot_entry(h).second, 0x01);
    CHECK_EQ(slot(&row.ctx, as_prop(rec(3, {24, 0, 0, 0}))), 1);
  });
}

TEST_F(CommonStateTest, ExtendedTemperatureSwitchesAmbientThresholds) {
  in_fresh_library([] {
    Host& h = Host::instance();
    auto check = LIBFN(common_pre_ambient_extop_check);
    const Bytes args = rec(4, {0xA0, 0xAC, 0, 0});
    Row row(1);
    row.sdr[37] = 0x9C;
    row.sdr[38] = 0x94;
    static uint8_t extended;
    h.answer(HOST_SYSTEM, 12, [](const HostCall&, uint8_t* b) {
      uint8_t* out;
      memcpy(&out, b + sizeof(void*), sizeof out);
      *out = extended;
      return 0;
    });
    auto sent = [] {
      auto m = calls_of(HOST_SDR, 5);
      return m.empty() ? Bytes() : Bytes(m.back().block.begin() + 6, m.back().block.begin() + 8);
    };
    extended = 0;
    CHECK_EQ(check(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(count(HOST_SDR, 5), 0);
    extended = 1;
    CHECK_EQ(check(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(sent() == Bytes({0xA0, 0xAC}), 1);
    CHECK_EQ(check(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(count(HOST_SDR, 5), 1);
    extended = 0;
    CHECK_EQ(check(&row.ctx, as_prop(args)), 0);
    CHECK_EQ(sent() == Bytes({0x94, 0x9C}), 1);
    CHECK_EQ(check(&row.ctx, as_prop(rec(2, {0xA0, 0xAC, 0, 0}))), 4);
  });
}

}  // namespace
