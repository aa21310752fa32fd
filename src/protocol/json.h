#pragma once
// The strict JSON reader and the compact JSON writer of the control channels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace nelvora::json {

struct Member;

struct Value {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;             // String: decoded UTF-8; Number: the literal exactly as written
    std::vector<Value> items;     // Array
    std::vector<Member> members;  // Object: in text order, duplicate keys kept (records decide)
    std::size_t offset = 0;       // byte offset of the value's first character in the parsed text
    std::size_t end = 0;          // byte offset just past the value's last character
};

struct Member {
    std::string key;
    Value value;
    std::size_t key_offset = 0;  // byte offset of the key's opening quote
};

// The deepest nesting the reader accepts; the outermost value counts as level 1.
inline constexpr int max_depth = 127;

// One JSON value (RFC 8259) with the strict reading rules: whitespace is only blank, tab, CR, LF
// (a BOM is not), nothing but whitespace after the value, at most 127 nesting levels (outermost
// counts as 1), strings must decode to valid Unicode (no lone surrogates), raw control characters
// in strings are invalid. Errors name the fault and its line and column.
Result<Value> parse(std::string_view text);

// Field conversions by the reading rules.
Result<std::string> to_string(const Value&);                     // only a JSON string (null is not)
Result<bool> to_bool(const Value&);                              // only true/false
Result<std::uint64_t> to_uint(const Value&, std::uint64_t max);  // integer without minus, fraction or exponent, <= max
Result<double> to_double(const Value&);                          // any JSON number, not null

// Compact writer pieces (appending to out).
void write_string(std::string& out, std::string_view s);  // quote, escapes \" \\ \b \t \n \f \r, other <0x20 as \u00xx lower-case hex, all else raw UTF-8 (slash not escaped)
void write_uint(std::string& out, std::uint64_t v);
void write_bool(std::string& out, bool v);
void write_double(std::string& out, double v);  // shortest round-trip layout of the control-channel rules; NaN/inf -> null

// --- Additions ---

// The name of a kind as error texts use it ("null", "boolean", "number", "string", "array",
// "object"), and a description of a value for "invalid type" errors (e.g. `string "x"`,
// `integer `5``, `floating point `1.5``, `boolean `true``, `null`, `sequence`, `map`).
const char* kind_name(Value::Kind kind);
std::string describe(const Value& v);

// Line and column of a byte offset, both counted from 1; the column counts bytes from the line's start.
struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
};
Position position_of(std::string_view text, std::size_t offset);

// Writes a member key with its colon: "key":
void write_key(std::string& out, std::string_view key);

}  // namespace nelvora::json
