// `ovrel info`: the module's version text, API and schema versions (with
// whether this build can read them), its parameters, and the probes' hit
// counts per CPU.
#include <ostream>

#include "ovrel/version.h"
#include "reader/json.h"
#include "tools/ovrel/command_table.h"
#include "tools/ovrel/commands.h"

namespace ovrel::tool {

// Exit status: 2 for an unknown option, 1 when the capture cannot be opened or queried, 0
// otherwise. A version mismatch is printed as a finding and still gives 0. Arguments are taken in
// order, so an unknown one before --help wins.
int run_info(const std::vector<std::string> &args, std::ostream &out, std::ostream &err, const tool_env &env)
{
	bool json = false;
	for (const std::string &a : args) {
		if (a == "--help" || a == "-h") {
			print_command_help(out, "info");
			return 0;
		}
		if (a == "--json") {
			json = true;
			continue;
		}
		err << "ovrel info: unknown option '" << a << "'\ntry 'ovrel info --help'\n";
		return 2;
	}
	// Works on a copy, so the two settings changed below do not reach the caller's environment.
	reader::capture_options copt = env.capture;
	copt.control_only = true;
	copt.check_versions = false; // reporting a mismatch is the point
	reader::capture *c = nullptr;
	std::string e;
	if (reader::capture_open(copt, &c, &e) != 0) {
		err << "ovrel info: " << e << '\n';
		return 1;
	}
	reader::version_info v;
	std::vector<uint64_t> hits;
	int rc = reader::capture_versions(c, &v, &e);
	// The hit counts are asked for only after the versions were read, so `e` still holds the
	// message of the call that failed.
	if (rc == 0)
		rc = reader::capture_tracepoint_hits(c, &hits, &e);
	unsigned ndev = reader::capture_cpu_count(c);
	uint64_t dim = reader::capture_ring_size(c);
	// Everything needed from the capture has been copied out by now. Closing before rc is tested
	// releases it on the failure path as well.
	reader::capture_close(c);
	if (rc != 0) {
		err << "ovrel info: " << e << '\n';
		return 1;
	}
	// The major numbers must be equal and the module's minor must not be below the reader's: a
	// reader at 2.3 accepts a module at 2.3 or 2.5, but not 2.2 or 3.0.
	bool api_ok = version_major(v.api) == version_major(OVREL_API_VERSION) &&
		      version_minor(v.api) >= version_minor(OVREL_API_VERSION);
	// The schema gets no such leeway: any difference counts as a mismatch.
	bool schema_ok = v.schema == OVREL_SCHEMA_VERSION;
	if (json) {
		std::string line = "{\"version\":";
		append_json_string(line, v.text);
		line += ",\"api_version\":\"" + reader::version_text(v.api) + "\",\"schema_version\":\"" +
			reader::version_text(v.schema) + "\",\"reader_api_version\":\"" OVREL_API_VERSION_TEXT
			"\",\"reader_schema_version\":\"" OVREL_SCHEMA_VERSION_TEXT "\",\"compatible\":" +
			(api_ok && schema_ok ? "true" : "false") + ",\"ring_size\":" + std::to_string(dim) +
			",\"devices\":" + std::to_string(ndev) + ",\"tracepoint_hits\":[";
		for (size_t i = 0; i < hits.size(); i++) {
			if (i)
				line += ',';
			line += std::to_string(hits[i]);
		}
		line += "]}\n";
		out << line;
		return 0;
	}
	out << "module version:  " << v.text << '\n'
	    << "api version:     " << reader::version_text(v.api) << " (this reader " OVREL_API_VERSION_TEXT ": "
	    << (api_ok ? "compatible" : "incompatible") << ")\n"
	    << "schema version:  " << reader::version_text(v.schema) << " (this reader " OVREL_SCHEMA_VERSION_TEXT ": "
	    << (schema_ok ? "same" : "different, records cannot be decoded") << ")\n"
	    << "ring size:       " << dim << " bytes per CPU\n"
	    << "capture devices: " << ndev << '\n'
	    << "tracepoint hits:";
	uint64_t total = 0;
	for (size_t i = 0; i < hits.size(); i++) {
		out << " cpu" << i << '=' << hits[i];
		total += hits[i];
	}
	out << " (total " << total << ")\n";
	return 0;
}

} // namespace ovrel::tool
