// Shared by the stand-ins of the BMC's libraries: the scenario a test writes as JSON
// (<root>/var/standin/<lib>.json, reloaded when it changes) and the record of calls (<lib>.calls).
#pragma once
#include <string>
#include <vector>

namespace standin {

// Value at a dotted path ("config.0x1aa0/0", "requests.2.value") of the library's scenario. A
// value that may need more than 32 bits (a 64-bit record field, a counter of bytes) is read in its
// long long form: long has 32 bits on the BMC's build.
bool intValue(const char *lib, const char *path, long *out);
long intValue(const char *lib, const char *path, long def);
bool intValue(const char *lib, const char *path, long long *out);
long long intValue(const char *lib, const char *path, long long def);
// A number (integer or not) at path.
bool numberValue(const char *lib, const char *path, double *out);
bool stringValue(const char *lib, const char *path, std::string *out);
// Bytes of a hex text at path ("80 28 00 08"); false when there is none.
bool bytesValue(const char *lib, const char *path, std::vector<unsigned char> *out);
// Bytes as hex pairs separated by spaces.
std::string hexText(const void *data, size_t length);
// Looks at the library's scenario now; this thread's lookups that follow take it as it is until
// the thread pins again. A stand-in pins at the start of each of its calls: the scenario is looked
// at once per call, not once per value.
void pin(const char *lib);
// Changes whenever the library's scenario is taken anew (written again or removed), so a
// stand-in can keep what it derived from the scenario until then. Pins the scenario as pin() does.
unsigned long generation(const char *lib);
// Elements of the array at path; 0 when there is none.
size_t arrayLength(const char *lib, const char *path);
// Keys of the object at path, in the scenario's order; none when there is no object.
std::vector<std::string> keys(const char *lib, const char *path);

// Appends one line (printf-style, newline added) to <lib>.calls.
void record(const char *lib, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The folder of the scenario and record files.
std::string folder();

// A watch on the scenarios of the folder, made before a stand-in looks for what it waits for, so
// that no scenario written in between is missed. wait() blocks without spending time until a
// scenario (a .json file) is written again, a second at most (50 ms where no watch can be made);
// it is a cancellation point, and the watch is closed on every way out.
class ScenarioWatch {
public:
    ScenarioWatch();
    ~ScenarioWatch();
    ScenarioWatch(const ScenarioWatch &) = delete;
    ScenarioWatch &operator=(const ScenarioWatch &) = delete;
    void wait();

private:
    int fd_;
};

} // namespace standin
