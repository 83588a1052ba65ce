// The host's IPMI-message thread asks for the present system power while the poll runs and
// supplies leave and come back; the supply records are shared between the two.
#include <atomic>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

using boardhost::Host;

TEST(SupplyRecordsUnderTwoThreads, PowerQueryRunsBesideThePoll) {
  Host& h = Host::instance();
  h.reset();
  std::string error;
  ASSERT_TRUE(h.load(std::string(BOARDLIB_SCENARIOS) + "/redundant_3863.json", &error)) << error;
  ASSERT_TRUE(board_library().loaded()) << board_library().error();
  auto fn = [](const char* name) { return board_library().fn<DeviceFn>(name); };
  ASSERT_EQ(fn("lib_init")(nullptr, nullptr), 0);

  uint8_t sdr[64] = {};
  sdr[3] = 1, sdr[24] = 2;
  SensorOutput out = {};
  DeviceContext psu = {};
  psu.kind = DEV_SENSOR, psu.sdr = sdr, psu.out = &out;
  const PropRec<PayBytes> loc[2] = {{{12, 2, PROP_ARGUMENT}, {{2, 0xB2, 0, 0}}},
                                    {{12, 2, PROP_ARGUMENT}, {{2, 0xB0, 0, 0}}}};

  auto control = LIBFN(qmv_sys_get_interface_control)();
  auto ipmi = reinterpret_cast<SysIfHandler>(control(IFC_GET_INTERFACE, SYS_IF_IPMIMSG, 1, 0));
  ASSERT_NE(ipmi, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::thread host_thread([&] {
    for (int i = 0; i < 400 && !stop; ++i) {
      uint8_t watts[2] = {};
      if (ipmi(0, nullptr, sizeof watts, watts) == 0) ++answers;
    }
  });
  for (int poll = 0; poll < 40; ++poll) {
    h.set_silent(2, 0xB0, poll % 10 >= 5);   // supply 2 leaves for five polls, then returns
    fn("torq_read")(nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
      sdr[9] = static_cast<uint8_t>(4 * (i + 1));
      fn("psu_power_watt_read")(&psu, &loc[i].hdr);
    }
    h.advance(1);
  }
  stop = true;
  host_thread.join();
  EXPECT_GT(answers.load(), 0);
}

}  // namespace
