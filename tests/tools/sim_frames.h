#pragma once

#include <QByteArray>

// The terminal protocol's requests and frames, written out here as the
// protocol lays them down, apart from the simulator's own code.
inline QByteArray Request(int address, char letter, char count = 0x01)
{
    const char a = static_cast<char>('0' + address);
    return QByteArray("ss") + a + a + count + letter;
}

inline QByteArray Frame(const QByteArray& content)
{
    unsigned char x = 0;
    for (const char c : content)
        x ^= static_cast<unsigned char>(c);
    return 'v' + content + static_cast<char>((x >> 4) | 0x30) + static_cast<char>((x & 0x0F) | 0x30) + 'y';
}

// The first generated clocking of terminal 1 and its data frame.
inline const QByteArray kRecord1 = "01000001240309080101";
inline const QByteArray kData1 = Frame("1T1" + kRecord1);
