// SDR debug command line: sub-commands that print the board library's state to the host's
// stream (persistent errors, fan control, match information, drives, supplies).
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include "board.h"
#if QMV_FAMILY == 3863
#include "psu_3863.h"
#endif

namespace {

// Lines are written in order by qmv_sdr_debughelp; the family-specific lines are compiled in or
// out, so the help text differs between QMV_FAMILY builds.
constexpr const char* kHelp[] = {
    "\nSupported sub commands:\n",
#if QMV_FAMILY == 3863
    "  psu [no]                : local PSU_Info for psu <no> or all psus\n",
#endif
    "  errors                  : persistend error Info\n",
    "  fan                     : FanRedundancy,\n",
    "                            used fan table (FanControlInex),\n",
#if QMV_FAMILY == 3862
    "                            IsExTOpEnabled-Info\n",
#endif
    " MatchInfo [PCI|CPU|HW]   : get HardwareMatchInfo\n",
#if QMV_FAMILY == 3862
    " disk     \t\t\t\t: get Hdd matchCriteria and Hdd count\n",
#else
    " disk                     : get Hdd matchCriteria and Hdd count\n",
#endif
};

// Entry n is a printf format taking one int and reports bit n of g_persistent_errors, so only the
// low eight bits are ever shown.
constexpr const char* kErrorBits[8] = {
    "  NMI ..............  %d\n", "  Watchdog .........  %d\n", "  DoSystemReset ....  %d\n",
    "  MemoryUncorrectable %d\n", "  Bit4 .............  %d\n", "  Bit5 .............  %d\n",
    "  Bit6 .............  %d\n", "  FirstPollAfterReset %d\n"};

// Pairs the criterion id handed to the HDD presence checks with the name printed for it.
struct Criterion {
  u8 id;
  const char* name;
};
// Shared by raid_criteria and qmv_sdr_debugHDD, so both report the same three criteria in the same
// order.
constexpr Criterion kCriteria[3] = {
    {1, "HDD_PRESENCE_MAX_EVERY_SECOND_DISK"}, {2, "HDD_SAS_ONLY"}, {3, "HDD_SATA_ONLY"}};

// Asks the RAID presence check about each criterion for one RAID index; a zero return means `met`
// holds the answer, and any other return is printed as the reason and `met` is ignored.
void raid_criteria(FILE* out, u8 index) {
  for (const auto& c : kCriteria) {
    u8 met = 0;
    const int r = IF_HDD_RAID_CheckHDDPresence_call(nullptr, index, c.id, &met);
    if (r == 0)
      fprintf(out, "  RaidIndex %d : Criteria  %s  %s\n", index, c.name, met ? "Will be met" : "Will NOT be met");
    else
      fprintf(out, "  RaidIndex %d : Criteria  %s  can not be checked, ret = %d\n", index, c.name, r);
  }
}

}  // namespace

// Returns 0, which also becomes the dispatcher's result for an unknown sub-command.
int qmv_sdr_debughelp(FILE* out) {
  for (const char* line : kHelp) fputs(line, out);
  return 0;
}

int qmv_sdr_debugSDRINFO(FILE* out) {
  fputs("\nNot implemented jet\n", out);
  return 0;
}

int qmv_sdr_debug_pErrors(FILE* out) {
  fputs("\n gPersistentErrors:\n", out);
  // Prints each bit as 0 or 1; for example, 0x81 prints 1 for NMI and FirstPollAfterReset and 0
  // for the other six lines.
  for (unsigned bit = 0; bit < 8; ++bit) fprintf(out, kErrorBits[bit], (g_persistent_errors >> bit) & 1);
  return 0;
}

int qmv_sdr_debugFAN(FILE* out) {
#if QMV_FAMILY == 3862
  fprintf(out, "\n  BaseFanMode  : 0x%X\n", BaseFanMode);
  fprintf(out, "  InPost is : %s\n", bInPostState ? "TRUE" : "FALSE");
  fprintf(out, "  Emergency is : %s\n", bEmergency ? "TRUE" : "FALSE");
#else
  // Known g_fan_mode values and their names; the first match prints the name and returns, so an
  // unknown value such as 3 falls through and prints as 0x3.
  static const struct {
    u32 mode;
    const char* name;
  } kModes[] = {{0, "FANCTRL_TYPE_STANDARD"},          {11, "FCTL_NDX_OEM_FANCTRL_LOW_NOISE"},
                {251, "FANCTRL_TYPE_REDUNDANT"},       {252, "FANCTRL_TYPE_REDUNDANT_ADV"},
                {254, "FANCTRL_TYPE_STANDARD_ERROR"}, {255, "FANCTRL_TYPE_ADVANCED_ERROR"}};
  for (const auto& m : kModes) {
    if (m.mode == g_fan_mode) {
      fprintf(out, "\n  FanControlMode = %s\n", m.name);
      return 0;
    }
  }
  fprintf(out, "\n FanControlMode = 0x%X\n", g_fan_mode);
#endif
  return 0;
}

// argc and argv already exclude the sub-command word. With no argument all three sections print;
// an argument selects one section by a case-sensitive prefix test, so "PCIe" selects PCI while
// "pci" is rejected with result 2.
int qmv_sdr_debugMATCHINFO(FILE* out, int argc, char** argv) {
  const char* kind = argc > 0 && argv ? argv[0] : nullptr;
  bool pci = !kind, cpu = !kind, hw = !kind;
  if (kind) {
    if (strncmp(kind, "PCI", 3) == 0)
      pci = true;
    else if (strncmp(kind, "CPU", 3) == 0)
      cpu = true;
    else if (strncmp(kind, "HW", 2) == 0)
      hw = true;
    else {
      fprintf(out, "Parameter error, Matchinfo type %s not available\n", kind);
      return 2;
    }
  }
  if (pci) {
    fputs("\n", out);
    // Four slots, 0 to 3, are asked one at a time; a failed query, a zero count (empty slot) and a
    // filled slot each print their own line.
    for (u8 slot = 0; slot < 4; ++slot) {
      u16 data = 0;
      u8 count = 0;
      if (helper_GetPCIMatchInfo(nullptr, slot, 0, &data, &count) != QMV_OK)
        fprintf(out, "  PCIMatchInfo cant get MatchInfo for slot %d\n", slot);
      else if (count)
        fprintf(out, "  PCIMatchInfo PciSlot %d :  Count = 0x%X, Data = 0x%X\n", slot, count, data);
      else
        fprintf(out, "  PCIMatchInfo PciSlot %d empty\n", slot);
    }
  }
  if (cpu) {
    // The address of index is passed as an integer data reference, so the printed CPUIndex is
    // whatever the call leaves there, or 0 if it leaves it untouched.
    u32 index = 0, data = 255;
    if (IF_SCANNING_Read_call(nullptr, 0, reinterpret_cast<uintptr_t>(&index), &data) == 0)
      fprintf(out, "\nCPUMatchInfo returned CPUIndex %d, Data = 0x%X\n", index, data);
    else
      fputs("\nCPUMatchInfo not available\n", out);
  }
  if (hw) {
    u32 data = 0;
    // This request passes no data reference, and only the returned key data is printed.
    if (IF_SCANNING_Read_call(nullptr, 0x5000001, 0, &data) == 0)
      fprintf(out, "\nHWMatchInfo returned KeyData = 0x%X\n", data);
    else
      fputs("\nHWMatchInfo not available\n", out);
  }
  return 0;
}

int qmv_sdr_debugHDD(FILE* out) {
  fputs("\nHDD INFO:\n", out);
  // In backplane mode the check also returns a disk count; in RAID mode index 0 is checked, and
  // index 1 too on family 3862; any other mode is reported as not checkable, with family 3862 also
  // printing the mode value.
  if (g_drive_mode == DRIVES_BACKPLANE) {
    for (const auto& c : kCriteria) {
      u8 met = 0, count = 0;
      const int r = IF_HDD_P89LPC920_CheckHDDPresence_call(nullptr, c.id, &met, &count);
      if (r == 0)
        fprintf(out, "  %d disks. Criteria  %s  %s\n", count, c.name, met ? "Will be met" : "Will NOT be met");
      else
        fprintf(out, " Criteria  %s  can not be checked, ret = %d\n", c.name, r);
    }
  } else if (g_drive_mode == DRIVES_RAID) {
    raid_criteria(out, 0);
#if QMV_FAMILY == 3862
    raid_criteria(out, 1);
#endif
  } else {
#if QMV_FAMILY == 3862
    fprintf(out, "\n HDDOOB-Channel 0x%X, Disk configuration can not be checked\n", g_drive_mode);
#else
    fputs("\n Disk configuration can not be checked\n", out);
#endif
  }
  return 0;
}

#if QMV_FAMILY == 3863
namespace {

// Names are counted bytes, not texts: at most their length is printed.
void print_name(FILE* out, const u8* bytes, u8 length) {
  // The arrays hold 8 bytes, so a larger length is cut to 8 rather than read past the name; no
  // terminator is needed because fwrite writes the raw bytes.
  fwrite(bytes, 1, length > 8 ? 8 : length, out);
}

// Works on the caller's snapshot, so all the slow printing happens with the record's semaphore
// released.
void print_psu(FILE* out, int n, const PsuInfo& p) {
  fprintf(out, "\n\n PSU no. %d\n", n);
  const struct {
    const char* name;
    u16 value;
  } words[] = {{"InitTimerID", p.InitTimerID},       {"StatusWord", p.StatusWord},
               {"WattageMax", p.WattageMax},         {"TemperatureMax", p.TemperatureMax},
               {"LoadAt100", p.LoadAt100},           {"EfficiencyAt50", p.EfficiencyAt50},
               {"HotSpotTemp", p.HotSpotTemp},       {"InletTemp", p.InletTemp},
               {"PowerAverage", p.PowerAverage},     {"PowerAverageOut", p.PowerAverageOut}};
  // The %-28s padding lines up the values of every field name in one column.
  for (const auto& w : words) fprintf(out, "  PSU_Info[%d].%-28s=    0x%X\n", n, w.name, w.value);
  fprintf(out, "  PSU_Info[%d].PowerHistory[10]:\n\t", n);
  // History arrays print in storage order from element 0; the read and write indexes printed next
  // show where the oldest and newest entries sit.
  for (u16 v : p.PowerHistory) fprintf(out, "  0x%X", v);
  fprintf(out, "\n  PSU_Info[%d].PowerHistoryIdxRd           =   0x%X\n", n, p.PowerHistoryIdxRd);
  fprintf(out, "  PSU_Info[%d].PowerHistoryIdxWr           =   0x%X\n", n, p.PowerHistoryIdxWr);
  fprintf(out, "  PSU_Info[%d].PowerHistoryOut[10]:\n\t", n);
  for (u16 v : p.PowerHistoryOut) fprintf(out, "  0x%X", v);
  fprintf(out, "\n  PSU_Info[%d].PowerHistoryOutIdxRd        =   0x%X\n", n, p.PowerHistoryOutIdxRd);
  fprintf(out, "  PSU_Info[%d].PowerHistoryOutIdxWr        =   0x%X\n", n, p.PowerHistoryOutIdxWr);
  fprintf(out, "  PSU_Info[%d].PowerEfficiency[30]:\n\t", n);
  for (float e : p.PowerEfficiency) fprintf(out, "  %f", e);
  fprintf(out, "\n  PSU_Info[%d].PowerEfficiencyIdxWr        =   0x%X\n", n, p.PowerEfficiencyIdxWr);
  const struct {
    const char* name;
    u8 value;
  } bytes[] = {{"I2CBus", p.I2CBus},
               {"I2CAddress", p.I2CAddress},
               {"BusyCounter", p.BusyCounter},
               {"DCFailCounter", p.DCFailCounter},
               {"bIsOnline", p.bIsOnline}};
  for (const auto& b : bytes) fprintf(out, "  PSU_Info[%d].%-28s=   0x%X\n", n, b.name, b.value);
  fprintf(out, "  PSU_Info[%d].PowerReductionPercentage[3] =   0x%X 0x%X 0x%X\n", n, p.PowerReductionPercentage[0],
          p.PowerReductionPercentage[1], p.PowerReductionPercentage[2]);
  fprintf(out, "  PSU_Info[%d].NameVendor                  = ", n);
  print_name(out, p.NameVendor, p.NameVendorLength);
  fprintf(out, "\n  PSU_Info[%d].NameRevision              = ", n);
  print_name(out, p.NameRevision, p.NameRevisionLength);
  // Each flag bit prints as 0 or 1; for example, Flags 5 prints SetInlet 1, SetTemp 0 and Present
  // 1.
  fprintf(out, "\n  PSU_Info[%d].Flags.SetInlet             =   0x%X\n", n, (p.Flags & PSU_SET_INLET) ? 1 : 0);
  fprintf(out, "  PSU_Info[%d].Flags.SetTemp                =   0x%X\n", n, (p.Flags & PSU_SET_TEMP) ? 1 : 0);
  fprintf(out, "  PSU_Info[%d].Flags.Present                =   0x%X\n", n, (p.Flags & PSU_PRESENT) ? 1 : 0);
}

}  // namespace

// With no argument all three records are printed; otherwise only the one named. Because %d parses
// a leading number, "1x" selects record 1.
int qmv_sdr_debugPSU(FILE* out, int argc, char** argv) {
  int first = 0, last = 2;
  if (argc > 0 && argv && argv[0]) {
    int n;
    // Supplies are numbered 0 to 2; anything else names none.
    if (sscanf(argv[0], "%d", &n) != 1 || n < 0 || n > 2) {
      fputs(" Parameter error, PSU not available\n", out);
      return 2;
    }
    first = last = n;
  }
  fputs("\n local PSU Info:", out);
  for (int n = first; n <= last; ++n) {
    PsuInfo copy;
    {
      // The lock is held only for the copy, which blocks the host's power query as briefly as
      // possible; PsuLock also creates the semaphores on first use.
      PsuLock lock(PSU_Info[n]);
      memcpy(&copy, &PSU_Info[n], sizeof copy);
    }
    print_psu(out, n, copy);
  }
  return 0;
}
#endif

// A null stream gives QMV_BAD_PARAM, and no sub-command prints the help. Dispatch uses only the
// first letter, lowercased, so "Fan", "f" and "foo" all reach the fan report; MatchInfo and psu
// receive the remaining words.
int SysIf_SDRDBG_DefaultFunc(int argc, char** argv, FILE* out) {
  if (!out) return QMV_BAD_PARAM;
  if (argc < 1 || !argv || !argv[0]) return qmv_sdr_debughelp(out);
  // The cast to unsigned char keeps a negative char value out of tolower.
  switch (tolower(static_cast<unsigned char>(argv[0][0]))) {
    case 'd': return qmv_sdr_debugHDD(out);
    case 'e': return qmv_sdr_debug_pErrors(out);
    case 'f': return qmv_sdr_debugFAN(out);
    case 'h': return qmv_sdr_debughelp(out);
    case 'm': return qmv_sdr_debugMATCHINFO(out, argc - 1, argv + 1);
#if QMV_FAMILY == 3863
    case 'p': return qmv_sdr_debugPSU(out, argc - 1, argv + 1);
#endif
    // The unknown-command message is followed by the help, so the result is still 0.
    default:
      fputs("\nUnknown command\n", out);
      return qmv_sdr_debughelp(out);
  }
}

// Fits the SysIfHandler form: the command slot carries the word count, the argument slot the word
// array, the size is ignored, and the block is the output stream.
int sdr_debug_hook(int argc, void* argv, int, void* stream) {
  return SysIf_SDRDBG_DefaultFunc(argc, static_cast<char**>(argv), static_cast<FILE*>(stream));
}
