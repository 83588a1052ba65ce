/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Registry of hardware-abstraction modules: one core module per device type, and hardware
 * modules that attach to the core of their type and receive a range of device numbers.
 */
#ifndef HELPER_HAL_H
#define HELPER_HAL_H

#include "helper_env.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Device numbers of one core lie in 0..254; a range ends at most here. */
#define HAL_MAX_DEV_END		255
/* An open counter is one byte. */
#define HAL_MAX_OPENS		255

/* Owned by the core module. */
struct core_hal_module {
	struct module *owner;
	u32 dev_type;
	/* Called when a hardware module attaches: its device count, its argument, where to
	 * store its private value, and the end of its device-number range. */
	int (*attach)(u8 num_devices, void *hw_arg, void **hw_private, int range_end);
	void (*detach)(void *hw_private);
	/* Handed to every hardware module that attaches. */
	void *core_value;
};

/* Owned by the hardware module. */
struct hw_hal_module {
	u32 dev_type;
	struct module *owner;
	u8 num_devices;
	void *hw_arg;
};

/* What hw_open tells about an opened device. */
struct hw_dev_info {
	u8 index;
	void *hw_private;
};

int register_core_hal_module(struct core_hal_module *core);
int unregister_core_hal_module(u32 dev_type);
int register_hw_hal_module(struct hw_hal_module *hw, void **core_value);
int unregister_hw_hal_module(u32 dev_type, int first);
int hw_open(u32 dev_type, int dev_num, u8 *open_count, struct hw_dev_info *info);
int hw_close(u32 dev_type, int dev_num, u8 *open_count);
void *hw_intr(u32 dev_type, int first);

#ifdef __cplusplus
}
#endif

#endif
