// The runtime's program: start-up, the main window and the setup step.
#pragma once

namespace om {

// Runs the runtime as its package says; the process exit code (the started program's).
int StubMain();
// Registry switch that makes extraction ask for every further span part.
bool ReadForcePrompt();

} // namespace om
