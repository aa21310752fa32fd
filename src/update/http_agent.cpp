/*
 * Wraps one libcurl easy handle, configured once, for HTTPS GET requests. The body goes piece by
 * piece to a caller's function: `get_text` gathers the pieces into a string under a size limit,
 * and `get_pieces` passes them on. Each request routes libcurl's write callback through a Transfer
 * record on the stack.
 */
#include "update/http_agent.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "core/version.h"
#include "update/update_site.h"

namespace nelvora {

namespace {

void start_curl() {
    // `curl_global_init` must run before any easy handle exists; `call_once` gives one
    // initialisation even when several threads build their first agent together.
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            std::fputs("libcurl could not start\n", stderr);
            std::abort();
        }
    });
}

struct Transfer {
    const HttpAgent::Piece* piece = nullptr;
    std::optional<Error> stopped;  // the piece's own error, which outranks libcurl's
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // An error from the piece makes this return `CURL_WRITEFUNC_ERROR`, which aborts the transfer;
    // the piece's own error is kept for `get`.
    Status taken = (*transfer->piece)(std::span<const char>(data, length));
    if (!taken) {
        transfer->stopped = taken.error();
        return CURL_WRITEFUNC_ERROR;
    }
    return length;
}

}  // namespace

struct HttpAgent::Handle {
    CURL* curl = nullptr;
    std::optional<std::string> roots;
    std::string user_agent;
    // libcurl writes its detailed message here; `get` empties it before each request so that an
    // earlier failure's text is not reported again.
    char error_text[CURL_ERROR_SIZE] = {};

    ~Handle() {
        if (curl != nullptr) curl_easy_cleanup(curl);
    }

    // The texts of the failures the caller may show; the rest is libcurl's own wording.
    Error failure(CURLcode code) {
        switch (code) {
            case CURLE_HTTP_RETURNED_ERROR: {
                long status = 0;
                // With `FAILONERROR` set, a status of 400 or more ends the transfer with this
                // code; the status is read back, giving e.g. "http status: 404".
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
                return Error("http status: " + std::to_string(status));
            }
            case CURLE_OPERATION_TIMEDOUT: {
                // No TLS session yet means the connect phase ran out.
                curl_off_t connected = 0;
                curl_easy_getinfo(curl, CURLINFO_APPCONNECT_TIME_T, &connected);
                return Error(connected == 0 ? "timeout: connect" : "timeout: global");
            }
            case CURLE_TOO_MANY_REDIRECTS:
                return Error("too many redirects");
            default:
                return Error(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));
        }
    }

    Status get(const std::string& url, const Piece& piece) {
        if (curl == nullptr) return Error("the HTTP client could not start");
        // Without a roots file, no request is made at all.
        if (!roots) return Error("the trusted roots for updates cannot be found");
        Transfer transfer{&piece, std::nullopt};
        error_text[0] = '\0';
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        CURLcode code = curl_easy_perform(curl);
        // Cleared because `transfer` lives in this stack frame.
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        // Checked before `code`, since a stopped transfer also shows up as a libcurl write error,
        // which would hide the piece's reason.
        if (transfer.stopped) return *transfer.stopped;
        if (code != CURLE_OK) return failure(code);
        return ok_status();
    }
};

HttpAgent::HttpAgent(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
HttpAgent::HttpAgent(HttpAgent&&) noexcept = default;
HttpAgent& HttpAgent::operator=(HttpAgent&&) noexcept = default;
HttpAgent::~HttpAgent() = default;

Result<std::string> HttpAgent::get_text(const std::string& url, std::size_t limit) {
    std::string body;
    Status got = handle_->get(url, [&](std::span<const char> piece) -> Status {
        // Written as a subtraction because `body` never holds more than `limit`, so `limit -
        // body.size()` cannot wrap. With a limit of 10 and 8 bytes held, a 3-byte piece fails.
        if (piece.size() > limit - body.size()) {
            return Error("the response body is larger than request limit: " + std::to_string(limit));
        }
        body.append(piece.data(), piece.size());
        return ok_status();
    });
    if (!got) return got.error();
    return body;
}

Status HttpAgent::get_pieces(const std::string& url, const Piece& piece) { return handle_->get(url, piece); }

HttpAgent http_agent() {
    start_curl();
    auto handle = std::make_unique<HttpAgent::Handle>();
    if (auto roots = trusted_roots_file()) handle->roots = roots->string();
    handle->user_agent = std::string("nelvora/") + VERSION;
    CURL* curl = curl_easy_init();
    handle->curl = curl;
    // An agent without a curl handle is still returned; each of its requests then fails with a
    // readable error.
    if (curl == nullptr) return HttpAgent(std::move(handle));

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle->error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no alarm signals
    curl_easy_setopt(curl, CURLOPT_USERAGENT, handle->user_agent.c_str());
    // 600 seconds bounds the whole transfer, while 15 seconds bounds only the connect phase, which
    // `failure` tells apart.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(HTTP_PIECE_SIZE));
    // A feed's asset address must not make the client read a local file or talk in the clear.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only our own bundle: without clearing the folder, the system's roots would count as well.
    if (handle->roots) curl_easy_setopt(curl, CURLOPT_CAINFO, handle->roots->c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    return HttpAgent(std::move(handle));
}

}  // namespace nelvora
