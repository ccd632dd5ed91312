#include "tools/ovrel/ship_sender.h"

#include <time.h>

#include <chrono>
#include <memory>

namespace ovrel::tool {

uint64_t ship_sender::now_ms()
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

ship_sender::ship_sender(ship_settings s, ship_origin origin) : s_(std::move(s)), enc_(std::move(origin)) {}

ship_sender::~ship_sender()
{
	if (thread_.joinable()) {
		std::string ignored;
		finish(0, &ignored);
	}
}

bool ship_sender::start(std::string *error)
{
	if (!spool_.open(s_.spool_dir, s_.spool_bytes, error))
		return false;
	thread_ = std::thread([this] { run(); });
	return true;
}

void ship_sender::add_event(uint64_t seq, unsigned cpu, const reader::record &r, const reader::thread_entry &t)
{
	if (open_.rows == 0) {
		open_.capture = enc_.origin().capture;
		open_.first_seq = seq;
		open_ms_ = now_ms();
	}
	enc_.append_event(open_.body, seq, cpu, r, t);
	open_.rows++;
	open_.events++;
	if (open_.rows >= s_.batch_rows || ((open_.rows & 255) == 0 && now_ms() - open_ms_ >= s_.batch_ms))
		seal();
}

void ship_sender::add_loss(uint64_t time_ns, uint64_t seq, std::string_view source, unsigned cpu, uint64_t records)
{
	if (open_.rows == 0) {
		open_.capture = enc_.origin().capture;
		open_.first_seq = seq;
		open_ms_ = now_ms();
	}
	enc_.append_loss(open_.body, time_ns, seq, source, cpu, records);
	open_.rows++;
}

void ship_sender::tick()
{
	if (open_.rows && now_ms() - open_ms_ >= s_.batch_ms)
		seal();
}

void ship_sender::seal()
{
	if (open_.rows == 0)
		return;
	std::unique_lock<std::mutex> lock(mu_);
	if (s_.producer_waits) {
		room_.wait(lock, [&] { return queue_.size() < s_.queue_batches; });
	} else if (queue_.size() >= s_.queue_batches) {
		// The producer drains rings: it never waits for the network.
		c_.dropped += open_.events;
		unreported_ += open_.events;
		open_ = ship_batch();
		return;
	}
	queue_.push_back(std::move(open_));
	open_ = ship_batch();
	open_.body.reserve(queue_.back().body.size());
	cv_.notify_one();
}

void ship_sender::note(const std::string &msg)
{
	std::lock_guard<std::mutex> lock(mu_);
	log_ += msg;
	log_ += '\n';
}

ship_counts ship_sender::counts() const
{
	std::lock_guard<std::mutex> lock(mu_);
	return c_;
}

namespace {
thread_local ship_http *t_http = nullptr;
}

bool ship_sender::send(const ship_batch &b)
{
	std::string e;
	if (t_http->insert(b.body, &e)) {
		if (!up_ && !last_error_.empty())
			note("ovrel ship: " + s_.http.target.display() + " answers again");
		up_ = true;
		backoff_ms_ = 0;
		last_error_.clear();
		std::lock_guard<std::mutex> lock(mu_);
		c_.sent += b.events;
		c_.batches++;
		return true;
	}
	if (e != last_error_)
		note("ovrel ship: " + e + (spool_.is_open() ? " (batches wait in the spool " + spool_.dir() + ")" : ""));
	last_error_ = e;
	up_ = false;
	backoff_ms_ = backoff_ms_ ? std::min<uint64_t>(backoff_ms_ * 2, 10000) : 250;
	retry_at_ms_ = now_ms() + backoff_ms_;
	return false;
}

bool ship_sender::drain_spool()
{
	ship_batch b;
	std::string name;
	for (;;) {
		uint64_t lost = 0;
		bool have = spool_.oldest(&b, &name, &lost);
		if (lost) {
			std::lock_guard<std::mutex> lock(mu_);
			c_.dropped += lost;
			unreported_ += lost;
		}
		if (!have)
			return true;
		if (!send(b))
			return false;
		spool_.remove(name);
		std::lock_guard<std::mutex> lock(mu_);
		c_.resent += b.events;
		c_.sent -= b.events; // counted once, as resent
	}
}

void ship_sender::spool_or_drop(const ship_batch &b)
{
	std::string e;
	if (spool_.put(b, b.events == 0, &e)) {
		std::lock_guard<std::mutex> lock(mu_);
		c_.spooled += b.events;
		return;
	}
	if (!e.empty())
		note("ovrel ship: " + e);
	std::lock_guard<std::mutex> lock(mu_);
	c_.dropped += b.events;
	unreported_ += b.events;
}

void ship_sender::report_drops()
{
	uint64_t n;
	{
		std::lock_guard<std::mutex> lock(mu_);
		n = unreported_;
	}
	if (!n)
		return;
	ship_batch b;
	b.capture = enc_.origin().capture;
	b.first_seq = SHIP_SEQ_SHIP_LOSS | reports_;
	b.rows = 1;
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	enc_.append_loss(b.body, uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec), b.first_seq, "ship", 0,
			 n);
	bool sent = (up_ || now_ms() >= retry_at_ms_) && send(b);
	if (!sent) {
		// Kept in the spool (loss rows pass its bound) for a later run.
		std::string e;
		if (!spool_.put(b, true, &e))
			return;
	}
	reports_++;
	std::lock_guard<std::mutex> lock(mu_);
	unreported_ -= n;
}

void ship_sender::run()
{
	auto http = std::make_unique<ship_http>(s_.http);
	t_http = http.get();
	for (;;) {
		ship_batch b;
		bool have = false, stop = false;
		{
			std::unique_lock<std::mutex> lock(mu_);
			cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stopping_ || !queue_.empty(); });
			if (!queue_.empty()) {
				b = std::move(queue_.front());
				queue_.pop_front();
				have = true;
				room_.notify_all();
			} else {
				stop = stopping_;
			}
		}
		if (stop)
			break;
		bool may_send = up_ || now_ms() >= retry_at_ms_;
		// The spool first: batches go out in the order they were made.
		if (may_send && spool_.count())
			may_send = drain_spool();
		if (have && !(may_send && send(b)))
			spool_or_drop(b);
		bool pending;
		{
			std::lock_guard<std::mutex> lock(mu_);
			pending = unreported_ != 0;
		}
		if (pending && up_)
			report_drops();
	}
	uint64_t deadline = now_ms() + wait_ms_;
	while (spool_.count() && now_ms() < deadline) {
		if (now_ms() >= retry_at_ms_ && drain_spool())
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	report_drops();
	std::lock_guard<std::mutex> lock(mu_);
	c_.left = spool_.events();
	t_http = nullptr;
}

ship_counts ship_sender::finish(unsigned wait_ms, std::string *log)
{
	seal();
	{
		std::lock_guard<std::mutex> lock(mu_);
		stopping_ = true;
		wait_ms_ = wait_ms;
		cv_.notify_all();
	}
	if (thread_.joinable())
		thread_.join();
	std::lock_guard<std::mutex> lock(mu_);
	*log = log_;
	log_.clear();
	return c_;
}

} // namespace ovrel::tool
