// Every host interface wrapper: which family and operation it calls, the block it sends,
// how it maps the host's result and what it unpacks; lazy binding and the PMBus retries.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "test_support.h"

namespace {

// The build's pointer width: 8 on a 64-bit host and 4 on the BMC. Pointer fields in the expected
// blocks are sized and aligned by it.
constexpr size_t PS = sizeof(void*);

// Expected block, field by field in the host's layout; pointer fields are pointer-wide and
// aligned to their width (on the BMC: 4 bytes, the exact 32-bit layout).
struct Blk {
  std::vector<uint8_t> b;
  // One flag per byte. The flag is false only for bytes added by any_ptr, which the comparison
  // skips.
  std::vector<bool> care;
  std::vector<size_t> off;   // offset of every field, in order
  Blk& put(uint64_t v, size_t n, bool checked = true) {
    // The field's start is recorded before its bytes are added, and align padding adds no entry,
    // so off indexes fields only. For B().u8(15).zero(3).ptr(p), off is {0, 1, 4} and off[2] is
    // the pointer.
    off.push_back(b.size());
    // Stores v low byte first in n bytes, so the blocks compare as laid out on a little-endian
    // machine. Bits of v above 8*n are dropped.
    for (size_t i = 0; i < n; ++i) b.push_back(uint8_t(v >> (8 * i))), care.push_back(checked);
    return *this;
  }
  Blk& u8(unsigned v) { return put(v, 1); }
  Blk& u16(unsigned v) { return put(v, 2); }
  Blk& u32(uint32_t v) { return put(v, 4); }
  Blk& zero(size_t n) { return put(0, n); }
  Blk& align() {
    while (b.size() % PS) b.push_back(0), care.push_back(true);
    return *this;
  }
  // A pointer field is aligned first and then holds the address itself, so the comparison proves
  // that the wrapper passes the caller's pointer through.
  Blk& ptr(const void* p) { return align().put(reinterpret_cast<uintptr_t>(p), PS); }
  // A pointer-wide field that holds a plain number. It is used for null pointers (uptr(0)) and for
  // addresses passed as integers.
  Blk& uptr(uintptr_t v) { return align().put(v, PS); }
  // An aligned pointer slot whose bytes go unchecked, for pointers the wrapper supplies itself.
  // Answers can still write through it using its offset in off.
  Blk& any_ptr() { return align().put(0, PS, false); }
};

Blk B() { return Blk(); }

template <class T>
T* ptr_at(uint8_t* block, size_t off) {
  // The pointer is copied out with memcpy because the block is a raw byte buffer. The answer then
  // writes through it.
  T* p;
  memcpy(&p, block + off, sizeof p);
  return p;
}
template <class T>
void put_at(uint8_t* block, size_t off, T v) { memcpy(block + off, &v, sizeof v); }

// Outputs and inputs at fixed addresses, so expected blocks can name them.
struct Outs {
  uint8_t b[8];
  uint16_t w[4];
  uint32_t d[4];
  SensorOutput so;
  uint8_t buf[16];
};
Outs g;
// The context that every CALL passes; each recorded host call must carry this address.
DeviceContext g_ctx;
// Inputs passed by pointer. Their values appear in the expected blocks; 1 and 2 are also the
// values in the GPIO and CPU flag blocks.
const uint8_t kOne = 1, kTwo = 2, kZero = 0, kEighty = 80;

// How a wrapper reports a failing host: HOST returns the host's code unchanged, while FAIL1
// returns 1 whatever the host returned.
enum Mapping { HOST, FAIL1 };

// One wrapper under test: the host family and operation it must call, the call itself, and the
// block the host must receive. It also holds the failure mapping and an optional answer and check,
// which run only when the host succeeds.
struct WrapperCase {
  const char* name;
  HostFamily family;
  int op;
  std::function<int()> call;
  std::function<Blk()> block;
  Mapping mapping;
  std::function<void(uint8_t* block, const Blk& layout)> answer = nullptr;   // host's answer on success
  std::function<void()> check = nullptr;                                     // outputs after success
};

// Wraps a call as a lambda with no captures, with &g_ctx as the first argument. The ## drops the
// trailing comma for wrappers that take no further arguments.
#define CALL(fn, ...) [] { return LIBFN(fn)(&g_ctx, ##__VA_ARGS__); }

std::vector<WrapperCase> wrapper_cases() {
  // Some cases differ only in an argument to show how values are mapped. For example, the deassert
  // case passes 0 and the event type 0x6F goes out as 0xEF. The level-only GPIO read and
  // CPU_GetFlags leave their null outputs at 0xEE. The PMBus status block is 16 bytes, with its
  // two result words at offsets 12 and 14.
  return {
      {"I2C_call", HOST_I2C, 0, CALL(IF_I2C_call, 3, 0x9E, 2, g.buf, 5, g.buf + 8),
       [] { return B().u8(3).u8(0x9E).u8(2).u8(0).ptr(g.buf).u8(5).zero(3).ptr(g.buf + 8).u8(0).zero(3).align(); }, HOST},
      {"I2C_call_w_PEC", HOST_I2C, 0, CALL(IF_I2C_call_w_PEC, 3, 0x9E, 2, g.buf, 5, g.buf + 8),
       [] { return B().u8(3).u8(0x9E).u8(2).u8(0).ptr(g.buf).u8(5).zero(3).ptr(g.buf + 8).u8(1).zero(3).align(); }, HOST},
      {"I2C_ErrorRatio", HOST_I2C, 1, CALL(IF_I2C_ErrorRatio_And_Status_call, 4, &g.b[0], &g.w[0]),
       [] { return B().u8(4).zero(3).ptr(&g.b[0]).ptr(&g.w[0]); }, HOST},
      {"I2C_PMBus_Status", HOST_I2C, 2,
       CALL(IF_I2C_PMBus_Status_Read_call, 2, 0xB2, 1, 0, 0x21, 0x7F, 0, 0x31, 0, 0, 0, &g.w[0], &g.w[1], 0),
       [] { return B().u8(2).u8(0xB2).u8(1).u8(0).u8(0x21).u8(0x7F).u8(0).u8(0x31).zero(3).u8(0).u16(0).u16(0); },
       FAIL1, [](uint8_t* b, const Blk&) { put_at<uint16_t>(b, 12, 0x1234); put_at<uint16_t>(b, 14, 0x0800); },
       [] { EXPECT_EQ(g.w[0], 0x1234); EXPECT_EQ(g.w[1], 0x0800); }},
      {"ADC", HOST_ADC, 0, CALL(IF_ADC_call, 15, &g.w[0]), [] { return B().u8(15).zero(3).ptr(&g.w[0]); }, HOST,
       [](uint8_t* b, const Blk& l) { *ptr_at<uint16_t>(b, l.off[2]) = 2546; }, [] { EXPECT_EQ(g.w[0], 2546); }},
      {"GPIO_Read", HOST_GPIO, 0, CALL(IF_GPIO_Read_call, 215, &g.b[0], &g.b[1], &g.b[2], &g.b[3], &g.b[4]),
       [] { return B().u16(215).u8(0).u8(0).u16(0).u8(0x3F).u8(0).u16(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { b[2] = 0x25; },
       [] { EXPECT_EQ(std::vector<uint8_t>(g.b, g.b + 5), std::vector<uint8_t>({1, 0, 0, 2, 1})); }},
      {"GPIO_Read_level_only", HOST_GPIO, 0, CALL(IF_GPIO_Read_call, 7, &g.b[0], nullptr, nullptr, nullptr, nullptr),
       [] { return B().u16(7).u8(0).u8(0).u16(0).u8(0x20).u8(0).u16(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { b[2] = 0x3F; },
       [] { EXPECT_EQ(g.b[0], 1); EXPECT_EQ(g.b[1], 0xEE); EXPECT_EQ(g.b[4], 0xEE); }},
      {"GPIO_Write", HOST_GPIO, 1, CALL(IF_GPIO_Write_call, 215, &kOne, nullptr, &kOne, &kTwo, &kZero),
       [] { return B().u16(215).u8(0x34).u8(0).u16(0).u8(0x37).u8(0).u16(0); }, HOST},
      {"GPIO_Control", HOST_GPIO, 2, CALL(IF_GPIO_Control_call, 1, 2, 0x87, &g.d[0]),
       [] { return B().u32(1).u32(2).u32(0x87).u32(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { put_at<uint32_t>(b, 12, 0xCAFE); }, [] { EXPECT_EQ(g.d[0], 0xCAFEu); }},
      {"GPIO_CheckPwrGdOnIntr", HOST_GPIO, 1, CALL(IF_GPIO_CheckPwrGdOnIntr_call, 12, 5),
       [] { return B().u16(12).u8(0x40).u8(0).u16(0).u8(0x40).u8(0).u16(0); }, HOST},
      {"PECI_Temp", HOST_PECI, 0, CALL(IF_PECI_Temp_call, 1, 2, 3, 4, 5, g.buf, g.buf + 4),
       [] { return B().u8(1).u8(2).u8(3).u8(4).u8(5).zero(3).ptr(g.buf).ptr(g.buf + 4); }, HOST},
      {"PECI_Mem_Temp", HOST_PECI, 1, CALL(IF_PECI_Mem_Temp_call, 1, 2, 3, 4, 0x1234, 6, g.buf),
       [] { return B().u8(1).u8(2).u8(3).u8(4).u16(0x1234).u8(6).u8(0).ptr(g.buf); }, HOST},
      {"TIMER_Create", HOST_TIMER, 0, CALL(IF_TIMER_Create_call, &g.w[0]), [] { return B().u16(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { put_at<uint16_t>(b, 0, 7); }, [] { EXPECT_EQ(g.w[0], 7); }},
      {"TIMER_SetTime", HOST_TIMER, 1, CALL(IF_TIMER_SetTime_call, 9), [] { return B().u16(9); }, HOST},
      {"TIMER_CheckTime", HOST_TIMER, 2, CALL(IF_TIMER_CheckTime_call, 9, 3600, 1, &g.b[0]),
       [] { return B().u16(9).u8(0).u8(1).u32(3600); }, FAIL1, [](uint8_t* b, const Blk&) { b[2] = 3; },
       [] { EXPECT_EQ(g.b[0], 1); }},
      {"TACH_SetInfo", HOST_TACH, 1, CALL(IF_TACH_SetInfo_call, 4, 1, 2, 1, 3),
       [] { return B().u8(4).u8(0).u8(0x0D).u8(2).zero(4).u8(0x0F).u8(0x07).zero(4); }, HOST},
      {"TACH_SetInfo_no_c", HOST_TACH, 1, CALL(IF_TACH_SetInfo_call, 4, 1, 0, 0, 3),
       [] { return B().u8(4).u8(0).u8(0x01).u8(0x04).zero(4).u8(0x03).u8(0x07).zero(4); }, HOST},
      {"TACH_GetRPS", HOST_TACH, 2, CALL(IF_TACH_GetRPS_call, 2, &g.w[0]),
       [] { return B().u8(2).zero(3).ptr(&g.w[0]); }, HOST},
      {"PWM_SetDutyCycle", HOST_PWM, 1, CALL(IF_PWM_SetDutyCycle_call, 3, 96),
       [] { return B().u8(3).zero(3).u8(96).zero(3).u8(0xFF); }, HOST},
      {"PWM_SetInfo", HOST_PWM, 1, CALL(IF_PWM_SetInfo_call, 1, 124, 1, 1, 0x55, 1),
       [] { return B().u8(1).u8(5).u8(0xAB).u8(0).u8(124).u8(5).u8(0xFF).u8(0).u8(0xFF); }, HOST},
      {"SDR_Get_ReadingOffset", HOST_SDR, 0, CALL(IF_SDR_Get_ReadingOffset, 0x45, &g.b[0], &g.w[0]),
       [] { return B().u8(0x45).u8(0).u16(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { b[1] = 0x6D; put_at<uint16_t>(b, 2, 0x0102); },
       [] { EXPECT_EQ(g.b[0], 0x6D); EXPECT_EQ(g.w[0], 0x0102); }},
      {"SDR_Status_to_LP", HOST_SDR, 1, CALL(IF_SDR_Status_to_LP, &g.so, 0x1234, 4, 2, 1, 1, 7, g.buf, 9, 28),
       [] { return B().ptr(&g.so).u16(0x1234).u16(4).u16(2).u16(1).u16(28).u8(7).u8(0).ptr(g.buf).u8(9).u8(1).zero(2).align(); }, FAIL1},
      {"SDR_Get_ReadingOffset_Array", HOST_SDR, 2, CALL(IF_SDR_Get_ReadingOffset_Array, 2, 5, &g.b[0], &g.w[0]),
       [] { return B().u8(2).u8(5).u8(0).u8(0).u16(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { b[2] = 0x11; put_at<uint16_t>(b, 4, 0x0444); },
       [] { EXPECT_EQ(g.b[0], 0x11); EXPECT_EQ(g.w[0], 0x0444); }},
      {"SDR_Status_to_LP_Array", HOST_SDR, 3, CALL(IF_SDR_Status_to_LP_Array, &g.so, 0x10, 0, 24, 32, 3, 1, 6, 7, g.buf, 8, 28),
       [] { return B().ptr(&g.so).u16(0x10).u16(0).u16(24).u16(32).u16(3).u16(28).u8(6).u8(7).zero(2).ptr(g.buf).u8(8).u8(1).zero(2).align(); }, FAIL1},
      {"SDR_PollArray", HOST_SDR, 4, CALL(IF_SDR_PollArray_call, g.buf, 0, 3),
       [] { return B().ptr(g.buf).u8(0).u8(3).zero(2).align(); }, HOST},
      {"SDR_ModifyAnalaogVal", HOST_SDR, 5,
       [] {
         // Only three of the eleven inputs are given. The expected block shows their values 106,
         // 104 and 106, while the null inputs appear as zero or 0xFF bytes.
         static const uint8_t v2 = 106, v6 = 104, v7 = 106;
         return LIBFN(IF_SDR_ModifyAnalaogVal_call)(&g_ctx, nullptr, nullptr, &v2, nullptr, nullptr, nullptr, &v6,
                                                    &v7, nullptr, nullptr, nullptr);
       },
       [] { return B().zero(2).u8(106).zero(3).u8(104).u8(106).zero(3).zero(2).u8(0xFF).zero(3).u8(0xFF).u8(0xFF).zero(3); }, HOST},
      {"SDR_Set_ReadingOffset_Array", HOST_SDR, 6, CALL(IF_SDR_Set_ReadingOffset_Array, 2, 5, 0x33, 0x0410, g.buf),
       [] { return B().ptr(g.buf).u8(2).u8(5).u8(0x33).u8(0).u16(0x0410).u16(0).align(); }, HOST},
      {"SDR_Set_PresenceMask_Array", HOST_SDR, 7, CALL(IF_SDR_Set_PresenceMask_Array, 2, g.buf, 16),
       [] { return B().u8(2).zero(3).ptr(g.buf).u8(16).zero(3).align(); }, HOST},
      {"SDR_Get_OobHddCtrlInfo", HOST_SDR, 10, CALL(IF_SDR_Get_OobHddCtrlInfo, 1, g.buf, g.buf + 1, g.buf + 2, g.buf + 3),
       [] { return B().u8(1).zero(3).ptr(g.buf).ptr(g.buf + 1).ptr(g.buf + 2).ptr(g.buf + 3); }, FAIL1},
      {"SDR_Set_OobHddCtrlInfo", HOST_SDR, 11, CALL(IF_SDR_Set_OobHddCtrlInfo, 0, 1, 5, 4, 0xB8),
       [] { return B().u8(0).u8(1).u8(5).u8(4).u8(0xB8); }, FAIL1},
      {"COOLING_FanStat", HOST_COOLING, 0, CALL(IF_COOLING_FanStat_call, &g.so, 17, 1, 1, 69, 1, g.buf, 1),
       [] { return B().ptr(&g.so).u8(17).u8(69).u8(1).u8(0).ptr(g.buf).u8(1).u8(3).zero(2).align(); }, HOST},
      {"COOLING_FanStat_flags", HOST_COOLING, 0, CALL(IF_COOLING_FanStat_call, &g.so, 17, 0, 9, 69, 0, nullptr, 0),
       [] { return B().ptr(&g.so).u8(17).u8(69).u8(0).u8(0).uptr(0).u8(0).u8(2).zero(2).align(); }, HOST},
      {"COOLING_CalcPWM", HOST_COOLING, 1, CALL(IF_COOLING_CalcPWM_call, &g.b[0], 14, 1),
       [] { return B().ptr(&g.b[0]).u8(14).u8(1).zero(2).align(); }, HOST},
      {"COOLING_FanTest", HOST_COOLING, 2, CALL(IF_COOLING_FanTest_call, &g.b[0], 30, 14, 4),
       [] { return B().u8(0).u8(30).u8(14).u8(4); }, FAIL1, [](uint8_t* b, const Blk&) { b[0] = 9; },
       [] { EXPECT_EQ(g.b[0], 9); }},
      {"COOLING_FanTestState", HOST_COOLING, 3, CALL(IF_COOLING_FanTestState_call, &g.b[0]),
       [] { return B().zero(4); }, FAIL1, [](uint8_t* b, const Blk&) { b[0] = 2; }, [] { EXPECT_EQ(g.b[0], 2); }},
      {"COOLING_FanTestStart", HOST_COOLING, 4, CALL(IF_COOLING_FanTestStart_call), [] { return B().zero(4); }, FAIL1},
      {"SYSTEM_SetGEL", HOST_SYSTEM, 0, CALL(IF_SYSTEM_SetGEL_call, 0x2100210, 254, g.buf),
       [] { return B().u32(0x2100210).u8(254).zero(3).ptr(g.buf); }, HOST},
      {"SYSTEM_Register", HOST_SYSTEM, 1, CALL(IF_SYSTEM_Register_call, 261, 1, &g.d[0]),
       [] { return B().u32(261).u8(1).zero(3).ptr(&g.d[0]); }, HOST},
      {"SYSTEM_Power", HOST_SYSTEM, 2, CALL(IF_SYSTEM_Power_call, 1, 12), [] { return B().u8(1).u8(12); }, HOST},
      {"SYSTEM_GetPowerState", HOST_SYSTEM, 3, CALL(IF_SYSTEM_GetPowerState_call, &g.w[0], &g.d[0], nullptr, &g.d[2], &g.d[3]),
       [] { return B().u16(0).zero(6).any_ptr().uptr(0).any_ptr().any_ptr(); }, FAIL1,
       [](uint8_t* b, const Blk& l) {
         // Reading 1 goes in the first word, then values go through the three non-null pointer
         // slots off[2], off[4] and off[5]. off[3] is the zero slot for the null third argument,
         // so g.d[1] keeps 0xEEEEEEEE.
         put_at<uint16_t>(b, 0, 1);
         *ptr_at<uint32_t>(b, l.off[2]) = 10;
         *ptr_at<uint32_t>(b, l.off[4]) = 30;
         *ptr_at<uint32_t>(b, l.off[5]) = 40;
       },
       [] { EXPECT_EQ(g.w[0], 1); EXPECT_EQ(g.d[0], 10u); EXPECT_EQ(g.d[1], 0xEEEEEEEEu); EXPECT_EQ(g.d[2], 30u); EXPECT_EQ(g.d[3], 40u); }},
      {"SYSTEM_GetZARM_LP", HOST_SYSTEM, 4, CALL(IF_SYSTEM_GetZARM_LP_call, &g.w[0]), [] { return B().u16(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { put_at<uint16_t>(b, 0, 0x55); }, [] { EXPECT_EQ(g.w[0], 0x55); }},
      {"SYSTEM_SetEventDataBytes", HOST_SYSTEM, 5, CALL(IF_SYSTEM_SetEventDataBytes_call, 68, 0xA0, 5, 0xC4),
       [] { return B().u8(68).u8(0xA0).u8(5).u8(0xC4); }, HOST},
      {"SYSTEM_RevokeSelEntry", HOST_SYSTEM, 6, CALL(IF_SYSTEM_RevokeSelEntry_call, 56, 2), [] { return B().u8(56).u8(2); }, HOST},
      {"SYSTEM_SetTotalPower", HOST_SYSTEM, 7, CALL(IF_SYSTEM_SetTotalPower_call, 1064), [] { return B().u16(1064); }, HOST},
      {"SYSTEM_ACPIObject", HOST_SYSTEM, 8, CALL(IF_SYSTEM_ACPIObject_call, 0, 2, &g.d[0]),
       [] { return B().u32(0).u32(2).ptr(&g.d[0]); }, HOST},
      {"SYSTEM_BootRegisterModify", HOST_SYSTEM, 9, CALL(IF_SYSTEM_BootRegisterModify_call, 1, 2, 3, 4, 5),
       [] { return B().u32(1).u32(2).u32(3).u32(4).u8(5).zero(3); }, HOST},
      {"SYSTEM_ConfigSpace", HOST_SYSTEM, 10, CALL(IF_SYSTEM_ConfigSpace_call, 0x86, 7, 8, &g.b[0], &g.b[1]),
       [] { return B().u16(0x86).u8(7).u8(8).ptr(&g.b[0]).ptr(&g.b[1]); }, HOST},
      {"SYSTEM_WriteStdSEL", HOST_SYSTEM, 11, CALL(IF_SYSTEM_WriteStdSEL_call, 0x20, 56, 9, 0x6F, 1, 0xA7, 1, 2),
       [] { return B().u16(0x20).u8(56).u8(9).u8(0x6F).u8(0xA7).u8(1).u8(2); }, HOST},
      {"SYSTEM_WriteStdSEL_deassert", HOST_SYSTEM, 11, CALL(IF_SYSTEM_WriteStdSEL_call, 0x20, 56, 9, 0x6F, 0, 0xA7, 1, 2),
       [] { return B().u16(0x20).u8(56).u8(9).u8(0xEF).u8(0xA7).u8(1).u8(2); }, HOST},
      {"SYSTEM_IsFeatureEnabled", HOST_SYSTEM, 12, CALL(IF_SYSTEM_IsFeatureEnabled_call, 1, &g.b[0]),
       [] { return B().u8(1).zero(3).ptr(&g.b[0]); }, HOST},
      {"STORAGE_Generic_read", HOST_STORAGE, 0, CALL(IF_STORAGE_Generic_call, 0x400, 0x100, 3, 9, 1, 0x1234, 1),
       [] { return B().u32(0x100).u32(0x400).u32(3).uptr(0x1234).u8(9).u8(1).zero(2).align(); }, HOST},
      {"STORAGE_Generic_write", HOST_STORAGE, 1, CALL(IF_STORAGE_Generic_call, 0x400, 0x100, 3, 9, 1, 0x1234, 0),
       [] { return B().u32(0x100).u32(0x400).u32(3).uptr(0x1234).u8(9).u8(1).zero(2).align(); }, HOST},
      {"STORAGE_ReadFRUfield", HOST_STORAGE, 2, CALL(IF_STORAGE_ReadFRUfield_call, g.buf, &g.b[0], &g.b[1], 0, 3, 0, 2, 3),
       [] { return B().ptr(g.buf).u8(0xEE).u8(0).u8(0).u8(3).u8(0).u8(2).u16(3).align(); }, FAIL1,
       [](uint8_t* b, const Blk& l) { b[l.off[1]] = 12; b[l.off[2]] = 0xC0; },
       [] { EXPECT_EQ(g.b[0], 12); EXPECT_EQ(g.b[1], 0xC0); }},
      {"DEBUG_Migration", HOST_DEBUG, 0, CALL(IF_DEBUG_Migration_call), [] { return B().u8(0x2A); }, HOST},
      {"CPU_Reduction", HOST_CPU, 0, CALL(IF_CPU_Reduction_call, 80), [] { return B().u8(80); }, HOST},
      {"CPU_GetFlags", HOST_CPU, 1, CALL(IF_CPU_GetFlags_call, 0, nullptr, &g.b[1], nullptr, &g.b[3], &g.b[4]),
       [] { return B().u8(0).u8(0).u8(0).u8(0).u8(0x1A).u8(0); }, FAIL1, [](uint8_t* b, const Blk&) { b[2] = 0x12; },
       [] { EXPECT_EQ(g.b[0], 0xEE); EXPECT_EQ(g.b[1], 1); EXPECT_EQ(g.b[3], 0); EXPECT_EQ(g.b[4], 1); }},
      {"CPU_SetFlags", HOST_CPU, 2, CALL(IF_CPU_SetFlags_call, 1, nullptr, &kOne, nullptr, &kZero, &kTwo),
       [] { return B().u8(1).u8(0).u8(0x12).u8(0).u8(0x1A).u8(0); }, HOST},
      {"CPU_GetStatus_byPECI", HOST_CPU, 3, CALL(IF_CPU_GetStatus_byPECI_call, 1, 2, 0x31, &g.w[0]),
       [] { return B().u8(1).zero(3).u8(2).u8(0x31).zero(2).u16(0).zero(2); }, FAIL1,
       [](uint8_t* b, const Blk&) { put_at<uint16_t>(b, 8, 0x0101); }, [] { EXPECT_EQ(g.w[0], 0x0101); }},
      {"CPU_PECItoTemp", HOST_CPU, 4, CALL(IF_CPU_PECItoTemp_call, 0, 27, &g.b[0]), [] { return B().u8(0).u8(27).u8(0); },
       FAIL1, [](uint8_t* b, const Blk&) { b[2] = 71; }, [] { EXPECT_EQ(g.b[0], 71); }},
      {"MEM_CheckError", HOST_MEM, 0, CALL(IF_MEM_CheckError_call, g.buf, 3, &g.b[0]),
       [] { return B().ptr(g.buf).u8(3).u8(0).zero(2).align(); }, FAIL1,
       [](uint8_t* b, const Blk& l) { b[l.off[2]] = 1; }, [] { EXPECT_EQ(g.b[0], 1); }},
      {"MEM_GetModuleStatus", HOST_MEM, 1, CALL(IF_MEM_GetModuleStatus_call, 0x200, 4),
       [] { return B().uptr(0x200).u8(4).zero(3).align(); }, HOST},
      {"NM_Temp", HOST_NM, 0, CALL(IF_NM_Temp_call, 1, 2, 0, 1, &g.b[0]), [] { return B().u8(1).u8(2).u8(0).u8(1).u8(0); },
       FAIL1, [](uint8_t* b, const Blk&) { b[4] = 45; }, [] { EXPECT_EQ(g.b[0], 45); }},
      {"NM_Temp_Refresh", HOST_NM, 1, CALL(IF_NM_Temp_Refresh_call, 0, 0xFFFF), [] { return B().u8(0).u8(0).u16(0xFFFF); }, HOST},
      {"NM_CheckPowerEvents", HOST_NM, 2, CALL(IF_NM_CheckPowerEvents_call, 1, 0x1234, &g.w[0]),
       [] { return B().u16(0x1234).u16(0xEEEE).u8(1).u8(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { put_at<uint16_t>(b, 2, 0x42); }, [] { EXPECT_EQ(g.w[0], 0x42); }},
      {"NM_GetPowerFlags", HOST_NM, 3, CALL(IF_NM_GetPowerFlags_call, &g.b[0]), [] { return B().zero(4); }, FAIL1,
       [](uint8_t* b, const Blk&) { b[0] = 3; }, [] { EXPECT_EQ(g.b[0], 1); }},
      {"NM_GetCpuPowerLimit", HOST_NM, 4, CALL(IF_NM_GetCpuPowerLimit_call, &g.b[0]),
       [] { return B().u8(0).zero(3).u8(0).zero(3); }, FAIL1, [](uint8_t* b, const Blk&) { b[0] = 80; },
       [] { EXPECT_EQ(g.b[0], 80); }},
      {"NM_SetCpuPowerLimit", HOST_NM, 4, CALL(IF_NM_SetCpuPowerLimit_call, &kEighty),
       [] { return B().u8(80).zero(3).u8(1).zero(3); }, FAIL1},
      {"NM_GetCpuPowerLimit_extended", HOST_NM, 4, CALL(IF_NM_GetCpuPowerLimit_call_extended, &g.b[0]),
       [] { return B().u8(0).zero(3).u8(3).zero(3); }, FAIL1},
      {"NM_SetCpuPowerLimit_extended", HOST_NM, 4, CALL(IF_NM_SetCpuPowerLimit_call_extended, &kEighty),
       [] { return B().u8(80).zero(3).u8(4).zero(3); }, FAIL1},
      {"NM_GetThrottleState", HOST_NM, 5, CALL(IF_NM_GetThrottleState_call, 1, 2, &g.so),
       [] { return B().u16(1).u16(2).ptr(&g.so); }, FAIL1},
      {"NM_Sensor_Update", HOST_NM, 6, CALL(IF_NM_Sensor_Update_call), [] { return B().u8(0); }, HOST},
      {"SCANNING_Read", HOST_SCANNING, 0, CALL(IF_SCANNING_Read_call, 0x3000000, 0x0102, &g.d[0]),
       [] { return B().u32(0x3000000).uptr(0x0102).ptr(&g.d[0]); }, HOST},
      {"SCANNING_Write", HOST_SCANNING, 1, CALL(IF_SCANNING_Write_call, 0, reinterpret_cast<uintptr_t>(&g.d[1]), &g.d[0]),
       [] { return B().u32(0).ptr(&g.d[1]).ptr(&g.d[0]); }, HOST},
      {"SCANNING_Delete", HOST_SCANNING, 3, CALL(IF_SCANNING_Delete_call, 0x5000001, 7, nullptr),
       [] { return B().u32(0x5000001).uptr(7).uptr(0); }, HOST},
      {"SCANNING_GetTimestamp", HOST_SCANNING, 2, CALL(IF_SCANNING_GetTimestamp_call, &g.d[0]), [] { return B().u32(0); },
       FAIL1, [](uint8_t* b, const Blk&) { put_at<uint32_t>(b, 0, 0x5F000000); }, [] { EXPECT_EQ(g.d[0], 0x5F000000u); }},
      {"HDD_RAID_temp", HOST_HDD, 0, CALL(IF_HDD_RAID_temp_call, 0, 2, 5, &g.b[0]),
       [] { return B().u8(0).u8(2).u8(5).u8(0).ptr(&g.b[0]); }, HOST},
      {"HDD_RAID_status", HOST_HDD, 1, CALL(IF_HDD_RAID_status_call, 1, &g.d[0]),
       [] { return B().u8(1).zero(3).u32(0xEEEEEEEE); }, FAIL1,
       [](uint8_t* b, const Blk&) { put_at<uint32_t>(b, 4, 0x4000); }, [] { EXPECT_EQ(g.d[0], 0x4000u); }},
      {"HDD_RAID_IdentifyDrive", HOST_HDD, 2, CALL(IF_HDD_RAID_IdentifyDrive_call, 0, 3, 5), [] { return B().u8(0).u8(3).u8(1); }, HOST},
      {"HDD_RAID_DriveStatus", HOST_HDD, 3, CALL(IF_HDD_RAID_DriveStatus_call, 0, 3, &g.w[0], &g.b[0]),
       [] { return B().u8(0).u8(3).u16(0xEEEE).u8(0xEE).u8(0); }, FAIL1,
       [](uint8_t* b, const Blk&) { put_at<uint16_t>(b, 2, 0x10); b[4] = 0x20; },
       [] { EXPECT_EQ(g.w[0], 0x10); EXPECT_EQ(g.b[0], 0x20); }},
      {"HDD_P89LPC920_DriveStatus", HOST_HDD, 4, CALL(IF_HDD_P89LPC920_DriveStatus_call, 1, 2, 3, &g.w[0], &g.b[0]),
       [] { return B().u8(1).u8(2).u8(3).u8(0xEE).u16(0xEEEE); }, FAIL1,
       [](uint8_t* b, const Blk&) { b[3] = 0x21; put_at<uint16_t>(b, 4, 0x11); },
       [] { EXPECT_EQ(g.w[0], 0x11); EXPECT_EQ(g.b[0], 0x21); }},
      {"HDD_RAID_GetPresence", HOST_HDD, 5, CALL(IF_HDD_RAID_GetPresence_call, 1, &g.b[0]),
       [] { return B().u8(1).zero(3).ptr(&g.b[0]); }, HOST},
      {"HDD_RAID_CheckHDDPresence", HOST_HDD, 6, CALL(IF_HDD_RAID_CheckHDDPresence_call, 1, 2, &g.b[0]),
       [] { return B().u8(1).u8(2).zero(2).ptr(&g.b[0]); }, FAIL1},
      {"HDD_P89LPC920_CheckHDDPresence", HOST_HDD, 7, CALL(IF_HDD_P89LPC920_CheckHDDPresence_call, 3, &g.b[0], &g.b[1]),
       [] { return B().u8(3).zero(3).ptr(&g.b[0]).ptr(&g.b[1]); }, FAIL1},
      {"HDD_RAID_GetCtrlCount", HOST_HDD, 8, CALL(IF_HDD_RAID_GetCtrlCount_call, &g.b[0]), [] { return B().ptr(&g.b[0]); }, HOST},
  };
}

class HostIfTest : public BoardTest {};

TEST_F(HostIfTest, EveryWrapperSendsItsBlockAndMapsTheResult) {
  // A nonzero code with no special meaning here. It shows whether a wrapper passes the code
  // through (HOST) or replaces it with 1 (FAIL1).
  constexpr int kHostFailure = 7;
  for (const auto& c : wrapper_cases()) {
    // Each case runs twice: once with the host succeeding and once with it returning 7.
    for (int host_result : {0, kHostFailure}) {
      SCOPED_TRACE(std::string(c.name) + (host_result ? " (host fails)" : ""));
      host().reset();
      // The host is reset and the outputs are refilled on every run, so each run sees exactly one
      // call and any write shows up.
      memset(&g, 0xEE, sizeof g);
      // The layout is built before the answer is installed so that the answer can address fields
      // by their offsets.
      Blk layout = c.block();
      host().answer(c.family, c.op, [&](const boardhost::HostCall&, uint8_t* block) {
        // Outputs are placed in the block only when the host succeeds; on failure the block comes
        // back exactly as it was sent.
        if (host_result == 0 && c.answer) c.answer(block, layout);
        return host_result;
      });
      // The wrapper runs with the scripted answer in place; its return value is checked against
      // the mapping further down.
      const int r = c.call();
      auto calls = host().calls();
      // There must be exactly one host call, carrying the case's family and operation and the
      // address of g_ctx.
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].family, c.family);
      EXPECT_EQ(calls[0].op, c.op);
      EXPECT_EQ(calls[0].ctx, &g_ctx);
      // The size must match exactly, so trailing padding counts too. After that, every checked
      // byte is compared.
      ASSERT_EQ(calls[0].size, static_cast<int>(layout.b.size()));
      for (size_t i = 0; i < layout.b.size(); ++i)
        if (layout.care[i]) {
          EXPECT_EQ(calls[0].block[i], layout.b[i]) << "byte " << i;
        }
      if (host_result == 0) {
        EXPECT_EQ(r, 0);
        if (c.check) c.check();
      } else {
        // On failure, the result follows the mapping and no byte of g may change, including
        // outputs the answer would have set.
        EXPECT_EQ(r, c.mapping == HOST ? kHostFailure : 1);
        // The whole struct, padding included, is filled the same way as g, so memcmp compares like
        // with like.
        Outs untouched;
        memset(&untouched, 0xEE, sizeof untouched);
        EXPECT_EQ(memcmp(&g, &untouched, sizeof g), 0) << "outputs written on failure";
      }
    }
  }
}

// Each case either leaves out a required pointer or passes a value the wrapper rejects before
// reaching the host. The result must be QMV_BAD_PARAM and the call log must stay empty.
TEST_F(HostIfTest, MissingRequiredArgumentsGive3WithoutCallingTheHost) {
  uint8_t b = 0;
  uint16_t w = 0;
  // The rejected values include event type 0x80 for WriteStdSEL, controller 2 for
  // HDD_RAID_CheckHDDPresence and a byte count of 0 for the presence mask. Each of these is
  // refused even though its pointers are present.
  const std::pair<const char*, std::function<int()>> cases[] = {
      {"TIMER_Create", [] { return LIBFN(IF_TIMER_Create_call)(&g_ctx, nullptr); }},
      {"TIMER_CheckTime", [] { return LIBFN(IF_TIMER_CheckTime_call)(&g_ctx, 1, 2, 0, nullptr); }},
      {"TACH_GetRPS", [] { return LIBFN(IF_TACH_GetRPS_call)(&g_ctx, 1, nullptr); }},
      {"SDR_Status_to_LP", [] { return LIBFN(IF_SDR_Status_to_LP)(&g_ctx, nullptr, 0, 0, 0, 0, 0, 0, nullptr, 0, 0); }},
      {"SDR_Status_to_LP_Array", [] { return LIBFN(IF_SDR_Status_to_LP_Array)(&g_ctx, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, 0); }},
      {"SDR_Set_PresenceMask no mask", [] { return LIBFN(IF_SDR_Set_PresenceMask_Array)(&g_ctx, 2, nullptr, 2); }},
      {"SDR_Set_PresenceMask no bytes", [&] { return LIBFN(IF_SDR_Set_PresenceMask_Array)(&g_ctx, 2, &b, 0); }},
      {"COOLING_FanStat e without p", [] { return LIBFN(IF_COOLING_FanStat_call)(&g_ctx, nullptr, 0, 0, 0, 0, 1, nullptr, 0); }},
      {"COOLING_CalcPWM", [] { return LIBFN(IF_COOLING_CalcPWM_call)(&g_ctx, nullptr, 0, 0); }},
      {"COOLING_FanTestState", [] { return LIBFN(IF_COOLING_FanTestState_call)(&g_ctx, nullptr); }},
      {"SYSTEM_GetZARM_LP", [] { return LIBFN(IF_SYSTEM_GetZARM_LP_call)(&g_ctx, nullptr); }},
      {"SYSTEM_ACPIObject", [] { return LIBFN(IF_SYSTEM_ACPIObject_call)(&g_ctx, 0, 2, nullptr); }},
      {"SYSTEM_WriteStdSEL event type 0x80", [] { return LIBFN(IF_SYSTEM_WriteStdSEL_call)(&g_ctx, 0x20, 1, 9, 0x80, 1, 0, 0, 0); }},
      {"SYSTEM_IsFeatureEnabled", [] { return LIBFN(IF_SYSTEM_IsFeatureEnabled_call)(&g_ctx, 1, nullptr); }},
      {"STORAGE_ReadFRUfield", [&] { return LIBFN(IF_STORAGE_ReadFRUfield_call)(&g_ctx, &b, nullptr, &b, 0, 0, 0, 0, 0); }},
      {"CPU_GetStatus_byPECI", [] { return LIBFN(IF_CPU_GetStatus_byPECI_call)(&g_ctx, 0, 0, 0, nullptr); }},
      {"CPU_PECItoTemp", [] { return LIBFN(IF_CPU_PECItoTemp_call)(&g_ctx, 0, 0, nullptr); }},
      {"NM_Temp", [] { return LIBFN(IF_NM_Temp_call)(&g_ctx, 0, 0, 0, 0, nullptr); }},
      {"NM_CheckPowerEvents", [] { return LIBFN(IF_NM_CheckPowerEvents_call)(&g_ctx, 0, 0, nullptr); }},
      {"NM_GetCpuPowerLimit", [] { return LIBFN(IF_NM_GetCpuPowerLimit_call)(&g_ctx, nullptr); }},
      {"NM_SetCpuPowerLimit", [] { return LIBFN(IF_NM_SetCpuPowerLimit_call)(&g_ctx, nullptr); }},
      {"NM_GetCpuPowerLimit_extended", [] { return LIBFN(IF_NM_GetCpuPowerLimit_call_extended)(&g_ctx, nullptr); }},
      {"NM_SetCpuPowerLimit_extended", [] { return LIBFN(IF_NM_SetCpuPowerLimit_call_extended)(&g_ctx, nullptr); }},
      {"NM_GetThrottleState", [] { return LIBFN(IF_NM_GetThrottleState_call)(&g_ctx, 0, 0, nullptr); }},
      {"SCANNING_GetTimestamp", [] { return LIBFN(IF_SCANNING_GetTimestamp_call)(&g_ctx, nullptr); }},
      {"HDD_RAID_temp", [] { return LIBFN(IF_HDD_RAID_temp_call)(&g_ctx, 0, 0, 0, nullptr); }},
      {"HDD_RAID_status", [] { return LIBFN(IF_HDD_RAID_status_call)(&g_ctx, 0, nullptr); }},
      {"HDD_RAID_DriveStatus no state", [&] { return LIBFN(IF_HDD_RAID_DriveStatus_call)(&g_ctx, 0, 0, nullptr, &b); }},
      {"HDD_RAID_DriveStatus no reading", [&] { return LIBFN(IF_HDD_RAID_DriveStatus_call)(&g_ctx, 0, 0, &w, nullptr); }},
      {"HDD_P89LPC920_DriveStatus", [&] { return LIBFN(IF_HDD_P89LPC920_DriveStatus_call)(&g_ctx, 0, 0, 0, &w, nullptr); }},
      {"HDD_RAID_GetPresence", [] { return LIBFN(IF_HDD_RAID_GetPresence_call)(&g_ctx, 0, nullptr); }},
      {"HDD_RAID_CheckHDDPresence controller 2", [&] { return LIBFN(IF_HDD_RAID_CheckHDDPresence_call)(&g_ctx, 2, 0, &b); }},
      {"HDD_RAID_CheckHDDPresence no output", [] { return LIBFN(IF_HDD_RAID_CheckHDDPresence_call)(&g_ctx, 0, 0, nullptr); }},
      {"HDD_P89LPC920_CheckHDDPresence no met", [&] { return LIBFN(IF_HDD_P89LPC920_CheckHDDPresence_call)(&g_ctx, 0, nullptr, &b); }},
      {"HDD_P89LPC920_CheckHDDPresence no count", [&] { return LIBFN(IF_HDD_P89LPC920_CheckHDDPresence_call)(&g_ctx, 0, &b, nullptr); }},
      {"HDD_RAID_GetCtrlCount", [] { return LIBFN(IF_HDD_RAID_GetCtrlCount_call)(&g_ctx, nullptr); }},
  };
  for (const auto& c : cases) {
    // Only the call log is cleared between cases; the host's models keep their state.
    host().clear_calls();
    EXPECT_EQ(c.second(), QMV_BAD_PARAM) << c.first;
    // An empty log proves that the rejection happened before any host call.
    EXPECT_TRUE(host().calls().empty()) << c.first;
  }
}

// The stand-in host's device models answer the wrappers the way later device functions
// will rely on: GPIO bits kept per pin, sensor states, registers, absent I2C devices.
TEST_F(HostIfTest, HostModelsAnswerThroughTheWrappers) {
  // Writes level 1 and output 1 to pin 215 with a null context. The model reads them back with
  // input 0 and keeps the pin's bits as 0x30.
  const uint8_t level = 1, output = 1;
  ASSERT_EQ(LIBFN(IF_GPIO_Write_call)(nullptr, 215, &level, nullptr, &output, nullptr, nullptr), 0);
  uint8_t got_level = 0, got_input = 9, got_output = 0;
  ASSERT_EQ(LIBFN(IF_GPIO_Read_call)(nullptr, 215, &got_level, &got_input, &got_output, nullptr, nullptr), 0);
  EXPECT_EQ(got_level, 1);
  EXPECT_EQ(got_input, 0);
  EXPECT_EQ(got_output, 1);
  EXPECT_EQ(host().gpio[215], 0x30);

  // A sensor entry is {reading, state}, and the wrapper returns the two through its two outputs.
  host().sensors[0x45] = {0x6D, 0x0001};
  uint8_t reading = 0;
  uint16_t state = 0;
  EXPECT_EQ(LIBFN(IF_SDR_Get_ReadingOffset)(nullptr, 0x45, &reading, &state), 0);
  EXPECT_EQ(reading, 0x6D);
  EXPECT_EQ(state, 1);
  // The model has no entry for sensor 0x46, so the host fails, and this wrapper reports any
  // failure as 1.
  EXPECT_EQ(LIBFN(IF_SDR_Get_ReadingOffset)(nullptr, 0x46, &reading, &state), 1) << "unknown sensor";

  uint32_t value = 0x1234;
  // A write (third argument 1) and then a read (0) of register 10 round-trips 0x1234.
  EXPECT_EQ(LIBFN(IF_SYSTEM_Register_call)(nullptr, 10, 1, &value), 0);
  value = 0;
  EXPECT_EQ(LIBFN(IF_SYSTEM_Register_call)(nullptr, 10, 0, &value), 0);
  EXPECT_EQ(value, 0x1234u);

  uint8_t cmd = 0x8D, rbuf[2] = {};
  // With no device at bus 2, address 0xB2, the host fails with 4, and IF_I2C_call passes that code
  // through.
  EXPECT_EQ(LIBFN(IF_I2C_call)(nullptr, 2, 0xB2, 1, &cmd, 2, rbuf), 4) << "no device answers";
  // Devices are keyed by (bus, address); read_data is what a read returns.
  host().i2c[std::make_pair(uint8_t(2), uint8_t(0xB2))].read_data = {0x19, 0xE0};
  // With the device present, the same call returns 0 and fills the read buffer with the two
  // scripted bytes.
  EXPECT_EQ(LIBFN(IF_I2C_call)(nullptr, 2, 0xB2, 1, &cmd, 2, rbuf), 0);
  EXPECT_EQ(rbuf[0], 0x19);
  EXPECT_EQ(rbuf[1], 0xE0);
}

// retries is the wrapper's last argument, and expect_calls counts the host calls it makes.
struct RetryCase {
  int retries;
  int fail_first;     // host fails this many calls with `failure`, then succeeds
  int failure;
  int expect_calls, expect_result;
};

TEST_F(HostIfTest, PmbusStatusReadRetriesAsOftenAsAsked) {
  // The result once retries run out with failure 4 is 1 on family 3862 and 4 on others. Failure 6
  // gives 1 on either family.
  const int exhausted_no_answer = board_family() == 3862 ? 1 : 4;
  // Traced: retries 3 with ten failures makes 1 + 3 = 4 calls, and with two failures the third
  // call succeeds. Retries 0 makes one call, and retries -1 makes none and returns 1.
  const RetryCase cases[] = {
      {0, 0, 0, 1, 0},  {0, 1, 4, 1, exhausted_no_answer}, {3, 10, 4, 4, exhausted_no_answer},
      {3, 10, 6, 4, 1}, {3, 2, 6, 3, 0},                    {-1, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("retries " + std::to_string(c.retries) + " failing " + std::to_string(c.fail_first));
    host().reset();
    int n = 0;
    host().answer(HOST_I2C, 2, [&](const boardhost::HostCall&, uint8_t* b) {
      // The host fails the first fail_first calls with the given code, then succeeds with status
      // 0x0042 at offset 14.
      if (n++ < c.fail_first) return c.failure;
      put_at<uint16_t>(b, 14, 0x0042);
      return 0;
    });
    // Both outputs start at 0xEEEE so that an untouched value shows.
    uint16_t a1 = 0xEEEE, status = 0xEEEE;
    EXPECT_EQ(LIBFN(IF_I2C_PMBus_Status_Read_call)(nullptr, 2, 0xB0, 2, 0, 0x21, 0x7F, 0, 0x31, 0, 0, 0, &a1,
                                                    &status, c.retries), c.expect_result);
    EXPECT_EQ(static_cast<int>(host().calls().size()), c.expect_calls);
    // The status changes only when the wrapper returns 0.
    EXPECT_EQ(status, c.expect_result == 0 ? 0x0042 : 0xEEEE);
  }
}

TEST_F(HostIfTest, WithheldFamilyGives5UntilTheHostOffersIt) {
  // The checks run inside expect_in_fresh_child and report through the lambda's bool. The request
  // counts assume HDD was not bound before the lambda runs.
  expect_in_fresh_child([] {
    auto& h = boardhost::Host::instance();
    h.reset();
    // While HDD is withheld, each call asks for the interface again and gets QMV_NO_INTERFACE
    // without a host call: two calls, two requests.
    h.withhold(HOST_HDD);
    uint8_t count = 0;
    bool ok = LIBFN(IF_HDD_RAID_GetCtrlCount_call)(nullptr, &count) == QMV_NO_INTERFACE &&
              LIBFN(IF_HDD_RAID_IdentifyDrive_call)(nullptr, 0, 1, 1) == QMV_NO_INTERFACE &&
              h.interface_requests(HOST_HDD) == 2 && h.calls().empty();
    // Once HDD is offered, the first call binds it with a third request, and both calls reach the
    // host.
    h.withhold(HOST_HDD, false);
    ok = ok && LIBFN(IF_HDD_RAID_IdentifyDrive_call)(nullptr, 0, 1, 1) == 0 &&
         LIBFN(IF_HDD_RAID_GetCtrlCount_call)(nullptr, &count) == 0 && h.interface_requests(HOST_HDD) == 3 &&
         h.calls().size() == 2;
    // Bound once: the host is not asked again, even if it would now refuse.
    h.withhold(HOST_HDD);
    // The requests stay at 3 and the call succeeds, even though HDD is withheld again.
    ok = ok && LIBFN(IF_HDD_RAID_GetCtrlCount_call)(nullptr, &count) == 0 && h.interface_requests(HOST_HDD) == 3;
    // The lambda reports only through its bool, so the message shows which check failed.
    if (!ok) fprintf(stderr, "lazy binding of HDD misbehaved\n");
    return ok;
  });
}

TEST_F(HostIfTest, FirstCallsFromTwoThreadsBindTheFamilyOnce) {
  expect_in_fresh_child([] {
    auto& h = boardhost::Host::instance();
    h.reset();
    // The wrapper's address is taken before the threads start, so the threads only call through
    // it.
    auto adc = LIBFN(IF_ADC_call);
    // In the host model, ADC channel 1 reads 77.
    h.adc[1] = 77;
    std::atomic<int> ready{0};
    int results[8] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        uint16_t v = 0;
        // Each thread counts itself in and spins until all eight are ready, so that their first
        // calls overlap.
        ++ready;
        while (ready < 8) {}
        // Each thread writes only its own slot, and join makes every slot visible to the check.
        results[t] = adc(nullptr, 1, &v) == 0 && v == 77 ? 0 : 1;
      });
    for (auto& t : threads) t.join();
    // Eight calls went through, but the interface was requested once, so the family was bound a
    // single time.
    bool ok = h.interface_requests(HOST_ADC) == 1 && h.calls().size() == 8;
    for (int r : results) ok = ok && r == 0;
    if (!ok) fprintf(stderr, "ADC asked %d times\n", h.interface_requests(HOST_ADC));
    return ok;
  });
}

}  // namespace
