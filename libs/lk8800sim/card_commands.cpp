#include "card_commands.h"

#include <QDate>

#include <algorithm>

namespace lk8800sim {

namespace {

enum Code : quint8 {
    kMessage = 1,
    kStatus = 3,
    kIdentify = 4,
    kDisable = 6,
    kEnable = 7,
    kPollCopy = 12,
    kPollAuxiliary = 13,
    kDelete = 14,
    kLegal = 25,
};

constexpr quint8 kBroadcast = 0xFF;
constexpr quint8 kTimeSubCode = 1;
constexpr int kDelivered = 3;

QByteArray Refuse(CardModel& model, quint8 code)
{
    ++model.refused;
    return Bytes({0, code});
}

int Capped(std::size_t count)
{
    return int(std::min<std::size_t>(count, 255));
}

bool Answering(const Terminal& terminal)
{
    return terminal.enabled && !terminal.failing;
}

// Visits the terminals an address byte names: high half the line, low half
// the address, 15 in either meaning all. False for a line the card lacks.
template <typename Visit>
bool ForEachAddressed(CardModel& model, quint8 addressByte, Visit visit)
{
    const int line = addressByte >> 4;
    const int address = addressByte & 0x0F;
    if (line != kAll && line >= kLines)
        return false;
    for (Terminal& terminal : model.terminals) {
        if ((line == kAll || terminal.line == line) && (address == kAll || terminal.address == address))
            visit(terminal);
    }
    return true;
}

// The card polls its enabled terminals on its own; their clockings wait in
// the copy buffer for the monitor.
void Collect(CardModel& model)
{
    for (Terminal& terminal : model.terminals) {
        while (Answering(terminal) && !terminal.held.empty() && model.copy.size() < kCopyCapacity) {
            model.copy.push_back(model.MakeClocking(terminal, terminal.held.front()));
            terminal.held.pop_front();
        }
    }
}

// Sub-code 1, then year (two digits), month, day, hour, minute, second, each
// one more than its value.
QByteArray SetTime(CardModel& model, const QByteArray& command)
{
    if (command.size() != 9)
        return Refuse(model, kMessage);
    int value[6];
    for (int i = 0; i < 6; ++i)
        value[i] = quint8(command[3 + i]) - 1;
    const QDate date(2000 + value[0], value[1], value[2]);
    if (value[0] < 0 || value[0] > 99 || !date.isValid() || value[3] < 0 || value[3] > 23 || value[4] < 0
        || value[4] > 59 || value[5] < 0 || value[5] > 59)
        return Refuse(model, kMessage);
    model.time = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", date.year(), date.month(), date.day(), value[3],
                                   value[4], value[5]);
    ++model.timeCount;
    return Bytes({kMessage, kBroadcast, kDelivered});
}

// Messages, file rows and data rows alike: the card passes the bytes on to
// the terminals addressed and says whether any of them took them.
QByteArray Message(CardModel& model, const QByteArray& command)
{
    if (command.size() < 3)
        return Refuse(model, kMessage);
    const quint8 address = quint8(command[1]);
    if (address == kBroadcast && quint8(command[2]) == kTimeSubCode)
        return SetTime(model, command);
    const QByteArray payload = command.mid(2);
    bool delivered = false;
    const bool known = ForEachAddressed(model, address, [&](Terminal& terminal) {
        if (Answering(terminal)) {
            terminal.messages += payload;
            delivered = true;
        }
    });
    if (!known)
        return Refuse(model, kMessage);
    return Bytes({kMessage, address, delivered ? kDelivered : 0});
}

// One byte per line and address after the code, bit 0 set for a terminal
// that answers, bit 1 for one enabled, bit 2 for one present.
QByteArray Status(CardModel& model)
{
    QByteArray reply(1 + kLines * kAddresses, '\0');
    reply[0] = char(kStatus);
    for (const Terminal& terminal : model.terminals) {
        reply[1 + terminal.line * kAddresses + terminal.address] =
            char((Answering(terminal) ? 1 : 0) | (terminal.enabled ? 2 : 0) | 4);
    }
    return reply;
}

QByteArray Identify(const CardModel& model)
{
    return Bytes({kIdentify, 1, 0, kLines, kAddresses, Capped(model.auxiliary.size()),
                      Capped(model.copy.size())});
}

QByteArray Switch(CardModel& model, quint8 code, const QByteArray& command)
{
    const bool enable = code == kEnable;
    if (command.size() != 2
        || !ForEachAddressed(model, quint8(command[1]), [&](Terminal& terminal) { terminal.enabled = enable; }))
        return Refuse(model, code);
    return Bytes({code, 0});
}

// The head of the buffer, left there until a delete takes it.
QByteArray Poll(CardModel& model, quint8 code, const QByteArray& command)
{
    if (command.size() != 2)
        return Refuse(model, code);
    const Buffer which = code == kPollAuxiliary ? Buffer::Auxiliary : Buffer::Copy;
    const std::deque<Clocking>& buffer = which == Buffer::Auxiliary ? model.auxiliary : model.copy;
    if (buffer.empty()) {
        model.offered.reset();
        return Bytes({code, 0});
    }
    const Clocking& head = buffer.front();
    model.offered = CardModel::Offer{which, head.id};
    return Bytes({code, Capped(buffer.size()), head.line << 4 | head.address, int(head.wire.size())})
        + head.wire;
}

QByteArray Delete(CardModel& model, const QByteArray& command)
{
    if (command.size() != 2 || !model.offered)
        return Refuse(model, kDelete);
    std::deque<Clocking>& buffer = model.offered->buffer == Buffer::Auxiliary ? model.auxiliary : model.copy;
    const quint64 id = model.offered->id;
    model.offered.reset();
    const auto found = std::find_if(buffer.begin(), buffer.end(), [&](const Clocking& c) { return c.id == id; });
    if (found == buffer.end())
        return Refuse(model, kDelete);
    model.deleted += *found;
    buffer.erase(found);
    return Bytes({kDelete, 0});
}

// Month, day, hour and minute of the change and the new hour and minute,
// as they are (not one more).
QByteArray Legal(CardModel& model, const QByteArray& command)
{
    if (command.size() != 7)
        return Refuse(model, kLegal);
    const LegalChange change{quint8(command[1]), quint8(command[2]), quint8(command[3]),
                             quint8(command[4]), quint8(command[5]), quint8(command[6])};
    if (!QDate(2000, change.month, change.day).isValid() || change.hour > 23 || change.minute > 59
        || change.newHour > 23 || change.newMinute > 59)
        return Refuse(model, kLegal);
    model.legal = change;
    return command;
}

} // namespace

QByteArray Execute(CardModel& model, const QByteArray& command)
{
    ++model.commands;
    Collect(model);
    if (command.isEmpty())
        return Refuse(model, 0);
    const quint8 code = quint8(command[0]);
    switch (code) {
    case kMessage:
        return Message(model, command);
    case kStatus:
        return command.size() == 1 ? Status(model) : Refuse(model, code);
    case kIdentify:
        return command.size() == 1 ? Identify(model) : Refuse(model, code);
    case kDisable:
    case kEnable:
        return Switch(model, code, command);
    case kPollCopy:
    case kPollAuxiliary:
        return Poll(model, code, command);
    case kDelete:
        return Delete(model, command);
    case kLegal:
        return Legal(model, command);
    default:
        return Refuse(model, code);
    }
}

} // namespace lk8800sim
