// The compact JSON writer pieces: strings, unsigned integers, booleans and doubles.

#include <charconv>
#include <cmath>

#include "protocol/json.h"

namespace nelvora::json {

// Copies each run of bytes that need no escape with one append, flushing the pending run whenever
// an escape is written. Bytes of 0x80 and up pass through unchecked, so the input's UTF-8 is kept
// as given.
void write_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default: {
                char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(esc, sizeof esc);
            }
        }
    }
    out.append(s.substr(run));
    out.push_back('"');
}

void write_uint(std::string& out, std::uint64_t v) {
    // Twenty bytes hold the largest uint64 (20 digits), so to_chars cannot run out of room.
    char buf[20];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void write_bool(std::string& out, bool v) { out.append(v ? "true" : "false"); }

void write_double(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    if (std::signbit(v)) out.push_back('-');
    // Zero of either sign writes 0.0 after the sign, so -0.0 keeps its sign.
    if (v == 0) {
        out.append("0.0");
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    std::size_t e_at = sci.find('e');
    char digits[20];
    int n = 0;
    // Splits the scientific text into its significant digits and signed exponent: 1.2345e+02 gives
    // digits 12345 and exponent 2.
    for (std::size_t i = 0; i < e_at; ++i)
        if (sci[i] != '.') digits[n++] = sci[i];
    int exp = 0;
    for (std::size_t i = e_at + 2; i < sci.size(); ++i) exp = exp * 10 + (sci[i] - '0');
    if (sci[e_at + 1] == '-') exp = -exp;
    std::string_view d(digits, static_cast<std::size_t>(n));

    // Exponents 0 to 15 print as plain decimals. 1.5e+02 gives 150.0, with zeros padded and .0
    // added, and 1.2345e+02 gives 123.45.
    if (exp >= 0 && exp <= 15) {
        if (n <= exp + 1) {
            out.append(d);
            out.append(static_cast<std::size_t>(exp + 1 - n), '0');
            out.append(".0");
        } else {
            out.append(d.substr(0, static_cast<std::size_t>(exp + 1)));
            out.push_back('.');
            out.append(d.substr(static_cast<std::size_t>(exp + 1)));
        }
    } else if (exp >= -5 && exp <= -1) {
        // Exponents -1 to -5 print with leading zeros: 1.5e-03 gives 0.0015.
        out.append("0.");
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out.append(d);
    } else {
        // Everything else stays scientific without exponent padding: 1e+16 gives 1e+16 and 1.5e-07
        // gives 1.5e-7.
        out.push_back(d[0]);
        if (n > 1) {
            out.push_back('.');
            out.append(d.substr(1));
        }
        out.push_back('e');
        out.push_back(exp < 0 ? '-' : '+');
        write_uint(out, static_cast<std::uint64_t>(exp < 0 ? -exp : exp));
    }
}

void write_key(std::string& out, std::string_view key) {
    write_string(out, key);
    out.push_back(':');
}

}  // namespace nelvora::json
