/*
 * Gathers the setup step's string helpers that need no Windows calls: the temporary folder's name,
 * megabyte formatting, switch removal and the started program's command line, and the alternative
 * drive for extraction. StartedProgramLine relies on RemoveSwitch to drop the span switches.
 * AltDriveFolder takes the letter that ChooseDriveLetter returns.
 */
#include "OmSetup.h"

#include "OmUtils.h"

namespace om {

std::string SetupFolderName(uint32_t dosDateTime)
{
    // Only the low word, the DOS time, is kept. Example: 0x58A13C2F gives "SETUP_15407".
    return "SETUP_" + std::to_string(dosDateTime & 0xFFFF);
}

std::string FormatMB(double bytes)
{
    const double mb = bytes > 0 ? bytes / 1048576.0 : 0;
    // Example: 15728640 bytes is 15 MB and gives "15.0"; 524288 bytes is 0.5 MB and gives "0.500".
    return Format(mb > 10 ? "%.1f" : mb >= 1 ? "%.2f" : "%.3f", mb);
}

std::string RemoveSwitch(const std::string& line, const std::string& switchText)
{
    std::string text = line;
    size_t at;
    // Each pass erases the first occurrence left, so the loop ends once none remains. Without the
    // empty-switch guard, find would match at 0 forever.
    while (!switchText.empty() && (at = text.find(switchText)) != std::string::npos) {
        size_t end = at + switchText.size();
        // A value that opens with a quote runs to its closing quote, so a " /" inside it does not
        // cut it short. An unclosed quote takes the rest of the line.
        if (end < text.size() && text[end] == '"') {
            const size_t close = text.find('"', end + 1);
            end = close == std::string::npos ? text.size() : close + 1;
        }
        const size_t next = text.find(" /", end);
        end = next == std::string::npos ? text.size() : next;
        // Example: removing "/SpanCdLvl=" from "a /SpanCdLvl=2 /x" erases " /SpanCdLvl=2" and
        // leaves "a /x".
        const size_t start = at > 0 && text[at - 1] == ' ' ? at - 1 : at;
        text.erase(start, end - start);
    }
    return text;
}

std::string StartedProgramLine(const std::string& folder, const std::string& command, const std::string& extra,
                               const std::string& tag, const std::string& programPath, bool agentMode)
{
    std::string program = command, arguments = Trim(extra);
    const size_t star = command.find('*');
    if (star != std::string::npos) {
        program = Trim(command.substr(0, star));
        arguments = Trim(arguments + " " + Trim(command.substr(star + 1)));
    }
    std::string line = "\"" + WithBackslash(folder) + program + "\"";
    if (!arguments.empty())
        line += " " + arguments;
    line += " /TH_ID=" + tag;
    if (line.find("/OriginExe=") == std::string::npos)
        line += " /OriginExe=\"" + programPath + "\"";
    if (agentMode)
        line += " /AutoUpdateProg";
    // The span switches are taken out last, so they go whether they came from the entry's
    // arguments or from the caller's.
    return RemoveSwitch(RemoveSwitch(line, "/SpanCdLvl="), "/SpanDiskFName1=");
}

char ChooseDriveLetter(const std::vector<DriveCandidate>& drives)
{
    char best = 0;
    double most = 0;
    for (const DriveCandidate& drive : drives) {
        if (drive.freeBytes > most) {
            most = drive.freeBytes;
            best = drive.letter;
        }
    }
    return best;
}

std::string AltDriveFolder(char winner, char tempLetter, bool tempFolderExists)
{
    // Both letters are upper-cased by hand so that "c" and "C" count as the same drive.
    const char upper = char(winner >= 'a' && winner <= 'z' ? winner - 32 : winner);
    const char temp = char(tempLetter >= 'a' && tempLetter <= 'z' ? tempLetter - 32 : tempLetter);
    if (upper == 0 || upper == temp)
        return "";
    return std::string(1, upper) + ":\\TEMP" + (tempFolderExists ? "\\TEMP" : "");
}

} // namespace om
