/*
 * Turns key text into an XChaCha20 key with keyed BLAKE2b and enciphers or deciphers bodies in
 * place. Derive has to succeed on a BodyCipher before its Apply gives useful output.
 */
#include "body_cipher.h"

#include <array>

namespace quorhttp {
namespace {

// BLAKE2b key that keeps these derivations apart from any other use of the
// same key text.
constexpr char kKeyLabel[] = "QuorHTTP body v1";

bool sodiumReady()
{
    // Initialised once, on first use, as a thread-safe static local; later calls only read the
    // stored result.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool BodyCipher::Derive(const std::uint8_t* keyText, std::size_t length)
{
    if (!keyText || length == 0 || !sodiumReady())
        return false;
    return crypto_generichash(fKey, sizeof fKey, keyText, length, reinterpret_cast<const unsigned char*>(kKeyLabel), sizeof kKeyLabel - 1) == 0;
}

void BodyCipher::Apply(std::uint8_t* buffer, std::size_t length) const
{
    if (length == 0)
        return;
    std::array<unsigned char, 8> lengthBytes{};
    for (std::size_t i = 0; i < lengthBytes.size(); ++i)
        lengthBytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(length) >> (8 * i));
    unsigned char nonce[crypto_stream_xchacha20_NONCEBYTES];
    // The nonce is BLAKE2b over the length as eight little-endian bytes, keyed with fKey: a 5-byte
    // body hashes 05 00 00 00 00 00 00 00.
    crypto_generichash(nonce, sizeof nonce, lengthBytes.data(), lengthBytes.size(), fKey, sizeof fKey);
    crypto_stream_xchacha20_xor(buffer, buffer, length, nonce, fKey);
}

} // namespace quorhttp
