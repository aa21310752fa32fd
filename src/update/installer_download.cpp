/*
 * Streams an installer from the agent into a newly created file while feeding the same bytes to a
 * SHA-256 stream, then compares the lower-case hex digest with the feed's text. The piece callback
 * opens the file on the first piece, hashes the piece, then writes it. After the transfer, an
 * empty body still gets a file, so the close and the check run either way. On a mismatch the file
 * is removed and a fixed error is returned.
 */
#include "update/installer_download.h"

#include <optional>

#include "core/text.h"
#include "crypto/hex.h"
#include "os/fresh_file.h"
#include "update/sha256_stream.h"

namespace nelvora {

namespace {

// Only A to Z are folded; every other byte is compared as it is.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

Error cannot_write(const std::filesystem::path& target, const Error& cause) {
    return cause.context("cannot write " + target.string());
}

}  // namespace

bool digest_matches(std::string_view computed, std::string_view expected) {
    // Only the feed's side is trimmed, since the computed text comes from hex_lower. For example,
    // "  ABcd\n" against "abcd" trims to "ABcd", both sizes are 4, and each letter folds to equal.
    expected = trim_unicode(expected);
    if (computed.size() != expected.size()) return false;
    for (std::size_t i = 0; i < computed.size(); ++i) {
        if (ascii_lower(computed[i]) != ascii_lower(expected[i])) return false;
    }
    return true;
}

Status download_installer(HttpAgent& agent, const protocol::Asset& asset, const std::filesystem::path& target) {
    Sha256Stream digest;
    std::optional<os::FreshFile> file;
    std::optional<Error> create_failure;
    // The file is made when the first piece comes, so a request that fails makes none.
    auto open_file = [&]() -> Status {
        auto made = os::FreshFile::create(target, 0700);
        if (!made) {
            create_failure = cannot_write(target, made.error());
            return *create_failure;
        }
        file.emplace(std::move(*made));
        return ok_status();
    };

    Status got = agent.get_pieces(asset.url, [&](std::span<const char> piece) -> Status {
        if (!file) {
            if (Status opened = open_file(); !opened) return opened;
        }
        digest.add(piece);
        if (Status written = file->write_all(piece); !written) return cannot_write(target, written.error());
        return ok_status();
    });
    // A failed transfer returns its error as it is, including one the callback gave, before any
    // close or digest check.
    if (!got) return got;
    if (!file) {
        if (Status opened = open_file(); !opened) return opened;  // an empty body
    }
    if (Status closed = file->close(); !closed) return cannot_write(target, closed.error());

    // finish spends the stream, so it is called once, after the file is closed.
    if (!digest_matches(hex_lower(digest.finish()), asset.sha256)) {
        (void)os::remove_file(target);
        return Error("the download was corrupted (checksum mismatch)");
    }
    return ok_status();
}

}  // namespace nelvora
