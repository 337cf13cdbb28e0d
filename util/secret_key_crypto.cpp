/*
 * Encrypts and decrypts whole strings in memory through libsodium. Both directions check the key
 * size first, then see that the library is ready, and size their result from the input's length,
 * so that libsodium writes straight into the string's storage.
 */
#include "util/secret_key_crypto.hpp"

#include <sodium.h>

#include "util/error.hpp"

namespace fenmoor::secret_key_crypto {

// The header spells its sizes out as plain numbers, so a mismatch with the library must stop the
// build here.
static_assert(key_size == crypto_secretbox_KEYBYTES);
static_assert(nonce_size == crypto_secretbox_NONCEBYTES);
static_assert(tag_size == crypto_secretbox_MACBYTES);

namespace {

// randombytes_buf needs an initialised library; sodium_init is itself thread-safe and may run any
// number of times, the static only saves the repeated calls.
void ensure_sodium() {
  static const int status = sodium_init();
  if (status < 0) FENMOOR_THROW(error("libsodium could not be initialized."));
}

// libsodium takes the key as a bare pointer with no length, so a shorter key would be read past
// its end.
void check_key(const std::string& key) {
  if (key.size() != key_size) FENMOOR_THROW(data_error("Incorrect key size for secret key crypto."));
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string encrypt(const std::string& message, const std::string& key) {
  check_key(key);
  ensure_sodium();
  // An empty message still gives 40 bytes: nonce and tag without ciphertext.
  std::string result(message.size() + overhead, '\0');
  randombytes_buf(bytes(result), nonce_size);
  // Output at result + 24: the tag, then the ciphertext.
  crypto_secretbox_easy(bytes(result) + nonce_size, bytes(message), message.size(), bytes(result),
                        bytes(key));
  return result;
}

std::string decrypt(const std::string& message, const std::string& key) {
  check_key(key);
  // This also keeps the subtraction below from wrapping: 39 - 40 would ask for a huge string.
  // Exactly 40 bytes pass and give an empty text.
  if (message.size() < overhead)
    FENMOOR_THROW(data_error("Encrypted message too short for secret key crypto."));
  ensure_sodium();
  std::string plaintext(message.size() - overhead, '\0');
  // The length counts the tag with the ciphertext: of a 45-byte message 21 bytes go in and 5 come
  // out.
  if (crypto_secretbox_open_easy(bytes(plaintext), bytes(message) + nonce_size,
                                 message.size() - nonce_size, bytes(message), bytes(key)) != 0)
    FENMOOR_THROW(data_error("Secret key crypto authentication failure."));
  return plaintext;
}

}  // namespace fenmoor::secret_key_crypto
