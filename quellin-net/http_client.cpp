#include "quellin-net/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quellin {
namespace {

constexpr long kMaxRedirects = 10;
constexpr int kPollMs = 1000;

std::string_view reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "<unknown status code>";
  }
}

// A header value must not be able to end its line or start another header.
bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The scheme and origin ("scheme://host:port", the scheme's default port
// filled in, lower case) of an absolute http or https address with a host,
// read by libcurl's own parser, which reads it again when it is requested.
struct Address {
  std::string scheme;
  std::string origin;
};

// A URL handle of libcurl's, freed with its scope.
class UrlHandle {
 public:
  UrlHandle() : url_(curl_url()) {}
  UrlHandle(const UrlHandle&) = delete;
  UrlHandle& operator=(const UrlHandle&) = delete;
  ~UrlHandle() { curl_url_cleanup(url_); }
  CURLU* get() const { return url_; }

 private:
  CURLU* url_;
};

std::optional<Address> read_address(const std::string& url) {
  const UrlHandle handle;
  CURLU* parsed = handle.get();
  if (parsed == nullptr) return std::nullopt;
  std::optional<Address> address;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    const std::string_view s(scheme);
    if ((s == "http" || s == "https") && host[0] != '\0') {
      std::string origin = std::string(scheme) + "://" + host + ":" + port;
      for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      address = Address{std::string(s), std::move(origin)};
    }
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return address;
}

// The absolute address a redirect from `from` leads to, as libcurl itself
// would follow it: `location` (libcurl's reading of the reply's Location,
// already absolute when libcurl could parse it, as it stood when it could
// not) read against `from`, with spaces and other bytes that an address
// cannot hold percent-encoded. This is the address that is judged and then
// requested.
std::optional<std::string> redirect_target(const std::string& from, const char* location) {
  const UrlHandle handle;
  CURLU* parsed = handle.get();
  char* target = nullptr;
  if (parsed == nullptr || curl_url_set(parsed, CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(parsed, CURLUPART_URL, location, CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK ||
      curl_url_get(parsed, CURLUPART_URL, &target, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string text(target);
  curl_free(target);
  return text;
}

// What one transfer (one request and its reply; a redirect is followed by
// a transfer of its own) learns from its callbacks. Everything it decides
// on comes from libcurl's own reading of the reply: the status, the stated
// length and, once the reply is complete, where a redirect leads. The
// header lines are never read a second time, so no reply can be taken for
// one thing here and acted on by libcurl as another.
struct Transfer {
  CURL* easy = nullptr;
  const HttpRequest* request = nullptr;
  std::string body;
  int status = 0;
  bool headers_complete = false;  // the final reply's, not those of a 1xx
  bool stopped_after_headers = false;
  std::uint64_t received = 0;  // of the reply's body
  bool too_large = false;

  // A 3xx reply may be a redirect, which libcurl tells only once the reply
  // is complete: its body is read to its end, within the limit, and kept
  // here, never handed to on_body.
  bool may_redirect() const { return status >= 300 && status <= 399; }
};

// Once the final reply's headers are in: false ends the transfer there.
bool on_headers_complete(Transfer& transfer) {
  if (transfer.headers_complete) return true;  // e.g. the end of a chunked body's trailers
  long status = 0;
  if (curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  if (status >= 100 && status < 200) return true;  // an interim reply; the final one follows
  transfer.headers_complete = true;
  transfer.status = static_cast<int>(status);
  const HttpRequest& request = *transfer.request;
  // Most callers never read the body of a refused status.
  if (!transfer.may_redirect() &&
      (!request.read_body || (!request.read_error_body && status >= 400 && status <= 599))) {
    transfer.stopped_after_headers = true;
    return false;
  }
  curl_off_t stated = -1;
  if (request.body_limit && curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) == CURLE_OK &&
      stated >= 0 && static_cast<std::uint64_t>(stated) > *request.body_limit) {
    // Refused on its stated length, before a byte of the body is read.
    transfer.too_large = true;
    return false;
  }
  return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // libcurl ends a reply's headers at the first line that begins with a CR
  // or LF and hands that line over as it came. Should a reply get past this
  // look, the first byte of its body, or the end of the transfer, is where
  // its headers are taken as complete.
  if (length == 0 || (data[0] != '\r' && data[0] != '\n')) return length;
  // Returning short ends the transfer here, as a write error.
  return on_headers_complete(transfer) ? length : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Returning short ends the transfer as a write error.
  if (!on_headers_complete(transfer)) return 0;
  transfer.received += size * count;
  const HttpRequest& request = *transfer.request;
  if (request.body_limit && transfer.received > *request.body_limit) {
    // Nothing past the limit is kept.
    transfer.too_large = true;
    return 0;
  }
  if (request.on_body && !transfer.may_redirect()) {
    HttpBodyPart part;
    part.status = transfer.status;
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      part.length = static_cast<std::uint64_t>(length);
    }
    part.data = std::string_view(data, size * count);
    return request.on_body(part) ? size * count : 0;
  }
  transfer.body.append(data, size * count);
  return size * count;
}

void global_init_once() {
  static const CURLcode ignored = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)ignored;
}

class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }
  bool add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace

bool is_valid_header(const HttpHeader& header) {
  // The token characters of RFC 9110.
  constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  const bool name_ok = !header.name.empty() && std::all_of(header.name.begin(), header.name.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kTokenPunctuation.find(c) != std::string_view::npos;
  });
  return name_ok && !has_control_character(header.value);
}

std::string HttpFailure::description() const {
  switch (kind) {
    case Kind::Builder:
      return "builder error";
    case Kind::Send:
      return fmt::format("error sending request for url ({})", url);
    case Kind::Redirect:
      return fmt::format("error following redirect for url ({})", url);
    case Kind::Body:
      return "error decoding response body";
    case Kind::Status:
      return fmt::format("HTTP status {} error ({} {}) for url ({})", status >= 500 ? "server" : "client", status,
                         reason_phrase(status), url);
  }
  return "builder error";
}

void HttpAbort::abort() {
  aborted_.store(true);
  std::lock_guard lock(mutex_);
  if (waiting_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(waiting_));
}

struct HttpClient::Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  ~Handles() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
};

Result<HttpClient, HttpFailure> HttpClient::create(std::chrono::milliseconds time_limit,
                                                   std::shared_ptr<HttpAbort> abort, std::string ca_file) {
  global_init_once();
  auto handles = std::make_unique<Handles>();
  handles->multi = curl_multi_init();
  handles->easy = curl_easy_init();
  if (handles->multi == nullptr || handles->easy == nullptr) return unexpected(HttpFailure{HttpFailure::Kind::Builder});
  return HttpClient(std::move(handles), time_limit, std::move(abort), std::move(ca_file));
}

HttpClient::HttpClient(std::unique_ptr<Handles> handles, std::chrono::milliseconds time_limit,
                       std::shared_ptr<HttpAbort> abort, std::string ca_file)
    : handles_(std::move(handles)), time_limit_(time_limit), abort_(std::move(abort)), ca_file_(std::move(ca_file)) {}

HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

namespace {

struct Performed {
  CURLcode result = CURLE_OK;
  bool sent = true;  // false: aborted, or the multi handle failed
};

// Runs one transfer of the easy handle to its end.
Performed perform(CURLM* multi, CURL* easy, const std::shared_ptr<HttpAbort>& abort) {
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return {CURLE_FAILED_INIT, false};
  Performed performed;
  for (int running = 1; running != 0;) {
    if ((abort && abort->aborted()) || curl_multi_perform(multi, &running) != CURLM_OK ||
        (running != 0 && curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK)) {
      performed.sent = false;
      break;
    }
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) performed.result = message->data.result;
  }
  curl_multi_remove_handle(multi, easy);
  return performed;
}

// Sends the request, and again to where each redirect leads while it may
// be followed, up to the reply that is not a redirect.
Result<HttpReply, HttpFailure> follow(const HttpRequest& request, const Address& start, CURL* easy, CURLM* multi,
                                      std::chrono::milliseconds time_limit, const std::shared_ptr<HttpAbort>& abort) {
  using Kind = HttpFailure::Kind;
  using Clock = std::chrono::steady_clock;
  // One limit for the request and all its redirects.
  const auto deadline = Clock::now() + time_limit;
  std::string url = request.url;
  for (long followed = 0;; ++followed) {
    long time_left = 0;  // none
    if (time_limit.count() > 0) {
      time_left = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (time_left <= 0) return unexpected(HttpFailure{Kind::Send, url});
    }
    Transfer transfer;
    transfer.easy = easy;
    transfer.request = &request;
    if (curl_easy_setopt(easy, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, time_left) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) != CURLE_OK) {
      return unexpected(HttpFailure{Kind::Builder});
    }
    const Performed performed = perform(multi, easy, abort);
    if (!performed.sent) return unexpected(HttpFailure{Kind::Send, url});
    // A reply without a body, whose headers' end went unseen.
    if (performed.result == CURLE_OK) on_headers_complete(transfer);

    char* redirect = nullptr;
    if (performed.result == CURLE_OK && transfer.may_redirect() &&
        curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr) {
      // Followed only to an http or https address (https only, when the
      // request began there), and for a request that keeps its origin only
      // within that origin: judged on the address libcurl read from the
      // reply, as it would have followed it, before anything goes there.
      const std::optional<std::string> next = redirect_target(url, redirect);
      const std::optional<Address> target = next ? read_address(*next) : std::nullopt;
      if (followed == kMaxRedirects || !target || (start.scheme == "https" && target->scheme != "https") ||
          (request.same_origin_redirects_only && target->origin != start.origin)) {
        return unexpected(HttpFailure{Kind::Redirect, url});
      }
      url = *next;
      continue;
    }
    if (transfer.too_large) return unexpected(HttpFailure{Kind::Body, url, transfer.status});
    if (performed.result == CURLE_OK || (performed.result == CURLE_WRITE_ERROR && transfer.stopped_after_headers)) {
      return HttpReply{transfer.status, std::move(transfer.body), url};
    }
    if (transfer.headers_complete) return unexpected(HttpFailure{Kind::Body, url, transfer.status});
    return unexpected(HttpFailure{Kind::Send, url});
  }
}

}  // namespace

Result<HttpReply, HttpFailure> HttpClient::send(const HttpRequest& request) {
  const HttpFailure builder{HttpFailure::Kind::Builder};
  const std::optional<Address> start = read_address(request.url);
  if (!start) return unexpected(builder);
  HeaderList headers;
  for (const HttpHeader& header : request.headers) {
    if (!is_valid_header(header)) return unexpected(builder);
    if (!headers.add(header.name + ": " + header.value)) return unexpected(builder);
  }
  // "Expect:" keeps libcurl from waiting for a 100 Continue before larger bodies.
  if (request.json_body && !(headers.add("Content-Type: application/json") && headers.add("Expect:"))) {
    return unexpected(builder);
  }

  CURL* easy = handles_->easy;
  CURLM* multi = handles_->multi;
  curl_easy_reset(easy);
  // What began over TLS stays over TLS: a redirect cannot send the request,
  // its headers and its answer through plain http.
  const bool tls_only = start->scheme == "https";
  // libcurl follows no redirect itself: each one is a transfer of its own,
  // made here once its target passed the checks below.
  bool set = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, tls_only ? "https" : "http,https") == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
             // Behind a proxy (libcurl takes it from https_proxy and the
             // like), its answer to CONNECT is not the reply: kept from the
             // header callback, it can be taken neither for the reply's
             // status nor for the end of its headers. A proxy that refuses
             // the tunnel fails the transfer before any reply.
             curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  if (request.low_speed) {
    set = set &&
          curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(request.low_speed->bytes_per_second)) ==
              CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed->period.count())) ==
              CURLE_OK;
  }
  if (!ca_file_.empty()) {
    set = set && curl_easy_setopt(easy, CURLOPT_CAINFO, ca_file_.c_str()) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (request.method == HttpRequest::Method::Post) {
    static const std::string kNoBody;
    const std::string& body = request.json_body ? *request.json_body : kNoBody;
    // Every redirect, whatever its status, is followed with the same POST
    // and body: turned into a GET without the body it would reach a page
    // that answers 200, and a push would count as delivered that never
    // arrived.
    set = set && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
  }
  if (!set) return unexpected(builder);

  if (abort_) {
    std::lock_guard lock(abort_->mutex_);
    abort_->waiting_ = multi;
  }
  // The abort flag is read after the handle was made visible to abort(),
  // so a stop is seen either before a transfer or as a wake-up of its poll.
  auto result = follow(request, *start, easy, multi, time_limit_, abort_);
  if (abort_) {
    std::lock_guard lock(abort_->mutex_);
    abort_->waiting_ = nullptr;
  }
  return result;
}

}  // namespace quellin
