// The maker's OEM decoder of SEL entries is not built yet. Until its own unit brings it, it
// handles nothing (-1) and the standard decoders stand; this file then goes away.
#include "IPMICOMM.h"

int CIPMI_COMM::SillaTranslateSELEntry(uint16_t)
{
    return -1;
}
