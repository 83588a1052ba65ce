/* The test BMC plugin's pieces shared between its source files. */
#ifndef TESTBMC_OEM_H
#define TESTBMC_OEM_H
#include <stddef.h>

/* testbmc_plugin.c: the value of "key=" in the control text, up to the line end. */
int control_value(const char *text, const char *key, char *buf, size_t size);

/* testbmc_oem.c: the maker's OEM personality. */
void oem_init(const char *state_dir);
void oem_control_changed(void);
/* Answers OEM command cmd with request data d (enterprise number taken off): 1 when it did,
 * with the completion code and data in rdata; 0 leaves the request to the caller. */
int oem_answer(const char *control_text, unsigned char cmd, const unsigned char *d, unsigned len,
               unsigned char *rdata, unsigned int *rdata_len);
#endif
