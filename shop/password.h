#pragma once

// Employee passwords are kept as salted PBKDF2-HMAC-SHA256 hashes, never as the password itself:
// "$pbkdf2-sha256$<iterations>$<salt, hex>$<hash, hex>". A stored text without that prefix is a password from
// before hashing; it still logs in, and the caller stores a hash in its place (needsRehash).

#include <string>
#include <string_view>

// The iterations new hashes use; slow enough to make guessing costly, quick enough for a login.
constexpr int kPasswordIterations = 600000;

// A new hash of password with a fresh random salt. Throws std::runtime_error when the system has no randomness.
std::string hashPassword(std::string_view password, int iterations = kPasswordIterations);

// True when password matches what is stored: a hash of ours, or an old plain text compared byte by byte.
// An empty stored text matches only the empty password.
bool checkPassword(std::string_view password, std::string_view stored);

// True when the stored text is not a hash of ours with the current iteration count.
bool needsRehash(std::string_view stored);
