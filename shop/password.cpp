/*
 * Turns a password into a stored text and checks a password against one, using OpenSSL's
 * PBKDF2-HMAC-SHA256. hashPassword draws a random salt, derives the hash with derive, and writes
 * prefix, iteration count, salt and hash, joined by "$" with the salt and hash in hex.
 * checkPassword reads that text back with parse and derives again with the stored salt, iteration
 * count and hash length. A text parse refuses is compared as plain text. needsRehash uses the same
 * parse to decide when a stored text should be replaced.
 */
#include "shop/password.h"

#include <charconv>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::string_view kPrefix = "$pbkdf2-sha256$";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// Lowercase hex, two digits per byte, high half first: byte 0x3f gives "3f".
std::string toHex(const unsigned char* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool fromHex(std::string_view text, std::vector<unsigned char>& out)
{
    // An odd length cannot be whole bytes, so it is refused before any pair is read.
    if (text.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // Both characters of the pair must be hex digits; a pair like "3g" stops after one
        // character and fails here.
        if (ec != std::errc() || end != text.data() + i + 2)
            return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

// length is chosen by the caller, so checkPassword can derive exactly as many bytes as the stored
// hash holds.
std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt, int iterations,
                                  size_t length)
{
    std::vector<unsigned char> out(length);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                          EVP_sha256(), int(length), out.data()) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

struct ParsedHash
{
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

bool parse(std::string_view stored, ParsedHash& parsed)
{
    if (stored.substr(0, kPrefix.size()) != kPrefix)
        return false;
    stored.remove_prefix(kPrefix.size());
    const size_t a = stored.find('$');
    // When there is no first "$", b stays npos and the text is refused.
    const size_t b = a == std::string_view::npos ? a : stored.find('$', a + 1);
    if (b == std::string_view::npos)
        return false;
    auto [end, ec] = std::from_chars(stored.data(), stored.data() + a, parsed.iterations);
    // The count must fill the whole field and lie within 1 to 100000000.
    if (ec != std::errc() || end != stored.data() + a || parsed.iterations < 1 || parsed.iterations > 100000000)
        return false;
    // The hash runs to the end of the text, so a third "$" makes fromHex fail and the text is not
    // taken as ours.
    return fromHex(stored.substr(a + 1, b - a - 1), parsed.salt) && fromHex(stored.substr(b + 1), parsed.hash) &&
           !parsed.salt.empty() && !parsed.hash.empty() && parsed.hash.size() <= 64;
}

} // namespace

std::string hashPassword(std::string_view password, int iterations)
{
    std::vector<unsigned char> salt(kSaltBytes);
    if (RAND_bytes(salt.data(), int(salt.size())) != 1)
        throw std::runtime_error("no randomness for a password salt");
    const std::vector<unsigned char> hash = derive(password, salt, iterations, kHashBytes);
    return std::string(kPrefix) + std::to_string(iterations) + "$" + toHex(salt.data(), salt.size()) + "$" +
           toHex(hash.data(), hash.size());
}

bool checkPassword(std::string_view password, std::string_view stored)
{
    ParsedHash parsed;
    if (!parse(stored, parsed)) {
        // A password kept from before hashing.
        return password.size() == stored.size() && CRYPTO_memcmp(password.data(), stored.data(), stored.size()) == 0;
    }
    const std::vector<unsigned char> hash = derive(password, parsed.salt, parsed.iterations, parsed.hash.size());
    // CRYPTO_memcmp's time does not depend on where the bytes first differ.
    return CRYPTO_memcmp(hash.data(), parsed.hash.data(), hash.size()) == 0;
}

bool needsRehash(std::string_view stored)
{
    ParsedHash parsed;
    // Plain text, or a hash of ours with another iteration count, both count as needing a new
    // hash.
    return !parse(stored, parsed) || parsed.iterations != kPasswordIterations;
}
