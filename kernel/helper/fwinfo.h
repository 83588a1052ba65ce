/* SPDX-License-Identifier: GPL-2.0 */
/* Firmware-information proc files, read from the flash module headers on MTD device 0. */
#ifndef HELPER_FWINFO_H
#define HELPER_FWINFO_H

#include <linux/fs.h>

ssize_t fwinfo_read(struct file *file, char __user *buf, size_t count, loff_t *pos);
ssize_t fwinfo1_read(struct file *file, char __user *buf, size_t count, loff_t *pos);
ssize_t fwinfo2_read(struct file *file, char __user *buf, size_t count, loff_t *pos);
int mtd_read_thunk(long long from, size_t length, size_t *returned, u8 *buffer);
void free_info_cache(void);

#endif
