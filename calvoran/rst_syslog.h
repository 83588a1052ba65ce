// Start and stop notices to the system log (LOG_DAEMON, LOG_NOTICE).
#pragma once

// openlog, syslog, closelog. A copy of the message is appended to the file named by
// CALVORAN_SYSLOG_COPY when that is set (tests; the BMC's syslog is not here).
void daemonNotice(const char *format, ...) __attribute__((format(printf, 1, 2)));
