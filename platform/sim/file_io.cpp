// The open-file facts of the simulated kernel that the open, read/write
// and descriptor fillers ask beyond the process description.
#include "platform/sim/process.h"

extern "C" {

uint32_t kp_file_f_mode(const struct kp_file *f) { return f->f_mode; }

} // extern "C"
