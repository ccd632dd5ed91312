/*
 * Allocations, per-CPU storage and copies from user memory.
 *
 * Every block handed to the core comes back zeroed, as the core expects:
 * in particular the rings' data areas are later mapped into a reader's
 * address space, so they must never show what the pages held before.
 */
#include <linux/slab.h>
#include <linux/gfp.h>
#include <linux/vmalloc.h>
#include <linux/percpu.h>
#include <linux/uaccess.h>
#include <linux/sched.h>
#include <linux/string.h>

#include "glue.h"

void *kp_kzalloc(size_t size)
{
	return kzalloc(size, GFP_KERNEL);
}

void kp_kfree(void *p)
{
	kfree(p);
}

void *kp_get_zeroed_page(void)
{
	return (void *)get_zeroed_page(GFP_USER);
}

void kp_free_page(void *page)
{
	if (page)
		free_page((unsigned long)page);
}

void *kp_vmalloc(size_t size)
{
	return vzalloc(size);
}

void kp_vfree(void *p)
{
	vfree(p);
}

/*
 * A per-CPU pointer travels through the core as an opaque kp_percpu. On
 * kernels where per-CPU pointers are of the compiler's GS address space
 * (x86 named address spaces, 6.15), a pointer cast between it and the
 * generic one is refused: the conversions go through an integer, which is
 * the same on every kernel.
 */
struct kp_percpu *kp_alloc_percpu(size_t size, size_t align)
{
	return (struct kp_percpu *)(unsigned long)__alloc_percpu(size, align);
}

void kp_free_percpu(struct kp_percpu *p)
{
	free_percpu((void __percpu *)(unsigned long)p);
}

void *kp_per_cpu_ptr(struct kp_percpu *p, unsigned int cpu)
{
	return per_cpu_ptr((void __percpu *)(unsigned long)p, cpu);
}

/*
 * The user range of the current task: TASK_SIZE is the per-task limit
 * (lower for a 32-bit task), unlike access_ok, which checks against the
 * largest user address of any task.
 */
int kp_access_ok(uint64_t user_addr, uint64_t n)
{
	uint64_t end = user_addr + n;

	if (end < user_addr)
		return 0;
	return end <= (uint64_t)TASK_SIZE;
}

/*
 * Copies with page faults disabled: a page that is not present makes the
 * copy stop short instead of sleeping in the fault handler, so this is
 * safe on the recording path. The part not copied is zeroed, as the
 * kernel's copy does.
 */
unsigned long kp_copy_from_user(void *dst, uint64_t user_src, unsigned long n)
{
	unsigned long left;

	pagefault_disable();
	left = copy_from_user(dst, (const void __user *)(uintptr_t)user_src, n);
	pagefault_enable();
	return left;
}

/* The kernel's string copy reads a word per step and, where a word would
 * fault, falls back to single bytes, so a NUL just before a hole is found. */
long kp_strncpy_from_user(char *dst, uint64_t user_src, long n)
{
	long res;

	pagefault_disable();
	res = strncpy_from_user(dst, (const char __user *)(uintptr_t)user_src, n);
	pagefault_enable();
	return res;
}
