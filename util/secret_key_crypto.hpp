#pragma once
// Authenticated secret-key encryption (libsodium's secret box: XSalsa20 with a Poly1305 tag).
//
// An encrypted message is the 24-byte random nonce, the 16-byte tag and the ciphertext, which is as
// long as the plaintext: 40 bytes more than the plaintext in all. Keys are exactly 32 bytes.
//
// Both functions throw data_error:
//   "Incorrect key size for secret key crypto."            the key is not 32 bytes
//   "Encrypted message too short for secret key crypto."   decrypt: fewer than 40 bytes
//   "Secret key crypto authentication failure."            decrypt: wrong key or changed bytes
// and fenmoor::error when libsodium cannot be initialised.

#include <cstddef>
#include <string>

namespace fenmoor::secret_key_crypto {

inline constexpr std::size_t key_size = 32;
inline constexpr std::size_t nonce_size = 24;
inline constexpr std::size_t tag_size = 16;
// What encryption adds to a message.
inline constexpr std::size_t overhead = nonce_size + tag_size;

// The message encrypted under a fresh random nonce: nonce, tag, ciphertext.
std::string encrypt(const std::string& message, const std::string& key);
// The plaintext of what encrypt produced with the same key.
std::string decrypt(const std::string& message, const std::string& key);

}  // namespace fenmoor::secret_key_crypto
