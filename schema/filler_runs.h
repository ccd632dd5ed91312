// Runs of fixed-width parameters that the busiest system-call fillers
// (open, close, read, write, stat and directory calls) write in one go with
// fixed_layout_to_ring: one room check and stores of constant widths, where
// one encoder call per parameter looks its type up in the catalogue. Each
// run is checked against the catalogue at compile time
// (schema/event_table.cpp); the encoder's general path takes over whenever
// it reads another catalogue or the record is not where the run expects.
#pragma once

#include "schema/fixed_layout.h"

namespace ovrel {

// open: enter (2) name | flags, mode; exit (3) fd | name | flags, mode, dev, ino.
constexpr fixed_layout k_open_e_tail = {2, 1, 2, {4, 4}};
constexpr fixed_layout k_open_x_head = {3, 0, 1, {8}};
constexpr fixed_layout k_open_x_tail = {3, 2, 4, {4, 4, 4, 8}};
// openat: enter (306) dirfd | name | flags, mode; exit (307) fd, dirfd | name |
// flags, mode, dev, ino.
constexpr fixed_layout k_openat_e_head = {306, 0, 1, {8}};
constexpr fixed_layout k_openat_e_tail = {306, 2, 2, {4, 4}};
constexpr fixed_layout k_openat_x_head = {307, 0, 2, {8, 8}};
constexpr fixed_layout k_openat_x_tail = {307, 3, 4, {4, 4, 4, 8}};
// close (5): res, fd.
constexpr fixed_layout k_close_x = {5, 0, 2, {8, 8}};
// read (7), write (9): res | data | fd, size; pread (113), pwrite (115):
// res | data | fd, size, pos.
constexpr fixed_layout k_read_x_head = {7, 0, 1, {8}};
constexpr fixed_layout k_read_x_tail = {7, 2, 2, {8, 4}};
constexpr fixed_layout k_write_x_head = {9, 0, 1, {8}};
constexpr fixed_layout k_write_x_tail = {9, 2, 2, {8, 4}};
constexpr fixed_layout k_pread_x_head = {113, 0, 1, {8}};
constexpr fixed_layout k_pread_x_tail = {113, 2, 3, {8, 4, 8}};
constexpr fixed_layout k_pwrite_x_head = {115, 0, 1, {8}};
constexpr fixed_layout k_pwrite_x_tail = {115, 2, 3, {8, 4, 8}};
// res, fd: fstat (71), fchdir (97), getdents (237), getdents64 (239).
constexpr fixed_layout k_fstat_x = {71, 0, 2, {8, 8}};
constexpr fixed_layout k_fchdir_x = {97, 0, 2, {8, 8}};
constexpr fixed_layout k_getdents_x = {237, 0, 2, {8, 8}};
constexpr fixed_layout k_getdents64_x = {239, 0, 2, {8, 8}};
// newfstatat (419): res, dirfd | path | flags.
constexpr fixed_layout k_newfstatat_x_head = {419, 0, 2, {8, 8}};
constexpr fixed_layout k_newfstatat_x_tail = {419, 3, 1, {4}};

// Every run above, for the catalogue check.
constexpr const fixed_layout *k_filler_runs[] = {
	&k_open_e_tail, &k_open_x_head, &k_open_x_tail, &k_openat_e_head, &k_openat_e_tail, &k_openat_x_head,
	&k_openat_x_tail, &k_close_x, &k_read_x_head, &k_read_x_tail, &k_write_x_head, &k_write_x_tail,
	&k_pread_x_head, &k_pread_x_tail, &k_pwrite_x_head, &k_pwrite_x_tail, &k_fstat_x, &k_fchdir_x,
	&k_getdents_x, &k_getdents64_x, &k_newfstatat_x_head, &k_newfstatat_x_tail,
};

} // namespace ovrel
