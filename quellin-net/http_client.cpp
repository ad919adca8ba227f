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

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Only absolute http and https addresses with a host make a request.
bool usable_address(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return false;
  bool usable = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      const std::string_view s(scheme);
      usable = (s == "http" || s == "https") && host[0] != '\0';
    }
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(parsed);
  return usable;
}

// "scheme://host:port" of an absolute address, with the scheme's default
// port filled in; empty when it does not read as one.
std::string origin_of(CURLU* parsed) {
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  std::string origin;
  if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    origin = std::string(scheme) + "://" + host + ":" + port;
    for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  return origin;
}

// Where a redirect from `from` to `location` (absolute or relative) leads.
std::string redirect_target(const std::string& from, const std::string& location) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return {};
  std::string target;
  char* text = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, from.c_str(), 0) == CURLUE_OK &&
      curl_url_set(parsed, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_URL, &text, 0) == CURLUE_OK) {
    target = text;
  }
  curl_free(text);
  curl_url_cleanup(parsed);
  return target;
}

std::string origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return {};
  std::string origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) origin = origin_of(parsed);
  curl_url_cleanup(parsed);
  return origin;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// What one transfer learns from its callbacks.
struct Transfer {
  CURL* easy = nullptr;
  bool read_body = true;
  bool read_error_body = false;
  // Set for same_origin_redirects_only: the origin every hop must keep.
  std::string origin;
  std::string current_url;  // the address of the reply being read
  std::string location;     // its Location header
  bool refused_redirect = false;
  const std::function<bool(const HttpBodyPart&)>* on_body = nullptr;
  std::string body;
  int status = 0;
  bool has_location = false;
  bool saw_redirect = false;   // a redirect's headers were complete
  bool final_headers = false;  // the final reply's headers were complete
  bool stopped_after_headers = false;
  std::optional<std::uint64_t> body_limit;
  std::optional<std::uint64_t> stated_length;  // the reply's Content-Length
  std::uint64_t received = 0;                  // of the final reply's body
  bool too_large = false;
};

// The decimal value of a Content-Length header; none when it does not read.
std::optional<std::uint64_t> read_length(std::string_view text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // "HTTP/1.1 204 No Content": a new reply, after a redirect or a 1xx.
    const std::size_t space = line.find(' ');
    transfer.status = 0;
    for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
      if (line[i] < '0' || line[i] > '9') break;
      transfer.status = transfer.status * 10 + (line[i] - '0');
    }
    transfer.has_location = false;
    transfer.location.clear();
    transfer.stated_length.reset();
  } else if (line == "\r\n" || line == "\n") {
    if (transfer.status >= 100 && transfer.status < 200) return length;
    if (transfer.status >= 300 && transfer.status < 400 && transfer.has_location) {
      if (!transfer.origin.empty()) {
        const std::string target = redirect_target(transfer.current_url, transfer.location);
        if (origin_of(target) != transfer.origin) {
          // Returning short ends the transfer before libcurl follows.
          transfer.refused_redirect = true;
          return 0;
        }
        transfer.current_url = target;
      }
      // libcurl follows it.
      transfer.saw_redirect = true;
      return length;
    }
    transfer.final_headers = true;
    // Most callers never read the body of a refused status.
    if (!transfer.read_body ||
        (!transfer.read_error_body && transfer.status >= 400 && transfer.status <= 599)) {
      // Returning short ends the transfer here, as a write error.
      transfer.stopped_after_headers = true;
      return 0;
    }
    if (transfer.body_limit && transfer.stated_length && *transfer.stated_length > *transfer.body_limit) {
      // Refused on its stated length, before a byte of the body is read.
      transfer.too_large = true;
      return 0;
    }
  } else if (starts_with_ignoring_case(line, "location:")) {
    transfer.has_location = true;
    transfer.location = std::string(trimmed(line.substr(9)));
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    transfer.stated_length = read_length(trimmed(line.substr(15)));
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  transfer.received += size * count;
  if (transfer.body_limit && transfer.received > *transfer.body_limit) {
    // Returning short ends the transfer before anything past the limit is kept.
    transfer.too_large = true;
    return 0;
  }
  if (transfer.on_body != nullptr && *transfer.on_body) {
    HttpBodyPart part;
    part.status = transfer.status;
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      part.length = static_cast<std::uint64_t>(length);
    }
    part.data = std::string_view(data, size * count);
    // Returning short ends the transfer as a write error.
    return (*transfer.on_body)(part) ? size * count : 0;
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

Result<HttpReply, HttpFailure> HttpClient::send(const HttpRequest& request) {
  const HttpFailure builder{HttpFailure::Kind::Builder};
  if (!usable_address(request.url)) return unexpected(builder);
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
  Transfer transfer;
  transfer.easy = easy;
  transfer.read_body = request.read_body;
  transfer.on_body = &request.on_body;
  transfer.read_error_body = request.read_error_body;
  transfer.body_limit = request.body_limit;
  if (request.same_origin_redirects_only) {
    transfer.origin = origin_of(request.url);
    transfer.current_url = request.url;
  }
  // What began over TLS stays over TLS: a redirect cannot send the request,
  // its headers and its answer through plain http.
  const char* redirect_protocols = starts_with_ignoring_case(request.url, "https:") ? "https" : "http,https";
  bool set = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count())) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK &&
             curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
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
    // A POST stays a POST with its body after a 301, 302 or 303 as well:
    // turned into a GET without the body it would reach a page that answers
    // 200, and a push would count as delivered that never arrived.
    set = set && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL)) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
          curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
  }
  if (!set) return unexpected(builder);

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) return unexpected(builder);
  if (abort_) {
    std::lock_guard lock(abort_->mutex_);
    abort_->waiting_ = multi;
  }
  // The abort flag is read after the handle was made visible to abort(),
  // so a stop is seen either here or as a wake-up of the poll.
  bool aborted = false;
  bool multi_failed = false;
  for (int running = 1; running != 0;) {
    if (abort_ && abort_->aborted()) {
      aborted = true;
      break;
    }
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      multi_failed = true;
      break;
    }
    if (running != 0 && curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      multi_failed = true;
      break;
    }
  }
  if (abort_) {
    std::lock_guard lock(abort_->mutex_);
    abort_->waiting_ = nullptr;
  }
  CURLcode result = CURLE_OK;
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
  }
  const char* effective = nullptr;
  curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string url = transfer.saw_redirect && effective != nullptr ? std::string(effective) : request.url;
  curl_multi_remove_handle(multi, easy);

  if (aborted || multi_failed) return unexpected(HttpFailure{HttpFailure::Kind::Send, url});
  if (transfer.refused_redirect) return unexpected(HttpFailure{HttpFailure::Kind::Redirect, url});
  if (transfer.too_large) return unexpected(HttpFailure{HttpFailure::Kind::Body, url, transfer.status});
  if (result == CURLE_OK || (result == CURLE_WRITE_ERROR && transfer.stopped_after_headers)) {
    return HttpReply{transfer.status, std::move(transfer.body), url};
  }
  if (result == CURLE_TOO_MANY_REDIRECTS ||
      (transfer.saw_redirect && !transfer.final_headers &&
       (result == CURLE_UNSUPPORTED_PROTOCOL || result == CURLE_URL_MALFORMAT))) {
    return unexpected(HttpFailure{HttpFailure::Kind::Redirect, url});
  }
  if (transfer.final_headers) return unexpected(HttpFailure{HttpFailure::Kind::Body, url, transfer.status});
  return unexpected(HttpFailure{HttpFailure::Kind::Send, url});
}

}  // namespace quellin
