/*
 * Turns a parameter table into value children of one element: for each named row it asks the bound
 * reader, then appends a text or integer child as the row's value kind names.
 */
#include "oobMR_params.h"

int walkParamTable(XmlNode *element, const ParamTableRow *table, const ParamWalkRules &rules, const ParamReader &read)
{
    int result = 0;
    for (const ParamTableRow *row = table; row && row->paramId != kParamEnd; ++row) {
        if (!row->xmlParamName)
            continue;
        std::string text;
        int value = 0;
        // Answers 1 and 2 both skip the row, so neither leaves a child.
        if (read(row->paramId, &text, &value) != kReaderValue)
            continue;
        int appended;
        if (row->valueType == kParamText)
            appended = appendTextChild(element, row->xmlParamName, text.c_str());
        else if (value >= 0 || rules.keepNegative)
            appended = appendIntegerChild(element, row->xmlParamName, value);
        else
            continue;
        if (appended != 0) {
            result = 1;
            if (!rules.goOnAfterFailedAppend)
                break;
        }
    }
    return result;
}
