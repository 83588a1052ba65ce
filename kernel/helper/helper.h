/* SPDX-License-Identifier: GPL-2.0 */
/*
 * What the helper module exports to other BMC kernel modules: its /proc/dunmarrow directory,
 * helpers to add proc files and sysctl tables under it, and the hardware-abstraction registry.
 */
#ifndef HELPER_H
#define HELPER_H

#include <linux/proc_fs.h>
#include <linux/sysctl.h>
#include "hal.h"

typedef ssize_t (*proc_read_op)(struct file *file, char __user *buf, size_t count,
				loff_t *pos);
typedef ssize_t (*proc_write_op)(struct file *file, const char __user *buf, size_t count,
				 loff_t *pos);

/* A proc file made by AddProcEntry; owned by the helper until RemoveProcEntry. */
struct helper_proc_entry {
	struct proc_ops *ops;
	struct proc_dir_entry *entry;
	void *extra;
};

extern struct proc_dir_entry *rootdir;

struct helper_proc_entry *AddProcEntry(struct proc_dir_entry *parent, const char *name,
				       proc_read_op read, proc_write_op write, void *extra);
void RemoveProcEntry(struct helper_proc_entry *rec);
struct ctl_table_header *AddSysctlTable(const char *name, struct ctl_table *table);
void RemoveSysctlTable(struct ctl_table_header *header);

#endif
