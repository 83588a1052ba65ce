// Extraction on Windows: the walk of OmUnPack.h over the real files, with the runtime's own
// message boxes and the window's message pump.
#pragma once

#include "OmUnPack.h"

#include <string>

namespace om {

void ExtractPackage(const std::string& package, const std::string& destination, const std::string& agentName,
                    bool& ok, const ExtractProgress& progress, const std::string& diskPrompt,
                    const std::string& promptCaption, const std::string& buttons, int charset, bool forcePrompt,
                    std::string& command);

} // namespace om
