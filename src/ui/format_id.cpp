// Device IDs on screen: digits only, in groups of three from the left.

#include "ui/app.h"

namespace nelvora::ui {

std::string format_id(std::string_view text) {
    std::string out;
    std::size_t digits = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (digits > 0 && digits % 3 == 0) out.push_back(' ');
        out.push_back(c);
        ++digits;
    }
    return out;
}

}  // namespace nelvora::ui
