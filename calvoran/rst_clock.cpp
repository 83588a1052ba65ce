/*
 * Supplies the update worker's clock: CLOCK_MONOTONIC_RAW seconds multiplied by a scale read once
 * from CALVORAN_TIME_SCALE, and a wait of one scaled second.
 */
#include "rst_clock.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {
double timeScale()
{
    // Read once, on the first call. Text that cannot be parsed (strtod gives 0) and values outside
    // 1 to 1000 give 1.
    static const double scale = [] {
        const char *s = std::getenv("CALVORAN_TIME_SCALE");
        double v = s ? std::strtod(s, nullptr) : 1.0;
        return (v >= 1.0 && v <= 1000.0) ? v : 1.0;
    }();
    return scale;
}
} // namespace

long workerClockSeconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    double scale = timeScale();
    if (scale == 1.0)
        return static_cast<long>(ts.tv_sec);
    // For example, scale 10 at 5.25 s gives 52.
    return static_cast<long>(std::floor((static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9) * scale));
}

struct timeval workerSecond()
{
    // For example, scale 4 gives 250000 µs, that is tv_sec 0 and tv_usec 250000.
    long usec = static_cast<long>(1e6 / timeScale());
    struct timeval tv;
    tv.tv_sec = usec / 1000000;
    tv.tv_usec = usec % 1000000;
    return tv;
}
