// Fillers of the calls that name, create, link, remove, rename, mount or
// change the attributes of file-system objects, and of a few calls that
// only refer to a descriptor. Exit events only: the return value, then
// the arguments, paths copied from the task's memory and flags and modes
// converted to their wire values.
#pragma once

#include "core/recording.h"

namespace ovrel {

// ---- mounts ----
int f_sys_mount_x(filler_args *args);      // mount 257: res, dev, dir, type, flags
int f_sys_umount_x(filler_args *args);     // umount 387: res, name
int f_sys_umount2_x(filler_args *args);    // umount2 391: res, name, flags
// fsconfig 373: res, fd, cmd, key, the value as bytes or as a text by
// command, aux.
int f_sys_fsconfig_x(filler_args *args);

// ---- creating, linking, removing and renaming ----
int f_sys_mkdir_x(filler_args *args);      // mkdir 277: res, path, mode
int f_sys_mkdirat_x(filler_args *args);    // mkdirat 305: res, dirfd, path, mode
int f_sys_unlinkat_x(filler_args *args);   // unlinkat 303: res, dirfd, name, flags
int f_sys_linkat_x(filler_args *args);     // linkat 311: res, olddir, oldpath, newdir, newpath, flags
int f_sys_renameat_x(filler_args *args);   // renameat 177: res, olddirfd, oldpath, newdirfd, newpath
int f_sys_renameat2_x(filler_args *args);  // renameat2 319: as renameat, then flags
int f_sys_symlinkat_x(filler_args *args);  // symlinkat 181: res, target, linkdirfd, linkpath
int f_sys_mknod_x(filler_args *args);      // mknod 415: res, path, mode, dev
int f_sys_mknodat_x(filler_args *args);    // mknodat 417: res, dirfd, path, mode, dev

// ---- attributes ----
int f_sys_access_x(filler_args *args);     // access 265: res, name, mode
int f_sys_chmod_x(filler_args *args);      // chmod 315: res, filename, mode
int f_sys_fchmod_x(filler_args *args);     // fchmod 317: res, fd, mode
int f_sys_fchmodat_x(filler_args *args);   // fchmodat 313: res, dirfd, filename, mode
int f_sys_chown_x(filler_args *args);      // chown 379: res, path, uid, gid
int f_sys_lchown_x(filler_args *args);     // lchown 381: as chown
int f_sys_fchown_x(filler_args *args);     // fchown 383: res, fd, uid, gid
int f_sys_fchownat_x(filler_args *args);   // fchownat 385: res, dirfd, pathname, uid, gid, flags
int f_sys_newfstatat_x(filler_args *args); // newfstatat 419: res, dirfd, path, flags

// ---- directories and descriptors ----
// getcwd 93: res, and the directory the kernel wrote when it succeeded.
int f_sys_getcwd_x(filler_args *args);
// getdents 237, getdents64 239, fstat 71 and fchdir 97: res, fd.
int f_sys_getdents_x(filler_args *args);
int f_sys_getdents64_x(filler_args *args);
int f_sys_fstat_x(filler_args *args);
int f_sys_fchdir_x(filler_args *args);

} // namespace ovrel
