// Writers and texts of the blade-chassis records that are not built yet: until their own unit
// brings them, the console blocks and description keys write nothing and the cabinet text is
// empty; this file then goes away.
#include "OSTRELCOMM.h"

void OSTREL_COMM_SERVER_BLADE_INFO::Dump() const {}
void OSTREL_COMM_SERVER_BLADE_INFO::SCD(FILE*) const {}
void OSTREL_COMM_MANAGEMENT_BLADE_INFO::Dump() const {}
void OSTREL_COMM_MANAGEMENT_BLADE_INFO::SCD(FILE*) const {}
void OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO::Dump() const {}
void OSTREL_COMM_SYSTEM_POWERSUPPLY_INFO::SCD(FILE*) const {}
void OSTREL_COMM_SYSTEM_FAN_INFO::Dump() const {}
void OSTREL_COMM_SYSTEM_FAN_INFO::SCD(FILE*) const {}
void OSTREL_COMM_SYSTEM_TEMPERATURE_INFO::Dump() const {}
void OSTREL_COMM_SYSTEM_TEMPERATURE_INFO::SCD(FILE*) const {}
void OSTREL_COMM_SWITCH_BLADE_INFO::Dump() const {}
void OSTREL_COMM_SWITCH_BLADE_INFO::SCD(FILE*, uint16_t) const {}
void OSTREL_COMM_KVM_BLADE_INFO::SCD(FILE*) const {}

const char* OSTREL_COMM_UBMC_INFO::sQuessaCabinetStatus() const
{
    return "";
}
