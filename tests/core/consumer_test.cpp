#include <gtest/gtest.h>

#include "core/consumer.h"
#include "platform/sim/sim.h"
#include "support/spine_fixture.h"

namespace ovrel::test {
namespace {

struct dim_case {
	const char *text;
	int result;
	const char *message; // nullptr: accepted
	bool too_large = false;
};

TEST(BufferBytesDim, SetterAcceptsOnlyPowersOfTwoFrom16KiBTo2GiB)
{
	const char *parse_failed = "ovrel: parsing of 'g_buffer_bytes_dim' failed!\n";
	const dim_case cases[] = {
		{"16384", 0, nullptr},
		// Leading zeros and a plus sign are still decimal: the value
		// stored is the one checked, never an octal reading of the text.
		{"065536", 0, nullptr},
		{"+065536", 0, nullptr},
		{"016777216\n", 0, nullptr},
		{"16384\n", 0, nullptr},
		{"1048576", 0, nullptr},
		// The ring's offsets are 32-bit: 2 GiB is the largest ring, 4 GiB
		// and above would be truncated by the recording path.
		{"2147483648", 0, nullptr},
		{"4294967296", -KP_EINVAL, "4294967296", true},
		{"8589934592", -KP_EINVAL, "8589934592", true},
		{"9223372036854775808", -KP_EINVAL, "9223372036854775808", true},
		{"8192", -KP_EINVAL, "8192"},
		{"12288", -KP_EINVAL, "12288"},
		{"65537", -KP_EINVAL, "65537"},
		{"4096", -KP_EINVAL, "4096"},
		{"0", -KP_EINVAL, "0"},
		{"abc", -KP_EINVAL, parse_failed},
		{"", -KP_EINVAL, parse_failed},
		{"-16384", -KP_EINVAL, parse_failed},
		{"16384x", -KP_EINVAL, parse_failed},
		{"18446744073709551616", -KP_EINVAL, parse_failed},
	};
	for (const auto &c : cases) {
		sim::reset(1);
		unsigned long value = 32768;
		kp_param kp{&value};
		EXPECT_EQ(set_g_buffer_bytes_dim(c.text, &kp), c.result) << c.text;
		if (!c.message) {
			EXPECT_EQ(value, strtoul(c.text, nullptr, 10)) << c.text;
			EXPECT_TRUE(sim::log_lines().empty());
			continue;
		}
		EXPECT_EQ(value, 32768u) << "a refused value must leave the old one: " << c.text;
		auto lines = sim::log_lines();
		ASSERT_EQ(lines.size(), 1u) << c.text;
		EXPECT_EQ(lines[0].level, KP_LOG_ERR);
		if (c.message == parse_failed)
			EXPECT_EQ(lines[0].text, parse_failed);
		else if (c.too_large)
			EXPECT_EQ(lines[0].text, std::string("ovrel: the specified per-CPU ring buffer dimension (") +
							 c.message + ") is not allowed! The largest allowed is 2147483648!\n");
		else
			EXPECT_EQ(lines[0].text,
				  std::string("ovrel: the specified per-CPU ring buffer dimension (") + c.message +
					  ") is not allowed! Please use a power of 2 and a multiple of the actual page_size (4096)!\n");
	}
}

class ConsumerTest : public spine_test {};

TEST_F(ConsumerTest, FreshConsumerHasDefaultsAndRecordsNothing)
{
	capture_consumer *c = nullptr;
	ASSERT_EQ(create_consumer(task, &c), 0);
	EXPECT_EQ(c->tp_set, 0u);
	EXPECT_EQ(c->snaplen, 80u);
	EXPECT_EQ(c->sampling_ratio, 1u);
	EXPECT_EQ(c->statsd_port, 8125);
	EXPECT_EQ(c->pending_hotplug_cpu, -1);
	for (unsigned n = 0; n < SYSCALL_TABLE_SIZE; n++)
		ASSERT_FALSE(c->syscall_mask.test(n)) << n;

	kp_regs regs = {};
	event_source_data src = {};
	src.kind = SRC_SYSCALL;
	src.regs = &regs;
	src.id = 0;
	EXPECT_EQ(record_event_consumer(c, 1, 0, timestamp, &src, TP_ID_SYS_EXIT), 0);
	// With the tracepoint bit set, only the empty syscall mask is left to refuse call 0.
	c->tp_set = 1u << TP_ID_SYS_EXIT;
	EXPECT_EQ(record_event_consumer(c, 1, 0, timestamp, &src, TP_ID_SYS_EXIT), 0) << "empty syscall mask";
	EXPECT_EQ(consumer_ring(c, 0)->info->ev, 0u);
	destroy_consumer(c);
}

TEST_F(ConsumerTest, FindConsumerByOwner)
{
	// Lookup goes through the global list, so the fixture's consumer is linked for this test and
	// unlinked again before it ends.
	consumer->node = {};
	list_add_tail_rcu(&consumer->node, &g_consumer_list);
	kp_task *other = sim::make_task(99);
	EXPECT_EQ(find_consumer(task), consumer);
	EXPECT_EQ(find_consumer(other), nullptr);
	list_del_rcu(&consumer->node);
	kp_synchronize_rcu();
	EXPECT_EQ(find_consumer(task), nullptr);
}

} // namespace
} // namespace ovrel::test
