// The daemon's connection to the command interface.
#pragma once
#include <cstdint>

extern int32_t gTovaConnection;

// Opens the connection once; it stays -1 while the agent's side is missing.
void openTovaConnection(void);
