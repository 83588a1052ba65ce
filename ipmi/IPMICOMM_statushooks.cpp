// Platform refinements of the sensor state texts that are not built yet: the blade-chassis
// family. Until its own unit brings it, it leaves the text as it is ("not handled"); this
// file then goes away.
#include "IPMICOMM.h"

bool CIPMI_COMM::OstrelSensorStatus(uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t)
{
    return false;
}
