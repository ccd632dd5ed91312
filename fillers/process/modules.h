// Fillers of module loading and removal: the exits of init_module,
// finit_module and delete_module.
#pragma once

#include "core/recording.h"

namespace ovrel {

// init_module exit (411): result, a prefix of the module image, its length
// and the parameter text.
int f_sys_init_module_x(filler_args *args);

// finit_module exit (413): result, the module file's descriptor, the
// parameter text and the flags.
int f_sys_finit_module_x(filler_args *args);

// delete_module exit (425): result, the module name and the flags.
int f_sys_delete_module_x(filler_args *args);

} // namespace ovrel
