#include "tools/ovrel/ship_http.h"

#include "tools/ovrel/ship_schema.h"

#if !OVREL_SHIP_HTTP

namespace ovrel::tool {

ship_http::ship_http(ship_http_options o) : o_(std::move(o)) {}
ship_http::~ship_http() = default;
bool ship_http::insert(const std::string &, std::string *error)
{
	*error = "this ovrel was built without libcurl: it cannot ship";
	return false;
}
bool ship_http::query(const std::string &, std::string *, std::string *error) { return insert({}, error); }

} // namespace ovrel::tool

#else

#include <curl/curl.h>

#include <mutex>

namespace ovrel::tool {
namespace {

void global_init()
{
	static std::once_flag once;
	std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t collect(char *p, size_t size, size_t n, void *user)
{
	auto *s = static_cast<std::string *>(user);
	// The server's answer is kept for its message; a long one is cut.
	if (s->size() < 4096)
		s->append(p, std::min(size * n, 4096 - s->size()));
	return size * n;
}

std::string url_escape(const std::string &s)
{
	static const char hex[] = "0123456789ABCDEF";
	std::string o;
	for (unsigned char c : s) {
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
		    c == '.' || c == '~') {
			o += char(c);
		} else {
			o += '%';
			o += hex[c >> 4];
			o += hex[c & 15];
		}
	}
	return o;
}

// The first line of the server's message, without control characters.
std::string short_message(const std::string &answer)
{
	std::string m;
	for (char c : answer) {
		if (c == '\n' || m.size() >= 300)
			break;
		m += (c >= 0x20 && c < 0x7f) ? c : '?';
	}
	return m;
}

} // namespace

ship_http::ship_http(ship_http_options o) : o_(std::move(o))
{
	global_init();
	// The statement names checked identifiers only; the rows are the body.
	insert_url_ = o_.target.base_url() + "?query=" +
		      url_escape("INSERT INTO " + o_.target.quoted_table() + " (" + ship_column_list() +
				 ") FORMAT RowBinary") +
		      // Through a Distributed table the insert reaches the shards
		      // before the answer, so that an answer means stored.
		      "&insert_distributed_sync=1";
	curl_ = curl_easy_init();
}

ship_http::~ship_http()
{
	if (curl_)
		curl_easy_cleanup(static_cast<CURL *>(curl_));
}

bool ship_http::insert(const std::string &rows, std::string *error)
{
	std::string answer;
	return post(insert_url_, rows, &answer, error);
}

bool ship_http::query(const std::string &sql, std::string *answer, std::string *error)
{
	return post(o_.target.base_url(), sql, answer, error);
}

bool ship_http::post(const std::string &url, const std::string &body, std::string *answer, std::string *error)
{
	CURL *c = static_cast<CURL *>(curl_);
	if (!c) {
		*error = "libcurl could not start";
		return false;
	}
	char errbuf[CURL_ERROR_SIZE] = "";
	answer->clear();
	curl_easy_setopt(c, CURLOPT_URL, url.c_str());
	curl_easy_setopt(c, CURLOPT_POST, 1L);
	curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
	curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
	curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
	curl_easy_setopt(c, CURLOPT_WRITEDATA, answer);
	curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
	curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
	curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(o_.timeout_ms));
	curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(o_.connect_timeout_ms));
	curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, o_.target.tls ? "https" : "http");
	curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
	// No "Expect: 100-continue" round trip before each batch.
	struct curl_slist *headers = curl_slist_append(nullptr, "Expect:");
	curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
	if (o_.target.tls) {
		curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
		curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
		if (!o_.ca_file.empty())
			curl_easy_setopt(c, CURLOPT_CAINFO, o_.ca_file.c_str());
	}
	if (o_.credentials.given()) {
		curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
		curl_easy_setopt(c, CURLOPT_USERNAME, o_.credentials.user.c_str());
		curl_easy_setopt(c, CURLOPT_PASSWORD, o_.credentials.password.c_str());
	}
	CURLcode rc = curl_easy_perform(c);
	curl_slist_free_all(headers);
	curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
	if (rc != CURLE_OK) {
		// libcurl's messages name the host and the cause, never the
		// credentials.
		*error = o_.target.display() + ": " + (errbuf[0] ? std::string(errbuf) : curl_easy_strerror(rc));
		return false;
	}
	long status = 0;
	curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
	if (status != 200) {
		*error = o_.target.display() + ": HTTP " + std::to_string(status) + ": " + short_message(*answer);
		return false;
	}
	return true;
}

} // namespace ovrel::tool

#endif
