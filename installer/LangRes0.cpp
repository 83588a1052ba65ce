// The Windows side of language selection: the user's locale and the language INI file.
#include "SLangId.h"

#include "OmUtilsWin.h"

#include <windows.h>

namespace om {

namespace {
const char kLanguageModule[] = "English";
}

std::string UserLanguageName()
{
    // Static, so the thread locale is read on the first call only and later locale changes are not
    // seen.
    static const std::string name = LanguageName(PrimaryLanguageOf(GetThreadLocale()));
    return name;
}

std::string LanguageIniPath()
{
    return ProgramDir() + "\\" + "HELP\\" + kLanguageModule + "\\" + "Ombrel.language.ini";
}

std::string LangText(const std::string& key, const std::string& def)
{
    const std::string path = LanguageIniPath();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // No file, or a folder of that name, gives def without reading anything.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return def;
    std::string raw;
    // Read with an empty default; LanguageValue then chooses between the raw text and def.
    ReadIniString(path, "STRINGS", key, raw, "");
    return LanguageValue(raw, def);
}

std::string LangTextParam(const std::string& key, const std::string& def, const std::string& parameter)
{
    return ReplaceText(LangText(key, def), "<?>", parameter);
}

} // namespace om
