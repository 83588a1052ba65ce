// The tool's operations and console reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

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
// The reports over a given command layer: the SEL report once the log has been read, the
// channel and user reports reading their tables themselves.
void PrintSel(CIPMI_COMM& comm);
uint16_t ChannelReport(CIPMI_COMM& comm);
uint16_t UserReport(CIPMI_COMM& comm);

// The network inventory's keys of a description file from the inventory image read.
void ScdPniKeys(FILE* file, const uint8_t* image, size_t length);

// Address texts: four IP bytes (aligned: each number in three places), six MAC bytes; each
// in its own static buffer. MACValid: neither all 00h nor all FFh.
const char* sIP(unsigned char* bytes, unsigned short aligned);
int MACValid(unsigned char* bytes);
const char* sMAC(unsigned char* bytes);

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
