// SPDX-License-Identifier: GPL-2.0
/*
 * The helper module: /proc/dunmarrow and its Helper directory with the firmware-information
 * files, the flash layout as sysctl values, and the proc, sysctl and registry services it
 * exports to the other BMC modules.
 */
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/slab.h>
#include <linux/sysctl.h>
#include "fmh.h"
#include "fwinfo.h"
#include "helper.h"

// The module announces this major.minor pair in its load message; nothing else here reads it.
#define HELPER_MAJOR_VERSION 1
#define HELPER_MINOR_VERSION 2

// Other BMC modules create their proc files under this directory, which helper_init makes as
// /proc/dunmarrow.
struct proc_dir_entry *rootdir;
EXPORT_SYMBOL(rootdir);

static unsigned long FlashStart;
static unsigned long FlashSize;
static unsigned long EnvStart;
static unsigned long EnvSize;
static unsigned long FlashSectorSize;
static unsigned long UsedFlashStart;
static unsigned long UsedFlashSize;
static int DebugLevel;
static unsigned long jiffiesread;

static struct proc_dir_entry *helper_dir;
// Holds FwInfo, FwInfo1 and FwInfo2 in that order, so helper_exit can remove all three in one
// loop.
static struct helper_proc_entry *fwinfo_files[3];
static struct ctl_table_header *helper_sysctl;

// The proc_ops is allocated per entry and lives as long as the returned record. RemoveProcEntry
// calls proc_remove before freeing it.
struct helper_proc_entry *AddProcEntry(struct proc_dir_entry *parent, const char *name,
				       proc_read_op read, proc_write_op write, void *extra)
{
	struct helper_proc_entry *rec;
	umode_t mode = S_IFREG;

	// Refuses a missing parent and an entry with neither operation. Such a file could not be read
	// or written.
	if (!parent || (!read && !write))
		return NULL;
	rec = kzalloc(sizeof(*rec), GFP_KERNEL);
	if (!rec)
		return NULL;
	rec->ops = kzalloc(sizeof(*rec->ops), GFP_KERNEL);
	if (!rec->ops)
		goto fail;
	rec->ops->proc_read = read;
	rec->ops->proc_write = write;
	// Read gives 0444 and write gives 0222, so a file with both handlers ends up 0666.
	if (read)
		mode |= 0444;
	if (write)
		mode |= 0222;
	rec->entry = proc_create_data(name, mode, parent, rec->ops, NULL);
	if (!rec->entry)
		goto fail;
	rec->extra = extra;
	return rec;
// kzalloc zeroed rec, so rec->ops is NULL when its own allocation failed, and that kfree does
// nothing.
fail:
	kfree(rec->ops);
	kfree(rec);
	return NULL;
}
EXPORT_SYMBOL(AddProcEntry);

void RemoveProcEntry(struct helper_proc_entry *rec)
{
	if (!rec)
		return;
	proc_remove(rec->entry);
	kfree(rec->ops);
	kfree(rec);
}
EXPORT_SYMBOL(RemoveProcEntry);

struct ctl_table_header *AddSysctlTable(const char *name, struct ctl_table *table)
{
	struct ctl_table_header *header;
	char *path;

	if (!name || !table)
		return NULL;
	// For the name "Helper" this makes "dunmarrow/Helper", so the table appears under
	// /proc/sys/dunmarrow/Helper.
	path = kasprintf(GFP_KERNEL, "dunmarrow/%s", name);
	if (!path)
		return NULL;
	header = register_sysctl(path, table);
	kfree(path);
	return header;
}
EXPORT_SYMBOL(AddSysctlTable);

void RemoveSysctlTable(struct ctl_table_header *header)
{
	if (header)
		unregister_sysctl_table(header);
}
EXPORT_SYMBOL(RemoveSysctlTable);

EXPORT_SYMBOL(register_core_hal_module);
EXPORT_SYMBOL(unregister_core_hal_module);
EXPORT_SYMBOL(register_hw_hal_module);
EXPORT_SYMBOL(unregister_hw_hal_module);
EXPORT_SYMBOL(hw_open);
EXPORT_SYMBOL(hw_close);
EXPORT_SYMBOL(hw_intr);

/* Every access shows the current tick count; a write is overwritten by the next access. */
static int proc_jiffies(struct ctl_table *table, int write, void *buffer, size_t *lenp,
			loff_t *ppos)
{
	// The tick count is sampled before the handler copies the value, so a read shows the time of
	// that read.
	jiffiesread = jiffies;
	return proc_doulongvec_minmax(table, write, buffer, lenp, ppos);
}

// #var makes each sysctl name the same as its variable. These entries are 0444, so the flash
// layout can only be read.
#define FLASH_VALUE(var) {					\
	.procname = #var, .data = &var, .maxlen = sizeof(var),	\
	.mode = 0444, .proc_handler = proc_doulongvec_minmax,	\
}

/* Each entry is as long as the kernel variable it shows (unsigned long: 8 bytes on x86-64). */
static struct ctl_table helper_table[] = {
	{
		.procname = "DebugLevel", .data = &DebugLevel, .maxlen = sizeof(DebugLevel),
		.mode = 0644, .proc_handler = proc_dointvec,
	},
	FLASH_VALUE(FlashStart),
	FLASH_VALUE(FlashSize),
	FLASH_VALUE(EnvStart),
	FLASH_VALUE(EnvSize),
	FLASH_VALUE(FlashSectorSize),
	FLASH_VALUE(UsedFlashStart),
	FLASH_VALUE(UsedFlashSize),
	{
		.procname = "Jiffies", .data = &jiffiesread, .maxlen = sizeof(jiffiesread),
		.mode = 0644, .proc_handler = proc_jiffies,
	},
	{ }
};

// The layout values are set before the sysctl table is registered at the end. The first read
// therefore already sees them.
static int __init helper_init(void)
{
	printk(KERN_ALERT "Helper Module Driver Version %d.%d\n", HELPER_MAJOR_VERSION,
	       HELPER_MINOR_VERSION);
	rootdir = proc_mkdir("dunmarrow", NULL);
	FlashStart = 0;
	FlashSize = 0x4000000;
	EnvStart = 0x40000;
	EnvSize = 0x10000;
	FlashSectorSize = FLASH_BLOCK_SIZE;
	UsedFlashStart = IMAGE1_BASE;
	UsedFlashSize = IMAGE2_BASE;

	helper_dir = proc_mkdir("Helper", rootdir);
	fwinfo_files[0] = AddProcEntry(helper_dir, "FwInfo", fwinfo_read, NULL, NULL);
	fwinfo_files[1] = AddProcEntry(helper_dir, "FwInfo1", fwinfo1_read, NULL, NULL);
	fwinfo_files[2] = AddProcEntry(helper_dir, "FwInfo2", fwinfo2_read, NULL, NULL);
	helper_sysctl = AddSysctlTable("Helper", helper_table);
	return 0;
}

// Teardown runs in reverse order of creation: the sysctl table, the files, the Helper directory,
// then rootdir.
static void __exit helper_exit(void)
{
	unsigned int i;

	printk(KERN_ALERT "Unloading Helper Module ..............\n");
	RemoveSysctlTable(helper_sysctl);
	// RemoveProcEntry ignores NULL, so files that helper_init failed to create are skipped.
	for (i = 0; i < ARRAY_SIZE(fwinfo_files); i++)
		RemoveProcEntry(fwinfo_files[i]);
	proc_remove(helper_dir);
	proc_remove(rootdir);
	// The cache is freed only after FwInfo is removed, so no read can still reach it.
	free_info_cache();
}

module_init(helper_init);
module_exit(helper_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("BMC helper: firmware information, proc/sysctl helpers, HAL registry");
