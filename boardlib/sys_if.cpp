// Library interface: query functions, the interface-control callback and the four
// library-side interfaces (storage, IPMI message, system call, SDR debug).
#include <string.h>

#include "devices.h"
#include "host_if.h"

// Each of these three flags is set to 1 only by note_power_event, for system-call commands 0, 1
// and 2 in that order; nothing in this file clears them.
uint8_t gPowerOnEvent;
uint8_t gPowerOffEvent;
uint8_t gSystemResetEvent;
const uint32_t socMemoryMap[9] = {0xFFFFFFFFu, 0x80000000u, 0x90000000u, 0x10000000u, 0,
                                  0x40000000u, 0x40E00000u, 0x00E00000u, 0};
uint32_t NullProp;
uint32_t NullPtr;
uint32_t NullArgs;

namespace {

// Register number read in storage_post; a failed read or bit 0 set in its value makes the storage
// command answer QMV_NOT_AVAILABLE instead of its three bytes.
constexpr uint32_t kRegPostState = 261;

// Default for every pre and post hook. As a pre hook its QMV_NOT_AVAILABLE lets run_entry go on to
// its own handling; as a post hook it becomes the final answer.
int hook_not_handled(int, void*, int, void*) { return QMV_NOT_AVAILABLE; }

// One row per library-side interface. The host receives entry, pre runs before anything else, post
// runs after the built-in handling, and register_hook replaces either hook.
struct SysIfEntry {
  SysIfHandler entry;
  const char* name;
  SysIfHandler pre;
  SysIfHandler post;
};

int run_entry(unsigned index, int cmd, void* arg, int size, void* block);
// Each wrapper fixes its row index, so the host gets an ordinary four-argument function per
// interface; the index must equal the wrapper's row in g_sys_if.
int storage_entry(int cmd, void* arg, int size, void* block) { return run_entry(0, cmd, arg, size, block); }
int ipmimsg_entry(int cmd, void* arg, int size, void* block) { return run_entry(1, cmd, arg, size, block); }
int syscall_entry(int cmd, void* arg, int size, void* block) { return run_entry(2, cmd, arg, size, block); }
int sdrdbg_entry(int cmd, void* arg, int size, void* block) { return run_entry(3, cmd, arg, size, block); }

// Row order is the interface index: sys_if_index maps id 0x80000000 plus n to row n.
SysIfEntry g_sys_if[4] = {
    {storage_entry, "SYS_IF_STORAGE", hook_not_handled, hook_not_handled},
    {ipmimsg_entry, "SYS_IF_IPMIMSG", hook_not_handled, hook_not_handled},
    {syscall_entry, "SYS_IF_SYSCALL", hook_not_handled, hook_not_handled},
    {sdrdbg_entry, "SYS_IF_SDRDBG", hook_not_handled, hook_not_handled},
};
// Stays 0 until SysIf_Init succeeds inside interface_control, so a failed initialisation is tried
// again on the next control call.
uint8_t g_sys_if_ready;

// Only ids with bit 31 set and an index of at most 3 name a library-side interface.
bool sys_if_index(uint32_t iface, unsigned* index) {
  // For example, 0x80000002 yields index 2, the system-call row; 0x00000002 (bit 31 clear) and
  // 0x80000004 (index above 3) are rejected.
  if (!(iface & 0x80000000u) || (iface & 0x7FFFFFFFu) > 3) return false;
  *index = iface & 0x7FFFFFFFu;
  return true;
}

// Probe and version commands (the two lowest signed values) are answered by every entry.
bool is_probe_or_version(int cmd) { return cmd <= static_cast<int>(IFC_VERSION); }

constexpr unsigned kSyscallIndex = SYS_IF_SYSCALL & 3;

// System-call commands 0-2 (power on, power off, reset) raise the event flag the poll
// consumes; the host goes on with its own handling of the event.
bool note_power_event(int cmd) {
  uint8_t* const flags[3] = {&gPowerOnEvent, &gPowerOffEvent, &gSystemResetEvent};
  if (cmd < 0 || cmd > 2) return false;
  *flags[cmd] = 1;
  return true;
}

// A pre hook that answers anything but QMV_NOT_AVAILABLE decides alone. Otherwise, on the
// system-call row, commands 0-2 set their flag and return QMV_NOT_AVAILABLE without reaching post.
// Probe and version get 1, and the rest go to post. With default hooks, command 1 on row 2 sets
// gPowerOffEvent.
int run_entry(unsigned index, int cmd, void* arg, int size, void* block) {
  const SysIfEntry& e = g_sys_if[index];
  int r = e.pre(cmd, arg, size, block);
  if (r != QMV_NOT_AVAILABLE) return r;
  if (index == kSyscallIndex && note_power_event(cmd)) return QMV_NOT_AVAILABLE;
  if (is_probe_or_version(cmd)) return 1;
  return e.post(cmd, arg, size, block);
}

// Registration callback given to SysIf_Init: which 0 replaces the pre hook and 1 replaces the post
// hook. A larger which gives QMV_NOT_AVAILABLE and an unknown interface gives QMV_BAD_PARAM; both
// leave the table unchanged.
int register_hook(uint32_t which, uint32_t iface, SysIfHandler handler) {
  if (which > 1) return QMV_NOT_AVAILABLE;
  unsigned index;
  if (!sys_if_index(iface, &index)) return QMV_BAD_PARAM;
  // A null handler would be called blindly later: it restores the default instead.
  if (!handler) handler = hook_not_handled;
  (which == 0 ? g_sys_if[index].pre : g_sys_if[index].post) = handler;
  return QMV_OK;
}

// Answers only command 0, into a block of exactly three bytes, and treats arg as the device
// context for the register read.
int storage_post(int cmd, void* arg, int size, void* block) {
  if (cmd != 0) return QMV_NOT_AVAILABLE;
  if (!block || size != 3) return QMV_BAD_PARAM;
  uint32_t value = 0;
  if (IF_SYSTEM_Register_call(static_cast<DeviceContext*>(arg), kRegPostState, 0, &value) != 0 ||
      (value & 1))
    return QMV_NOT_AVAILABLE;
  static const uint8_t answer[3] = {1, 3, 0x88};
  memcpy(block, answer, sizeof answer);
  return QMV_OK;
}

// The block is both input and output: its two bytes go into watts before the helper runs, and the
// result is copied back. memcpy means the block needs no alignment. On failure the block is left
// as it was.
int ipmimsg_post(int cmd, void*, int size, void* block) {
  if (cmd != 0) return QMV_NOT_AVAILABLE;
  if (!block || size != 2) return QMV_BAD_PARAM;
  uint16_t watts = 0;
  memcpy(&watts, block, sizeof watts);
  if (helper_GetCurrentSystemPower(&watts) != 0) return QMV_BAD_ARGS;
  memcpy(block, &watts, sizeof watts);
  return QMV_OK;
}

constexpr uint8_t kPassThroughBus = 2;
constexpr uint8_t kPassThroughAddress = 0xD8;

// Command 9 fills a one-byte block. Command 10 forwards an I2C transfer described by a
// SyscallI2cBlock of exactly its size, always to kPassThroughBus/kPassThroughAddress; bit 0 of its
// flags picks the PEC variant.
int syscall_post(int cmd, void* arg, int size, void* block) {
  if (note_power_event(cmd)) return QMV_NOT_AVAILABLE;
  switch (cmd) {
    case 9:
      if (!block || size != 1) return QMV_BAD_PARAM;
      return board_redundant_psu_query(static_cast<uint8_t*>(block));
    case 10: {
      if (!block || size != static_cast<int>(sizeof(SyscallI2cBlock))) return QMV_BAD_PARAM;
      SyscallI2cBlock b;
      // Copying into a local lets the fields be read from an aligned object, whatever the
      // alignment of the host's buffer.
      memcpy(&b, block, sizeof b);
      if (b.channel != 0) return QMV_NO_INTERFACE;
      auto* ctx = static_cast<DeviceContext*>(arg);
      return (b.flags & 1)
                 ? IF_I2C_call_w_PEC(ctx, kPassThroughBus, kPassThroughAddress, b.wcount, b.wdata,
                                     b.rcount, b.rbuf)
                 : IF_I2C_call(ctx, kPassThroughBus, kPassThroughAddress, b.wcount, b.wdata,
                               b.rcount, b.rbuf);
    }
    default:
      return QMV_NOT_AVAILABLE;
  }
}

// The first call runs SysIf_Init; if that fails it returns 0. Probe answers 1, and version asks
// the interface's own entry. Get-interface returns the entry only when that version is at least
// the requested one: with default hooks the version is 1, so asking for 2 gives 0. The fourth
// argument is ignored.
intptr_t interface_control(int cmd, uint32_t iface, int version, int) {
  if (!g_sys_if_ready) {
    if (SysIf_Init(register_hook) != 0) return 0;
    g_sys_if_ready = 1;
  }
  unsigned index;
  switch (static_cast<uint32_t>(cmd)) {
    case IFC_PROBE:
      return 1;
    case IFC_VERSION:
      if (!sys_if_index(iface, &index)) return 0;
      return g_sys_if[index].entry(static_cast<int>(IFC_VERSION), nullptr, 0, nullptr);
    case IFC_GET_INTERFACE:
      if (!sys_if_index(iface, &index)) return 0;
      if (g_sys_if[index].entry(static_cast<int>(IFC_VERSION), nullptr, 0, nullptr) < version)
        return 0;
      return reinterpret_cast<intptr_t>(g_sys_if[index].entry);
    default:
      return 0;
  }
}

}  // namespace

int qmv_sys_get_IF_version(void) { return 1; }

int qmv_sys_get_device_count(void) { return g_device_tbl_count; }

const DeviceEntry* qmv_sys_get_device_table_entry(int i) {
  // Negative indexes would point before the table.
  if (i < 0 || i >= g_device_tbl_count) return nullptr;
  return &g_device_tbl[i];
}

InterfaceControlFn qmv_sys_get_interface_control(void) { return interface_control; }

// Registers the four built-in post hooks in interface order, relying on the ids being
// SYS_IF_STORAGE plus 0 to 3. One failed registration does not stop the others, but it makes the
// result 1.
int SysIf_Init(SysIfRegisterFn reg) {
  const SysIfHandler posts[4] = {storage_post, ipmimsg_post, syscall_post,
                                 sdr_debug_hook};
  int failed = 0;
  for (uint32_t i = 0; i < 4; ++i)
    if (reg(1, SYS_IF_STORAGE + i, posts[i]) != 0) failed = 1;
  return failed;
}
