#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>

namespace quorhttp {

// The body cipher: XChaCha20 under a key derived from the key text, with a
// nonce derived from that key and the body's length, because the contract
// leaves no room in the body for a nonce of its own. It hides bodies; it does
// not authenticate them.
class BodyCipher {
public:
    // False when the key text is empty.
    bool Derive(const std::uint8_t* keyText, std::size_t length);
    // Enciphering and deciphering are the same operation.
    void Apply(std::uint8_t* buffer, std::size_t length) const;

    ~BodyCipher() { sodium_memzero(fKey, sizeof fKey); }

private:
    unsigned char fKey[crypto_stream_xchacha20_KEYBYTES] = {};
};

} // namespace quorhttp
