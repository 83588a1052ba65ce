/*
 * User-space stand-ins for the kernel calls the shared flash-header and registry logic
 * makes, so the unit tests run that logic unchanged. Tests steer them through kshim_*.
 */
#ifndef KSHIM_H
#define KSHIM_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;

#define KERN_ALERT	"<1>"
#define KERN_ERR	"<3>"
#define KERN_DEBUG	"<7>"
int printk(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#define GFP_KERNEL 0
void *kzalloc(size_t size, int flags);
void kfree(const void *p);

/* A module: its reference count, and whether it refuses new references. */
struct module {
	int refs;
	int refuse;
};
int try_module_get(struct module *m);
void module_put(struct module *m);

/* Locks only count, so tests can check every path releases what it took. */
struct mutex {
	int held;
};
struct spinlock {
	int held;
};
#define DEFINE_MUTEX(name) struct mutex name = { 0 }
#define DEFINE_SPINLOCK(name) struct spinlock name = { 0 }
void mutex_lock(struct mutex *m);
void mutex_unlock(struct mutex *m);
void kshim_spin_lock(struct spinlock *s);
void kshim_spin_unlock(struct spinlock *s);
#define spin_lock_irqsave(s, flags) ((void)(flags), kshim_spin_lock(s))
#define spin_unlock_irqrestore(s, flags) ((void)(flags), kshim_spin_unlock(s))

struct list_head {
	struct list_head *next, *prev;
};
#define LIST_HEAD(name) struct list_head name = { &(name), &(name) }
static inline void INIT_LIST_HEAD(struct list_head *l)
{
	l->next = l->prev = l;
}
static inline void list_add_tail(struct list_head *n, struct list_head *before)
{
	n->prev = before->prev;
	n->next = before;
	before->prev->next = n;
	before->prev = n;
}
static inline void list_del(struct list_head *e)
{
	e->prev->next = e->next;
	e->next->prev = e->prev;
	e->next = e->prev = NULL;
}
static inline int list_empty(const struct list_head *l)
{
	return l->next == l;
}
#define list_entry(ptr, type, member) \
	((type *)((char *)(ptr) - offsetof(type, member)))
#define list_for_each_entry(pos, head, member) \
	for (pos = list_entry((head)->next, __typeof__(*pos), member); \
	     &pos->member != (head); \
	     pos = list_entry(pos->member.next, __typeof__(*pos), member))

/* Test controls. */
void kshim_reset(void);
void kshim_fail_alloc_after(int allocations);	/* -1: never fail */
int kshim_live_allocations(void);
int kshim_locks_held(void);
int kshim_spin_taken(void);			/* times the spinlock was taken */
const char *kshim_log(void);			/* everything printk wrote */

#ifdef __cplusplus
}
#endif

#endif
