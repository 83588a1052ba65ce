// The setup step's texts that need no Windows: the started program's command line, the
// switches taken out of it, the temporary folder's name and sizes in megabytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace om {

// The runtime's exit code when it started nothing (bad, missing or damaged package, a
// program that could not be started); a question the user declined ends with 0.
constexpr int kSetupFailedExitCode = 1;

// "SETUP_" + the low 16 bits of the program file's DOS date-time.
std::string SetupFolderName(uint32_t dosDateTime);

// Bytes as megabytes: 1 decimal above 10, 2 from 1 on, else 3; negative counts as 0.
std::string FormatMB(double bytes);

// Takes a switch out of a command line: the switch, its value (a quoted value whole) and
// the blank before it, up to the next " /". Every occurrence goes.
std::string RemoveSwitch(const std::string& line, const std::string& switchText);

// The line that starts the package's marked program: its path in quotes, the caller's
// extra arguments and then the entry's own (command = "name*arguments"), the thread tag,
// the origin program unless the line names one, the agent switch, and no span switches.
std::string StartedProgramLine(const std::string& folder, const std::string& command, const std::string& extra,
                               const std::string& tag, const std::string& programPath, bool agentMode);

// ---- another drive when the temporary one is short of space ----
struct DriveCandidate {
    char letter;
    double freeBytes;   // as noted by the write test; 0 or less: none noted
};
// The drive with the most free bytes (strictly more than the best so far, from 0, so ties
// keep the earlier drive); 0 when none.
char ChooseDriveLetter(const std::vector<DriveCandidate>& drives);
// The folder on the chosen drive: "X:\TEMP", or "X:\TEMP\TEMP" when that folder exists;
// empty when no drive won or the winner is the temporary path's own drive.
std::string AltDriveFolder(char winner, char tempLetter, bool tempFolderExists);

} // namespace om
