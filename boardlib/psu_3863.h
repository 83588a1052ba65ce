// Power supplies of board family 3863: one standard supply (record 0) or two redundant
// PMBus supplies (records 1 and 2) with their power history and efficiency.
#pragma once
#include <semaphore.h>

#include "board.h"

struct PsuInfo {
  sem_t sem;   // guards the record against the host's power query
  u16 InitTimerID, StatusWord, WattageMax, TemperatureMax, LoadAt100, EfficiencyAt50, HotSpotTemp, InletTemp,
      PowerAverage, PowerAverageOut;
  u16 PowerHistory[10];
  u8 PowerHistoryIdxRd, PowerHistoryIdxWr;
  u16 PowerHistoryOut[10];
  u8 PowerHistoryOutIdxRd, PowerHistoryOutIdxWr;
  float PowerEfficiency[30];
  u8 PowerEfficiencyIdxWr;
  u8 I2CBus, I2CAddress, BusyCounter, DCFailCounter, bIsOnline;
  u8 PowerReductionPercentage[3];
  u8 NameVendor[8], NameVendorLength;
  u8 NameRevision[8], NameRevisionLength;
  u8 Flags;
};
enum : u8 { PSU_PRESENT = 1, PSU_SET_TEMP = 2, PSU_SET_INLET = 4 };

extern PsuInfo PSU_Info[3];
extern u8 g_psu_config;   // 0xFF unknown, 1 standard supply, 0 redundant PMBus supplies

// The records' semaphores, made once on first use (the library has no start-up code).
void psu_semaphores_ready();

// Holds a supply record's semaphore for a scope.
class PsuLock {
 public:
  explicit PsuLock(PsuInfo& p) : p_(p) {
    psu_semaphores_ready();
    while (sem_wait(&p_.sem) != 0) {
    }
  }
  ~PsuLock() { sem_post(&p_.sem); }
  PsuLock(const PsuLock&) = delete;
  PsuLock& operator=(const PsuLock&) = delete;

 private:
  PsuInfo& p_;
};

void psu_init_records();
void psu_probe_configuration(Ctx* ctx);
void psu_update_status(Ctx* ctx);
// Largest power reduction any present supply asks for.
u8 psu_power_reduction();
// The supplies' fans: FAN_COMMAND_1 with the duty, or the FAN_CONFIG_1_2 fix-up.
void psu_set_fans(Ctx* ctx, u8 duty);
void psu_restart_timers(Ctx* ctx);
bool psu_present(int index);
// A present supply whose init timer has not yet run `units` (the row's entity names it).
bool psu_waiting(Ctx* ctx, int index, unsigned units);
