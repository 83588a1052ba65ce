/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The few kernel services the flash-header and registry logic use. The module gets the
 * kernel's own; the user-space unit tests get a small shim with the same names.
 */
#ifndef HELPER_ENV_H
#define HELPER_ENV_H

#ifdef __KERNEL__
#include <linux/types.h>
#include <linux/errno.h>
#include <linux/string.h>
#include <linux/printk.h>
#include <linux/slab.h>
#include <linux/list.h>
#include <linux/mutex.h>
#include <linux/spinlock.h>
#include <linux/module.h>
#else
#include "kshim.h"
#endif

#endif
