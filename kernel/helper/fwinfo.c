// SPDX-License-Identifier: GPL-2.0
/*
 * The FwInfo, FwInfo1 and FwInfo2 proc files: the firmware-information text of the booted
 * image (searched once, then cached), of image 1 and of image 2.
 */
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/minmax.h>
#include <linux/mtd/mtd.h>
#include <linux/uaccess.h>
#include "fmh.h"
#include "fwinfo.h"

static char *fwinfo_cache;
static int fwinfo_len;
static int first_read = 1;
static int mtd_available = 1;
/* Serialises FwInfo reads, so two first reads do not both search and cache. */
static DEFINE_MUTEX(fwinfo_lock);

static const struct flash_desc flash = { .read = mtd_read_thunk };

int mtd_read_thunk(long long from, size_t length, size_t *returned, u8 *buffer)
{
	struct mtd_info *mtd = get_mtd_device(NULL, 0);
	int ret;

	if (IS_ERR_OR_NULL(mtd)) {
		WRITE_ONCE(mtd_available, 0);
		return -1;
	}
	WRITE_ONCE(mtd_available, 1);
	ret = mtd_read(mtd, from, length, returned, buffer);
	put_mtd_device(mtd);
	/* Corrected bit flips still deliver good data. */
	return ret == -EUCLEAN ? 0 : ret;
}

static int booted_image(void)
{
	char cmdline[250];
	struct file *f;
	loff_t pos = 0;
	ssize_t n;

	f = filp_open("/proc/cmdline", O_RDONLY, 0);
	if (IS_ERR(f)) {
		printk(KERN_ALERT "file_open error!!.\n");
		return -1;
	}
	n = kernel_read(f, cmdline, sizeof(cmdline) - 1, &pos);
	filp_close(f, NULL);
	cmdline[n > 0 ? n : 0] = '\0';
	return ParseImageBooted(cmdline);
}

/* Hands the text to the reader, never more than it asked for. */
static ssize_t copy_text(char __user *buf, size_t count, loff_t *pos, const char *text,
			 size_t len)
{
	size_t n = min(count, len);

	if (copy_to_user(buf, text, n))
		return -EFAULT;
	*pos += n;
	return n;
}

ssize_t fwinfo_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
	char text[FWINFO_MAX];
	ssize_t ret;
	int len;

	if (*pos != 0)
		return 0;
	mutex_lock(&fwinfo_lock);
	if (!first_read) {
		if (fwinfo_len > 0)
			ret = copy_text(buf, count, pos, fwinfo_cache, fwinfo_len);
		else
			ret = fwinfo_len;	/* left by a failed search; the position stays */
		goto out;
	}

	first_read = 0;
	if (READ_ONCE(mtd_available)) {
		memset(text, 0, sizeof(text));
		len = LocateFirmwareInfo(booted_image() == 2 ? IMAGE2_BASE : IMAGE1_BASE, &flash,
					 text);
		fwinfo_len = len;
		if (len < 1) {
			printk(KERN_ALERT "Unable to get Firmware Information\n");
			ret = 0;
			goto out;
		}
	} else {
		len = sizeof(FWINFO_NO_MTD) - 1;
		memcpy(text, FWINFO_NO_MTD, len);
		fwinfo_len = len;
	}
	fwinfo_cache = kmemdup(text, len, GFP_KERNEL);
	if (!fwinfo_cache) {
		printk(KERN_ERR "Error: Could not allocate memory structure for holding fwinfo\n");
		first_read = 1;
	}
	ret = copy_text(buf, count, pos, text, len);
out:
	mutex_unlock(&fwinfo_lock);
	return ret;
}

static ssize_t read_image(u64 base, char __user *buf, size_t count, loff_t *pos)
{
	char text[FWINFO_MAX];
	int len = 0;

	if (*pos != 0)
		return 0;
	if (READ_ONCE(mtd_available)) {
		len = LocateFirmwareInfo(base, &flash, text);
		if (len < 1) {
			printk(KERN_DEBUG "Firmware might be corrupted..\n");
			FillDummyFWinfo(text);
			len = strlen(text);
		}
	} else {
		printk(KERN_ALERT "No MTD support\n");
	}
	return copy_text(buf, count, pos, text, len);
}

ssize_t fwinfo1_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
	return read_image(IMAGE1_BASE, buf, count, pos);
}

ssize_t fwinfo2_read(struct file *file, char __user *buf, size_t count, loff_t *pos)
{
	return read_image(IMAGE2_BASE, buf, count, pos);
}

void free_info_cache(void)
{
	kfree(fwinfo_cache);
	fwinfo_cache = NULL;
}
