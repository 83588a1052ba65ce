// Log file, trace file and the allocation accounting used while tracing.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <pthread.h>

// One time-stamped line appended to the log file.
void writeLog(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Trace switch: set by the update cycle when the trace switch file exists.
extern std::atomic<uint32_t> gTraceEnabled;
extern std::atomic<FILE *> gTraceFile;

// Writes a trace line (when tracing) and flushes it.
void rstTrace(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Allocation accounting.
constexpr int kMyMemorySlots = 64000;
int my_memory_count();
// Empties the table (the update cycle does it when it holds more than limit entries).
void my_memory_reset_above(int limit);
void delete_my_memory(void *p, int count);
void print_my_memory(int count);
// calloc / free with the accounting and trace lines while tracing.
void *traced_calloc(size_t n, size_t size);
void traced_free(void *p);

void get_memory_usage_kb(long *vmrss, long *vmsize);
// The memory trace line of the update cycle: "<function>(): vmrss=..., VmSize = ..."
void traceMemoryLine(const char *function);
