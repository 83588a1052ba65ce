#include "tova_access.h"

#include "qmv_Tova.h"

int32_t gTovaConnection = -1;

void openTovaConnection(void)
{
    if (gTovaConnection == -1)
        gTovaConnection = OpenTovaConnection();
}
