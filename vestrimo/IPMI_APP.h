// The tool's operations and console reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ADDRTEXT.h"  // the address texts the reports print

class CIPMI_COMM;

// SDRR: start-up, then every record of the SDR repository as a summary line and in detail.
void Sdrr();
// The SDR report over a command layer whose table start-up has filled.
void PrintSdrRepository(CIPMI_COMM& comm);
// One labelled line: the raw byte, then each value that is not the no-value mark.
void DisplayValue(const char* label, unsigned short raw, long double value, long double second);

// SEL: start-up, then the SEL time, information, allocation information, one decoded line per
// entry and every entry in hex.
void Sel();
// CLEARSEL: clears the system event log; the clear command's result word.
uint16_t ClearSel();
// CHANNELINFO: one line per channel with its volatile access setting; 0, or 85 when no channel.
uint16_t ChannelInfo();
// USERINFO: the user names; 0, or 85 when there is none.
uint16_t UserInfo();
// MEMINFO (0) and MEMINFOX (1): start-up, then the memory module table (with SPD dumps); 0,
// 85 without modules, 255 on failure or a module reported bad.
uint16_t MemInfo(unsigned short withSpd);
// CSSINFO: start-up, then the component status signals and the LEDs; 0, 85 when unreadable,
// 255 on failure, a failing component or the error LED on.
uint16_t CssInfo();
uint16_t MemoryReport(CIPMI_COMM& comm, unsigned short withSpd);
uint16_t CssReport(CIPMI_COMM& comm);
// IDP0 (0), IDP/IDP1 (1), IDP2 (2): start-up, then every FRU device behind a locator: a table
// line, image files IDP<kind><entity><instance>.BIN, hex dumps (2) and decoded images (1, 2).
void IDP(unsigned short level);
void IdpReport(CIPMI_COMM& comm, unsigned short level);
// TFTPFLASH=server,file,select: the BMC flashes itself from a TFTP server; 0 when it ends
// with status 9, 255 otherwise, or a failed step's result word.
uint16_t TftpFlash(char* argument);
uint16_t TftpFlash(CIPMI_COMM& comm, char* argument);
// The flash after start-up: both texts written, the flash started and polled to its end.
uint16_t TftpFlashRun(CIPMI_COMM& comm, const char* server, const char* file, unsigned short flashSelect);
// CLI=command ('_' for blanks): the BMC's test command and its output; 0, or 255.
uint16_t CLI(char* command);
uint16_t CLI(CIPMI_COMM& comm, char* command);
// MEM=address: 256 bytes of BMC memory in hex; the read's result word (255 without a number).
uint16_t MEM(const char* text);
uint16_t MEM(CIPMI_COMM& comm, const char* text);
// SENSORINFO: start-up, then one line per sensor with its value and state.
void SensorInfo();
void SensorReport(CIPMI_COMM& comm);
// FANINFO: start-up, then the fans with speeds, states and calibration points; 0, 85 without
// fans, 255 on failure or a fan in a bad state.
uint16_t FanInfo();
uint16_t FanReport(CIPMI_COMM& comm);
// The reports over a given command layer: the SEL report once the log has been read, the
// channel and user reports reading their tables themselves.
void PrintSel(CIPMI_COMM& comm);
uint16_t ChannelReport(CIPMI_COMM& comm);
uint16_t UserReport(CIPMI_COMM& comm);

// The network inventory's keys of a description file from the inventory image read.
void ScdPniKeys(FILE* file, const uint8_t* image, size_t length);

// SCD (mode 0) and SCDS (mode 1): the system configuration description files and their
// console report; 0 when every file was written completely, 85 without a BMC interface,
// 255 on failure. A file is written to a temporary file beside it and takes its name only
// when complete, so a failed run leaves an older file as it was.
int SCD(const char* version, uint16_t mode);
// The parts of VESTRIMO.SCD, over the global command layer after start-up.
void SCD_Standard(FILE* file);
void SCD_Standard_Sensors(FILE* file);
void SCD_PNI(FILE* file);
void SCD_CPUROM(FILE* file);
