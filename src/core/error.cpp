/*
 * Context prepends outer messages, copying an lvalue error first; display flattens the chain into
 * one line.
 */
#include "core/error.h"

namespace nelvora {

Error Error::context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
}

Error Error::context(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
}

std::string Error::display() const {
    std::string line;
    for (const auto& message : chain_) {
        // Separators go only between messages, e.g. "load: no file".
        if (!line.empty()) line += ": ";
        line += message;
    }
    return line;
}

}  // namespace nelvora
