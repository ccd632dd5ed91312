// Fillers of the calls that change or report a task's identity and
// limits: user and group ids, process groups, capabilities, namespaces,
// prctl, resource limits and seccomp. Exit events only.
#pragma once

#include "core/recording.h"

namespace ovrel {

// ---- user and group ids ----
int f_sys_setuid_x(filler_args *args);     // setuid 199: res, uid
int f_sys_setgid_x(filler_args *args);     // setgid 201: res, gid
int f_sys_setresuid_x(filler_args *args);  // setresuid 193: res, ruid, euid, suid
int f_sys_setresgid_x(filler_args *args);  // setresgid 195: res, rgid, egid, sgid
// getresuid 211 and getresgid 213: res and the three ids the kernel
// stored at the caller's addresses; the record is lost when one of them
// cannot be read back.
int f_sys_getresuid_and_gid_x(filler_args *args);
int f_sys_setpgid_x(filler_args *args);    // setpgid 295: res, pid, pgid

// ---- capabilities and namespaces ----
// capset 353: res and the capability sets the task holds after the call.
int f_sys_capset_x(filler_args *args);
int f_sys_setns_x(filler_args *args);      // setns 241: res, fd, nstype
int f_sys_unshare_x(filler_args *args);    // unshare 285: res, flags

// ---- process control, limits and seccomp ----
// prctl 401: res, option and argument 2 as a text or a number by option.
int f_sys_prctl_x(filler_args *args);
int f_sys_getrlimit_x(filler_args *args);  // getrlimit 141: res, cur, max, resource
int f_sys_setrlimit_x(filler_args *args);  // setrlimit 143: res, cur, max, resource
// prlimit 145: res, the new and the old limits, pid, resource.
int f_sys_prlimit_x(filler_args *args);
int f_sys_seccomp_x(filler_args *args);    // seccomp 299: res, op, flags

} // namespace ovrel
