// The tool's operations and console reports.
#pragma once

class CIPMI_COMM;

// SDRR: start-up, then every record of the SDR repository as a summary line and in detail.
void Sdrr();
// The SDR report over a command layer whose table start-up has filled.
void PrintSdrRepository(CIPMI_COMM& comm);
// One labelled line: the raw byte, then each value that is not the no-value mark.
void DisplayValue(const char* label, unsigned short raw, long double value, long double second);
