/*
 * Simulates a Hayes modem over a byte line. Receive routes each byte by state: command bytes are
 * gathered into an AT line that Execute and RunCommands act on, and online bytes pass escape
 * detection and go to the current call peer. Dialling starts a timer whose end looks the number up
 * in the plan and either answers at once or calls the peer. The peer's answered, failed, data and
 * lost signals then move the state on. Every answer goes through Answer, which reports it and
 * sends it as text, as a number or not at all.
 */
#include "hayes_modem.h"

#include "bus_transport.h"
#include "call_peer.h"
#include "sim_report.h"

#include <QJsonObject>

#include <cctype>

namespace {

// Longer command lines are refused, as a modem's buffer would.
constexpr qsizetype kMaxCommand = 255;

// Escape character (S2), line end (S3, S4), backspace (S5), escape guard time
// in fiftieths of a second (S12).
const std::map<int, int> kDefaultRegisters{{2, '+'}, {3, '\r'}, {4, '\n'}, {5, 8}, {7, 50}, {12, 50}};

const char* ResultText(tHayesModem::tResult result)
{
    switch (result) {
    case tHayesModem::tResult::Ok: return "OK";
    case tHayesModem::tResult::Connect: return "CONNECT";
    case tHayesModem::tResult::Ring: return "RING";
    case tHayesModem::tResult::NoCarrier: return "NO CARRIER";
    case tHayesModem::tResult::Error: return "ERROR";
    case tHayesModem::tResult::NoDialtone: return "NO DIALTONE";
    case tHayesModem::tResult::Busy: return "BUSY";
    }
    return "";
}

const char* OutcomeText(tDialOutcome outcome)
{
    switch (outcome) {
    case tDialOutcome::Connect: return "connect";
    case tDialOutcome::Busy: return "busy";
    case tDialOutcome::NoCarrier: return "no-carrier";
    case tDialOutcome::NoDialtone: return "no-dialtone";
    case tDialOutcome::Error: return "error";
    case tDialOutcome::Silence: return "silence";
    }
    return "";
}

// The numbered form of "CONNECT speed"; speeds without a number of their own
// answer plain CONNECT.
int ConnectCode(int speed)
{
    // For example, 2400 gives code 10, while 14400 is not listed and gives 1, plain CONNECT.
    static const std::map<int, int> codes{{1200, 5}, {2400, 10}, {4800, 11}, {9600, 12}, {19200, 14}};
    const auto it = codes.find(speed);
    return it == codes.end() ? static_cast<int>(tHayesModem::tResult::Connect) : it->second;
}

bool IsLetter(char byte, char upper)
{
    // Compares case-insensitively; the cast keeps a negative char away from toupper, where it
    // would be undefined.
    return std::toupper(static_cast<unsigned char>(byte)) == upper;
}

} // namespace

tHayesModem::tHayesModem(tBusTransport& line, tSimScheduler& scheduler, tSimReport& report, tDialPlan& plan,
                         int dialMs)
    : fLine(line), fReport(report), fPlan(plan), fDialMs(dialMs), fScheduler(scheduler),
      fRegisters(kDefaultRegisters), fDialTimer(scheduler), fEscapeTimer(scheduler)
{
    connect(&fLine, &tBusTransport::received, this, &tHayesModem::Receive);
    // Letting go of the line drops any half-typed command and ends a call in progress.
    connect(&fLine, &tBusTransport::released, this, [this] {
        fTyped.clear();
        HangUp("released");
    });
    for (auto& [number, entry] : fPlan) {
        tCallPeer* peer = entry.peer.get();
        if (!peer)
            continue;
        // Each handler checks peer == fCall, so a signal from a peer that is not the current call,
        // such as one already hung up, is ignored.
        connect(peer, &tCallPeer::answered, this, [this, peer] {
            if (peer == fCall && fState == tState::Dialling)
                Connect();
        });
        // A call that could not be set up answers NO CARRIER and returns to command state without
        // hanging the peer up.
        connect(peer, &tCallPeer::failed, this, [this, peer] {
            if (peer != fCall)
                return;
            fCall = nullptr;
            Answer(tResult::NoCarrier);
            SetState(tState::Command);
        });
        connect(peer, &tCallPeer::data, this, [this, peer](const QByteArray& bytes) {
            if (peer == fCall && fState == tState::Online)
                fLine.Write(bytes);
        });
        // The carrier loss is reported as a hangup first, then answered NO CARRIER from command
        // state.
        connect(peer, &tCallPeer::lost, this, [this, peer] {
            if (peer != fCall)
                return;
            HangUp("carrier");
            Answer(tResult::NoCarrier);
        });
    }
}

void tHayesModem::SetState(tState next)
{
    fState = next;
    switch (next) {
    case tState::Command:
        fDialTimer.Stop();
        fEscapeTimer.Stop();
        fEscapeCount = 0;
        return;
    case tState::Online:
        // The guard time before an escape counts from the connection.
        fLastDataMs = fScheduler.NowMs();
        fEscapeCount = 0;
        return;
    case tState::Dialling:
    case tState::Escaped:
        return;
    }
}

void tHayesModem::Receive(const QByteArray& bytes)
{
    // fState is read again for each byte, so one chunk can change state midway. After "ATO\r" in
    // Escaped state, the bytes behind it in the same chunk are already carried online.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        switch (fState) {
        case tState::Online:
            OnlineBytes(bytes.mid(i));
            return;
        case tState::Dialling:
            // A key pressed while dialling abandons the call; the line feed
            // of a command ended with CR LF is no key.
            if (bytes[i] != '\n') {
                HangUp("aborted");
                Answer(tResult::NoCarrier);
            }
            break;
        case tState::Command:
        case tState::Escaped:
            CommandByte(bytes[i]);
            break;
        }
    }
}

void tHayesModem::CommandByte(char byte)
{
    // Echo covers every byte, including those dropped while waiting for the A.
    if (fEcho)
        fLine.Write(QByteArray(1, byte));
    if (fTyped.isEmpty()) {
        if (IsLetter(byte, 'A'))
            fTyped.append(byte);
        return;
    }
    // After the A, only T starts a command. "A/" repeats the last command, and another A starts
    // over, so "AAT" still works.
    if (fTyped.size() == 1) {
        if (IsLetter(byte, 'T')) {
            fTyped.append(byte);
        } else if (byte == '/') {
            fTyped.clear();
            if (!fLastCommand.isEmpty())
                Execute(fLastCommand);
        } else {
            fTyped = IsLetter(byte, 'A') ? QByteArray(1, byte) : QByteArray();
        }
        return;
    }
    // S3 is checked before S5 and S4, so it wins if registers are set to the same character.
    if (byte == static_cast<char>(Register(3))) {
        fLastCommand = std::exchange(fTyped, {});
        Execute(fLastCommand);
    } else if (byte == static_cast<char>(Register(5))) {
        // Backspace never erases the AT itself.
        if (fTyped.size() > 2)
            fTyped.chop(1);
    } else if (byte != static_cast<char>(Register(4))) {
        fTyped.append(byte);
        // A line that grows past kMaxCommand is dropped and answered ERROR; further bytes then
        // wait for a new A.
        if (fTyped.size() > kMaxCommand) {
            fTyped.clear();
            Answer(tResult::Error);
        }
    }
}

void tHayesModem::Execute(const QByteArray& command)
{
    fReport.Write(QStringLiteral("command"), {{"text", QString::fromLatin1(command)}});
    // fLastCommand and command include the AT, so RunCommands gets only what follows it. A command
    // that answers itself returns nothing, and then no answer is sent here.
    if (const std::optional<tResult> result = RunCommands(command.mid(2)))
        Answer(*result);
}

std::optional<tHayesModem::tResult> tHayesModem::RunCommands(const QByteArray& commands)
{
    qsizetype i = 0;
    // Reads decimal digits from i, giving absent when there are none. It stops once the value
    // reaches 1000, so "S12345" reads register 1234 and leaves 5 as the next command, which is an
    // ERROR.
    const auto number = [&](int absent) {
        if (i >= commands.size() || !std::isdigit(static_cast<unsigned char>(commands[i])))
            return absent;
        int value = 0;
        while (i < commands.size() && std::isdigit(static_cast<unsigned char>(commands[i])) && value < 1000)
            value = value * 10 + (commands[i++] - '0');
        return value;
    };
    // A missing digit counts as 0; only 0 and 1 are accepted, anything larger is an error.
    const auto flag = [&](bool& target) {
        const int value = number(0);
        target = value == 1;
        return value <= 1;
    };
    // Commands run left to right until one fails or answers itself; settings changed before a
    // failing command stay changed.
    while (i < commands.size()) {
        const char command = static_cast<char>(std::toupper(static_cast<unsigned char>(commands[i++])));
        switch (command) {
        case ' ':
            break;
        case 'E':
            if (!flag(fEcho))
                return tResult::Error;
            break;
        case 'V':
            if (!flag(fVerbose))
                return tResult::Error;
            break;
        case 'Q':
            if (!flag(fQuiet))
                return tResult::Error;
            break;
        // Z ends any call and resets, then the rest of the line still runs and the line ends with
        // OK.
        case 'Z':
            number(0);
            HangUp("command");
            Reset();
            break;
        case '&': {
            // & needs a letter after it. Only &F resets; every other & command is accepted with no
            // effect.
            if (i >= commands.size() || !std::isalpha(static_cast<unsigned char>(commands[i])))
                return tResult::Error;
            const bool factory = IsLetter(commands[i++], 'F');
            number(0);
            if (factory)
                Reset();
            break;
        }
        // Any register number is accepted, but a value must be 0 to 255. With the defaults, S12?
        // answers "050", and a register never set reads "000".
        case 'S': {
            const int reg = number(-1);
            if (reg < 0)
                return tResult::Error;
            if (i < commands.size() && commands[i] == '=') {
                ++i;
                const int value = number(-1);
                if (value < 0 || value > 255)
                    return tResult::Error;
                fRegisters[reg] = value;
            } else if (i < commands.size() && commands[i] == '?') {
                ++i;
                Say(QByteArray::number(Register(reg)).rightJustified(3, '0'));
            }
            break;
        }
        // H hangs up only a held call; in command state there is nothing to end, and the line
        // still answers OK.
        case 'H':
            number(0);
            if (fState == tState::Escaped)
                HangUp("command");
            break;
        case 'O':
            number(0);
            if (fState != tState::Escaped)
                return tResult::NoCarrier;
            Answer(tResult::Connect, fCallSpeed);
            SetState(tState::Online);
            return std::nullopt;
        // The rest of the line is the dial string, so no command after D runs. The answer comes
        // later from Dialled, the peer or an abort.
        case 'D':
            if (fState == tState::Escaped)
                return tResult::Error;
            Dial(commands.mid(i));
            return std::nullopt;
        case 'A':
            // Nobody is calling.
            return tResult::NoCarrier;
        case 'I':
            number(0);
            Say("modem-sim");
            break;
        case 'B':
        case 'L':
        case 'M':
        case 'N':
        case 'P':
        case 'T':
        case 'W':
        case 'X':
        case 'Y':
            number(0);
            break;
        default:
            return tResult::Error;
        }
    }
    return tResult::Ok;
}

void tHayesModem::Dial(const QByteArray& dialString)
{
    QString number;
    QString mode;
    // Only T and P count, and the last one wins, along with digits, * and #. For example, "T12-34"
    // dials 1234 in mode T.
    for (const char byte : dialString) {
        if (IsLetter(byte, 'T') || IsLetter(byte, 'P'))
            mode = QChar(std::toupper(static_cast<unsigned char>(byte)));
        else if (std::isdigit(static_cast<unsigned char>(byte)) || byte == '*' || byte == '#')
            number += QLatin1Char(byte);
    }
    if (number.isEmpty()) {
        Answer(tResult::Error);
        return;
    }
    const auto it = fPlan.find(number);
    // The outcome is reported now, and Dialled looks it up again when the dial time is over.
    const tDialOutcome outcome = it == fPlan.end() ? tDialOutcome::NoCarrier : it->second.outcome;
    fReport.Write(QStringLiteral("dial"),
                  {{"number", number}, {"mode", mode}, {"outcome", QLatin1String(OutcomeText(outcome))}});
    SetState(tState::Dialling);
    fDialTimer.Start(fDialMs, [this, number] { Dialled(number); });
}

void tHayesModem::Dialled(const QString& number)
{
    const auto it = fPlan.find(number);
    const tDialOutcome outcome = it == fPlan.end() ? tDialOutcome::NoCarrier : it->second.outcome;
    switch (outcome) {
    case tDialOutcome::Connect:
        // A connecting number stays in Dialling until its peer answers or fails; with no peer it
        // answers NO CARRIER.
        fCall = it->second.peer.get();
        fCallNumber = number;
        fCallSpeed = it->second.speed;
        if (fCall) {
            fCall->Call();
            return;
        }
        Answer(tResult::NoCarrier);
        break;
    case tDialOutcome::Busy:
        Answer(tResult::Busy);
        break;
    case tDialOutcome::NoCarrier:
        Answer(tResult::NoCarrier);
        break;
    case tDialOutcome::NoDialtone:
        Answer(tResult::NoDialtone);
        break;
    case tDialOutcome::Error:
        Answer(tResult::Error);
        break;
    // Silence sends nothing and leaves the modem dialling, so only a key or letting go of the line
    // ends the attempt.
    case tDialOutcome::Silence:
        return;
    }
    SetState(tState::Command);
}

void tHayesModem::Connect()
{
    fReport.Write(QStringLiteral("connect"), {{"number", fCallNumber}, {"speed", fCallSpeed}});
    Answer(tResult::Connect, fCallSpeed);
    SetState(tState::Online);
}

void tHayesModem::OnlineBytes(const QByteArray& bytes)
{
    const int64_t now = fScheduler.NowMs();
    // S12 is in fiftieths of a second: the default 50 gives 1000 ms.
    const int guardMs = Register(12) * 20;
    const char escape = static_cast<char>(Register(2));
    // "+++" counts as an escape only with the guard time of silence before
    // and after it; the bytes still go through, as on a real line.
    for (const char byte : bytes) {
        // All bytes of one chunk share the same time, so only the first escape character needs the
        // guard time since earlier data; the next two are counted with no gap check. Any other
        // byte resets the count.
        if (byte == escape && (fEscapeCount > 0 || now - fLastDataMs >= guardMs))
            ++fEscapeCount;
        else
            fEscapeCount = 0;
        fLastDataMs = now;
    }
    // Exactly three escape characters start the guard timer. Any further byte makes the count 4 or
    // 0 and stops the timer before it fires; the state stays Online until then.
    if (fEscapeCount == 3) {
        fEscapeTimer.Start(guardMs, [this] {
            SetState(tState::Escaped);
            Answer(tResult::Ok);
        });
    } else {
        fEscapeTimer.Stop();
    }
    fCall->Send(bytes);
}

void tHayesModem::Answer(tResult result, int speed)
{
    QByteArray text = ResultText(result);
    if (result == tResult::Connect && speed > 0)
        text += ' ' + QByteArray::number(speed);
    // Every answer is reported, including those quiet mode keeps off the line.
    fReport.Write(QStringLiteral("answer"), {{"text", QString::fromLatin1(text)}});
    if (fQuiet)
        return;
    if (fVerbose) {
        Say(text);
        return;
    }
    // The numeric form ends with S3 only. For example, CONNECT at 2400 sends "10\r" under V0 and
    // "\r\nCONNECT 2400\r\n" under V1.
    const int code = result == tResult::Connect ? ConnectCode(speed) : static_cast<int>(result);
    fLine.Write(QByteArray::number(code) + static_cast<char>(Register(3)));
}

void tHayesModem::Say(const QByteArray& text)
{
    const QByteArray end = QByteArray(1, static_cast<char>(Register(3))) + static_cast<char>(Register(4));
    fLine.Write(end + text + end);
}

void tHayesModem::HangUp(const char* cause)
{
    // In command state there is no call to end, so nothing is reported.
    if (fState == tState::Command)
        return;
    fReport.Write(QStringLiteral("hangup"), {{"cause", QLatin1String(cause)}});
    // fCall is cleared before the peer hangs up, so any signal the peer emits on the way fails the
    // fCall checks and is ignored.
    if (tCallPeer* call = std::exchange(fCall, nullptr))
        call->HangUp();
    SetState(tState::Command);
}

void tHayesModem::Reset()
{
    fEcho = true;
    fVerbose = true;
    fQuiet = false;
    // The state, the last command and any call are left as they are.
    fRegisters = kDefaultRegisters;
}

int tHayesModem::Register(int number) const
{
    const auto it = fRegisters.find(number);
    return it == fRegisters.end() ? 0 : it->second;
}
