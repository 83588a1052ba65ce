// Address texts printed by the reports of the command layer and of the tool: IPv4 and MAC
// addresses as read from a BMC.
#pragma once

// IPv4 ("%3u" each when aligned), MAC; each in its own buffer that the next call overwrites.
// A MAC address of all 00h or all FFh is not valid.
const char* sIP(const unsigned char* address, unsigned short aligned);
int MACValid(const unsigned char* address);
const char* sMAC(const unsigned char* address);
