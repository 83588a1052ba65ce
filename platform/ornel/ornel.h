// Stands for the BMC's pid-file library: one pid record per daemon name.
// Here the record is the file <root>/var/run/<name>.pid holding the process id.
#pragma once

int save_pid(const char *name, int flags);
int delete_pid_file(const char *name);
