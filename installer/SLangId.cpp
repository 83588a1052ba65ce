/*
 * Turns a Windows locale into a language name by looking up its primary id in a fixed NAME=number
 * table, and unwraps values read from a language file. PrimaryLanguageOf gives the id that
 * LanguageName searches for; LanguageValue falls back to a default when nothing usable was read.
 */
#include "SLangId.h"

#include "OmSUB.h"
#include "OmUtils.h"

namespace om {

// The first 43 names are padded to 13 characters, the eight sublanguages to 21.
const char kLanguageTable[] =
    "|"
    "AFRIKAANS    =54|"
    "ALBANIAN     =28|"
    "ARABIC       =01|"
    "BASQUE       =45|"
    "BELARUSIAN   =35|"
    "BULGARIAN    =02|"
    "CATALAN      =03|"
    "CHINESE      =04|"
    "CROATIAN     =26|"
    "CZECH        =05|"
    "DANISH       =06|"
    "DUTCH        =19|"
    "ENGLISH      =09|"
    "ESTONIAN     =37|"
    "FAEROESE     =56|"
    "FARSI        =41|"
    "FINNISH      =11|"
    "FRENCH       =12|"
    "GERMAN       =07|"
    "GREEK        =08|"
    "HEBREW       =13|"
    "HUNGARIAN    =14|"
    "ICELANDIC    =15|"
    "INDONESIAN   =33|"
    "ITALIAN      =16|"
    "JAPANESE     =17|"
    "KOREAN       =18|"
    "LATVIAN      =38|"
    "LITHUANIAN   =39|"
    "NORWEGIAN    =20|"
    "POLISH       =21|"
    "PORTUGUESE   =22|"
    "ROMANIAN     =24|"
    "RUSSIAN      =25|"
    "SERBIAN      =26|"
    "SLOVAK       =27|"
    "SLOVENIAN    =36|"
    "SPANISH      =10|"
    "SWEDISH      =29|"
    "THAI         =30|"
    "TURKISH      =31|"
    "UKRAINIAN    =34|"
    "VIETNAMESE   =42|"
    "CHINESE(SIMPLIFIED)  =2052|"
    "CHINESE(TRADITIONAL) =1028|"
    "DUTCH(FLEMISH)       =2067|"
    "DUTCH(STANDARD)      =1043|"
    "PORTUGUESE(PORTUGAL) =2070|"
    "PORTUGUESE(BRAZIL)   =1046|"
    "SERBIAN(LATIN)       =2074|"
    "SERBIAN(CYRILIC)     =3098|";

// Names hold no digits, so the padded id can only match the number part of an entry, and the first
// entry that contains it wins: 9 searches for "09" and gives ENGLISH.
std::string LanguageName(unsigned primaryId)
{
    // A substring search over whole entries: an id missing from the table can match a
    // longer sublanguage number (43 gives DUTCH(STANDARD)), and 26 always gives CROATIAN.
    const std::string wanted = ZeroPad(primaryId, 2);
    for (const std::string& entry : SUB::Fields(kLanguageTable)) {
        if (entry.find(wanted) == std::string::npos)
            continue;
        const size_t eq = entry.find('=');
        // An entry with no '=' or with '=' as its first character gives an empty name instead of a
        // name.
        return eq != std::string::npos && eq >= 1 ? Trim(entry.substr(0, eq)) : std::string();
    }
    return std::string();
}

unsigned PrimaryLanguageOf(uint32_t locale)
{
    // Keeps the low ten bits: the locale 0x0407 gives 7, which LanguageName turns into GERMAN
    // through "07".
    return locale == 0 ? 9 : (locale & 0x3FF);
}

std::string LanguageValue(const std::string& raw, const std::string& def)
{
    std::string value = raw;
    // Both "|" and an empty raw value end up as def, and so does "||"; "|abc|" gives abc, and a
    // value with a bar on only one side is kept whole.
    if (value == "|")
        value.clear();
    else if (value.size() >= 2 && value.front() == '|' && value.back() == '|')
        value = value.substr(1, value.size() - 2);
    return value.empty() ? def : value;
}

} // namespace om
