// SPDX-License-Identifier: GPL-2.0
/*
 * Registry of hardware-abstraction modules. The mutex serialises every change and the
 * open/close bookkeeping (all of which may sleep); the spinlock additionally guards the
 * list links, so interrupt handlers can look a hardware module up while a registration
 * or removal of another device type runs.
 */
#include "hal.h"

struct hal_core_rec {
	struct list_head list;
	struct core_hal_module *core;
	struct list_head hw_list;	/* ascending first device number */
};

struct hal_hw_rec {
	struct list_head list;
	int first;
	u8 *open_counts;
	struct hw_hal_module *hw;
	void *hw_private;
};

static LIST_HEAD(hal_cores);
static DEFINE_MUTEX(hal_mutex);
static DEFINE_SPINLOCK(hal_links);

static struct hal_core_rec *find_core(u32 dev_type)
{
	struct hal_core_rec *c;

	list_for_each_entry(c, &hal_cores, list)
		if (c->core->dev_type == dev_type)
			return c;
	return NULL;
}

static struct hal_hw_rec *find_hw_by_first(struct hal_core_rec *c, int first)
{
	struct hal_hw_rec *h;

	list_for_each_entry(h, &c->hw_list, list)
		if (h->first == first)
			return h;
	return NULL;
}

/* The open counter of a device, or NULL when no hardware module covers its number. */
static u8 *find_device(u32 dev_type, int dev_num, struct hal_hw_rec **rec)
{
	struct hal_core_rec *c = find_core(dev_type);
	struct hal_hw_rec *h;

	if (!c)
		return NULL;
	list_for_each_entry(h, &c->hw_list, list) {
		if (h->first <= dev_num && dev_num < h->first + h->hw->num_devices) {
			*rec = h;
			return &h->open_counts[dev_num - h->first];
		}
	}
	return NULL;
}

int register_core_hal_module(struct core_hal_module *core)
{
	struct hal_core_rec *c;
	unsigned long flags;
	int ret = 0;

	if (!core)
		return -EINVAL;
	mutex_lock(&hal_mutex);
	if (find_core(core->dev_type)) {
		ret = -EEXIST;
		goto out;
	}
	c = kzalloc(sizeof(*c), GFP_KERNEL);
	if (!c) {
		ret = -ENOMEM;
		goto out;
	}
	c->core = core;
	INIT_LIST_HEAD(&c->hw_list);
	spin_lock_irqsave(&hal_links, flags);
	list_add_tail(&c->list, &hal_cores);
	spin_unlock_irqrestore(&hal_links, flags);
out:
	mutex_unlock(&hal_mutex);
	return ret;
}

int unregister_core_hal_module(u32 dev_type)
{
	struct hal_core_rec *c;
	unsigned long flags;
	int ret = -1;

	mutex_lock(&hal_mutex);
	c = find_core(dev_type);
	if (c && list_empty(&c->hw_list)) {
		spin_lock_irqsave(&hal_links, flags);
		list_del(&c->list);
		spin_unlock_irqrestore(&hal_links, flags);
		kfree(c);
		ret = 0;
	}
	mutex_unlock(&hal_mutex);
	return ret;
}

int register_hw_hal_module(struct hw_hal_module *hw, void **core_value)
{
	struct hal_core_rec *c;
	struct hal_hw_rec *h, *next;
	struct list_head *insert_before;
	unsigned long flags;
	int start, count, ret;

	if (!hw || hw->num_devices == 0)
		return -EINVAL;
	count = hw->num_devices;
	h = kzalloc(sizeof(*h), GFP_KERNEL);
	if (!h)
		return -ENOMEM;
	mutex_lock(&hal_mutex);
	c = find_core(hw->dev_type);
	if (!c) {
		ret = -1;
		goto fail;
	}
	h->open_counts = kzalloc(count, GFP_KERNEL);
	if (!h->open_counts) {
		ret = -ENOMEM;
		goto fail;
	}

	/* First fit among the ranges already handed out. */
	start = 0;
	insert_before = &c->hw_list;
	list_for_each_entry(next, &c->hw_list, list) {
		if (next->first - start >= count) {
			insert_before = &next->list;
			break;
		}
		start = next->first + next->hw->num_devices;
	}
	if (start + count > HAL_MAX_DEV_END) {
		ret = -ENOBUFS;
		goto fail;
	}

	h->hw = hw;
	h->first = start;
	if (c->core->attach) {
		ret = c->core->attach(hw->num_devices, hw->hw_arg, &h->hw_private, start + count);
		if (ret < 0)
			goto fail;
	}
	if (!try_module_get(c->core->owner)) {
		/* Undo the attach, or the core keeps a device nobody can reach. */
		if (c->core->detach)
			c->core->detach(h->hw_private);
		ret = -1;
		goto fail;
	}
	if (core_value)
		*core_value = c->core->core_value;
	spin_lock_irqsave(&hal_links, flags);
	list_add_tail(&h->list, insert_before);
	spin_unlock_irqrestore(&hal_links, flags);
	mutex_unlock(&hal_mutex);
	return start;

fail:
	mutex_unlock(&hal_mutex);
	kfree(h->open_counts);
	kfree(h);
	return ret;
}

int unregister_hw_hal_module(u32 dev_type, int first)
{
	struct hal_core_rec *c;
	struct hal_hw_rec *h = NULL;
	unsigned long flags;

	mutex_lock(&hal_mutex);
	c = find_core(dev_type);
	if (c)
		h = find_hw_by_first(c, first);
	if (!h) {
		mutex_unlock(&hal_mutex);
		return -1;
	}
	/* Unlinked first, so an interrupt lookup never hands out a value being detached. */
	spin_lock_irqsave(&hal_links, flags);
	list_del(&h->list);
	spin_unlock_irqrestore(&hal_links, flags);
	if (c->core->detach)
		c->core->detach(h->hw_private);
	module_put(c->core->owner);
	mutex_unlock(&hal_mutex);
	kfree(h->open_counts);
	kfree(h);
	return 0;
}

int hw_open(u32 dev_type, int dev_num, u8 *open_count, struct hw_dev_info *info)
{
	struct hal_hw_rec *h;
	int ret = -1;
	u8 *counter;

	mutex_lock(&hal_mutex);
	counter = find_device(dev_type, dev_num, &h);
	/* The counter is one byte: a 256th open would wrap it to 0. */
	if (!counter || *counter == HAL_MAX_OPENS)
		goto out;
	if (!try_module_get(h->hw->owner))
		goto out;
	if (info) {
		info->index = (u8)(dev_num - h->first);
		info->hw_private = h->hw_private;
	}
	++*counter;
	if (open_count)
		*open_count = *counter;
	ret = 0;
out:
	mutex_unlock(&hal_mutex);
	return ret;
}

int hw_close(u32 dev_type, int dev_num, u8 *open_count)
{
	struct hal_hw_rec *h;
	int ret = -1;
	u8 *counter;

	mutex_lock(&hal_mutex);
	counter = find_device(dev_type, dev_num, &h);
	/* A close without an open must not drop a module reference nobody took. */
	if (!counter || *counter == 0)
		goto out;
	module_put(h->hw->owner);
	--*counter;
	if (open_count)
		*open_count = *counter;
	ret = 0;
out:
	mutex_unlock(&hal_mutex);
	return ret;
}

void *hw_intr(u32 dev_type, int first)
{
	struct hal_core_rec *c;
	struct hal_hw_rec *h = NULL;
	unsigned long flags;
	void *value = NULL;

	spin_lock_irqsave(&hal_links, flags);
	c = find_core(dev_type);
	if (c)
		h = find_hw_by_first(c, first);
	if (h)
		value = h->hw_private;
	spin_unlock_irqrestore(&hal_links, flags);
	return value;
}
