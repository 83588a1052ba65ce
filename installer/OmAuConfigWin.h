// The auto-update INI files through the system's profile functions.
#pragma once

#include "OmAuConfig.h"

namespace om {

class ProfileIni : public IniStore {
public:
    std::string Read(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& def) override;
    bool Write(const std::string& file, const std::string& section, const std::string& key,
               const std::string& value) override;
};

// The running program's configuration: its folder and its package's INFO name.
TAuConfig& ProgramConfig();

} // namespace om
