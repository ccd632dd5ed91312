// A program built on the installed reader library: reads a capture file and
// prints how many records of each event it holds, then the total.
#include <cstdio>
#include <map>
#include <string>

#include <ovrel/reader/capture_file.h>
#include <ovrel/version.h>

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: count_events FILE\n");
		return 2;
	}
	ovrel::reader::capture_reader reader;
	std::string error;
	if (reader.open(argv[1], &error) != 0) {
		std::fprintf(stderr, "count_events: %s\n", error.c_str());
		return 1;
	}
	std::map<std::string, unsigned long> counts;
	unsigned long total = 0;
	ovrel::reader::file_item item;
	for (;;) {
		auto st = reader.next(&item, &error);
		if (st == ovrel::reader::capture_reader::status::end)
			break;
		if (st == ovrel::reader::capture_reader::status::error) {
			std::fprintf(stderr, "count_events: %s\n", error.c_str());
			return 1;
		}
		if (item.kind != ovrel::reader::block_kind::record && item.kind != ovrel::reader::block_kind::run)
			continue;
		counts[item.rec.event->name]++;
		total++;
	}
	for (const auto &[name, n] : counts)
		std::printf("%s %lu\n", name.c_str(), n);
	std::printf("total %lu (reader library %s)\n", total, OVREL_VERSION);
	return total > 0 ? 0 : 1;
}
