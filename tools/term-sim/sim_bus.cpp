/*
 * Plays the terminals of one bus. Bytes from the monitor gather in fInput and TakeOne cuts them
 * into requests ("ss", the address twice, a count byte, then n, p or l), single letters e, z and
 * s, and check-summed frames from 'v' to 'y'. A poll sends queued clockings in a data frame kept
 * in fSent until 'e' acknowledges it, which deletes the clockings, or 'z' asks for a repeat. A 'p'
 * selects a terminal whose next frame is reported as a time, legal time, row or message. Every
 * answer passes through Reply, which applies the configured faults by counters before Send writes
 * it.
 */
#include "sim_bus.h"

#include "bus_transport.h"
#include "sim_report.h"
#include "sim_setup.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

// Bytes of one request that arrive apart are taken as one when no more than
// this passes between them; after it, what is left is judged as it stands.
constexpr int kIdleMs = 30;
// More bytes than any request or frame holds, with no end in them: noise
// that is thrown away rather than kept.
constexpr qsizetype kMaxPending = 4096;
// Noise a bad line puts before an answer: no letter a terminal answers with,
// no carriage return.
const QByteArray kNoise = QByteArray("\x00#\xff*\x7f", 5);
// A frame that never ends, longer than any a terminal sends: the start
// letter, then digits, none of them an end letter.
const QByteArray kEndlessFrame = 'v' + QByteArray(20000, '0');

// Terminal address to wire character: 5 gives '5' and 10 gives ':'. FindTop matches request bytes
// against this.
char AddressChar(int address)
{
    return static_cast<char>(address + 0x30);
}

// Undoes the +1 offset Compress and the monitor's frames use: byte 0x0a gives 9.
int Value(char byte)
{
    return static_cast<uint8_t>(byte) - 1;
}

QString TwoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

// Rows of these codes carry a sub-code byte after the code.
bool HasSubCode(int code)
{
    return code == 2 || code == 3;
}

// Counts one more of a kind; true on every nth (never when n is 0).
bool Every(int n, int& count)
{
    return n > 0 && ++count % n == 0;
}

// Recursive, so subs of subs appear too; "remaining" is the clocking queue length at start.
QJsonObject Layout(const tSimTerminal& terminal)
{
    QJsonArray subs;
    for (const tSimTerminal& sub : terminal.subs)
        subs.append(Layout(sub));
    QJsonObject layout{{"address", terminal.address}, {"remaining", static_cast<int>(terminal.clockings.size())}};
    if (!subs.isEmpty())
        layout.insert("subs", subs);
    return layout;
}

} // namespace

// fStatusRefused holds one statusZ counter per top terminal. fLiveStartMs anchors the due times in
// StartLive.
tSimBus::tSimBus(tBusTransport& transport, tSimScheduler& scheduler, tSimReport& report, tBusSetup setup)
    : fTransport(transport), fReport(report), fTerminals(std::move(setup.terminals)), fFaults(setup.faults),
      fLive(setup.live), fRowCodes(std::move(setup.rowCodes)), fIdle(scheduler), fLate(scheduler),
      fLiveTimer(scheduler), fScheduler(scheduler), fStatusRefused(fTerminals.size(), 0),
      fLiveStartMs(scheduler.NowMs())
{
    connect(&fTransport, &tBusTransport::restarted, this, &tSimBus::Restart);
    connect(&fTransport, &tBusTransport::received, this, &tSimBus::Receive);
    QJsonArray terminals;
    for (const tSimTerminal& t : fTerminals)
        terminals.append(Layout(t));
    fReport.Write(QStringLiteral("start"), {{"terminals", terminals}});
    StartLive();
}

void tSimBus::End()
{
    fReport.Write(QStringLiteral("end"), {{"polls", fPolls}});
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

// Stale answers hold this in their callbacks, so each ticket scheduled for one is cancelled here.
tSimBus::~tSimBus()
{
    for (const tSimScheduler::tTicket ticket : fStaleAnswers)
        fScheduler.Cancel(ticket);
}

void tSimBus::Restart()
{
    // Whatever was under way belonged to the connection that is gone: an
    // acknowledgement can only come for a frame sent on this one.
    fInput.clear();
    fIdle.Stop();
    fLate.Stop();
    fSent = {};
    fAddressed = -1;
    fReport.Write(QStringLiteral("connection"));
}

void tSimBus::StartLive()
{
    // A period of 0 or less turns live clockings off. A count of 0 means no limit.
    if (fLive.periodMs <= 0 || (fLive.count > 0 && fLiveMade >= fLive.count))
        return;
    // Due times count from the start, so that a timer that fires late (a
    // loaded machine) is caught up with rather than slowing the rate down.
    const int64_t due = fLiveStartMs + int64_t(fLiveMade + 1) * fLive.periodMs;
    fLiveTimer.Start(static_cast<int>(std::max<int64_t>(0, due - fScheduler.NowMs())), [this] {
        AddLiveClocking();
        StartLive();
    });
}

void tSimBus::AddLiveClocking()
{
    // Rebuilt on every call as each top terminal followed by its subs, so fLiveTurn walks them in
    // that order. For tops A (with one sub) and B the list is A, A's sub, B, and turn 4 picks A's
    // sub.
    std::vector<std::pair<const tSimTerminal*, tSimTerminal*>> all;
    for (tSimTerminal& t : fTerminals) {
        all.emplace_back(&t, &t);
        for (tSimTerminal& sub : t.subs)
            all.emplace_back(&t, &sub);
    }
    ++fLiveMade;
    const auto [top, target] = all[static_cast<size_t>(fLiveTurn++) % all.size()];
    const QDateTime now = QDateTime::currentDateTime();
    target->clockings.push_back(GeneratedRecord(target->address, fLive.nextSerial++, fLive.realClock ? &now : nullptr));
    // A clocking added to a top terminal is reported with sub -1.
    fReport.Write(QStringLiteral("added"), {{"terminal", top->address},
                                            {"sub", top == target ? -1 : target->address},
                                            {"record", QString::fromLatin1(target->clockings.back())}});
}

void tSimBus::Fault(const char* kind)
{
    fReport.Write(QStringLiteral("fault"), {{"kind", QLatin1String(kind)}});
}

// ---------------------------------------------------------------- receiving

void tSimBus::Receive(const QByteArray& bytes)
{
    // The monitor spoke before a slow answer went out: the terminal missed
    // its turn and keeps quiet.
    fLate.Stop();
    fInput += bytes;
    // Takes every item already complete. A partial one stays in fInput for later bytes.
    while (TakeOne(false)) {
    }
    // Beyond kMaxPending with no item taken, the whole buffer is dropped as noise.
    if (fInput.size() > kMaxPending)
        fInput.clear();
    if (fInput.isEmpty()) {
        fIdle.Stop();
        return;
    }
    // Every arrival restarts the wait. After 30 ms of quiet the leftovers are judged with idle set
    // and whatever remains is dropped.
    fIdle.Start(kIdleMs, [this] {
        while (TakeOne(true)) {
        }
        fInput.clear();
    });
}

// Returns true when it consumed bytes and may be called again. With idle false it waits on
// anything that could still grow into a request or frame.
bool tSimBus::TakeOne(bool idle)
{
    if (fInput.isEmpty())
        return false;
    const char first = fInput[0];
    if (first == 's') {
        if (fInput.size() >= 2 && fInput[1] == 's') {
            // An incomplete request waits for more bytes. Once idle, or when the bytes do not form
            // a request, only the first 's' is taken as a letter.
            if (fInput.size() < 6 && !idle)
                return false;
            // The address byte must appear twice, and the count byte is passed on raw.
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
        // A 'y' with no matching checks is reported as a bad frame and answered with 'z', but only
        // while a terminal is selected by 'p'.
        if (fInput.contains('y')) {
            fReport.Write(QStringLiteral("badFrame"));
            if (fAddressed >= 0)
                Reply("z");
        }
        fInput.clear();
        return false;
    }
    // Any other byte is dropped one at a time.
    fInput.remove(0, 1);
    return true;
}

void tSimBus::HandleRequest(char address, int count, char letter)
{
    const int top = FindTop(address);
    // Nothing to say to a request for a terminal that is not on this bus, or
    // for one still busy sending an earlier answer.
    if (top < 0 || fSendingLate.count(top) != 0)
        return;
    // Any new request drops the unacknowledged frame and the 'p' selection.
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
            // Deletes from the front of the same owner's queue, stopping early if that queue has
            // been emptied meanwhile.
            for (int i = 0; i < fSent.count && !owner->clockings.empty(); ++i) {
                fReport.Write(QStringLiteral("clocking"),
                              {{"terminal", top.address},
                               {"sub", fSent.owner < 0 ? -1 : owner->address},
                               {"record", QString::fromLatin1(owner->clockings.front())}});
                owner->clockings.pop_front();
            }
            fSent = {};
        }
        // 'e' is answered with 's' even when nothing was waiting for it.
        Reply("s");
        return;
    case 'z':
        if (fSent.count > 0) {
            fReport.Write(QStringLiteral("repeat"));
            // The repeat goes through Reply as a data frame again, so the frame faults can strike
            // it a second time.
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
    // Frames are only taken after a 'p'. A frame for another address is ignored and the selection
    // is kept.
    if (fAddressed < 0)
        return;
    const tSimTerminal& terminal = fTerminals[static_cast<size_t>(fAddressed)];
    // Strips the 'v' in front and the two check characters and the 'y' at the end.
    const QByteArray content = frame.mid(1, frame.size() - 4);
    if (content[0] != AddressChar(terminal.address))
        return;
    // A 12-byte frame carries eight content bytes: address, 0x01, then year, month, day, hour,
    // minute and second, each stored as value + 1.
    if (frame.size() == 12 && content[1] == 0x01) {
        const QString value = QStringLiteral("20%1-%2-%3 %4:%5:%6")
                                  .arg(TwoDigits(Value(content[2])), TwoDigits(Value(content[3])),
                                       TwoDigits(Value(content[4])), TwoDigits(Value(content[5])),
                                       TwoDigits(Value(content[6])), TwoDigits(Value(content[7])));
        fReport.Write(QStringLiteral("time"), {{"terminal", terminal.address}, {"value", value}});
    } else if (frame.size() == 16 && content[1] == 0x08) {
        const QString value = QStringLiteral("20%1-%2-%3 %4:%5 -> %6:%7")
                                  .arg(TwoDigits(Value(content[6])), TwoDigits(Value(content[7])),
                                       TwoDigits(Value(content[8])), TwoDigits(Value(content[4])),
                                       TwoDigits(Value(content[5])), TwoDigits(Value(content[9])),
                                       TwoDigits(Value(content[10])));
        fReport.Write(QStringLiteral("legal"), {{"terminal", terminal.address}, {"value", value}});
    } else {
        // busy answers 'g' up to busy times in a row, or always when negative. The count restarts
        // once a text gets through, and the selection is dropped, so the monitor must send 'p'
        // again.
        if (fFaults.busy != 0 && (fFaults.busy < 0 || fBusyAnswers < fFaults.busy)) {
            ++fBusyAnswers;
            Fault("busy");
            fAddressed = -1;
            Reply("g");
            return;
        }
        fBusyAnswers = 0;
        HandleText(terminal, content.mid(1));
    }
    fAddressed = -1;
    Reply("e");
}

void tSimBus::HandleText(const tSimTerminal& terminal, QByteArray body)
{
    int sub = -1;
    // A 'c' prefix with a sub byte is only read on terminals that have subs.
    if (!terminal.subs.empty() && body.size() >= 2 && body[0] == 'c') {
        sub = static_cast<uint8_t>(body[1]);
        body = body.mid(2);
    }
    // An empty body gets code -1. Codes outside fRowCodes are reported as messages with the text
    // after the code byte.
    const int code = body.isEmpty() ? -1 : static_cast<uint8_t>(body[0]);
    QJsonObject text{{"terminal", terminal.address}, {"sub", sub}, {"code", code},
                     {"hex", QString::fromLatin1(body.toHex())}};
    if (!fRowCodes.contains(code)) {
        text.insert("text", QString::fromLatin1(body.mid(1)));
        fReport.Write(QStringLiteral("message"), text);
        return;
    }
    qsizetype start = 1;
    if (HasSubCode(code) && body.size() >= 2) {
        text.insert("subCode", static_cast<uint8_t>(body[1]));
        start = 2;
    }
    text.insert("text", QString::fromLatin1(body.mid(start)));
    fReport.Write(QStringLiteral("row"), text);
}

// ---------------------------------------------------------------- answers

void tSimBus::Poll(int top, int count)
{
    tSimTerminal& terminal = fTerminals[static_cast<size_t>(top)];
    // The top terminal's own queue goes first, then the first sub with clockings. -2 means nothing
    // is queued and the answer is 'z'.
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
    // The count is clamped to 1 up to the queue length: a count of 0 still sends one, and 5 with 3
    // queued sends 3.
    const int n = std::min(std::max(count, 1), static_cast<int>(queue.size()));
    QByteArray payload;
    for (int i = 0; i < n; ++i)
        payload += terminal.compressed ? Compress(queue[static_cast<size_t>(i)]) : queue[static_cast<size_t>(i)];
    const QByteArray content = QByteArray(1, AddressChar(terminal.address)) + 'T' + static_cast<char>('0' + n);
    // The clockings stay queued until 'e'. fSent keeps the frame for a repeat.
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
    int& refused = fStatusRefused[static_cast<size_t>(top)];
    // statusZ refuses up to statusZ times per terminal, or always when negative. The count is
    // never reset.
    if (fFaults.statusZ != 0 && (fFaults.statusZ < 0 || refused < fFaults.statusZ)) {
        ++refused;
        Fault("statusZ");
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

void tSimBus::ToggleMute()
{
    fFaults.mute = !fFaults.mute;
}

void tSimBus::Reply(const QByteArray& bytes, bool isFrame)
{
    // Muted answers are lost before any counter moves, so fault periods resume where they were.
    if (fFaults.mute) {
        Fault("mute");
        return;
    }
    // A data frame is a frame sent while fSent holds clockings; drop, short and stale apply only
    // to those.
    const bool isData = isFrame && fSent.count > 0;
    if (isData && Every(fFaults.drop, fDataFrames)) {
        Fault("drop");
        // The frame may be the one kept for a repeat, which goes now.
        const QByteArray start = bytes.left(bytes.size() / 2);
        // Clearing fSent makes a following 'z' answer 'z' rather than repeat. A drop is not
        // counted in fReplies.
        fSent = {};
        fTransport.Break(start);
        return;
    }
    ++fReplies;
    if (fFaults.noReply > 0 && fReplies % fFaults.noReply == 0)
        fSilentLeft = std::max(fFaults.noReplyBurst, 1);
    if (fSilentLeft > 0) {
        --fSilentLeft;
        Fault("noReply");
        return;
    }
    QByteArray out = bytes;
    if (isFrame && Every(fFaults.badCheck, fFrames)) {
        Fault("badCheck");
        // Flips the low bit of the second check character, the byte before 'y', so FrameChecks
        // fails.
        out[out.size() - 2] = static_cast<char>(out[out.size() - 2] ^ 0x01);
    }
    if (isData && Every(fFaults.shortFrame, fShortCount)) {
        Fault("short");
        // Keeps 'v', the address and the next byte, then the two check characters and 'y'.
        out = out.left(3) + out.right(3);
    }
    if (isFrame && Every(fFaults.loseByte, fLostCount)) {
        Fault("lostByte");
        out.remove(out.size() / 2, 1);
    }
    if (fFaults.garbage > 0 && fReplies % fFaults.garbage == 0) {
        Fault("garbage");
        out.prepend(kNoise);
    }
    if (fFaults.flood > 0 && fReplies % fFaults.flood == 0) {
        Fault("flood");
        out.prepend(kEndlessFrame);
    }
    // A late answer is lost if the monitor speaks first, because Receive stops fLate.
    if (fFaults.late > 0 && fReplies % fFaults.late == 0) {
        Fault("late");
        fLate.Start(fFaults.lateMs, [this, out] { Send(out); });
        return;
    }
    if (isData && fFaults.stale > 0 && fReplies % fFaults.stale == 0) {
        Fault("stale");
        const tSent late = fSent;
        // While the stale frame waits, requests to its terminal go unanswered. When it is sent,
        // fSent is restored so that the next 'e' acknowledges it.
        fSendingLate.insert(late.top);
        fStaleAnswers.push_back(fScheduler.After(fFaults.lateMs, [this, out, late] {
            // Once it is on the line, an acknowledgement is for this frame.
            fSendingLate.erase(late.top);
            fSent = late;
            Send(out);
        }));
        return;
    }
    Send(out);
}

void tSimBus::Send(const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        fTransport.Write(bytes);
}

// ---------------------------------------------------------------- helpers

tSimTerminal* tSimBus::TerminalAt(int top, int owner)
{
    // owner is an index into subs, not an address; a negative owner means the top terminal itself.
    tSimTerminal& terminal = fTerminals[static_cast<size_t>(top)];
    return owner < 0 ? &terminal : &terminal.subs[static_cast<size_t>(owner)];
}

// Returns an index into fTerminals, or -1 when no terminal has that address character.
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
    // XOR of the content bytes, sent as two characters whose high and low nibbles are ORed with
    // 0x30. For content "5T1" the XOR is 0x50, so the frame is "v5T150y".
    uint8_t x = 0;
    for (char c : content)
        x ^= static_cast<uint8_t>(c);
    return 'v' + content + static_cast<char>((x >> 4) | 0x30) + static_cast<char>((x & 0x0F) | 0x30) + 'y';
}

bool tSimBus::FrameChecks(const QByteArray& frame)
{
    if (frame.size() < 4)
        return false;
    // Rebuilds the frame from its content and compares every byte, so the start, both checks and
    // the end must all agree.
    return Frame(frame.mid(1, frame.size() - 4)) == frame;
}

QByteArray tSimBus::Compress(const QByteArray& record)
{
    QByteArray packed;
    // Packs each pair of digits into one byte of value + 1, so no packed byte is 0. Non-digits are
    // clamped into 0 to 9 and an odd last character is dropped. "0923" gives bytes 10 and 24.
    for (qsizetype i = 0; i + 1 < record.size(); i += 2) {
        const int tens = std::clamp(record[i] - '0', 0, 9);
        const int units = std::clamp(record[i + 1] - '0', 0, 9);
        packed.append(static_cast<char>(tens * 10 + units + 1));
    }
    return packed;
}
