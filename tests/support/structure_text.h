#pragma once

#include <QByteArray>

// Blocks of a structure file for tests that need a small installation.
namespace structure_text {

inline QByteArray Indent(int depth)
{
    return QByteArray(2 * depth, ' ');
}

// The keys of a terminal after its address; more: further keys of its kind.
struct tTerminalKeys {
    int type = 0;
    bool programmable = false;
    bool compressed = false;
    int idMode = 0;
    int idLength = 0;
    QByteArray idValue = {};
    QByteArray more = {};
};

// A terminal of the framed protocol; its sub-terminals' blocks go inside.
inline QByteArray Terminal(int depth, int id, const char* kind, const QByteArray& description, int address,
                           const QByteArray& inside = {}, const tTerminalKeys& keys = {})
{
    const QByteArray in = Indent(depth + 1);
    auto flag = [](bool on) { return on ? QByteArray("TRUE") : QByteArray("FALSE"); };
    QByteArray block = Indent(depth) + QByteArray::number(id) + ' ' + kind + "\n";
    block += in + "DESCR '" + description + "'\n";
    block += in + "ADDRESS " + QByteArray::number(address) + "\n";
    block += in + "TYPE " + QByteArray::number(keys.type) + "\n";
    block += in + "PROGRAMMABLE " + flag(keys.programmable) + "\n";
    block += in + "COMPRESSED " + flag(keys.compressed) + "\n";
    block += in + "IDMODE " + QByteArray::number(keys.idMode) + "\n";
    block += in + "IDLENGTH " + QByteArray::number(keys.idLength) + "\n";
    block += in + "IDVALUE '" + keys.idValue + "'\n";
    if (!keys.more.isEmpty())
        block += in + keys.more + "\n";
    return block + inside + Indent(depth) + "END\n";
}

// A serial line on port COM<line + 1>, quick enough for tests.
inline QByteArray SerialLine(int depth, int id, int line, const QByteArray& inside)
{
    const QByteArray in = Indent(depth + 1);
    return Indent(depth) + QByteArray::number(id) + " COM\n" + in + "DESCR 'Bus'\n" + in + "LINE "
        + QByteArray::number(line) + "\n" + in + "SPEED 9600\n" + in + "PARITY N\n" + in + "BITS 8\n" + in
        + "STOPBITS 1\n" + in + "PAUSETIME 5\n" + in + "DATATIME 300\n" + in + "EOTTIME 150\n" + in
        + "INTERVAL 100\n" + inside + Indent(depth) + "END\n";
}

// The installation: the root block around the rest.
inline QByteArray Root(const QByteArray& inside)
{
    return "0 PC\n  DESCR 'Plant'\n" + inside + "END\n";
}

} // namespace structure_text
