#include "sim_bus.h"

#include "bus_transport.h"
#include "sim_setup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

// Bytes of one request that arrive apart are taken as one when no more than
// this passes between them; after it, what is left is judged as it stands.
constexpr int kIdleMs = 30;
// Noise a bad line puts before an answer: no letter a terminal answers with,
// no carriage return.
const QByteArray kNoise = QByteArray("\x00#\xff*\x7f", 5);

char AddressChar(int address)
{
    return static_cast<char>(address + 0x30);
}

int Value(char byte)
{
    return static_cast<uint8_t>(byte) - 1;
}

QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

tSimBus::tSimBus(tBusTransport& transport, std::vector<tSimTerminal> terminals, tFaults faults, QString reportFile,
                 tLiveClockings live)
    : fTransport(transport), fTerminals(std::move(terminals)), fFaults(faults), fReportFile(std::move(reportFile)),
      fLiveSetup(live)
{
    connect(&fTransport, &tBusTransport::restarted, this, &tSimBus::Restart);
    if (fLiveSetup.periodMs > 0) {
        connect(&fLive, &QTimer::timeout, this, &tSimBus::AddLiveClocking);
        fLive.start(fLiveSetup.periodMs);
    }
    fIdle.setSingleShot(true);
    fIdle.setInterval(kIdleMs);
    fLate.setSingleShot(true);
    connect(&fTransport, &tBusTransport::received, this, &tSimBus::Receive);
    connect(&fIdle, &QTimer::timeout, this, [this] {
        while (TakeOne(true)) {
        }
        fInput.clear();
    });
    connect(&fLate, &QTimer::timeout, this, [this] { Send(std::exchange(fLateBytes, {})); });
    WriteReport();
}

int tSimBus::Remaining() const
{
    int remaining = 0;
    for (const tSimTerminal& t : fTerminals) {
        remaining += static_cast<int>(t.clockings.size());
        for (const tSimTerminal& sub : t.subs)
            remaining += static_cast<int>(sub.clockings.size());
    }
    return remaining;
}

void tSimBus::Restart()
{
    // Whatever was under way belonged to the connection that is gone: an
    // acknowledgement can only come for a frame sent on this one.
    ++fConnections;
    fInput.clear();
    fIdle.stop();
    fLate.stop();
    fLateBytes.clear();
    fSent = {};
    fAddressed = -1;
    Changed();
}

void tSimBus::AddLiveClocking()
{
    std::vector<tSimTerminal*> all;
    for (tSimTerminal& t : fTerminals) {
        all.push_back(&t);
        for (tSimTerminal& sub : t.subs)
            all.push_back(&sub);
    }
    tSimTerminal* target = all[static_cast<size_t>(fLiveTurn++) % all.size()];
    target->clockings.push_back(GeneratedRecord(target->address, fLiveSetup.nextSerial++));
    Changed();
}

// ---------------------------------------------------------------- receiving

void tSimBus::Receive(const QByteArray& bytes)
{
    // The monitor spoke before a slow answer went out: the terminal missed
    // its turn and keeps quiet.
    if (fLate.isActive()) {
        fLate.stop();
        fLateBytes.clear();
    }
    fInput += bytes;
    while (TakeOne(false)) {
    }
    if (fInput.isEmpty())
        fIdle.stop();
    else
        fIdle.start();
}

bool tSimBus::TakeOne(bool idle)
{
    if (fInput.isEmpty())
        return false;
    const char first = fInput[0];
    if (first == 's') {
        if (fInput.size() >= 2 && fInput[1] == 's') {
            if (fInput.size() < 6 && !idle)
                return false;
            if (fInput.size() >= 6 && fInput[2] == fInput[3] && QByteArrayView("npl").contains(fInput[5])) {
                const QByteArray request = fInput.left(6);
                fInput.remove(0, 6);
                HandleRequest(request[2], static_cast<uint8_t>(request[4]), request[5]);
                return true;
            }
        } else if (fInput.size() == 1 && !idle) {
            return false;
        }
        fInput.remove(0, 1);
        HandleLetter('s');
        return true;
    }
    if (first == 'e' || first == 'z') {
        fInput.remove(0, 1);
        HandleLetter(first);
        return true;
    }
    if (first == 'v') {
        // A frame ends at the first "y" whose check characters agree: a "y"
        // may stand in a message.
        for (qsizetype i = 4; i < fInput.size(); ++i) {
            if (fInput[i] == 'y' && FrameChecks(fInput.left(i + 1))) {
                const QByteArray frame = fInput.left(i + 1);
                fInput.remove(0, i + 1);
                HandleFrame(frame);
                return true;
            }
        }
        if (!idle)
            return false;
        if (fInput.contains('y')) {
            ++fBadFramesReceived;
            if (fAddressed >= 0)
                Reply("z");
            Changed();
        }
        fInput.clear();
        return false;
    }
    fInput.remove(0, 1);
    return true;
}

void tSimBus::HandleRequest(char address, int count, char letter)
{
    const int top = FindTop(address);
    // Nothing to say to a request for a terminal that is not on this bus.
    if (top < 0)
        return;
    fSent = {};
    fAddressed = -1;
    switch (letter) {
    case 'n':
        ++fPolls;
        Poll(top, count);
        return;
    case 'p':
        fAddressed = top;
        Reply("e");
        return;
    case 'l':
        Status(top);
        return;
    }
}

void tSimBus::HandleLetter(char letter)
{
    switch (letter) {
    case 'e':
        // Deleted only now that the monitor has them, and only once.
        if (fSent.count > 0) {
            tSimTerminal& top = fTerminals[static_cast<size_t>(fSent.top)];
            tSimTerminal* owner = TerminalAt(fSent.top, fSent.owner);
            for (int i = 0; i < fSent.count && !owner->clockings.empty(); ++i) {
                fAcknowledged.append(QJsonObject{{"terminal", top.address},
                                                 {"sub", fSent.owner < 0 ? -1 : owner->address},
                                                 {"record", QString::fromLatin1(owner->clockings.front())}});
                owner->clockings.pop_front();
            }
            fSent = {};
            Changed();
        }
        Reply("s");
        return;
    case 'z':
        if (fSent.count > 0) {
            ++fNaks;
            Reply(fSent.frame, true);
        } else {
            Reply("z");
        }
        return;
    case 's':
        Reply("z");
        return;
    }
}

void tSimBus::HandleFrame(const QByteArray& frame)
{
    if (fAddressed < 0)
        return;
    const tSimTerminal& terminal = fTerminals[static_cast<size_t>(fAddressed)];
    const QByteArray content = frame.mid(1, frame.size() - 4);
    if (content[0] != AddressChar(terminal.address))
        return;
    if (frame.size() == 12 && content[1] == 0x01) {
        const QString value = QStringLiteral("20%1-%2-%3 %4:%5:%6")
                                  .arg(TwoDigits(Value(content[2])), TwoDigits(Value(content[3])),
                                       TwoDigits(Value(content[4])), TwoDigits(Value(content[5])),
                                       TwoDigits(Value(content[6])), TwoDigits(Value(content[7])));
        fTimes.append(QJsonObject{{"terminal", terminal.address}, {"value", value}});
    } else if (frame.size() == 16 && content[1] == 0x08) {
        const QString value = QStringLiteral("20%1-%2-%3 %4:%5 -> %6:%7")
                                  .arg(TwoDigits(Value(content[6])), TwoDigits(Value(content[7])),
                                       TwoDigits(Value(content[8])), TwoDigits(Value(content[4])),
                                       TwoDigits(Value(content[5])), TwoDigits(Value(content[9])),
                                       TwoDigits(Value(content[10])));
        fLegal.append(QJsonObject{{"terminal", terminal.address}, {"value", value}});
    } else {
        QByteArray body = content.mid(1);
        int sub = -1;
        if (!terminal.subs.empty() && body.size() >= 2 && body[0] == 'c') {
            sub = static_cast<uint8_t>(body[1]);
            body = body.mid(2);
        }
        if (fFaults.busy != 0 && (fFaults.busy < 0 || fBusyAnswers < fFaults.busy)) {
            ++fBusyAnswers;
            ++fInjected;
            fAddressed = -1;
            Reply("g");
            return;
        }
        fBusyAnswers = 0;
        fTexts.append(QJsonObject{{"terminal", terminal.address},
                                  {"sub", sub},
                                  {"code", body.isEmpty() ? -1 : static_cast<uint8_t>(body[0])},
                                  {"text", QString::fromLatin1(body.mid(1))},
                                  {"hex", QString::fromLatin1(body.toHex())}});
    }
    fAddressed = -1;
    Changed();
    Reply("e");
}

// ---------------------------------------------------------------- answers

void tSimBus::Poll(int top, int count)
{
    tSimTerminal& terminal = fTerminals[static_cast<size_t>(top)];
    int owner = -2;
    if (!terminal.clockings.empty()) {
        owner = -1;
    } else {
        for (size_t i = 0; i < terminal.subs.size(); ++i) {
            if (!terminal.subs[i].clockings.empty()) {
                owner = static_cast<int>(i);
                break;
            }
        }
    }
    if (owner == -2) {
        Reply("z");
        return;
    }
    const std::deque<QByteArray>& queue = TerminalAt(top, owner)->clockings;
    const int n = std::min(std::max(count, 1), static_cast<int>(queue.size()));
    QByteArray payload;
    for (int i = 0; i < n; ++i)
        payload += terminal.compressed ? Compress(queue[static_cast<size_t>(i)]) : queue[static_cast<size_t>(i)];
    const QByteArray content = QByteArray(1, AddressChar(terminal.address)) + 'T' + static_cast<char>('0' + n);
    fSent = {top, owner, n, Frame(content + payload)};
    Reply(fSent.frame, true);
}

void tSimBus::Status(int top)
{
    const tSimTerminal& terminal = fTerminals[static_cast<size_t>(top)];
    if (terminal.subs.empty()) {
        Reply("z");
        return;
    }
    int highest = 0;
    for (const tSimTerminal& sub : terminal.subs)
        highest = std::max(highest, sub.address);
    QByteArray content = QByteArray(1, AddressChar(terminal.address)) + 'S';
    // Sub-address 15 has no byte of its own.
    for (int k = 1;; ++k) {
        const int address = k <= 14 ? k : k + 1;
        if (address > highest)
            break;
        char state = 0;
        if (address == terminal.address)
            state = 2;
        for (const tSimTerminal& sub : terminal.subs) {
            if (sub.address == address)
                state = sub.failing ? 1 : 2;
        }
        content.append(state);
    }
    Reply(Frame(content), true);
}

void tSimBus::Reply(const QByteArray& bytes, bool isFrame)
{
    if (fFaults.mute) {
        ++fInjected;
        return;
    }
    if (isFrame && fSent.count > 0 && fFaults.drop > 0 && ++fDataFrames % fFaults.drop == 0) {
        ++fInjected;
        ++fDrops;
        fSent = {};
        fTransport.Break(bytes.left(bytes.size() / 2));
        return;
    }
    ++fReplies;
    if (fFaults.noReply > 0 && fReplies % fFaults.noReply == 0)
        fSilentLeft = std::max(fFaults.noReplyBurst, 1);
    if (fSilentLeft > 0) {
        --fSilentLeft;
        ++fInjected;
        return;
    }
    QByteArray out = bytes;
    if (isFrame && fFaults.badCheck > 0 && ++fFrames % fFaults.badCheck == 0) {
        ++fInjected;
        out[out.size() - 2] = static_cast<char>(out[out.size() - 2] ^ 0x01);
    }
    if (fFaults.garbage > 0 && fReplies % fFaults.garbage == 0) {
        ++fInjected;
        out.prepend(kNoise);
    }
    if (fFaults.late > 0 && fReplies % fFaults.late == 0) {
        ++fInjected;
        fLateBytes = out;
        fLate.start(fFaults.lateMs);
        return;
    }
    Send(out);
}

void tSimBus::Send(QByteArray bytes)
{
    if (!bytes.isEmpty())
        fTransport.Write(bytes);
}

// ---------------------------------------------------------------- helpers

tSimTerminal* tSimBus::TerminalAt(int top, int owner)
{
    tSimTerminal& terminal = fTerminals[static_cast<size_t>(top)];
    return owner < 0 ? &terminal : &terminal.subs[static_cast<size_t>(owner)];
}

int tSimBus::FindTop(char addressChar) const
{
    for (size_t i = 0; i < fTerminals.size(); ++i) {
        if (AddressChar(fTerminals[i].address) == addressChar)
            return static_cast<int>(i);
    }
    return -1;
}

QByteArray tSimBus::Frame(const QByteArray& content)
{
    uint8_t x = 0;
    for (char c : content)
        x ^= static_cast<uint8_t>(c);
    return 'v' + content + static_cast<char>((x >> 4) | 0x30) + static_cast<char>((x & 0x0F) | 0x30) + 'y';
}

bool tSimBus::FrameChecks(const QByteArray& frame)
{
    if (frame.size() < 4)
        return false;
    return Frame(frame.mid(1, frame.size() - 4)) == frame;
}

QByteArray tSimBus::Compress(const QByteArray& record)
{
    QByteArray packed;
    for (qsizetype i = 0; i + 1 < record.size(); i += 2) {
        const int tens = std::clamp(record[i] - '0', 0, 9);
        const int units = std::clamp(record[i + 1] - '0', 0, 9);
        packed.append(static_cast<char>(tens * 10 + units + 1));
    }
    return packed;
}

void tSimBus::Changed()
{
    WriteReport();
}

void tSimBus::WriteReport() const
{
    if (fReportFile.isEmpty())
        return;
    QJsonArray terminals;
    for (const tSimTerminal& t : fTerminals) {
        QJsonArray subs;
        for (const tSimTerminal& sub : t.subs)
            subs.append(QJsonObject{{"address", sub.address}, {"remaining", static_cast<int>(sub.clockings.size())}});
        terminals.append(QJsonObject{
            {"address", t.address}, {"remaining", static_cast<int>(t.clockings.size())}, {"subs", subs}});
    }
    const QJsonObject report{{"remaining", Remaining()},
                             {"acknowledged", fAcknowledged},
                             {"times", fTimes},
                             {"legal", fLegal},
                             {"messages", fTexts},
                             {"terminals", terminals},
                             {"polls", fPolls},
                             {"repeats", fNaks},
                             {"badFramesReceived", fBadFramesReceived},
                             {"faultsInjected", fInjected},
                             {"drops", fDrops},
                             {"connections", fConnections}};
    QSaveFile file(fReportFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(report).toJson(QJsonDocument::Indented));
    file.commit();
}
