// SPDX-License-Identifier: GPL-2.0
/*
 * Test module for the boot tests: uses the helper's proc and sysctl helpers and its
 * hardware-abstraction registry as another BMC module would, and logs one
 * "halprobe: OK name" or "halprobe: FAIL name" line per registry check.
 */
#include <linux/completion.h>
#include <linux/fs.h>
#include <linux/irq_work.h>
#include <linux/jiffies.h>
#include <linux/module.h>
#include <linux/uaccess.h>
#include "helper.h"

#define PROBE_TYPE	0x7A
#define TOLLWICK_MAJOR	103

// When non-zero at load, halprobe_init claims minors 0 to 255 of major 103 before any check.
// tollwick_init asks for the same range, so it then fails and returns -ENODEV.
static int hold_major;
module_param(hold_major, int, 0444);
MODULE_PARM_DESC(hold_major, "Take character major 103 first, so the PHY module cannot");

// Only the addresses of these matter: the checks compare the pointers the registry hands back with
// them, never their contents.
static int core_cookie, hw_cookies[3];
static int attached, detached;
static int probe_int = 7;
static unsigned long probe_ulong = 0x12345678;
// Holds the last write to the proc file, at most 64 bytes; stored_len is how many of them a read
// returns.
static char stored[64];
static size_t stored_len;
static struct helper_proc_entry *rw_file, *ro_file;
static struct ctl_table_header *probe_sysctl;
static bool major_held;

static void check(const char *name, bool ok)
{
	printk(KERN_INFO "halprobe: %s %s\n", ok ? "OK" : "FAIL", name);
}

// Stores hw_arg as the private pointer, so later lookups can be matched against the hw_cookies
// entry of the module that attached. attached counts the calls for hw_first_fit.
static int probe_attach(u8 num_devices, void *hw_arg, void **hw_private, int range_end)
{
	*hw_private = hw_arg;
	attached++;
	return 0;
}

static void probe_detach(void *hw_private)
{
	detached++;
}

static struct core_hal_module core = {
	.owner = THIS_MODULE,
	.dev_type = PROBE_TYPE,
	.attach = probe_attach,
	.detach = probe_detach,
	.core_value = &core_cookie,
};

static struct core_hal_module duplicate = { .owner = THIS_MODULE, .dev_type = PROBE_TYPE };

static struct hw_hal_module hw[] = {
	{ .dev_type = PROBE_TYPE, .owner = THIS_MODULE, .num_devices = 4, .hw_arg = &hw_cookies[0] },
	{ .dev_type = PROBE_TYPE, .owner = THIS_MODULE, .num_devices = 3, .hw_arg = &hw_cookies[1] },
	{ .dev_type = PROBE_TYPE, .owner = THIS_MODULE, .num_devices = 2, .hw_arg = &hw_cookies[2] },
};

/* Interrupt dispatch is checked from a real hard interrupt. */
static struct irq_work intr_work;
static DECLARE_COMPLETION(intr_done);
static void *intr_value;
static bool intr_in_hardirq;

// Runs from irq_work; in_hardirq() is recorded so the check can confirm that hw_intr was called in
// hard interrupt context. Both results are set before complete() wakes check_registry.
static void intr_probe(struct irq_work *work)
{
	intr_in_hardirq = in_hardirq();
	intr_value = hw_intr(PROBE_TYPE, 4);
	complete(&intr_done);
}

static void check_registry(void)
{
	// Baseline reference count: every refcount check below is relative to it, so references held
	// by others don't affect the result.
	int base = module_refcount(THIS_MODULE);
	void *value = NULL;
	struct hw_dev_info info;
	int first[3], i, ok;
	u8 count = 0;

	check("core_register", register_core_hal_module(&core) == 0);
	check("core_duplicate", register_core_hal_module(&duplicate) == -EEXIST);
	for (i = 0; i < 3; i++)
		first[i] = register_hw_hal_module(&hw[i], &value);
	// The three modules cover 4, 3 and 2 devices, so first-fit numbering expects the ranges 0-3,
	// 4-6 and 7-8.
	check("hw_first_fit", first[0] == 0 && first[1] == 4 && first[2] == 7 &&
	      value == &core_cookie && attached == 3);
	check("core_module_ref", module_refcount(THIS_MODULE) == base + 3);
	check("core_busy", unregister_core_hal_module(PROBE_TYPE) == -1);

	// Device 5 lies in the second range (4-6), so the check expects offset 1 within it, that
	// module's private pointer and one more reference.
	check("hw_open", hw_open(PROBE_TYPE, 5, &count, &info) == 0 && count == 1 &&
	      info.index == 1 && info.hw_private == &hw_cookies[1] &&
	      module_refcount(THIS_MODULE) == base + 4);
	check("hw_open_unknown", hw_open(PROBE_TYPE, 200, &count, &info) == -1);

	init_irq_work(&intr_work, intr_probe);
	irq_work_queue(&intr_work);
	// Waits five seconds at most; a timeout leaves ok zero and fails the check instead of blocking
	// init.
	ok = wait_for_completion_timeout(&intr_done, 5 * HZ) != 0;
	check("hw_intr_hardirq", ok && intr_in_hardirq && intr_value == &hw_cookies[1]);
	// Waits until the callback has fully finished, so the work item is idle before check_registry
	// goes on and returns.
	irq_work_sync(&intr_work);
	// Expects a hit only for the module's first device number (4) together with the matching type.
	check("hw_intr_key", hw_intr(PROBE_TYPE, 5) == NULL && hw_intr(PROBE_TYPE + 1, 4) == NULL);

	check("hw_close", hw_close(PROBE_TYPE, 5, &count) == 0 && count == 0 &&
	      module_refcount(THIS_MODULE) == base + 3);
	check("hw_close_unopened", hw_close(PROBE_TYPE, 5, &count) == -1 &&
	      module_refcount(THIS_MODULE) == base + 3);

	// The open count is a u8, so 255 opens of device 0 are the most that can succeed. The 256th
	// must fail, and 255 closes then bring the count back to 0.
	ok = 1;
	for (i = 0; i < 255; i++)
		ok &= hw_open(PROBE_TYPE, 0, &count, &info) == 0;
	ok &= count == 255 && hw_open(PROBE_TYPE, 0, &count, &info) == -1;
	for (i = 0; i < 255; i++)
		ok &= hw_close(PROBE_TYPE, 0, &count) == 0;
	check("hw_open_limit", ok && count == 0 && module_refcount(THIS_MODULE) == base + 3);

	check("hw_unregister", unregister_hw_hal_module(PROBE_TYPE, 0) == 0 && detached == 1 &&
	      unregister_hw_hal_module(PROBE_TYPE, 0) == -1);
	// With range 0-3 free again, hw[1] (3 devices) fits at 0. hw[2] (2 devices) doesn't fit the
	// single free slot 3, so it goes after 7-8, at 9.
	first[0] = register_hw_hal_module(&hw[1], &value);
	first[1] = register_hw_hal_module(&hw[2], &value);
	check("hw_reuse_range", first[0] == 0 && first[1] == 9);

	ok = unregister_hw_hal_module(PROBE_TYPE, 0) == 0 &&
	     unregister_hw_hal_module(PROBE_TYPE, 4) == 0 &&
	     unregister_hw_hal_module(PROBE_TYPE, 7) == 0 &&
	     unregister_hw_hal_module(PROBE_TYPE, 9) == 0 &&
	     unregister_core_hal_module(PROBE_TYPE) == 0;
	// Four hardware unregistrations here plus one earlier make five detaches, and every reference
	// taken by a registration is given back.
	check("cleanup", ok && detached == 5 && module_refcount(THIS_MODULE) == base);
}

static ssize_t probe_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
	// simple_read_from_buffer advances pos, so a reader gets the stored bytes once and then end of
	// file.
	return simple_read_from_buffer(buf, count, pos, stored, stored_len);
}

static ssize_t probe_write(struct file *file, const char __user *buf, size_t count,
			   loff_t *pos)
{
	// Longer writes are cut to 64 bytes, but count is returned so the writer sees everything
	// consumed. Each write replaces the content from the start and ignores pos.
	size_t n = min(count, sizeof(stored));

	if (copy_from_user(stored, buf, n))
		return -EFAULT;
	stored_len = n;
	return count;
}

static struct ctl_table probe_table[] = {
	{
		.procname = "value", .data = &probe_int, .maxlen = sizeof(probe_int),
		.mode = 0644, .proc_handler = proc_dointvec,
	},
	{
		.procname = "big", .data = &probe_ulong, .maxlen = sizeof(probe_ulong),
		.mode = 0644, .proc_handler = proc_doulongvec_minmax,
	},
	{ }
};

static const struct file_operations no_fops;

static int __init halprobe_init(void)
{
	if (hold_major)
		major_held = __register_chrdev(TOLLWICK_MAJOR, 0, 256, "halprobe", &no_fops) >= 0;
	check_registry();
	rw_file = AddProcEntry(rootdir, "halprobe", probe_read, probe_write, NULL);
	ro_file = AddProcEntry(rootdir, "halprobe_ro", probe_read, NULL, NULL);
	// Expects AddProcEntry to refuse an entry that has neither a read nor a write handler, and one
	// that has no parent directory.
	check("proc_entry_needs_op", AddProcEntry(rootdir, "halprobe_none", NULL, NULL, NULL) == NULL &&
	      AddProcEntry(NULL, "halprobe_none", probe_read, NULL, NULL) == NULL);
	check("proc_entries", rw_file && ro_file);
	probe_sysctl = AddSysctlTable("halprobe", probe_table);
	check("sysctl_table", probe_sysctl != NULL);
	return 0;
}

static void __exit halprobe_exit(void)
{
	// Tear-down runs in the reverse order of setup.
	RemoveSysctlTable(probe_sysctl);
	RemoveProcEntry(ro_file);
	RemoveProcEntry(rw_file);
	if (major_held)
		__unregister_chrdev(TOLLWICK_MAJOR, 0, 256, "halprobe");
}

module_init(halprobe_init);
module_exit(halprobe_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Boot-test user of the helper module's services");
