// Clock of the update worker. CALVORAN_TIME_SCALE (tests only) makes it run that many
// times faster; unset, it is CLOCK_MONOTONIC_RAW in whole seconds.
#pragma once
#include <sys/time.h>

long workerClockSeconds();
// The worker's one-second wait, shortened by the same scale.
struct timeval workerSecond();
