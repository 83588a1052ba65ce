/* User-space stand-ins for the kernel calls of the shared logic (see kshim.h). */
#include "kshim.h"

#include <stdarg.h>
#include <stdio.h>

/* Holds everything printk wrote since the last kshim_reset, and is always NUL-terminated. */
static char log_buf[16384];
static size_t log_len;
/* -1 means never fail and 0 fails every allocation. n lets n more succeed: after
   kshim_fail_alloc_after(2), the third kzalloc returns NULL. */
static int allocs_left = -1;
static int live_allocs;
static int locks_held;
static int spin_taken;

int printk(const char *fmt, ...)
{
	va_list ap;
	int n;

	va_start(ap, fmt);
	n = vsnprintf(log_buf + log_len, sizeof(log_buf) - log_len, fmt, ap);
	va_end(ap);
	/* vsnprintf returns the untruncated length; the clamp keeps room for the terminator, so with
	   10 bytes free a 20-character message adds 9. */
	if (n > 0)
		log_len += (size_t)n < sizeof(log_buf) - log_len ? (size_t)n
								  : sizeof(log_buf) - log_len - 1;
	return n;
}

void *kzalloc(size_t size, int flags)
{
	(void)flags;
	if (allocs_left == 0)
		return NULL;
	if (allocs_left > 0)
		allocs_left--;
	live_allocs++;
	return calloc(1, size);
}

void kfree(const void *p)
{
	if (p)
		live_allocs--;
	free((void *)p);
}

int try_module_get(struct module *m)
{
	/* A NULL module always succeeds and counts nothing. */
	if (!m)
		return 1;
	if (m->refuse)
		return 0;
	m->refs++;
	return 1;
}

void module_put(struct module *m)
{
	if (m)
		m->refs--;
}

void mutex_lock(struct mutex *m)
{
	m->held++;
	locks_held++;
}

void mutex_unlock(struct mutex *m)
{
	m->held--;
	locks_held--;
}

void kshim_spin_lock(struct spinlock *s)
{
	s->held++;
	locks_held++;
	spin_taken++;
}

void kshim_spin_unlock(struct spinlock *s)
{
	s->held--;
	locks_held--;
}

void kshim_reset(void)
{
	/* live_allocs and locks_held are not reset, so their counts carry across tests. */
	log_len = 0;
	log_buf[0] = '\0';
	allocs_left = -1;
	spin_taken = 0;
}

void kshim_fail_alloc_after(int allocations)
{
	allocs_left = allocations;
}

int kshim_live_allocations(void)
{
	return live_allocs;
}

int kshim_locks_held(void)
{
	return locks_held;
}

int kshim_spin_taken(void)
{
	return spin_taken;
}

const char *kshim_log(void)
{
	return log_buf;
}
