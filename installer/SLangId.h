// Language selection: the user's Windows language as the language name that picks the
// package's settings section, and optional texts from a language INI file.
#pragma once

#include <cstdint>
#include <string>

namespace om {

// The language table: NAME = number entries, a field list with separator "|".
extern const char kLanguageTable[];

std::string LanguageName(unsigned primaryId);
// Primary language id of a locale (bits 0..9); 9 (English) for the locale 0.
unsigned PrimaryLanguageOf(uint32_t locale);
// A value read from the language file: "|text|" loses its bars, "|" becomes empty, and
// an empty value gives def.
std::string LanguageValue(const std::string& raw, const std::string& def);

// ---- Windows side ----
#ifdef _WIN32
std::string UserLanguageName();   // of the thread's locale at start-up
std::string LanguageIniPath();
std::string LangText(const std::string& key, const std::string& def);
std::string LangTextParam(const std::string& key, const std::string& def, const std::string& parameter);
#endif

} // namespace om
