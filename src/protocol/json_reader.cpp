// The strict JSON reader: a recursive-descent parser into json::Value, and the field conversions.

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "protocol/json.h"

namespace nelvora::json {

namespace {

// Recursive-descent parser over borrowed text. pos_ only moves forward. The first failure stores
// its message and byte offset in what_ and where_ and returns false, and every caller passes that
// straight up, so run builds one Error from that single record. The text must outlive the parser.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Value> run() {
        Value root;
        skip_ws();
        if (!parse_value(root, 0)) return fault();
        skip_ws();
        if (pos_ != text_.size()) {
            fail("trailing characters", pos_);
            return fault();
        }
        return root;
    }

private:
    bool fail(const char* what, std::size_t at) {
        what_ = what;
        where_ = at;
        return false;
    }

    Error fault() const {
        Position p = position_of(text_, where_);
        return Error(std::string(what_) + " at line " + std::to_string(p.line) + " column " +
                     std::to_string(p.column));
    }

    bool at_end() const { return pos_ >= text_.size(); }
    unsigned char peek() const { return static_cast<unsigned char>(text_[pos_]); }

    void skip_ws() {
        while (!at_end()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    // Matches a keyword byte for byte. "nul" at the end of the text reports EOF, while "nulx"
    // reports expected ident at the offset of the x.
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) {
            // Point at the first byte that differs, or at the end of the text.
            std::size_t i = 0;
            while (pos_ + i < text_.size() && i < word.size() && text_[pos_ + i] == word[i]) ++i;
            if (pos_ + i >= text_.size()) return fail("EOF while parsing a value", text_.size());
            return fail("expected ident", pos_ + i);
        }
        pos_ += word.size();
        return true;
    }

    // depth is the number of containers around this value. An array or object gets depth + 1,
    // which enter checks, so the outermost container is level 1. offset and end are set even when
    // parsing fails.
    bool parse_value(Value& out, int depth) {
        if (at_end()) return fail("EOF while parsing a value", pos_);
        out.offset = pos_;
        bool ok = false;
        switch (peek()) {
            case 'n':
                out.kind = Value::Kind::Null;
                ok = literal("null");
                break;
            case 't':
                out.kind = Value::Kind::Bool;
                out.boolean = true;
                ok = literal("true");
                break;
            case 'f':
                out.kind = Value::Kind::Bool;
                out.boolean = false;
                ok = literal("false");
                break;
            case '"':
                out.kind = Value::Kind::String;
                ok = parse_string(out.text);
                break;
            case '[':
                out.kind = Value::Kind::Array;
                ok = parse_array(out, depth + 1);
                break;
            case '{':
                out.kind = Value::Kind::Object;
                ok = parse_object(out, depth + 1);
                break;
            default:
                // A number starts with a minus or a digit; a leading + or . is not a value.
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
                    out.kind = Value::Kind::Number;
                    ok = parse_number(out.text);
                } else {
                    ok = fail("expected value", pos_);
                }
        }
        out.end = pos_;
        return ok;
    }

    static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

    // Checks the RFC 8259 number grammar and keeps the literal text unconverted for to_uint or
    // to_double. For example, "-" or "1." at the end of the text reports EOF, and "1.e5" fails at
    // the e.
    bool parse_number(std::string& out) {
        std::size_t start = pos_;
        if (peek() == '-') {
            ++pos_;
            if (at_end()) return fail("EOF while parsing a value", pos_);
        }
        if (!is_digit(peek())) return fail("invalid number", pos_);
        // A leading zero stands alone: "0.5" and "0e3" pass, but "012" fails at the 1.
        if (peek() == '0') {
            ++pos_;
            if (!at_end() && is_digit(peek())) return fail("invalid number", pos_);
        } else {
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && peek() == '.') {
            ++pos_;
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (!is_digit(peek())) return fail("invalid number", pos_);
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (at_end()) return fail("EOF while parsing a value", pos_);
            if (!is_digit(peek())) return fail("invalid number", pos_);
            while (!at_end() && is_digit(peek())) ++pos_;
        }
        out.assign(text_.substr(start, pos_ - start));
        return true;
    }

    // Encodes a code point as 1 to 4 UTF-8 bytes; callers pass at most U+10FFFF and no lone
    // surrogate. Example: U+00E9 gives 0xC3 0xA9.
    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Four hex digits after "\u".
    bool hex4(std::uint32_t& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return fail("EOF while parsing a string", pos_);
            unsigned char c = peek();
            std::uint32_t d;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            else return fail("invalid escape", pos_);
            out = out * 16 + d;
            ++pos_;
        }
        return true;
    }

    // One raw UTF-8 sequence starting with a byte >= 0x80; it must be well formed.
    bool utf8_sequence(std::string& out) {
        // Errors other than EOF point at the sequence's first byte, kept here.
        std::size_t start = pos_;
        unsigned char b0 = peek();
        int extra;
        std::uint32_t cp;
        // Some lead bytes fail at once: 0x80 to 0xC1 and 0xF5 to 0xFF. Continuation bytes cannot
        // lead, 0xC0 and 0xC1 only start overlong forms, and 0xF5 and up start values past
        // U+10FFFF.
        if (b0 >= 0xC2 && b0 <= 0xDF) { extra = 1; cp = b0 & 0x1F; }
        else if (b0 >= 0xE0 && b0 <= 0xEF) { extra = 2; cp = b0 & 0x0F; }
        else if (b0 >= 0xF0 && b0 <= 0xF4) { extra = 3; cp = b0 & 0x07; }
        else return fail("invalid unicode code point", start);
        ++pos_;
        // Each following byte must have the form 10xxxxxx. E0 80 80 decodes to 0 in three bytes
        // and fails as overlong, and ED A0 80 decodes to 0xD800 and fails as a surrogate.
        for (int i = 0; i < extra; ++i) {
            if (at_end()) return fail("EOF while parsing a string", pos_);
            unsigned char b = peek();
            if ((b & 0xC0) != 0x80) return fail("invalid unicode code point", start);
            cp = (cp << 6) | (b & 0x3F);
            ++pos_;
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not Unicode text.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return fail("invalid unicode code point", start);
        out.append(text_.substr(start, pos_ - start));
        return true;
    }

    // Called at the opening quote. out is cleared first and receives the decoded UTF-8, and pos_
    // ends just past the closing quote.
    bool parse_string(std::string& out) {
        ++pos_;  // opening quote
        out.clear();
        for (;;) {
            // Copy the plain run in one go.
            std::size_t run = pos_;
            while (!at_end()) {
                unsigned char c = peek();
                // The run ends at a quote, a backslash, a byte below 0x20 or a byte of 0x80 and
                // up, each handled below.
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++pos_;
            }
            out.append(text_.substr(run, pos_ - run));
            if (at_end()) return fail("EOF while parsing a string", pos_);
            unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
            if (c >= 0x80) {
                if (!utf8_sequence(out)) return false;
                continue;
            }
            // Backslash.
            std::size_t escape_at = pos_;
            ++pos_;
            if (at_end()) return fail("EOF while parsing a string", pos_);
            char e = text_[pos_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                // An escaped slash reads back as a slash, though write_string never writes one.
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp;
                    if (!hex4(cp)) return false;
                    // A low surrogate with no high one before it fails at the backslash.
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail("lone trailing surrogate in hex escape", escape_at);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (text_.substr(pos_, 2) != "\\u")
                            return fail("lone leading surrogate in hex escape", escape_at);
                        pos_ += 2;
                        std::uint32_t low;
                        if (!hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF)
                            return fail("lone leading surrogate in hex escape", escape_at);
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return fail("invalid escape", escape_at);
            }
        }
    }

    // The error points at the opening bracket that goes one level too deep, so 128 nested [ fail
    // at the 128th.
    bool enter(int depth) {
        if (depth > max_depth) return fail("recursion limit exceeded", pos_);
        return true;
    }

    // Elements are parsed at this array's depth, so a nested container adds one more level. "[]"
    // returns at once with no items.
    bool parse_array(Value& out, int depth) {
        if (!enter(depth)) return false;
        ++pos_;  // [
        skip_ws();
        if (at_end()) return fail("EOF while parsing a list", pos_);
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            out.items.emplace_back();
            if (!parse_value(out.items.back(), depth)) return false;
            skip_ws();
            if (at_end()) return fail("EOF while parsing a list", pos_);
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `]`", pos_);
            ++pos_;
            skip_ws();
            // [1,] fails here at the ]; [,1] fails in parse_value with expected value.
            if (!at_end() && peek() == ']') return fail("trailing comma", pos_);
        }
    }

    // Members are appended in text order, with duplicate keys all kept, each with the offset of
    // its key's opening quote.
    bool parse_object(Value& out, int depth) {
        if (!enter(depth)) return false;
        ++pos_;  // {
        skip_ws();
        if (at_end()) return fail("EOF while parsing an object", pos_);
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (at_end()) return fail("EOF while parsing an object", pos_);
            // After a comma, a closing brace reports trailing comma, e.g. {"a":1,}; any other
            // non-quote byte reports key must be a string.
            if (peek() != '"') return fail(peek() == '}' ? "trailing comma" : "key must be a string", pos_);
            out.members.emplace_back();
            Member& m = out.members.back();
            m.key_offset = pos_;
            if (!parse_string(m.key)) return false;
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() != ':') return fail("expected `:`", pos_);
            ++pos_;
            skip_ws();
            if (!parse_value(m.value, depth)) return false;
            skip_ws();
            if (at_end()) return fail("EOF while parsing an object", pos_);
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return fail("expected `,` or `}`", pos_);
            ++pos_;
            skip_ws();
        }
    }

    // text_ is borrowed; what_ and where_ hold the one recorded failure that fault reports.
    std::string_view text_;
    std::size_t pos_ = 0;
    const char* what_ = "";
    std::size_t where_ = 0;
};

// Used on literals from the parser, so having no '.', 'e' or 'E' means an optional minus and
// digits. "1e3" counts as floating point even though its value is whole.
bool is_integer_literal(std::string_view lit) {
    return lit.find_first_of(".eE") == std::string_view::npos;
}

// Whether a number literal's magnitude is below 1 (decides underflow from overflow).
bool below_one(std::string_view lit) {
    // Expects a well-formed literal from the parser. The magnitude is the power of ten just above
    // the first non-zero digit: 5 gives 1 and 0.05 gives -1.
    std::size_t i = lit.front() == '-' ? 1 : 0;
    // Decimal magnitude: position of the first non-zero digit relative to the point.
    long long magnitude = 0;
    bool seen_nonzero = false;
    for (; i < lit.size() && lit[i] >= '0' && lit[i] <= '9'; ++i) {
        if (lit[i] != '0') seen_nonzero = true;
        if (seen_nonzero) ++magnitude;
    }
    if (i < lit.size() && lit[i] == '.') {
        for (++i; i < lit.size() && lit[i] >= '0' && lit[i] <= '9'; ++i) {
            if (seen_nonzero) continue;
            if (lit[i] != '0') seen_nonzero = true;
            else --magnitude;
        }
    }
    if (!seen_nonzero) return true;
    if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
        ++i;
        bool negative = false;
        if (lit[i] == '+' || lit[i] == '-') negative = lit[i++] == '-';
        long long exp = 0;
        for (; i < lit.size(); ++i) {
            // Exponent growth stops near 10^9, which keeps exp from overflowing and is already far
            // past any double.
            if (exp < 1000000000) exp = exp * 10 + (lit[i] - '0');
        }
        magnitude += negative ? -exp : exp;
    }
    // Examples: 1e-400 gives 1 - 400 = -399, below one, so it reads as zero; 1e400 gives 401, so
    // it is out of range; 0.0001e-400 gives -3 - 400 = -403.
    return magnitude <= 0;
}

// Names the bound for error texts. 0xFFFFFFFF reads as u32, while a bound such as 1000 reads as
// "an integer from 0 to 1000".
std::string width_name(std::uint64_t max) {
    switch (max) {
        case 0xFF: return "u8";
        case 0xFFFF: return "u16";
        case 0xFFFFFFFF: return "u32";
        case std::numeric_limits<std::uint64_t>::max(): return "u64";
        default: return "an integer from 0 to " + std::to_string(max);
    }
}

Error invalid_type(const Value& v, std::string_view expected) {
    return Error("invalid type: " + describe(v) + ", expected " + std::string(expected));
}

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).run(); }

Position position_of(std::string_view text, std::size_t offset) {
    Position p;
    if (offset > text.size()) offset = text.size();
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

const char* kind_name(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return "boolean";
        case Value::Kind::Number: return "number";
        case Value::Kind::String: return "string";
        case Value::Kind::Array: return "array";
        case Value::Kind::Object: return "object";
    }
    return "value";
}

// Numbers are classed by their literal text, so 1.0 is floating point and -3 is integer. Strings
// are re-escaped with write_string, so a newline shows as \n.
std::string describe(const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: return "null";
        case Value::Kind::Bool: return v.boolean ? "boolean `true`" : "boolean `false`";
        case Value::Kind::Number:
            if (is_integer_literal(v.text)) return "integer `" + v.text + "`";
            return "floating point `" + v.text + "`";
        case Value::Kind::String: {
            std::string out = "string ";
            write_string(out, v.text);
            return out;
        }
        case Value::Kind::Array: return "sequence";
        case Value::Kind::Object: return "map";
    }
    return "value";
}

Result<std::string> to_string(const Value& v) {
    if (v.kind != Value::Kind::String) return invalid_type(v, "a string");
    return v.text;
}

Result<bool> to_bool(const Value& v) {
    if (v.kind != Value::Kind::Bool) return invalid_type(v, "a boolean");
    return v.boolean;
}

// Form is checked before range. A non-number, or a literal with '.', 'e' or 'E', is an invalid
// type. A minus (even -0) is an invalid value, and 300 against 0xFF gives invalid value: integer
// `300`, expected u8.
Result<std::uint64_t> to_uint(const Value& v, std::uint64_t max) {
    if (v.kind != Value::Kind::Number || !is_integer_literal(v.text)) return invalid_type(v, width_name(max));
    if (v.text.front() == '-')
        return Error("invalid value: integer `" + v.text + "`, expected " + width_name(max));
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
    // Literals too big for uint64 fail here through from_chars, with the same message as n > max.
    if (ec != std::errc() || end != v.text.data() + v.text.size() || n > max)
        return Error("invalid value: integer `" + v.text + "`, expected " + width_name(max));
    return n;
}

// The whole literal must convert. JSON number text is a subset of what from_chars reads, and
// out-of-range results are sorted by below_one.
Result<double> to_double(const Value& v) {
    if (v.kind != Value::Kind::Number) return invalid_type(v, "f64");
    const char* first = v.text.data();
    const char* last = first + v.text.size();
    double d = 0;
    auto [end, ec] = std::from_chars(first, last, d);
    if (ec == std::errc::result_out_of_range) {
        // A literal too small for a double reads as zero; one too large is out of range.
        if (!below_one(v.text)) return Error("number out of range");
        // The sign survives underflow: -1e-400 gives -0.0.
        d = v.text.front() == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != last) {
        return Error("invalid number");
    }
    if (!std::isfinite(d)) return Error("number out of range");
    return d;
}

}  // namespace nelvora::json
