/*
 * Checks encrypt and decrypt of secret_key_crypto against libsodium itself and pins the text of
 * the errors. The first test seals messages, opens them again and rebuilds the sealed bytes with
 * crypto_secretbox_easy, using the nonce found at their front. The second passes wrong keys and
 * damaged data through a helper that turns a thrown data_error into its description. Both tests
 * share one 32-byte key.
 */
#include "util/secret_key_crypto.hpp"

#include <gtest/gtest.h>

#include <string>

#include <boost/exception/get_error_info.hpp>
#include <sodium.h>

#include "util/error.hpp"

namespace fenmoor {
namespace {

const std::string key(32, '\x5a');

// The description of the data_error that f throws, or "" when it throws nothing.
template <class F>
std::string failure(F f) {
  try {
    f();
  } catch (const data_error& e) {
    // The pointer is null when the exception carries no description; the placeholder keeps that
    // case apart from "", which means that nothing was thrown.
    const std::string* text = boost::get_error_info<error_description_info>(e);
    return text ? *text : "<no description>";
  }
  return "";
}

TEST(secret_key_crypto, RoundTripIsLibsodiumsSecretBoxWithAFreshNonce) {
  for (const std::string& message : {std::string(), std::string("x=true\n"), std::string(1000, '\0')}) {
    const std::string sealed = secret_key_crypto::encrypt(message, key);
    // The 40 bytes are 24 of nonce and 16 of authentication tag. ASSERT ends the test here, before
    // a nonce is read from a result that is too short.
    ASSERT_EQ(sealed.size(), message.size() + 40);
    EXPECT_EQ(secret_key_crypto::decrypt(sealed, key), message);

    // nonce, then exactly what crypto_secretbox_easy makes of the message under it
    std::string expected(message.size() + 16, '\0');
    crypto_secretbox_easy(reinterpret_cast<unsigned char*>(expected.data()),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                          reinterpret_cast<const unsigned char*>(sealed.data()),
                          reinterpret_cast<const unsigned char*>(key.data()));
    EXPECT_EQ(sealed.substr(24), expected);
  }
  EXPECT_NE(secret_key_crypto::encrypt("same", key).substr(0, 24),
            secret_key_crypto::encrypt("same", key).substr(0, 24));
}

TEST(secret_key_crypto, ErrorTexts) {
  const std::string size = "Incorrect key size for secret key crypto.";
  const std::string shorter = "Encrypted message too short for secret key crypto.";
  const std::string forged = "Secret key crypto authentication failure.";
  const std::string sealed = secret_key_crypto::encrypt("payload", key);

  for (const std::size_t n : {0, 31, 33, 64}) {
    const std::string bad(n, 'k');
    EXPECT_EQ(failure([&] { secret_key_crypto::encrypt("m", bad); }), size) << n;
    EXPECT_EQ(failure([&] { secret_key_crypto::decrypt(sealed, bad); }), size) << n;
  }
  EXPECT_EQ(failure([&] { secret_key_crypto::decrypt("", key); }), shorter);
  // 39 bytes is one short of nonce plus tag; the 40 zero bytes below pass the length check and
  // fail at authentication.
  EXPECT_EQ(failure([&] { secret_key_crypto::decrypt(sealed.substr(0, 39), key); }), shorter);
  EXPECT_EQ(failure([&] { secret_key_crypto::decrypt(std::string(40, '\0'), key); }), forged);
  EXPECT_EQ(failure([&] { secret_key_crypto::decrypt(sealed, std::string(32, 'b')); }), forged);
  EXPECT_EQ(failure([&] { secret_key_crypto::decrypt(sealed.substr(0, sealed.size() - 1), key); }), forged);
  // "payload" seals to 24 + 16 + 7 = 47 bytes, so the flipped bit visits nonce, tag and
  // ciphertext.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    std::string changed = sealed;
    changed[i] ^= 0x01;
    EXPECT_EQ(failure([&] { secret_key_crypto::decrypt(changed, key); }), forged) << "byte " << i;
  }
}

}  // namespace
}  // namespace fenmoor
