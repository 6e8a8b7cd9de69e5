/*
 * Tests the QuorHTTP body cipher through its C functions: keys built from key text, and buffers
 * enciphered or deciphered in place. The first test rebuilds the cipher with libsodium alone,
 * requires identical bytes and pins the first 16 enciphered bytes as hex. The other tests check
 * round trips over many lengths, that equal key texts give equal output, and which arguments are
 * refused.
 */
#include "quorvin/quorhttp.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets unique_ptr release keys through QuorHTTP_FreeKey.
struct KeyFree {
    void operator()(QuorHTTPKey* key) const { QuorHTTP_FreeKey(key); }
};
using Key = std::unique_ptr<QuorHTTPKey, KeyFree>;

Key keyOf(const std::string& text)
{
    return Key(QuorHTTP_CreateKey(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())));
}

// Works on a copy, so the caller's text stays untouched. decipher is 0 to encipher and 1 to
// decipher, and a zero return counts as a test failure.
std::string crypt(const std::string& text, const QuorHTTPKey* key, int32_t decipher)
{
    std::string buffer = text;
    EXPECT_NE(QuorHTTP_CryptBuffer(buffer.data(), static_cast<int32_t>(buffer.size()), decipher, 0, key), 0);
    return buffer;
}

std::string hex(const std::string& bytes)
{
    std::string text;
    char pair[3];
    for (unsigned char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", b);
        text += pair;
    }
    return text;
}

// The cipher as the README describes it, written with libsodium alone.
std::string independentlyEnciphered(const std::string& keyText, const std::string& body)
{
    // The key is a BLAKE2b hash of the key text, keyed with this label. The nonce is a BLAKE2b
    // hash of the body length as 8 little-endian bytes, keyed with that key, so the same key and
    // length always give the same keystream. For a 300-byte body the length bytes are 2c 01 00 00
    // 00 00 00 00.
    const std::string label = "QuorHTTP body v1";
    unsigned char key[crypto_stream_xchacha20_KEYBYTES];
    crypto_generichash(key, sizeof key, reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(),
                       reinterpret_cast<const unsigned char*>(label.data()), label.size());
    unsigned char length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<unsigned char>(static_cast<uint64_t>(body.size()) >> (8 * i));
    unsigned char nonce[crypto_stream_xchacha20_NONCEBYTES];
    crypto_generichash(nonce, sizeof nonce, length, sizeof length, key, sizeof key);
    std::string out(body.size(), '\0');
    crypto_stream_xchacha20_xor(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(body.data()), body.size(), nonce, key);
    return out;
}

} // namespace

TEST(BodyCipher, MatchesTheDocumentedConstruction)
{
    // libsodium must be initialised before the reference construction calls it.
    ASSERT_GE(sodium_init(), 0);
    const std::string clocking = "sys=S1&term=T1&id=0&dati=0500012324010112300001";
    const Key key = keyOf("Chiave01");
    ASSERT_TRUE(key);
    const std::string enciphered = crypt(clocking, key.get(), 0);
    EXPECT_EQ(enciphered, independentlyEnciphered("Chiave01", clocking));
    EXPECT_EQ(hex(enciphered.substr(0, 16)), "f4a2f51b54c1b82b50dfa8f2406cb47a");
}

TEST(BodyCipher, RoundTripsInPlaceKeepingTheLength)
{
    const Key key = keyOf("Chiave01");
    // 63, 64 and 65 sit around the 64-byte ChaCha20 block, and 1 is the shortest body.
    for (const std::size_t length : {1u, 7u, 63u, 64u, 65u, 4096u, 65000u, 65001u, 1048576u}) {
        std::string body(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            body[i] = static_cast<char>('A' + i % 26);
        std::string buffer = body;
        char* const where = buffer.data();
        ASSERT_NE(QuorHTTP_CryptBuffer(where, static_cast<int32_t>(length), 0, 0, key.get()), 0);
        EXPECT_EQ(buffer.size(), length);
        EXPECT_NE(buffer, body) << length;
        EXPECT_EQ(crypt(buffer, key.get(), 1), body) << length;
    }
}

TEST(BodyCipher, EachKeyTextGivesItsOwnKey)
{
    const std::string body = "pwd=tarvis&term=00&id=01&dati=240101123000\r\n";
    const Key first = keyOf("Chiave01");
    const Key again = keyOf("Chiave01");
    const Key other = keyOf("Chiave02");
    EXPECT_EQ(crypt(body, first.get(), 0), crypt(body, again.get(), 0));
    EXPECT_NE(crypt(body, first.get(), 0), crypt(body, other.get(), 0));
    // Deciphering a plain body does not give it back, because the same keystream is XORed in
    // either direction.
    EXPECT_NE(crypt(body, other.get(), 1), body);
}

TEST(BodyCipher, RefusesWhatItCannotDo)
{
    // Each refused call returns 0 or null and leaves the buffer as it was, and a decipher value of
    // 2 is refused like the null and negative arguments. A zero length still succeeds.
    EXPECT_EQ(QuorHTTP_CreateKey(reinterpret_cast<const uint8_t*>(""), 0), nullptr) << "no key text, no key";
    EXPECT_EQ(QuorHTTP_CreateKey(nullptr, 4), nullptr);
    const Key key = keyOf("k");
    char buffer[4] = "abc";
    EXPECT_EQ(QuorHTTP_CryptBuffer(buffer, 3, 0, 0, nullptr), 0);
    EXPECT_EQ(QuorHTTP_CryptBuffer(buffer, -1, 0, 0, key.get()), 0);
    EXPECT_EQ(QuorHTTP_CryptBuffer(nullptr, 3, 0, 0, key.get()), 0);
    EXPECT_EQ(QuorHTTP_CryptBuffer(buffer, 3, 2, 0, key.get()), 0);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_NE(QuorHTTP_CryptBuffer(buffer, 0, 0, 0, key.get()), 0) << "an empty body is done at once";
    QuorHTTP_FreeKey(nullptr);
}
