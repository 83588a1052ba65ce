// The library as the host sees it: query functions, the interface-control callback and
// the four library-side interfaces with their hooks.
#include <climits>
#include <cstring>

#include <dlfcn.h>

#include "devices.h"
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "test_support.h"

namespace {

// Fixture helpers that reach the loaded library through its exported functions and symbols. Each
// helper looks its target up again on every call, so tests hold no cached state of their own.
class SysIfTest : public BoardTest {
 protected:
  InterfaceControlFn control() { return LIBFN(qmv_sys_get_interface_control)(); }
  SysIfHandler entry(uint32_t iface) {
    // Asks the control callback for an interface at version 1 and casts the returned integer back
    // to a handler pointer. The result is null when the interface or version is refused.
    return reinterpret_cast<SysIfHandler>(control()(static_cast<int>(IFC_GET_INTERFACE), iface, 1, 0));
  }
  // Resolves an exported global by name and returns a reference to its first byte. Writes through
  // it change the library's own variable, not a copy.
  uint8_t& flag(const char* name) { return *static_cast<uint8_t*>(board_library().symbol(name)); }
};

// Valid row indices run from 0 to n-1. The table holds one more entry, the terminator at index n,
// which the query must refuse just like negative or far-out indices.
TEST_F(SysIfTest, AnswersVersionCountAndRowsWithinTheCountOnly) {
  EXPECT_EQ(LIBFN(qmv_sys_get_IF_version)(), 1);
  const int n = LIBFN(qmv_sys_get_device_count)();
  EXPECT_EQ(n, *static_cast<const int*>(board_library().symbol("g_device_tbl_count")));
  auto row = LIBFN(qmv_sys_get_device_table_entry);
  const auto* table = static_cast<const DeviceEntry*>(board_library().symbol("g_device_tbl"));
  EXPECT_EQ(row(0), &table[0]);
  EXPECT_EQ(row(n - 1), &table[n - 1]);
  EXPECT_EQ(table[n].id, DEV_TERMINATOR_ID);   // there, but never handed out
  for (int bad : {n, n + 1, -1, INT_MIN}) EXPECT_EQ(row(bad), nullptr) << bad;
}

// One control call with its arguments and expected result. An `expect` of -1 means any non-null
// pointer into the library is accepted.
struct ControlCase {
  uint32_t cmd, iface;
  int version;
  intptr_t expect;   // -1: the entry handler of iface
};

TEST_F(SysIfTest, InterfaceControlAnswersProbeVersionAndInterfaces) {
  // Version 0 is accepted for the IPMI-message interface but not tested for the others. Version 2
  // is refused for both tried interfaces, and unknown commands and interface ids all give 0.
  const ControlCase cases[] = {
      {IFC_PROBE, 0, 0, 1},
      {IFC_VERSION, SYS_IF_STORAGE, 0, 1},
      {IFC_VERSION, SYS_IF_SDRDBG, 0, 1},
      {IFC_VERSION, 0x80000004u, 0, 0},
      {IFC_VERSION, 3, 0, 0},
      {IFC_GET_INTERFACE, SYS_IF_STORAGE, 1, -1},
      {IFC_GET_INTERFACE, SYS_IF_IPMIMSG, 0, -1},
      {IFC_GET_INTERFACE, SYS_IF_SYSCALL, 1, -1},
      {IFC_GET_INTERFACE, SYS_IF_SDRDBG, 1, -1},
      {IFC_GET_INTERFACE, SYS_IF_STORAGE, 2, 0},
      {IFC_GET_INTERFACE, SYS_IF_SDRDBG, 2, 0},
      {IFC_GET_INTERFACE, 0x80000004u, 1, 0},
      {IFC_GET_INTERFACE, 0, 1, 0},
      {0x80000003u, SYS_IF_STORAGE, 1, 0},
      {0, SYS_IF_STORAGE, 1, 0},
  };
  auto ifc = control();
  SysIfHandler handlers[4] = {};
  for (const auto& c : cases) {
    intptr_t got = ifc(static_cast<int>(c.cmd), c.iface, c.version, 0);
    if (c.expect == -1) {
      ASSERT_NE(got, 0) << std::hex << c.cmd << " " << c.iface;
      // The slot is taken from the interface id's low two bits. The loop below checks that every
      // slot got filled, so the four ids must differ there.
      handlers[c.iface & 3] = reinterpret_cast<SysIfHandler>(got);
      // A full pointer into the library's code, whatever the pointer width.
      Dl_info info;
      ASSERT_TRUE(dladdr(reinterpret_cast<void*>(got), &info));
      // `dli_fbase` is the load address of the object holding the address. Matching it with an
      // exported function's base shows the handler lies inside this same library.
      EXPECT_EQ(info.dli_fbase, dladdr(board_library().symbol("qmv_sys_get_IF_version"), &info) ? info.dli_fbase : nullptr);
    } else {
      EXPECT_EQ(got, c.expect) << std::hex << c.cmd << " " << c.iface << " v" << c.version;
    }
  }
  for (auto h : handlers) {
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h(static_cast<int>(IFC_PROBE), nullptr, 0, nullptr), 1);
    EXPECT_EQ(h(static_cast<int>(IFC_VERSION), nullptr, 0, nullptr), 1);
  }
  // The storage and IPMI-message handlers must be separate functions, not one shared dispatcher.
  EXPECT_NE(handlers[0], handlers[1]);
}

TEST_F(SysIfTest, SysIfInitRegistersTheFourPostHooksInOrder) {
  // Static so the captureless lambda below can still reach them while converting to the plain
  // function-pointer type `SysIf_Init` expects.
  static std::vector<std::pair<uint32_t, uint32_t>> seen;
  static int fail_on;
  seen.clear();
  auto reg = [](uint32_t which, uint32_t iface, SysIfHandler h) -> int {
    seen.push_back({which, iface});
    // Fails with 3 only for a non-null hook whose id lies `fail_on` places past `SYS_IF_STORAGE`.
    // With `fail_on` = -1 the unsigned comparison is against UINT_MAX, so nothing fails.
    return h && iface - SYS_IF_STORAGE == static_cast<uint32_t>(fail_on) ? 3 : 0;
  };
  fail_on = -1;
  EXPECT_EQ(LIBFN(SysIf_Init)(reg), 0);
  const std::vector<std::pair<uint32_t, uint32_t>> order = {
      {1, SYS_IF_STORAGE}, {1, SYS_IF_IPMIMSG}, {1, SYS_IF_SYSCALL}, {1, SYS_IF_SDRDBG}};
  EXPECT_EQ(seen, order);
  for (int f = 0; f < 4; ++f) {
    seen.clear();
    fail_on = f;
    // Any single failed registration turns the overall result into 1, yet registration continues
    // through all four.
    EXPECT_EQ(LIBFN(SysIf_Init)(reg), 1) << f;
    EXPECT_EQ(seen.size(), 4u) << "every registration is tried";
  }
}

TEST_F(SysIfTest, SysIfInitHandsOutWorkingPostHooks) {
  static SysIfHandler hooks[4];
  auto reg = [](uint32_t, uint32_t iface, SysIfHandler h) -> int {
    hooks[iface & 3] = h;
    return 0;
  };
  ASSERT_EQ(LIBFN(SysIf_Init)(reg), 0);
  for (auto h : hooks) ASSERT_NE(h, nullptr);
  uint8_t block[4] = {};
  // Blocks of the wrong size are rejected before the hook looks at its contents.
  EXPECT_EQ(hooks[0](0, nullptr, 2, block), QMV_BAD_PARAM);
  EXPECT_EQ(hooks[1](0, nullptr, 3, block), QMV_BAD_PARAM);
  EXPECT_EQ(hooks[2](9, nullptr, 2, block), QMV_BAD_PARAM);
  EXPECT_EQ(hooks[2](77, nullptr, 0, nullptr), QMV_NOT_AVAILABLE);
  // The SDR-debug hook runs the command line on the stream the block names.
  char* text = nullptr;
  size_t size = 0;
  // `open_memstream` gives an in-memory `FILE`. `text` and `size` are only final after `fclose`,
  // and the buffer must then be freed.
  FILE* out = open_memstream(&text, &size);
  char help[] = "help";
  char* argv[] = {help, nullptr};
  // argc 1 with argv naming the sub-command. The output stream travels in the block pointer slot.
  EXPECT_EQ(hooks[3](1, argv, 0, out), 0);
  fclose(out);
  // `rfind` with start position 0 only matches at the front, so this checks that the output begins
  // with the text.
  EXPECT_EQ(std::string(text, size).rfind("\nSupported sub commands:\n", 0), 0u);
  free(text);
}

TEST_F(SysIfTest, SyscallPowerEventsSetFlagsAndLeaveTheRestToTheHost) {
  auto h = entry(SYS_IF_SYSCALL);
  const char* flags[3] = {"gPowerOnEvent", "gPowerOffEvent", "gSystemResetEvent"};
  for (int cmd = 0; cmd < 3; ++cmd) {
    // Clearing every flag first shows that command `cmd` sets exactly its own flag.
    for (auto f : flags) flag(f) = 0;
    EXPECT_EQ(h(cmd, nullptr, 0, nullptr), QMV_NOT_AVAILABLE);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(flag(flags[k]), k == cmd ? 1 : 0) << cmd << flags[k];
    EXPECT_EQ(h(cmd + 3, nullptr, 0, nullptr), QMV_NOT_AVAILABLE);   // unknown, flag stays
    EXPECT_EQ(flag(flags[cmd]), 1);
  }
  // Leaves the library's globals cleared for later tests.
  for (auto f : flags) flag(f) = 0;
}

TEST_F(SysIfTest, SyscallRedundantPsuQueryChecksItsBlock) {
  auto h = entry(SYS_IF_SYSCALL);
  uint8_t block[2] = {0xEE, 0xEE};
  // A wrong size or a null block is refused without writing to the block.
  EXPECT_EQ(h(9, nullptr, 2, block), QMV_BAD_PARAM);
  EXPECT_EQ(block[0], 0xEE);
  EXPECT_EQ(h(9, nullptr, 1, nullptr), QMV_BAD_PARAM);
  int r = h(9, nullptr, 1, block);
  // Only family 3862 has a fixed known answer. Elsewhere the result just has to agree with the
  // byte written.
  if (board_family() == 3862) {
    EXPECT_EQ(r, QMV_OK);
    EXPECT_EQ(block[0], 0);
  } else {
    // Until a supply configuration is known the answer is 0xFF and the result 4.
    EXPECT_EQ(block[0] == 0xFF ? QMV_BAD_ARGS : QMV_OK, r);
  }
}

TEST_F(SysIfTest, SyscallI2cPassThroughGoesToTheSupplyController) {
  auto h = entry(SYS_IF_SYSCALL);
  // The mock answers reads on bus 2, address 0xD8 with these bytes.
  host().i2c[std::make_pair(uint8_t(2), uint8_t(0xD8))].read_data = {0x5A, 0xA5};
  uint8_t wdata[2] = {0x99, 0x01};
  uint8_t rbuf[2] = {};
  SyscallI2cBlock b;
  // Zeroing selects channel 0 and clears any padding before the fields are set.
  memset(&b, 0, sizeof b);
  b.wcount = 2;
  b.wdata = wdata;
  b.rcount = 2;
  b.rbuf = rbuf;
  for (int pec = 0; pec < 2; ++pec) {
    host().clear_calls();
    b.flags = static_cast<uint8_t>(pec);
    ASSERT_EQ(h(10, nullptr, sizeof b, &b), QMV_OK);
    auto calls = host().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].family, HOST_I2C);
    EXPECT_EQ(calls[0].block[0], 2);
    EXPECT_EQ(calls[0].block[1], 0xD8);
    // The PEC flag sits after the pointer-sized fields of the host block, at offset 16 with 4-byte
    // pointers and 32 with 8-byte ones.
    EXPECT_EQ(calls[0].block[sizeof(void*) == 4 ? 16 : 32], pec) << "PEC flag";
    EXPECT_EQ(rbuf[0], 0x5A);
    const std::vector<uint8_t> written = {0x99, 0x01};
    EXPECT_EQ(host().i2c[std::make_pair(uint8_t(2), uint8_t(0xD8))].last_write, written);
  }
  b.channel = 1;
  host().clear_calls();
  // Channel 1 and a short block are both refused before any host call is made.
  EXPECT_EQ(h(10, nullptr, sizeof b, &b), QMV_NO_INTERFACE);
  EXPECT_EQ(h(10, nullptr, sizeof b - 1, &b), QMV_BAD_PARAM);
  EXPECT_TRUE(host().calls().empty());
}

TEST_F(SysIfTest, StorageQueryAnswersOnlyOutsidePost) {
  auto h = entry(SYS_IF_STORAGE);
  uint8_t block[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_EQ(h(0, nullptr, 2, block), QMV_BAD_PARAM);
  EXPECT_EQ(h(0, nullptr, 3, block), QMV_NOT_AVAILABLE) << "register unreadable";
  // Register 261 decides availability. Unset or 1 gives `QMV_NOT_AVAILABLE` and leaves the block
  // untouched, while 2 lets the query fill it.
  host().registers[261] = 1;
  EXPECT_EQ(h(0, nullptr, 3, block), QMV_NOT_AVAILABLE) << "in POST";
  EXPECT_EQ(block[0], 0xEE);
  host().registers[261] = 2;
  EXPECT_EQ(h(0, nullptr, 3, block), QMV_OK);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 3), std::vector<uint8_t>({1, 3, 0x88}));
  EXPECT_EQ(h(1, nullptr, 3, block), QMV_NOT_AVAILABLE);
}

TEST_F(SysIfTest, IpmiMessagePowerQueryChecksItsBlock) {
  auto h = entry(SYS_IF_IPMIMSG);
  uint8_t block[2] = {0xEE, 0xEE};
  // Command 0 needs a non-null 2-byte block. Command 5 is not handled.
  EXPECT_EQ(h(0, nullptr, 3, block), QMV_BAD_PARAM);
  EXPECT_EQ(h(0, nullptr, 2, nullptr), QMV_BAD_PARAM);
  EXPECT_EQ(h(5, nullptr, 2, block), QMV_NOT_AVAILABLE);
  int r = h(0, nullptr, 2, block);
  if (board_family() == 3862) {
    EXPECT_EQ(r, QMV_OK);
    EXPECT_EQ(block[0] | block[1], 0);
  } else {
    EXPECT_TRUE(r == QMV_OK || r == QMV_BAD_ARGS) << r;
  }
}

}  // namespace
