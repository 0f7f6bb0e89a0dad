// The cryptography of identities and passwords, all of it from libsodium: random bytes from the
// system's generator, a keyed BLAKE2b digest, Argon2id password hashes, comparison in constant
// time, and wiping of secrets from memory.
// Free functions; libsodium is set up on first use. Threading: main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace secure {

// Size of a digest, of an identity secret and of a salt, in bytes.
constexpr size_t kDigestBytes = 32;
constexpr size_t kSecretBytes = 32;
constexpr size_t kSaltBytes = 16;

// size random bytes from the system's generator; false when libsodium cannot start.
bool RandomBytes(void* data, size_t size);
// count random bytes, as a string.
std::string RandomString(size_t count);

// Lower-case hex of the bytes, and back (false on an odd length or a non-hex character).
std::string ToHex(const std::string& bytes);
bool FromHex(const std::string& hex, std::string& bytes);

// The keyed BLAKE2b digest of message (kDigestBytes); key may be empty (unkeyed) or 16 to 64
// bytes. Empty when libsodium cannot start or the key is of another size.
std::string Digest(const std::string& key, const std::string& message);

// True when a and b are of one size and hold the same bytes, in time that depends on the size
// alone.
bool SameBytes(const std::string& a, const std::string& b);

// An Argon2id hash of the password with a salt of its own, as one printable string
// ("$argon2id$v=19$m=...") that says its own parameters; false when it cannot be made.
bool HashPassword(const std::string& password, std::string& stored);
// True when password is the one that stored was made from.
bool CheckPassword(const std::string& stored, const std::string& password);
// True when stored has the form HashPassword writes.
bool IsPasswordHash(const std::string& stored);

// Overwrites the string's bytes with zeros (in a way the compiler keeps), then empties it.
void Wipe(std::string& text);

}  // namespace secure
