// Wrappers of the host's interface families: each packs its arguments into the family's
// parameter block, calls the host (bound on first use) and unpacks the answer.
#pragma once
#include "bmc_host.h"
#include "qmv_sys.h"

// Fixed-width aliases used for every block field, so each block matches the host's 32-bit layout
// byte for byte.
typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
// Every wrapper passes ctx to host_call unchanged; the wrappers themselves never read it.
typedef DeviceContext Ctx;

// I2C
QMV_EXPORT int IF_I2C_call(Ctx* ctx, u8 bus, u8 addr, u8 wcount, const void* wdata, u8 rcount, void* rbuf);
// Same transfer as IF_I2C_call, except that the block's pec byte is 1 instead of 0. The host's
// result is returned unchanged.
QMV_EXPORT int IF_I2C_call_w_PEC(Ctx* ctx, u8 bus, u8 addr, u8 wcount, const void* wdata, u8 rcount, void* rbuf);
// Op 1 of the I2C family. The ratio and status pointers go into the block as they are, so the host
// writes through them. Null is not checked here.
QMV_EXPORT int IF_I2C_ErrorRatio_And_Status_call(Ctx* ctx, u8 bus, u8* ratio, u16* status);
// The eleven request bytes are copied into the block in argument order. retries counts extra
// attempts: 0 makes one host call, 2 makes up to three. A negative value fails before the host is
// called. out1 and out2 are written only on success, and only when they are non-null.
QMV_EXPORT int IF_I2C_PMBus_Status_Read_call(Ctx* ctx, u8 b0, u8 b1, u8 b2, u8 b3, u8 b4, u8 b5, u8 b6,
                                             u8 b7, u8 b8, u8 b9, u8 b10, u16* out1, u16* out2, int retries);
// ADC
QMV_EXPORT int IF_ADC_call(Ctx* ctx, u8 channel, u16* value);
// GPIO: a level, b input, c output, d two-bit field, e bit 0
QMV_EXPORT int IF_GPIO_Read_call(Ctx* ctx, u16 gpio, u8* a, u8* b, u8* c, u8* d, u8* e);
// A null pointer leaves its field out of the mask, so the host leaves that field alone. Only bit 0
// of a, b, c and e counts, and d keeps its low two bits.
QMV_EXPORT int IF_GPIO_Write_call(Ctx* ctx, u16 gpio, const u8* a, const u8* b, const u8* c, const u8* d, const u8* e);
// Op 2 of the GPIO family. Any host failure becomes QMV_ERROR, and out is written only on success
// and only when it is non-null.
QMV_EXPORT int IF_GPIO_Control_call(Ctx* ctx, u32 x, u32 y, u32 z, u32* out);
// A GPIO write whose mask holds only bit 0x40. A nonzero on sets that bit; 0 clears it, because
// the bit is masked with value 0.
QMV_EXPORT int IF_GPIO_CheckPwrGdOnIntr_call(Ctx* ctx, u16 gpio, int on);
// PECI
QMV_EXPORT int IF_PECI_Temp_call(Ctx* ctx, u8 b0, u8 b1, u8 b2, u8 b3, u8 b4, void* p1, void* p2);
// Four bytes, the 16-bit w, b6 and p are packed in that order for op 1 of the PECI family; p is
// passed as a pointer.
QMV_EXPORT int IF_PECI_Mem_Temp_call(Ctx* ctx, u8 b0, u8 b1, u8 b2, u8 b3, u16 w, u8 b6, void* p);
// TIMER
QMV_EXPORT int IF_TIMER_Create_call(Ctx* ctx, u16* id_out);
// Op 1 of the timer family with only the id filled in. The host's result is returned unchanged.
QMV_EXPORT int IF_TIMER_SetTime_call(Ctx* ctx, u16 id);
// A null expired returns QMV_BAD_PARAM without asking the host. On success, expired gets bit 0 of
// the host's answer byte.
QMV_EXPORT int IF_TIMER_CheckTime_call(Ctx* ctx, u16 id, u32 period, u8 flag, u8* expired);
// TACH
QMV_EXPORT int IF_TACH_SetInfo_call(Ctx* ctx, u8 tach, u8 a, u8 b, u8 c, u8 d);
// A null rps returns QMV_BAD_PARAM. Otherwise the pointer goes into the block and the host writes
// the value through it.
QMV_EXPORT int IF_TACH_GetRPS_call(Ctx* ctx, u8 tach, u16* rps);
// PWM
QMV_EXPORT int IF_PWM_SetDutyCycle_call(Ctx* ctx, u8 pwm, u8 duty);
// Packs a and d into bits 0 and 2 of byte 1, and b and the low seven bits of c into byte 2. The
// call uses the same op as IF_PWM_SetDutyCycle_call.
QMV_EXPORT int IF_PWM_SetInfo_call(Ctx* ctx, u8 pwm, u8 duty, u8 a, u8 b, u8 c, u8 d);
// SDR
QMV_EXPORT int IF_SDR_Get_ReadingOffset(Ctx* ctx, u8 sensor, u8* reading, u16* state);
QMV_EXPORT int IF_SDR_Status_to_LP(Ctx* ctx, SensorOutput* out, u16 state, u16 a, u16 b, u16 c, u8 flag,
                                   u8 d, const void* p, u8 e, u16 w);
QMV_EXPORT int IF_SDR_Get_ReadingOffset_Array(Ctx* ctx, u8 array, u8 index, u8* reading, u16* state);
QMV_EXPORT int IF_SDR_Status_to_LP_Array(Ctx* ctx, SensorOutput* out, u16 state, u16 a, u16 b, u16 c, u16 d,
                                         u8 flag, u8 e, u8 f, const void* p, u8 g, u16 w);
QMV_EXPORT int IF_SDR_PollArray_call(Ctx* ctx, const void* x, u8 a, u8 b);
QMV_EXPORT int IF_SDR_ModifyAnalaogVal_call(Ctx* ctx, const u8* v0, const u8* v1, const u8* v2, const u8* v3,
                                            const u8* v4, const u8* v5, const u8* v6, const u8* v7,
                                            const u8* v8, const u8* v9, const u8* v10);
QMV_EXPORT int IF_SDR_Set_ReadingOffset_Array(Ctx* ctx, u8 array, u8 index, u8 reading, u16 state, const void* x);
QMV_EXPORT int IF_SDR_Set_PresenceMask_Array(Ctx* ctx, u8 array, const u8* mask, u8 bytes);
QMV_EXPORT int IF_SDR_Get_OobHddCtrlInfo(Ctx* ctx, u8 a, void* p1, void* p2, void* p3, void* p4);
QMV_EXPORT int IF_SDR_Set_OobHddCtrlInfo(Ctx* ctx, u8 a, u8 b, u8 c, u8 d, u8 e);
// COOLING
QMV_EXPORT int IF_COOLING_FanStat_call(Ctx* ctx, void* x, u8 a, u8 b, u8 c, u8 d, u8 e, void* p, u8 f);
QMV_EXPORT int IF_COOLING_CalcPWM_call(Ctx* ctx, u8* p, u8 a, u8 b);
QMV_EXPORT int IF_COOLING_FanTest_call(Ctx* ctx, u8* out, u8 a, u8 b, u8 c);
QMV_EXPORT int IF_COOLING_FanTestState_call(Ctx* ctx, u8* out);
QMV_EXPORT int IF_COOLING_FanTestStart_call(Ctx* ctx);
// SYSTEM
QMV_EXPORT int IF_SYSTEM_SetGEL_call(Ctx* ctx, u32 x, u8 a, void* p);
QMV_EXPORT int IF_SYSTEM_Register_call(Ctx* ctx, u32 reg, u8 dir, u32* value);
QMV_EXPORT int IF_SYSTEM_Power_call(Ctx* ctx, u8 a, u8 b);
QMV_EXPORT int IF_SYSTEM_GetPowerState_call(Ctx* ctx, u16* state, u32* out1, u32* out2, u32* out3, u32* out4);
QMV_EXPORT int IF_SYSTEM_GetZARM_LP_call(Ctx* ctx, u16* out);
QMV_EXPORT int IF_SYSTEM_SetEventDataBytes_call(Ctx* ctx, u8 sensor, u8 d1, u8 d2, u8 d3);
QMV_EXPORT int IF_SYSTEM_RevokeSelEntry_call(Ctx* ctx, u8 sensor, u8 a);
QMV_EXPORT int IF_SYSTEM_SetTotalPower_call(Ctx* ctx, u16 watts);
QMV_EXPORT int IF_SYSTEM_ACPIObject_call(Ctx* ctx, u32 x, u32 y, u32* p);
QMV_EXPORT int IF_SYSTEM_BootRegisterModify_call(Ctx* ctx, u32 a, u32 b, u32 c, u32 d, u8 e);
QMV_EXPORT int IF_SYSTEM_ConfigSpace_call(Ctx* ctx, u16 id, u8 a, u8 b, void* x, void* y);
QMV_EXPORT int IF_SYSTEM_WriteStdSEL_call(Ctx* ctx, u16 generator, u8 sensor, u8 type, u8 evtype, int assert_,
                                          u8 d1, u8 d2, u8 d3);
QMV_EXPORT int IF_SYSTEM_IsFeatureEnabled_call(Ctx* ctx, u8 feature, void* p);
// STORAGE
QMV_EXPORT int IF_STORAGE_Generic_call(Ctx* ctx, u32 offset, u32 size, u32 medium, u8 f1, u8 f2,
                                       uintptr_t data, int read);
QMV_EXPORT int IF_STORAGE_ReadFRUfield_call(Ctx* ctx, void* buf, u8* len, u8* type, u8 a, u8 b, u8 c, u8 d,
                                            u16 e);
// DEBUG
QMV_EXPORT int IF_DEBUG_Migration_call(Ctx* ctx);
// CPU
QMV_EXPORT int IF_CPU_Reduction_call(Ctx* ctx, u8 a);
QMV_EXPORT int IF_CPU_GetFlags_call(Ctx* ctx, u8 cpu, u8* a, u8* b, u8* c, u8* d, u8* e);
QMV_EXPORT int IF_CPU_SetFlags_call(Ctx* ctx, u8 cpu, const u8* a, const u8* b, const u8* c, const u8* d,
                                    const u8* e);
QMV_EXPORT int IF_CPU_GetStatus_byPECI_call(Ctx* ctx, u8 a, u8 b, u8 c, u16* out);
QMV_EXPORT int IF_CPU_PECItoTemp_call(Ctx* ctx, u8 a, u8 b, u8* out);
// MEM
// MEM: x points to the memory-error pattern; the module status takes a pointer or a plain value
QMV_EXPORT int IF_MEM_CheckError_call(Ctx* ctx, const void* x, u8 a, u8* out);
QMV_EXPORT int IF_MEM_GetModuleStatus_call(Ctx* ctx, uintptr_t x, u8 a);
// NM
QMV_EXPORT int IF_NM_Temp_call(Ctx* ctx, u8 a, u8 b, u8 c, u8 d, u8* out);
QMV_EXPORT int IF_NM_Temp_Refresh_call(Ctx* ctx, u8 a, u16 w);
QMV_EXPORT int IF_NM_CheckPowerEvents_call(Ctx* ctx, u8 a, u16 w, u16* io);
QMV_EXPORT int IF_NM_GetPowerFlags_call(Ctx* ctx, u8* out);
QMV_EXPORT int IF_NM_GetCpuPowerLimit_call(Ctx* ctx, u8* out);
QMV_EXPORT int IF_NM_SetCpuPowerLimit_call(Ctx* ctx, const u8* in);
QMV_EXPORT int IF_NM_GetCpuPowerLimit_call_extended(Ctx* ctx, u8* out);
QMV_EXPORT int IF_NM_SetCpuPowerLimit_call_extended(Ctx* ctx, const u8* in);
QMV_EXPORT int IF_NM_GetThrottleState_call(Ctx* ctx, u16 a, u16 b, void* out);
QMV_EXPORT int IF_NM_Sensor_Update_call(Ctx* ctx);
// SCANNING: p1 carries a pointer or a plain value, as the key demands
QMV_EXPORT int IF_SCANNING_Read_call(Ctx* ctx, u32 key, uintptr_t p1, void* p2);
QMV_EXPORT int IF_SCANNING_Write_call(Ctx* ctx, u32 key, uintptr_t p1, void* p2);
QMV_EXPORT int IF_SCANNING_Delete_call(Ctx* ctx, u32 key, uintptr_t p1, void* p2);
QMV_EXPORT int IF_SCANNING_GetTimestamp_call(Ctx* ctx, u32* out);
// HDD
QMV_EXPORT int IF_HDD_RAID_temp_call(Ctx* ctx, u8 ctrl, u8 type, u8 drive, u8* p);
QMV_EXPORT int IF_HDD_RAID_status_call(Ctx* ctx, u8 ctrl, u32* io);
QMV_EXPORT int IF_HDD_RAID_IdentifyDrive_call(Ctx* ctx, u8 ctrl, u8 drive, int on);
QMV_EXPORT int IF_HDD_RAID_DriveStatus_call(Ctx* ctx, u8 ctrl, u8 drive, u16* state, u8* reading);
QMV_EXPORT int IF_HDD_P89LPC920_DriveStatus_call(Ctx* ctx, u8 a, u8 b, u8 c, u16* state, u8* reading);
QMV_EXPORT int IF_HDD_RAID_GetPresence_call(Ctx* ctx, u8 ctrl, u8* p);
QMV_EXPORT int IF_HDD_RAID_CheckHDDPresence_call(Ctx* ctx, u8 ctrl, u8 criterion, u8* p);
QMV_EXPORT int IF_HDD_P89LPC920_CheckHDDPresence_call(Ctx* ctx, u8 criterion, u8* met, u8* count);
QMV_EXPORT int IF_HDD_RAID_GetCtrlCount_call(Ctx* ctx, u8* p);

// Calls the host's function of `family`, binding it on first use; 5 while the host has none.
int host_call(HostFamily family, int op, Ctx* ctx, int size, void* block);
