/*
 * Random bytes, hex text and one-time passwords, drawn from the operating system's source unless a
 * byte source is passed in.
 */
#include "crypto/random.h"

#include "crypto/hex.h"
#include "os/random_source.h"

namespace nelvora {

Bytes random_bytes(std::size_t n) {
    Bytes bytes(n);
    os::fill_random(bytes.data(), bytes.size());
    return bytes;
}

std::string random_hex(std::size_t n) { return hex_lower(random_bytes(n)); }

std::string one_time_password(const std::function<std::uint8_t()>& next_byte) {
    constexpr std::size_t length = 8;
    // 248 = 8 * 31: only bytes below it map onto the alphabet without bias.
    constexpr std::uint8_t largest_accepted = 247;
    std::string password;
    password.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        std::uint8_t byte = next_byte();
        while (byte > largest_accepted) byte = next_byte();
        // Bytes 0 to 247 hit each of the 31 symbols exactly 8 times; for example, 40 gives 40 % 31
        // = 9, the symbol 'k'.
        password.push_back(OTP_ALPHABET[byte % OTP_ALPHABET.size()]);
    }
    return password;
}

std::string one_time_password() {
    return one_time_password([] {
        std::uint8_t byte = 0;
        // One byte per draw, so a rejected byte costs only one more small read.
        os::fill_random(&byte, 1);
        return byte;
    });
}

}  // namespace nelvora
