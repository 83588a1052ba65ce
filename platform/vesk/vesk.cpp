/*
 * Sleeps sec seconds plus usec microseconds through select() without descriptors.
 */
#include "vesk.h"

#include <sys/select.h>

int select_sleep(long sec, long usec)
{
    struct timeval tv;
    tv.tv_sec = sec;
    tv.tv_usec = usec;
    return select(0, nullptr, nullptr, nullptr, &tv);
}
