// Platform refinements of the sensor state texts that are not built yet: the maker's BMC
// generation and the blade-chassis family. Until their own units bring them, they leave the
// text as it is ("not handled"); this file then goes away.
#include "IPMICOMM.h"

bool CIPMI_COMM::SillaSensorStatus(uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t)
{
    return false;
}

bool CIPMI_COMM::OstrelSensorStatus(uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t)
{
    return false;
}
