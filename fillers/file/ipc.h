// Fillers of synchronisation, sleeping, System V semaphores and disk
// quotas: the exits of futex, nanosleep, semop, semget, semctl and
// quotactl.
#pragma once

#include "core/recording.h"

namespace ovrel {

// futex exit (65): result, address, operation and value.
int f_sys_futex_x(filler_args *args);

// nanosleep exit (135): result and the requested interval in ns.
int f_sys_nanosleep_x(filler_args *args);

// semop exit (251): result, operation count, the first two operations of
// a successful call, and the set id.
int f_sys_semop_x(filler_args *args);

// semget exit (263): result, key, number of semaphores and flags.
int f_sys_semget_x(filler_args *args);

// semctl exit (253): result, set id, semaphore number, command and the
// value of a set-value command.
int f_sys_semctl_x(filler_args *args);

// quotactl exit (191): the decoded command word and, by command, the
// quota limits, the quota-file information or the quota format.
int f_sys_quotactl_x(filler_args *args);

} // namespace ovrel
