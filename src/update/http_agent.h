#pragma once
// The blocking HTTPS client of the update check (libcurl), made anew for every check.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"

namespace nelvora {

class HttpAgent {
public:
    // Receives each piece of a body as it arrives; an error stops the transfer and is its result.
    using Piece = std::function<Status(std::span<const char>)>;

    HttpAgent(HttpAgent&&) noexcept;
    HttpAgent& operator=(HttpAgent&&) noexcept;
    ~HttpAgent();

    // GET `url` and give the body, which must not be longer than `limit` bytes.
    Result<std::string> get_text(const std::string& url, std::size_t limit);

    // GET `url` and hand its body to `piece`, at most 65,536 bytes at a time.
    Status get_pieces(const std::string& url, const Piece& piece);

private:
    friend HttpAgent http_agent();
    struct Handle;
    explicit HttpAgent(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// An agent with the update client's settings: user agent "nelvora/<VERSION>", 600 s for a whole
// request and 15 s to connect, https only (for redirects too, at most 10 of them), a status from
// 400 to 599 as an error ("http status: 404"), proxies from the environment, and no server
// trusted unless its chain passes normal validation and ends in the program's own roots.
HttpAgent http_agent();

inline constexpr std::size_t HTTP_PIECE_SIZE = 65536;

}  // namespace nelvora
