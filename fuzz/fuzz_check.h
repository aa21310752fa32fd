/*
 * Gives fuzz targets a check that prints the file, the line and the failed condition to stderr and
 * then aborts, so it works even with NDEBUG, where assert is off, and a view of the raw input
 * bytes as text.
 */
#pragma once
// A property failure must stop libFuzzer with the offending input saved, in any build type.

#include <cstdio>
#include <cstdlib>
#include <string_view>

// The do/while(0) wrapper makes the macro one statement, so it can stand after an unbraced if or
// before an else.
#define FUZZ_CHECK(cond)                                                                    \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

// No copy is made: the view lives only as long as the fuzzer's buffer, and it may hold NUL bytes
// anywhere.
inline std::string_view fuzz_text(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
