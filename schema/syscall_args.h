// Reading a system call's six arguments from the saved user registers.
#pragma once

#include <stdint.h>

#include "platform/kernel.h"

namespace ovrel {

// 32-bit compatibility call (the task in a 32-bit system call, as the probe
// context says): bx cx dx si di bp; otherwise di si dx r10 r8 r9.
void ppm_syscall_get_arguments(bool compat, const kp_regs *regs, uint64_t args_out[6]);

} // namespace ovrel
