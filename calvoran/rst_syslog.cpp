/*
 * Formats a notice and sends it to the system log under LOG_DAEMON at LOG_NOTICE. When
 * CALVORAN_SYSLOG_COPY names a file, it also appends a newline-ended copy of the notice there.
 */
#include "rst_syslog.h"
#include "rst_string.h"

#include <cstdlib>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

void daemonNotice(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::string text = string_vprintf(format, ap);
    va_end(ap);
    // The log is opened and closed around each message, so no connection is held between calls.
    openlog(nullptr, 0, LOG_DAEMON);
    syslog(LOG_NOTICE, "%s", text.c_str());
    closelog();
    const char *copy = std::getenv("CALVORAN_SYSLOG_COPY");
    if (copy && *copy) {
        // Opened for appending only, so each copy lands after earlier ones; a failed open skips
        // the copy silently.
        int fd = open(copy, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            text += '\n';
            ssize_t n = write(fd, text.data(), text.size());
            (void)n;
            close(fd);
        }
    }
}
