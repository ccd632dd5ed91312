/*
 * Links consumers into g_consumer_list by hand and attaches tracepoints for them, starting from
 * globals that SetUp has reset. TearDown undoes this in a fixed order: detach, unlink, wait for
 * RCU readers, free.
 */
#include "support/probe_fixture.h"

#include "fillers/process/process_start.h"

namespace ovrel::test {

int fill_indexes(filler_args *a)
{
	// Ends because put_value moves curarg on; counted from 0, three parameters hold 0, 1 and 2.
	while (a->curarg < a->nargs)
		if (int r = put_value<uint32_t>(a, a->curarg))
			return r;
	return FILLER_OK;
}

void probe_test::SetUp()
{
	spine_test::SetUp();
	for (auto &tp : g_tracepoints)
		tp = nullptr;
	g_fault_tracepoint_disabled = false;
	g_tracepoints_attached = 0;
	for (auto &r : g_tracepoints_refs)
		r = 0;
	g_n_tracepoint_hit = kp_alloc_percpu(sizeof(uint64_t), alignof(uint64_t));
	kp_for_each_kernel_tracepoint(visit_tracepoint, nullptr);
	consumer->index = 0;
	consumer->tp_set = 0;
	consumer->node = {};
	list_add_tail_rcu(&consumer->node, &g_consumer_list);
}

void probe_test::TearDown()
{
	for (capture_consumer *c : extra) {
		set_consumer_tracepoints(c, 0);
		list_del_rcu(&c->node);
	}
	set_consumer_tracepoints(consumer, 0);
	list_del_rcu(&consumer->node);
	// One grace period serves all the unlinks above. A probe may still be walking the list, so no
	// consumer is destroyed before it ends.
	kp_synchronize_rcu();
	for (capture_consumer *c : extra)
		destroy_consumer(c);
	kp_free_percpu(g_n_tracepoint_hit);
	g_n_tracepoint_hit = nullptr;
	g_exec_filler = f_sched_prog_exec;
	EXPECT_EQ(sim::printk_calls_under_scheduler_lock(), 0u) << "printk from a context switch's recording";
	spine_test::TearDown();
}

void probe_test::attach(uint32_t tp_set) { set_consumer_tracepoints(consumer, tp_set); }

capture_consumer *probe_test::add_consumer(int32_t owner_pid, uint32_t index)
{
	capture_consumer *c = nullptr;
	EXPECT_EQ(create_consumer(sim::make_task(owner_pid), &c), 0);
	c->index = index;
	open_all_rings(c);
	c->node = {};
	list_add_tail_rcu(&c->node, &g_consumer_list);
	extra.push_back(c);
	return c;
}

} // namespace ovrel::test
