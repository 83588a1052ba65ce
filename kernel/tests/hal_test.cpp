// The hardware-abstraction registry: device-number allocation, open/close bookkeeping,
// module references and failure paths, through the user-space kernel shim.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "hal.h"

namespace {

constexpr u32 kType = 0x21;

class Registry : public ::testing::Test {
 protected:
  // These fields are static because Attach and Detach are plain function pointers in
  // core_hal_module and cannot reach the fixture object.
  static int attach_result;
  static int attaches, detaches;
  // What an interrupt lookup of detach_key finds while the core detaches.
  static int detach_key;
  static void* intr_at_detach;

  // The shim's struct module counts references in refs and makes try_module_get fail while refuse
  // is set.
  struct module core_owner {}, hw_owner {};
  int core_value = 0;
  struct core_hal_module core {};
  // A deque keeps earlier elements in place on push_back. The registry holds pointers to these
  // descriptors, so they must not move.
  std::deque<struct hw_hal_module> hws;   // stable addresses
  std::vector<int> firsts;
  int live_before = 0;

  static int Attach(u8, void* arg, void** priv, int) {
    if (attach_result < 0) return attach_result;
    attaches++;
    *priv = arg;
    return 0;
  }
  static void Detach(void*) {
    detaches++;
    // This records what an interrupt lookup sees during detach. A null result shows the module was
    // unlinked before the core detached it.
    if (detach_key >= 0) intr_at_detach = hw_intr(kType, detach_key);
  }

  void SetUp() override {
    kshim_reset();
    attach_result = 0;
    attaches = detaches = 0;
    detach_key = -1;
    intr_at_detach = nullptr;
    // This is the allocation baseline, so TearDown can tell registry leaks apart from the shim's
    // own allocations.
    live_before = kshim_live_allocations();
    core = {&core_owner, kType, Attach, Detach, &core_value};
    ASSERT_EQ(register_core_hal_module(&core), 0);
  }

  void TearDown() override {
    // Hardware modules still attached are removed first, because a core with attached modules
    // refuses to unregister.
    for (int f : firsts) unregister_hw_hal_module(kType, f);
    EXPECT_EQ(unregister_core_hal_module(kType), 0);
    EXPECT_EQ(kshim_live_allocations(), live_before) << "registry leaked memory";
    EXPECT_EQ(kshim_locks_held(), 0) << "a lock was left held";
    EXPECT_EQ(core_owner.refs, 0);
    EXPECT_EQ(hw_owner.refs, 0);
  }

  // Registers a hardware module of n devices; keeps it for removal at the end.
  int Attach(int n) {
    hws.push_back({kType, &hw_owner, u8(n), &hws});
    void* value = nullptr;
    int first = register_hw_hal_module(&hws.back(), &value);
    if (first >= 0) {
      firsts.push_back(first);
      EXPECT_EQ(value, &core_value);
    }
    return first;
  }
  void Remove(int first) {
    ASSERT_EQ(unregister_hw_hal_module(kType, first), 0);
    firsts.erase(std::find(firsts.begin(), firsts.end(), first));
  }
};
int Registry::attach_result, Registry::attaches, Registry::detaches, Registry::detach_key;
void* Registry::intr_at_detach;

// Trace: 4 devices take 0..3, 3 take 4..6 and 2 take 7..8. Removing 0 frees 0..3, where the next 3
// fit. The last 2 fit in neither the one-number gap at 3 nor the used ranges, so they go to 9.
TEST_F(Registry, FirstFitReusesFreedRanges)
{
  EXPECT_EQ(Attach(4), 0);
  EXPECT_EQ(Attach(3), 4);
  EXPECT_EQ(Attach(2), 7);
  Remove(0);
  EXPECT_EQ(Attach(3), 0);
  EXPECT_EQ(Attach(2), 9);
  // Each registered hardware module holds one core reference, and four are registered.
  EXPECT_EQ(core_owner.refs, 4);
}

TEST_F(Registry, RangesEndAt255)
{
  EXPECT_EQ(Attach(60), 0);
  // 0 + 60 + 200 = 260 exceeds 255. 60 + 195 ends exactly at 255, after which even one device
  // would end at 256.
  EXPECT_EQ(Attach(200), -ENOBUFS);
  EXPECT_EQ(Attach(195), 60);
  EXPECT_EQ(Attach(1), -ENOBUFS);
  EXPECT_EQ(core_owner.refs, 2);
}

TEST_F(Registry, CoreTypesAreUniqueAndBusyCoresStay)
{
  struct core_hal_module other = {nullptr, kType, nullptr, nullptr, nullptr};
  EXPECT_EQ(register_core_hal_module(&other), -EEXIST);
  int first = Attach(2);
  // The core cannot leave while a hardware module is attached, so the next Attach still succeeds
  // at 2.
  EXPECT_EQ(unregister_core_hal_module(kType), -1);
  EXPECT_EQ(Attach(1), 2);  // the core is still there
  Remove(first);
  EXPECT_EQ(unregister_core_hal_module(kType + 1), -1);
}

TEST_F(Registry, UnknownTypeOrBadDescriptorIsRefused)
{
  struct hw_hal_module stray = {kType + 1, &hw_owner, 1, nullptr};
  EXPECT_EQ(register_hw_hal_module(&stray, nullptr), -1);
  EXPECT_EQ(Attach(0), -EINVAL);
  EXPECT_EQ(register_hw_hal_module(nullptr, nullptr), -EINVAL);
  EXPECT_EQ(unregister_hw_hal_module(kType, 0), -1);
}

TEST_F(Registry, OpenAndCloseCountPerDeviceAndHoldModuleReferences)
{
  Attach(4);
  Attach(3);
  u8 count = 0;
  struct hw_dev_info info = {};
  // Device 5 lies in the second module's range 4..6, so its index within that module is 5 - 4 = 1.
  ASSERT_EQ(hw_open(kType, 5, &count, &info), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(info.index, 1);
  EXPECT_EQ(info.hw_private, &hws);
  ASSERT_EQ(hw_open(kType, 5, &count, &info), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(hw_owner.refs, 2);
  ASSERT_EQ(hw_close(kType, 5, &count), 0);
  ASSERT_EQ(hw_close(kType, 5, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(hw_owner.refs, 0);
}

TEST_F(Registry, UnknownDeviceNumbersChangeNothing)
{
  Attach(4);
  u8 count = 77;
  struct hw_dev_info info = {};
  // Attach(4) covers only 0..3. Above, inside the limit, at 255 and negative, every number must
  // fail without touching count.
  for (int num : {4, 200, 255, -1}) {
    EXPECT_EQ(hw_open(kType, num, &count, &info), -1) << num;
    EXPECT_EQ(hw_close(kType, num, &count), -1) << num;
  }
  EXPECT_EQ(hw_open(kType + 1, 0, &count, &info), -1);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(hw_owner.refs, 0);
}

TEST_F(Registry, CloseWithoutOpenDoesNotUnderflow)
{
  Attach(2);
  u8 count = 9;
  EXPECT_EQ(hw_close(kType, 1, &count), -1);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(hw_owner.refs, 0);
  EXPECT_EQ(hw_open(kType, 1, &count, nullptr), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(hw_close(kType, 1, &count), 0);
}

TEST_F(Registry, OpenCounterDoesNotWrapAt256)
{
  Attach(1);
  u8 count = 0;
  // 255 opens fill the one-byte counter. The 256th is refused instead of wrapping to 0, and no
  // extra reference is taken.
  for (int i = 0; i < HAL_MAX_OPENS; i++) ASSERT_EQ(hw_open(kType, 0, &count, nullptr), 0);
  EXPECT_EQ(count, 255);
  EXPECT_EQ(hw_open(kType, 0, &count, nullptr), -1);
  EXPECT_EQ(count, 255);
  EXPECT_EQ(hw_owner.refs, 255);
  for (int i = 0; i < HAL_MAX_OPENS; i++) ASSERT_EQ(hw_close(kType, 0, &count), 0);
  EXPECT_EQ(hw_owner.refs, 0);
}

TEST_F(Registry, RefusedModuleReferencesLeaveNoTrace)
{
  core_owner.refuse = 1;
  // The attach ran, then the core reference was refused, so detach must undo it. The range also
  // stays free, since the next Attach gets 0.
  EXPECT_EQ(Attach(3), -1);
  EXPECT_EQ(attaches, 1);
  EXPECT_EQ(detaches, 1) << "the core kept a device that is not registered";
  core_owner.refuse = 0;
  EXPECT_EQ(Attach(3), 0) << "the refused range must stay free";

  hw_owner.refuse = 1;
  u8 count = 5;
  EXPECT_EQ(hw_open(kType, 0, &count, nullptr), -1);
  hw_owner.refuse = 0;
  EXPECT_EQ(hw_open(kType, 0, &count, nullptr), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(hw_close(kType, 0, &count), 0);
}

TEST_F(Registry, AttachFailureIsReturnedAndFreesTheRange)
{
  attach_result = -ENODEV;
  EXPECT_EQ(Attach(2), -ENODEV);
  attach_result = 0;
  EXPECT_EQ(Attach(2), 0);
  EXPECT_EQ(core_owner.refs, 1);
}

TEST_F(Registry, OutOfMemoryLeavesNoTrace)
{
  // With 0 allocations allowed the record fails; with 1 the open-counter array fails. Both must
  // return -ENOMEM, and TearDown checks that nothing leaked.
  for (int allowed : {0, 1}) {
    kshim_fail_alloc_after(allowed);
    EXPECT_EQ(Attach(2), -ENOMEM) << allowed;
  }
  kshim_fail_alloc_after(-1);
  EXPECT_EQ(Attach(2), 0);
  struct core_hal_module other = {nullptr, kType + 5, nullptr, nullptr, nullptr};
  kshim_fail_alloc_after(0);
  EXPECT_EQ(register_core_hal_module(&other), -ENOMEM);
  kshim_fail_alloc_after(-1);
}

TEST_F(Registry, RemovalDetachesAndDropsTheCoreReference)
{
  int first = Attach(2);
  EXPECT_EQ(core_owner.refs, 1);
  detach_key = first;
  // intr_at_detach is preset to a non-null value, so only the lookup inside Detach can turn it
  // into nullptr.
  intr_at_detach = &core_value;
  Remove(first);
  EXPECT_EQ(detaches, 1);
  EXPECT_EQ(intr_at_detach, nullptr) << "interrupts still reach a detached module";
  EXPECT_EQ(core_owner.refs, 0);
  EXPECT_EQ(unregister_hw_hal_module(kType, first), -1);
}

TEST_F(Registry, InterruptLookupIsByFirstNumberUnderTheLock)
{
  Attach(4);
  Attach(3);
  int taken = kshim_spin_taken();
  // Lookups match only a module's first number: 4 starts the second module, while 5 lies inside it
  // and finds nothing.
  EXPECT_EQ(hw_intr(kType, 4), &hws);
  EXPECT_EQ(hw_intr(kType, 5), nullptr);
  EXPECT_EQ(hw_intr(kType + 1, 0), nullptr);
  // Every lookup takes the spinlock once, even for an unknown type, so three calls add three.
  EXPECT_EQ(kshim_spin_taken(), taken + 3);
}

}  // namespace
