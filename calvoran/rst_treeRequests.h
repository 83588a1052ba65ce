// The tree-request thread: answers the agent's requests for the boot module's tree.
#pragma once
#include "rst_control.h"

// The answer to one request (traced_free() it; NULL when no document could be made), built while
// gCacheMutex is held. The mutex is taken with a time limit and tried again while no stop is
// asked; false when the stop was seen (*answer is then NULL).
bool buildTreeAnswer(RST_UpdateControl *ctl, char **answer);
