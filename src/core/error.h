#pragma once
// The error value: a message with its chain of causes, outermost first.

#include <string>
#include <string_view>
#include <vector>

namespace nelvora {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

    // A new error whose cause is this one.
    [[nodiscard]] Error context(std::string outer) const&;
    [[nodiscard]] Error context(std::string outer) &&;

    // The outermost message alone.
    const std::string& message() const { return chain_.front(); }
    // Every message, outermost first.
    const std::vector<std::string>& chain() const { return chain_; }

    // One line: outermost first, each cause after ": ".
    std::string display() const;

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

}  // namespace nelvora
