/*
 * Implements the terminal element, which owns a standard protocol object. The element operations
 * the line task calls (start, stop, received frames and codes, reply timeouts) are logged where
 * needed and passed on to that protocol. Timing and IP settings come from the parent, and a
 * terminal under a line folds the line number into its full address. It also formats itself for
 * the terminal list and the summary file, and saves and loads its keys in a fixed order after the
 * element's own.
 */
#include "engine/terminal.h"

#include "config/messages.h"
#include "delivery/data_library.h"
#include "engine/file_queue.h"
#include "engine/standard_protocol.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "model/structure_dialogs.h"

#include <QTextStream>

namespace {

// Summary texts keep the columns whatever the catalogue holds.
QString SummaryText(const char* key)
{
    // A catalogue text longer than 20 characters is cut to its first 20.
    return Msg(QString::fromLatin1(key)).left(20);
}

} // namespace

tTerminal::tTerminal(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind)), fProtocol(std::make_unique<tStandardProtocol>(this))
{
    fPicture = picture::kTerminal;
}

tTerminal::~tTerminal() = default;

bool tTerminal::IsConcentrator() const
{
    // A kind that allows sub-terminals is a concentrator only while it holds at least one, so a
    // childless tTalon is not.
    return CanHaveSlaves() && !fChildren.IsEmpty();
}

bool tTerminal::IsConcentrated() const
{
    return fParent && fParent->IsConcentrator();
}

bool tTerminal::IsTerminal() const
{
    return true;
}

int tTerminal::GetAddress() const
{
    return fAddress;
}

int tTerminal::GetFullAddress() const
{
    if (fParent && fParent->IsLine())
        return fAddress + 16 * fParent->GetLineNumber();
    return fAddress;
}

bool tTerminal::IsCompressed() const
{
    return fCompressed;
}

QString tTerminal::GetIpAddress() const
{
    return fParent ? fParent->GetIpAddress() : QString();
}

int tTerminal::GetPauseTime()
{
    // Times come from the parent chain; a terminal without a parent uses the element defaults.
    return fParent ? fParent->GetPauseTime() : tElement::GetPauseTime();
}

int tTerminal::GetDataTime()
{
    return fParent ? fParent->GetDataTime() : tElement::GetDataTime();
}

int tTerminal::GetEotTime()
{
    return fParent ? fParent->GetEotTime() : tElement::GetEotTime();
}

QString tTerminal::GetDisplayText() const
{
    // Example: id 12, kind TALON, address 3, description Hall give " 12 TALON 3 Hall", with a
    // leading blank.
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + QString::number(fAddress) + u' ' + fDescr;
}

void tTerminal::ResetProtocol()
{
    fProtocol->Reset();
}

void tTerminal::Start()
{
    fProtocol->NextAction();
}

void tTerminal::Stop()
{
    fProtocol->Stop();
}

void tTerminal::PrepareStart()
{
    tElement::PrepareStart();
    // The element's own preparation runs first, then the protocol's stop request is cleared.
    fProtocol->ClearStop();
}

void tTerminal::ReceiveFrame(const QByteArray& frame)
{
    LogLineData(LogLevel::Detail, fId, frame);
    fProtocol->FrameReceived(frame);
}

void tTerminal::ReceiveCode(int code)
{
    LogEvent(LogLevel::Detail, fId, Msg("RecCr"));
    fProtocol->CodeReceived(code);
}

void tTerminal::ReplyTimeout()
{
    // A reply that does not come in time aborts the protocol's current exchange.
    fProtocol->Abort();
}

int tTerminal::SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars)
{
    LogLineData(LogLevel::Detail, fId, text);
    return tElement::SendAndWait(text, timeoutMs, endChars);
}

void tTerminal::RequestSendTime()
{
    // A time request for a terminal not enabled in the tree is dropped; legal requests and
    // messages are set regardless.
    if (EnabledInTree())
        fSendTime = true;
}

void tTerminal::RequestSendLegal()
{
    fSendLegal = true;
}

void tTerminal::QueueMessage(tClientHandle owner, const QString& text)
{
    // Only one message waits: a later call overwrites the waiting text and its owner.
    fMessageOwner = owner;
    fMessage = text;
    fSendMsg = true;
}

bool tTerminal::FindChildWithFile(int32_t& number, int& address, QString& row)
{
    for (tElement* child : fChildren) {
        // Children are tried in order and the first with a queued row wins. row is overwritten on
        // each try, so on false it holds the last child's empty answer, or is untouched when there
        // are no children.
        row = FileQueueNextRow(child->fId);
        if (!row.isEmpty()) {
            number = child->fId;
            address = child->GetAddress();
            return true;
        }
    }
    return false;
}

bool tTerminal::FindChildWithData(int32_t& number, int& address, QByteArray& row)
{
    for (tElement* child : fChildren) {
        // number is set before the check because DataAvailable is asked by it; on false it holds
        // the last child's id.
        number = child->fId;
        if (DataAvailable(number, row)) {
            address = child->GetAddress();
            return true;
        }
    }
    return false;
}

void tTerminal::EnableTerminals()
{
    // Children are enabled before this terminal itself; disabling keeps the same order.
    tElement::EnableTerminals();
    Enable();
}

void tTerminal::DisableTerminals()
{
    tElement::DisableTerminals();
    Disable();
}

void tTerminal::ListTerminals(QStringList& list)
{
    const QStringList fields{QString::number(fId),        fKind,
                             fDescr,                      QString::number(fAddress),
                             QString::number(fType),      QString::number(fProgrammable ? 1 : 0),
                             QString::number(fCompressed ? 1 : 0), QString::number(fIdMode),
                             QString::number(fIdLength),  fIdValue,
                             QString::number(fInError ? 1 : 0)};
    // Each field ends in '|', e.g. "12|TALON|Hall|3|0|1|0|0|0||0|".
    list << fields.join(u'|') + u'|';
    tElement::ListTerminals(list);
}

void tTerminal::WriteSummary(QTextStream& file)
{
    const QString enabled = SummaryText(EnabledInTree() ? "Enabled" : "Disabled");
    const QString working = SummaryText(ErrorInTree() ? "InError" : "Working");
    // One line per terminal: id left-justified to 9, the two state words, then received and saved
    // counts right-justified to 11, ended by CR LF.
    file << QString::number(fId).leftJustified(9) << u' ' << enabled << u' ' << working << u' '
         << QString::number(fReceived).rightJustified(11) << QStringLiteral("  ")
         << QString::number(fSaved).rightJustified(11) << "\r\n";
    // The sub-terminals of a concentrator count their own clockings.
    tElement::WriteSummary(file);
}

void tTerminal::ResetCounters()
{
    // Own counters are cleared before the base call clears the children's.
    fReceived = 0;
    fSaved = 0;
    tElement::ResetCounters();
}

bool tTerminal::Edit()
{
    return EditTerminalDialog(*this);
}

void tTerminal::SaveKeys(QTextStream& file, int indent)
{
    using key_writer::WriteKey;
    // The element's keys come first; LoadKeys reads them back in the same order.
    tElement::SaveKeys(file, indent);
    WriteKey(file, indent, QStringLiteral("ADDRESS"), QString::number(fAddress));
    WriteKey(file, indent, QStringLiteral("TYPE"), QString::number(fType));
    WriteKey(file, indent, QStringLiteral("PROGRAMMABLE"), key_writer::Bool(fProgrammable));
    WriteKey(file, indent, QStringLiteral("COMPRESSED"), key_writer::Bool(fCompressed));
    WriteKey(file, indent, QStringLiteral("IDMODE"), QString::number(fIdMode));
    WriteKey(file, indent, QStringLiteral("IDLENGTH"), QString::number(fIdLength));
    WriteKey(file, indent, QStringLiteral("IDVALUE"), key_writer::Quoted(fIdValue));
}

void tTerminal::LoadKeys(tBaseScan& scanner)
{
    tElement::LoadKeys(scanner);
    // Keys must appear in exactly the order SaveKeys writes them; the address must be 0..31, the
    // type 0..5, the id mode 0..22 and the id length 0..32.
    scanner.Expect(u"ADDRESS", 15);
    fAddress = scanner.ReadInteger(0, 31, 16);
    scanner.Expect(u"TYPE", 60);
    fType = scanner.ReadInteger(0, 5, 61);
    scanner.Expect(u"PROGRAMMABLE", 62);
    fProgrammable = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"COMPRESSED", 63);
    fCompressed = scanner.ReadBool(scan_code::kBoolExpected);
    scanner.Expect(u"IDMODE", 66);
    fIdMode = scanner.ReadInteger(0, 22, 67);
    scanner.Expect(u"IDLENGTH", 68);
    fIdLength = scanner.ReadInteger(0, 32, 69);
    scanner.Expect(u"IDVALUE", 70);
    fIdValue = scanner.ReadText(scan_code::kTextExpected);
}
