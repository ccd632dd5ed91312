/*
 * The capture devices: device numbers, character devices whose file
 * operations call the core's ppm_open, ppm_release, ppm_ioctl and
 * ppm_mmap, the device class with its node callback, and the user
 * mappings that ppm_mmap sets up.
 */
#include <linux/module.h>
#include <linux/fs.h>
#include <linux/cdev.h>
#include <linux/device.h>
#include <linux/mm.h>
#include <linux/vmalloc.h>
#include <linux/uaccess.h>
#include <linux/err.h>
#include <linux/kdev_t.h>
#include <linux/build_bug.h>
#include <linux/irq_work.h>
#include <linux/poll.h>
#include <linux/slab.h>
#include <linux/wait.h>

#include "glue.h"
#include "core/devices.h"
#include "core/ioctl.h"
#include "core/mmap.h"

/* The door's device numbers and mapping flags are the kernel's. */
static_assert(KP_MINORBITS == MINORBITS, "device number encoding");
static_assert(KP_VM_READ == VM_READ && KP_VM_WRITE == VM_WRITE && KP_VM_EXEC == VM_EXEC, "vm flags");
static_assert(KP_VM_SHARED == VM_SHARED && KP_VM_MAYWRITE == VM_MAYWRITE, "vm flags");
static_assert(KP_VM_MAYEXEC == VM_MAYEXEC && KP_VM_MAYSHARE == VM_MAYSHARE, "vm flags");

/* ---- device numbers ---- */

int kp_alloc_chrdev_region(uint32_t *first, unsigned int baseminor, unsigned int count, const char *name)
{
	dev_t dev;
	int err = alloc_chrdev_region(&dev, baseminor, count, name);

	if (err)
		return err;
	*first = (uint32_t)dev;
	return 0;
}

void kp_unregister_chrdev_region(uint32_t first, unsigned int count)
{
	unregister_chrdev_region((dev_t)first, count);
}

/* ---- character devices ---- */

static int glue_open(struct inode *inode, struct file *filp)
{
	return ppm_open((struct kp_inode *)inode, (struct kp_devfile *)filp);
}

static int glue_release(struct inode *inode, struct file *filp)
{
	return ppm_release((struct kp_inode *)inode, (struct kp_devfile *)filp);
}

static long glue_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	return ppm_ioctl((struct kp_devfile *)filp, cmd, arg);
}

static int glue_mmap(struct file *filp, struct vm_area_struct *vma)
{
	return ppm_mmap((struct kp_devfile *)filp, (struct kp_vma *)vma);
}

static __poll_t glue_poll(struct file *filp, struct poll_table_struct *pt)
{
	return (__poll_t)ppm_poll((struct kp_devfile *)filp, (struct kp_poll_table *)pt);
}

/* No read, write or 32-bit ioctl entry. */
static const struct file_operations capture_fops = {
	.owner = THIS_MODULE,
	.open = glue_open,
	.release = glue_release,
	.unlocked_ioctl = glue_ioctl,
	.mmap = glue_mmap,
	.poll = glue_poll,
};

/* ---- a reader's wake-up ---- */

static_assert(KP_POLL_READABLE == (__force unsigned int)(EPOLLIN | EPOLLRDNORM), "poll mask");
static_assert(KP_POLL_DEFAULT == (__force unsigned int)DEFAULT_POLLMASK, "poll mask");

struct kp_waker {
	wait_queue_head_t wq;
	struct irq_work work;
};

/* Runs after the recording that queued it, outside the scheduler's locks. */
static void waker_run(struct irq_work *work)
{
	struct kp_waker *w = container_of(work, struct kp_waker, work);

	wake_up_interruptible_all(&w->wq);
}

struct kp_waker *kp_waker_alloc(void)
{
	struct kp_waker *w = kzalloc(sizeof(*w), GFP_KERNEL);

	if (!w)
		return NULL;
	init_waitqueue_head(&w->wq);
	init_irq_work(&w->work, waker_run);
	return w;
}

void kp_waker_free(struct kp_waker *w)
{
	if (!w)
		return;
	irq_work_sync(&w->work);
	kfree(w);
}

void kp_waker_kick(struct kp_waker *w)
{
	irq_work_queue(&w->work);
}

void kp_waker_poll_wait(struct kp_waker *w, struct kp_devfile *file, struct kp_poll_table *pt)
{
	poll_wait((struct file *)file, &w->wq, (struct poll_table_struct *)pt);
}

int kp_cdev_add(struct kp_cdev **out, uint32_t dev)
{
	struct cdev *cdev = cdev_alloc();
	int err;

	if (!cdev)
		return -ENOMEM;
	cdev->owner = THIS_MODULE;
	cdev->ops = &capture_fops;
	err = cdev_add(cdev, (dev_t)dev, 1);
	if (err) {
		kobject_put(&cdev->kobj);
		return err;
	}
	*out = (struct kp_cdev *)cdev;
	return 0;
}

void kp_cdev_del(struct kp_cdev *cdev)
{
	if (cdev)
		cdev_del((struct cdev *)cdev);
}

/* ---- class and devices ---- */

/* The module has one device class; its node callback in the door's shape. */
static kp_devnode_fn class_devnode;

static char *glue_devnode(OVREL_DEVNODE_DEVICE *dev, umode_t *mode)
{
	unsigned short m;
	char *name;

	if (!class_devnode)
		return NULL;
	if (!mode)
		return class_devnode((const struct kp_device *)dev, NULL);
	m = *mode;
	name = class_devnode((const struct kp_device *)dev, &m);
	*mode = m;
	return name;
}

struct kp_class *kp_class_create(const char *name)
{
	struct class *cls;

	cls = ovrel_class_create(name);
	if (IS_ERR_OR_NULL(cls))
		return NULL;
	return (struct kp_class *)cls;
}

void kp_class_set_devnode(struct kp_class *cls, kp_devnode_fn devnode)
{
	class_devnode = devnode;
	((struct class *)cls)->devnode = glue_devnode;
}

void kp_class_destroy(struct kp_class *cls)
{
	if (cls)
		class_destroy((struct class *)cls);
}

struct kp_device *kp_device_create(struct kp_class *cls, uint32_t dev, const char *fmt, ...)
{
	struct device *d;
	char name[32];
	va_list args;

	va_start(args, fmt);
	vsnprintf(name, sizeof(name), fmt, args);
	va_end(args);
	d = device_create((struct class *)cls, NULL, (dev_t)dev, NULL, "%s", name);
	if (IS_ERR_OR_NULL(d))
		return NULL;
	return (struct kp_device *)d;
}

void kp_device_destroy(struct kp_class *cls, uint32_t dev)
{
	device_destroy((struct class *)cls, (dev_t)dev);
}

/* ---- open files ---- */

unsigned int kp_inode_minor(const struct kp_inode *inode)
{
	return iminor((const struct inode *)inode);
}

unsigned int kp_devfile_minor(const struct kp_devfile *file)
{
	return iminor(file_inode((const struct file *)file));
}

void *kp_devfile_private(const struct kp_devfile *file)
{
	return ((const struct file *)file)->private_data;
}

void kp_devfile_set_private(struct kp_devfile *file, void *data)
{
	((struct file *)file)->private_data = data;
}

/* ---- user mappings ---- */

static inline struct vm_area_struct *glue_vma(const struct kp_vma *vma)
{
	return (struct vm_area_struct *)vma;
}

uint64_t kp_vma_start(const struct kp_vma *vma)
{
	return glue_vma(vma)->vm_start;
}

uint64_t kp_vma_end(const struct kp_vma *vma)
{
	return glue_vma(vma)->vm_end;
}

unsigned long kp_vma_pgoff(const struct kp_vma *vma)
{
	return glue_vma(vma)->vm_pgoff;
}

unsigned long kp_vma_flags(const struct kp_vma *vma)
{
	return glue_vma(vma)->vm_flags;
}

void kp_vma_forbid_write(struct kp_vma *vma)
{
	ovrel_vm_flags_clear(glue_vma(vma), VM_MAYWRITE);
}

void kp_vma_forbid_exec(struct kp_vma *vma)
{
	struct vm_area_struct *v = glue_vma(vma);

	ovrel_vm_flags_clear(v, VM_EXEC | VM_MAYEXEC);
	v->vm_page_prot = vm_get_page_prot(v->vm_flags);
}

/*
 * Never executable, and otherwise the protection the mapping's own flags
 * give: a mapping asked read-only gets read-only entries, and only a
 * shared mapping asked writable gets writable ones. The entries point
 * straight at the kernel's pages, so a protection taken from anything
 * else (say, VM_SHARED forced onto a private mapping) would let user
 * stores through to those pages whatever the mapping and the descriptor
 * allow.
 */
int kp_remap_vmalloc_page(struct kp_vma *vma, uint64_t uaddr, const void *kaddr)
{
	struct vm_area_struct *v = glue_vma(vma);
	pgprot_t prot = vm_get_page_prot(v->vm_flags & ~VM_EXEC);

	return remap_pfn_range(v, (unsigned long)uaddr, vmalloc_to_pfn(kaddr), PAGE_SIZE, prot);
}

/* ---- copies in process context ---- */

unsigned long kp_copy_to_user(uint64_t user_dst, const void *src, unsigned long n)
{
	return copy_to_user((void __user *)(uintptr_t)user_dst, src, n);
}

unsigned long kp_copy_from_user_sleepable(void *dst, uint64_t user_src, unsigned long n)
{
	return copy_from_user(dst, (const void __user *)(uintptr_t)user_src, n);
}
