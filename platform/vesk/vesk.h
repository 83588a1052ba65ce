// Stands for the sleep helper of the BMC's IPMI library.
// Sleeps with select(); a signal delivered to the calling thread ends the sleep early.
#pragma once

int select_sleep(long sec, long usec);
