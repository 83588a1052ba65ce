/*
 * Binds the auto-update INI access to the system's profile functions and holds the running
 * program's single configuration.
 */
#include "OmAuConfigWin.h"

#include "OmPackage.h"
#include "OmUtilsWin.h"

#include <memory>

namespace om {

std::string ProfileIni::Read(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& def)
{
    std::string value;
    ReadIniString(file, section, key, value, def);
    return value;
}

bool ProfileIni::Write(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& value)
{
    return WriteIniString(file, section, key, value);
}

TAuConfig& ProgramConfig()
{
    static ProfileIni ini;
    // Built on the first call. Because ini is declared first, it is destroyed after the config
    // that refers to it.
    static const std::unique_ptr<TAuConfig> config =
        std::make_unique<TAuConfig>(ini, ProgramDir(false), TGFileInfo(ProgramPath()).InfoFileName());
    return *config;
}

} // namespace om
