// The tool's operations and console reports.
#pragma once
#include <cstdint>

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
