/*
 * Records each process-monitor call with its arguments under "muldor", printing null strings as
 * "(null)", and returns the integer standin::intValue gives for "register" or "deregister", with 0
 * as its default argument.
 */
#include "muldor.h"
#include "standin.h"

int ProcMonitorRegister(const char *path, int flags, const char *name, int restart, int timeout)
{
    standin::record("muldor", "ProcMonitorRegister path=%s flags=%d name=%s restart=%d timeout=%d",
                    path ? path : "(null)", flags, name ? name : "(null)", restart, timeout);
    return static_cast<int>(standin::intValue("muldor", "register", 0L));
}

int ProcMonitorDeRegister(const char *path)
{
    standin::record("muldor", "ProcMonitorDeRegister path=%s", path ? path : "(null)");
    return static_cast<int>(standin::intValue("muldor", "deregister", 0L));
}
