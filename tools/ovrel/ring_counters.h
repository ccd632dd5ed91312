// The rings' counters for people and programs: per CPU and in all, as
// key=value text, JSON lines or the losses in words.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "reader/capture.h"

namespace ovrel::tool {

// Per-CPU counters and a total line, as key=value text or JSON lines.
void print_stats(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present,
		 bool json);

// The end-of-capture summary for people: per CPU and in all, the events
// read and only the losses that happened, in words ("12 lost: 10 ring
// full, 2 user memory unreadable").
void print_summary(std::ostream &os, const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present);
// The words of its "all:" line.
std::string total_summary_words(const std::vector<reader::ring_stats> &per_cpu, const std::vector<bool> &present);

} // namespace ovrel::tool
