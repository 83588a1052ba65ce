/* The ICU converters that Debian's libxml2 asks for an encoding iconv does not know. The BMC
 * build links libxml2 statically and has no ICU: opening a converter fails, so libxml2 reports
 * such an encoding as unsupported. The others are never reached after a failed open. */
#include <stddef.h>

#define ICU_NAME3(name, release) name##_##release
#define ICU_NAME2(name, release) ICU_NAME3(name, release)
#define ICU_NAME(name) ICU_NAME2(name, ICU_RELEASE)

typedef int UErrorCode;
enum { U_FILE_ACCESS_ERROR = 4 };

static void refuse(UErrorCode *status)
{
    if (status && *status <= 0)
        *status = U_FILE_ACCESS_ERROR;
}

void *ICU_NAME(ucnv_open)(const char *name, UErrorCode *status)
{
    (void)name;
    refuse(status);
    return NULL;
}

void ICU_NAME(ucnv_close)(void *converter) { (void)converter; }

void ICU_NAME(ucnv_setToUCallBack)(void *converter, void *action, const void *context, void **oldAction,
                                   const void **oldContext, UErrorCode *status)
{
    (void)converter, (void)action, (void)context, (void)oldAction, (void)oldContext;
    refuse(status);
}

void ICU_NAME(ucnv_setFromUCallBack)(void *converter, void *action, const void *context, void **oldAction,
                                     const void **oldContext, UErrorCode *status)
{
    (void)converter, (void)action, (void)context, (void)oldAction, (void)oldContext;
    refuse(status);
}

/* The "stop" callbacks libxml2 installs; never called. */
void ICU_NAME(UCNV_TO_U_CALLBACK_STOP)(void) {}
void ICU_NAME(UCNV_FROM_U_CALLBACK_STOP)(void) {}

void ICU_NAME(ucnv_convertEx)(void *target, void *source, char **targetText, const char *targetLimit,
                              const char **sourceText, const char *sourceLimit, void *pivotStart, void **pivotSource,
                              void **pivotTarget, const void *pivotLimit, signed char reset, signed char flush,
                              UErrorCode *status)
{
    (void)target, (void)source, (void)targetText, (void)targetLimit, (void)sourceText, (void)sourceLimit;
    (void)pivotStart, (void)pivotSource, (void)pivotTarget, (void)pivotLimit, (void)reset, (void)flush;
    refuse(status);
}
