/*
 * Wraps libsodium for callers that work with std::string and expect false or an empty string on
 * failure. Functions that call into the library for random bytes, digests, comparison or password
 * hashes go through Ready first. HashPassword writes the string that CheckPassword later verifies,
 * and IsPasswordHash is the gate for text that claims to be one.
 */
#include "host/Secure.h"

#include <sodium.h>

namespace secure {

namespace {

// Argon2id at 2 passes over 19 MiB: about 20 ms here, so that a check of the server's (which runs
// on its one thread) stays short, while a guess still costs an attacker that much memory and time.
constexpr unsigned long long kPasswordOps = 2;
// Both costs shape new hashes only. A stored hash carries its own numbers, which the check
// follows, so changing these leaves existing hashes usable.
constexpr size_t kPasswordMemory = size_t{19} << 20;

bool Ready() {
    // sodium_init gives 1 when the library is already set up and -1 on failure, hence the >= 0.
    // The static runs it once, so a failure lasts for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool RandomBytes(void* data, size_t size) {
    if (!Ready()) {
        return false;
    }
    randombytes_buf(data, size);
    return true;
}

std::string RandomString(size_t count) {
    std::string bytes(count, '\0');
    if (!RandomBytes(bytes.data(), bytes.size())) {
        return std::string();
    }
    return bytes;
}

std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // char may be signed: without the cast, byte 0xE9 would be negative and index before the
        // table. With it, the digits are 'e' and '9'.
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    auto nibble = [](char c, int& value) {
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else {
            return false;
        }
        return true;
    };
    // Decoding goes into a local string, so bytes keeps its old value on failure. Empty hex
    // succeeds and gives empty bytes.
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = 0;
        int low = 0;
        if (!nibble(hex[i], high) || !nibble(hex[i + 1], low)) {
            return false;
        }
        // For "4a", high is 4 and low is 10: 64 | 10 is 74, the letter 'J'.
        out += static_cast<char>((high << 4) | low);
    }
    bytes = std::move(out);
    return true;
}

std::string Digest(const std::string& key, const std::string& message) {
    if (!Ready()) {
        return std::string();
    }
    // A refused key and a library that can't start look alike to the caller, who must test for an
    // empty digest before comparing.
    if (!key.empty() && (key.size() < crypto_generichash_KEYBYTES_MIN ||
                         key.size() > crypto_generichash_KEYBYTES_MAX)) {
        return std::string();
    }
    std::string digest(kDigestBytes, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       key.empty() ? nullptr : reinterpret_cast<const unsigned char*>(key.data()),
                       key.size());
    return digest;
}

bool SameBytes(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || !Ready()) {
        return false;
    }
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool HashPassword(const std::string& password, std::string& stored) {
    if (!Ready()) {
        return false;
    }
    char out[crypto_pwhash_STRBYTES];
    // Fails when the memory for the hash can't be had; stored is then left alone.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), kPasswordOps, kPasswordMemory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return false;
    }
    // The library ends its text with a zero byte, so the assignment takes just the hash and not
    // the rest of the buffer.
    stored = out;
    return true;
}

bool CheckPassword(const std::string& stored, const std::string& password) {
    if (!Ready() || !IsPasswordHash(stored)) {
        return false;
    }
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(const std::string& stored) {
    // The size must leave room for the ending zero byte. Only the prefix is looked at; a damaged
    // remainder is left for crypto_pwhash_str_verify to refuse.
    return stored.size() < crypto_pwhash_STRBYTES && stored.rfind("$argon2id$", 0) == 0;
}

void Wipe(std::string& text) {
    if (!text.empty()) {
        // Must come before clear, which sets the length to zero but need not touch the old bytes.
        sodium_memzero(text.data(), text.size());
    }
    text.clear();
}

}  // namespace secure
