// SPDX-License-Identifier: GPL-2.0
/*
 * PHY control device of the Pilot-II SoC: user space names the Ethernet PHY the BMC's
 * network controller uses; a known type is confirmed in the kernel log. No hardware access.
 */
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/uaccess.h>

#define TOLLWICK_MAJOR		103
#define TOLLWICK_MINORS		256
#define TOLLWICK_NAME		"TOLLWICK"
#define TOLLWICK_REPORT_PHY	1

// Maps the one-byte PHY code from user space to the model logged for it; codes that are not listed
// are rejected.
static const struct {
	u8 code;
	const char *model;
} phy_types[] = {
	{ 4, "Broadcom BCM5221" },
	{ 10, "SMSC LAN8700" },
	{ 12, "RTL 8211E" },
	{ 16, "Intel Zoar 82575" },
	{ 17, "Intel Kawela" },
	{ 18, "Intel Hartwell" },
};

static int registered;

// Opening and closing keep no per-file state, so each ioctl stands alone.
static int tollwick_open(struct inode *inode, struct file *file)
{
	return 0;
}

static int tollwick_close(struct inode *inode, struct file *file)
{
	return 0;
}

static long tollwick_ioctlUnlocked(struct file *file, unsigned int cmd, unsigned long arg)
{
	unsigned int i;
	u8 code;

	// arg is a user pointer to a single byte.
	if (copy_from_user(&code, (const void __user *)arg, sizeof(code))) {
		printk(KERN_DEFAULT "Tollwick: Error copying data from user \n");
		return -EFAULT;
	}
	if (cmd != TOLLWICK_REPORT_PHY) {
		printk(KERN_DEFAULT "Tollwick: Error Unknown IOCTL Command\n");
		return -EINVAL;
	}
	// Linear search over the table. The code is printed in hex, so code 16 logs "(10h)".
	for (i = 0; i < ARRAY_SIZE(phy_types); i++) {
		if (phy_types[i].code == code) {
			printk(KERN_DEFAULT "Tollwick: Phy Device is %s(%xh)\n",
			       phy_types[i].model, code);
			return 0;
		}
	}
	// An unknown code is logged and gives -EINVAL, the same result as an unknown command.
	printk(KERN_DEFAULT "Tollwick: Invalid PHY Device(%xh)\n", code);
	return -EINVAL;
}

static const struct file_operations tollwick_fops = {
	.owner = THIS_MODULE,
	.open = tollwick_open,
	.release = tollwick_close,
	.unlocked_ioctl = tollwick_ioctlUnlocked,
};

// Shared by the failed-init path and module exit. registered makes sure the major is unregistered
// only when this module holds it.
static void tollwick_unload(void)
{
	printk(KERN_DEFAULT "Unloading PILOT-II TOLLWICK Module ..............\n");
	if (registered) {
		__unregister_chrdev(TOLLWICK_MAJOR, 0, TOLLWICK_MINORS, TOLLWICK_NAME);
		registered = 0;
	}
	printk(KERN_DEFAULT "PILOT-II TOLLWICK module unloaded sucessfully.\n");
}

static int __init tollwick_init(void)
{
	int ret;

	printk(KERN_DEFAULT "PILOT-II TOLLWICK Driver Version %d.%d\n", TOLLWICK_MAJOR, 0);
	// Claims all 256 minors of major 103. Any failure is returned as -ENODEV rather than as the
	// registration error.
	ret = __register_chrdev(TOLLWICK_MAJOR, 0, TOLLWICK_MINORS, TOLLWICK_NAME,
				&tollwick_fops);
	if (ret < 0) {
		printk(KERN_DEFAULT "Tollwick: Failed to register TOLLWICK device (err %d)\n", ret);
		tollwick_unload();
		return -ENODEV;
	}
	registered = 1;
	return 0;
}

static void __exit tollwick_exit(void)
{
	tollwick_unload();
}

module_init(tollwick_init);
module_exit(tollwick_exit);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Pilot-II SOC TOLLWICK Driver.");
