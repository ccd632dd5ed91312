#include "fillers/file/ipc.h"

#include "core/util.h"
#include "fillers/support/arg_decoders.h"
#include "schema/encoder.h"
#include "schema/vocabulary_rules.h"

namespace ovrel {
namespace {

inline uint64_t signed32(uint64_t arg) { return uint64_t(int64_t(int32_t(uint32_t(arg)))); }
inline int64_t result(const filler_args *args) { return kp_regs_return_value(args->regs); }

// ---- semop ----

// One semaphore operation as user memory holds it.
constexpr uint32_t SEMBUF_SIZE = 6;
struct sem_slot {
	uint16_t num;
	int16_t op;
	uint16_t flg; // kernel flags
};

// The first two operations of a successful call; zeros otherwise.
void read_sem_slots(const filler_args *args, int64_t res, sem_slot slots[2])
{
	zero_bytes(slots, 2 * sizeof(sem_slot));
	const uint64_t sops = args->args[1];
	const uint32_t nsops = uint32_t(args->args[2]);
	if (sops == 0 || nsops == 0 || res != 0)
		return;
	uint8_t raw[2 * SEMBUF_SIZE];
	const unsigned n = nsops == 1 ? 1 : 2;
	if (ppm_copy_from_user(raw, sops, n * SEMBUF_SIZE) != 0)
		return;
	for (unsigned i = 0; i < n; i++) {
		slots[i].num = load_unaligned<uint16_t>(raw + i * SEMBUF_SIZE);
		slots[i].op = load_unaligned<int16_t>(raw + i * SEMBUF_SIZE + 2);
		slots[i].flg = load_unaligned<uint16_t>(raw + i * SEMBUF_SIZE + 4);
	}
}

// ---- quotactl ----

// Limits record: eight u64 fields, then the u32 valid mask. A 64-bit
// task's record ends in 4 bytes of padding (72 in all), a 32-bit task's
// is packed to 68 bytes; only the 68 bytes that hold fields are read, so a
// 32-bit caller's record is never read past its end.
constexpr uint32_t DQBLK_SIZE = 68;
constexpr uint32_t DQB_BHARDLIMIT = 0, DQB_BSOFTLIMIT = 8, DQB_CURSPACE = 16, DQB_IHARDLIMIT = 24,
		   DQB_ISOFTLIMIT = 32, DQB_BTIME = 48, DQB_ITIME = 56, DQB_VALID = 64;
constexpr uint32_t QIF_BLIMITS = 0x1, QIF_SPACE = 0x2, QIF_ILIMITS = 0x4, QIF_BTIME = 0x10, QIF_ITIME = 0x20;

// Information record: two u64 grace times, u32 flags, u32 valid mask.
constexpr uint32_t DQINFO_SIZE = 24;
constexpr uint32_t DQI_BGRACE = 0, DQI_IGRACE = 8, DQI_FLAGS = 16, DQI_VALID = 20;
constexpr uint32_t IIF_BGRACE = 0x1, IIF_IGRACE = 0x2, IIF_FLAGS = 0x4;

inline uint64_t field64(const uint8_t *rec, uint32_t off, uint32_t valid, uint32_t bit)
{
	return (valid & bit) ? load_unaligned<uint64_t>(rec + off) : 0;
}

int write_quota_limits(filler_args *args, uint32_t wire_cmd)
{
	uint8_t rec[DQBLK_SIZE] = {};
	uint32_t valid = 0;
	if (wire_cmd == WIRE_Q_GETQUOTA || wire_cmd == WIRE_Q_SETQUOTA) {
		if (ppm_copy_from_user(rec, args->args[3], DQBLK_SIZE) != 0)
			return FILLER_BAD_USER_MEMORY;
		valid = load_unaligned<uint32_t>(rec + DQB_VALID);
	}
	int r;
	if ((r = put(args, field64(rec, DQB_BHARDLIMIT, valid, QIF_BLIMITS))) ||
	    (r = put(args, field64(rec, DQB_BSOFTLIMIT, valid, QIF_BLIMITS))) ||
	    (r = put(args, field64(rec, DQB_CURSPACE, valid, QIF_SPACE))) ||
	    (r = put(args, field64(rec, DQB_IHARDLIMIT, valid, QIF_ILIMITS))) ||
	    (r = put(args, field64(rec, DQB_ISOFTLIMIT, valid, QIF_ILIMITS))) ||
	    (r = put(args, field64(rec, DQB_BTIME, valid, QIF_BTIME))))
		return r;
	return put(args, field64(rec, DQB_ITIME, valid, QIF_ITIME));
}

int write_quota_info(filler_args *args, uint32_t wire_cmd)
{
	uint8_t rec[DQINFO_SIZE] = {};
	uint32_t valid = 0;
	if (wire_cmd == WIRE_Q_GETINFO || wire_cmd == WIRE_Q_SETINFO) {
		if (ppm_copy_from_user(rec, args->args[3], DQINFO_SIZE) != 0)
			return FILLER_BAD_USER_MEMORY;
		valid = load_unaligned<uint32_t>(rec + DQI_VALID);
	}
	const uint32_t flags =
		(valid & IIF_FLAGS) ? quotactl_dqi_flags_from_kernel(load_unaligned<uint32_t>(rec + DQI_FLAGS)) : 0;
	int r;
	if ((r = put(args, field64(rec, DQI_BGRACE, valid, IIF_BGRACE))) ||
	    (r = put(args, field64(rec, DQI_IGRACE, valid, IIF_IGRACE))))
		return r;
	return put(args, flags);
}

int write_quota_fmt_out(filler_args *args, uint32_t wire_cmd)
{
	uint32_t fmt = WIRE_QFMT_NOT_USED;
	if (wire_cmd == WIRE_Q_GETFMT) {
		uint32_t kernel_fmt = 0;
		if (ppm_copy_from_user(&kernel_fmt, args->args[3], sizeof(kernel_fmt)) != 0)
			return FILLER_BAD_USER_MEMORY;
		fmt = quotactl_quota_fmt_from_kernel(kernel_fmt);
	}
	return put(args, fmt);
}

} // namespace

int f_sys_futex_x(filler_args *args)
{
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put(args, args->args[0])) ||
	    (r = put(args, futex_operation_from_kernel(args->args[1]))))
		return r;
	return put(args, args->args[2]);
}

int f_sys_nanosleep_x(filler_args *args)
{
	int r = put(args, uint64_t(result(args)));
	if (r)
		return r;
	return timespec_parse(args, args->args[0]);
}

int f_sys_semop_x(filler_args *args)
{
	const int64_t res = result(args);
	sem_slot slots[2];
	read_sem_slots(args, res, slots);
	int r;
	if ((r = put(args, uint64_t(res))) || (r = put(args, uint32_t(args->args[2]))))
		return r;
	for (const sem_slot &s : slots)
		if ((r = put(args, s.num)) || (r = put(args, uint64_t(int64_t(s.op)))) ||
		    (r = put(args, semop_flags_from_kernel(s.flg))))
			return r;
	return put(args, signed32(args->args[0]));
}

int f_sys_semget_x(filler_args *args)
{
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put(args, signed32(args->args[0]))) ||
	    (r = put(args, signed32(args->args[1]))))
		return r;
	return put(args, semget_flags_from_kernel(args->args[2]));
}

int f_sys_semctl_x(filler_args *args)
{
	const uint64_t cmd = args->args[2];
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put(args, signed32(args->args[0]))) ||
	    (r = put(args, signed32(args->args[1]))) || (r = put(args, semctl_command_from_kernel(cmd))))
		return r;
	// The kernel takes the command as a 32-bit int: the value is written
	// whenever the command converted above is the set-value one.
	return put(args, uint32_t(cmd) == KERNEL_SEMCTL_SETVAL ? signed32(args->args[3]) : 0);
}

int f_sys_quotactl_x(filler_args *args)
{
	const uint64_t cmd_word = args->args[0];
	const uint32_t wire_cmd = quotactl_cmd_from_kernel(cmd_word);
	const uint32_t wire_type = quotactl_type_from_kernel(cmd_word);
	int r;
	if ((r = put(args, uint64_t(result(args)))) || (r = put_user_text(args, args->args[1])))
		return r;
	// The quota file of a quota-on command; an empty text for the others.
	if (wire_cmd == WIRE_Q_QUOTAON)
		r = put_user_text(args, args->args[3]);
	else
		r = val_to_ring(args, uint64_t(uintptr_t("")), 0, false, 0);
	if (r || (r = write_quota_limits(args, wire_cmd)) || (r = write_quota_info(args, wire_cmd)) ||
	    (r = write_quota_fmt_out(args, wire_cmd)) || (r = put(args, wire_cmd)) || (r = put(args, wire_type)))
		return r;
	const bool has_id = wire_cmd == WIRE_Q_GETQUOTA || wire_cmd == WIRE_Q_SETQUOTA ||
			    wire_cmd == WIRE_Q_XGETQUOTA || wire_cmd == WIRE_Q_XSETQLIM;
	if ((r = put(args, has_id ? uint32_t(args->args[2]) : 0u)))
		return r;
	// quota-on passes the format identifier in the id position.
	const uint32_t fmt =
		wire_cmd == WIRE_Q_QUOTAON ? quotactl_quota_fmt_from_kernel(uint32_t(args->args[2])) : WIRE_QFMT_NOT_USED;
	return put(args, fmt);
}

} // namespace ovrel
