/*
 * Implements the telephone entry of a modem line. A per-second tick checks the call plan held in
 * fHours, and when the current weekday and minute match, it schedules a call. The modem line
 * places that call once IsDue holds. RetryAccounting then counts attempts down from the allowance
 * and spaces them by fWait seconds. While a call is up, line operations go up to the parent and
 * poll events go down to the entry's own tSerialTask. The entry also saves and loads its plan as
 * NUMBER, MODALINT and H01..H36 keys, builds its terminals' identity XML, and reaches the window
 * side through one installed tTelephonDialog.
 */
#include "remote/telephon.h"

#include "config/messages.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "model/structure_dialogs.h"
#include "platform/clock.h"
#include "remote/modem.h"

#include <algorithm>
#include <utility>

namespace {

// An interval plan whose last time is not set runs up to this bound, which lies past the last
// minute of the day, 1439.
constexpr int kMinutesPerDay = 1440;
// The kind of the terminals that the dial-up worker serves.
const QString kRemoteDriverKind = QStringLiteral("VANTAREMOTE");

// Builds the structure-file key of an hour index, zero-padded to two digits: index 0 gives H01 and
// index 35 gives H36, so SaveKeys and LoadKeys spell every key the same way.
QString HourKey(int index)
{
    return QStringLiteral("H%1").arg(index + 1, 2, 10, QLatin1Char('0'));
}

// There is one dialog for the whole process, held in a function-local static; it stays empty until
// InstallTelephonDialog is called.
std::unique_ptr<tTelephonDialog>& Dialog()
{
    static std::unique_ptr<tTelephonDialog> dialog;
    return dialog;
}

// Saturday and Sunday form the weekend group in the plan's Sunday-based numbering; every other day
// uses the working-day times.
bool IsWeekend(int weekday)
{
    return weekday == tTelephon::kSunday || weekday == tTelephon::kSaturday;
}

} // namespace

// Swaps in the new dialog and hands back the previous one, so a caller can put it back later;
// passing nullptr uninstalls.
std::unique_ptr<tTelephonDialog> InstallTelephonDialog(std::unique_ptr<tTelephonDialog> dialog)
{
    return std::exchange(Dialog(), std::move(dialog));
}

tTelephonDialog* TelephonDialog()
{
    return Dialog().get();
}

// Every time starts as kHourNotSet, so a new entry plans no call until the dialog or LoadKeys sets
// its times.
tTelephon::tTelephon(tElement* parent, int32_t id, QString descr, QString kind)
    : tElement(parent, id, std::move(descr), std::move(kind)), fTask(std::make_unique<tSerialTask>(this))
{
    fPicture = picture::kTelephone;
    fHours.fill(kHourNotSet);
}

tTelephon::~tTelephon() = default;

// Returns nullptr when the parent is not a tModem; every caller below checks for that before using
// it.
tModem* tTelephon::Modem() const
{
    return dynamic_cast<tModem*>(fParent);
}

void tTelephon::Log(const char* key) const
{
    LogEvent(LogLevel::Detail, fId, Msg(QString::fromLatin1(key)));
}

// ---------------------------------------------------------------- the plan

bool tTelephon::PlanCallsAt(int weekday, int minute) const
{
    const bool weekend = IsWeekend(weekday);
    // In interval mode, base picks H01..H03 or H04..H06. Example: first 480 (08:00), last 1080
    // (18:00) and interval 120 call at 08:00, 10:00 and so on up to 18:00. Minute 600 matches
    // because (600 - 480) % 120 is 0; minute 610 does not.
    if (fIntervalMode) {
        const int base = weekend ? kWeekendIntervalFirst : kWorkIntervalFirst;
        const int first = fHours[base];
        const int last = fHours[base + 1] == kHourNotSet ? kMinutesPerDay : fHours[base + 1];
        const int interval = fHours[base + 2];
        // When neither first nor last is set, this group of days has no interval plan.
        if (first == kHourNotSet && fHours[base + 1] == kHourNotSet)
            return false;
        // An interval of 0 has no call times.
        if (interval == 0)
            return false;
        return first <= minute && minute <= last && (minute - first) % interval == 0;
    }
    // In fixed mode, the 15 times of the group are searched for this exact minute; unset slots
    // hold -1 and never match a minute of the day.
    const auto times = fHours.begin() + (weekend ? kWeekendFixedFirst : kWorkFixedFirst);
    return std::find(times, times + kFixedCount, minute) != times + kFixedCount;
}

bool tTelephon::HasZeroInterval() const
{
    // Checks the working-day triple first, then the weekend one. A triple counts as planned once
    // its first or last time is set, the same test PlanCallsAt uses.
    for (int base : {kWorkIntervalFirst, kWeekendIntervalFirst}) {
        const bool planned = fHours[base] != kHourNotSet || fHours[base + 1] != kHourNotSet;
        if (planned && fHours[base + 2] == 0)
            return true;
    }
    return false;
}

void tTelephon::CheckPlan()
{
    // Read once, so the weekday and the minute come from the same instant.
    const platform::tDateTime now = platform::Clock::Now();
    // The plan counts from Sunday, the clock from Monday.
    const int weekday = platform::DayOfWeek(now) % 7 + 1;
    const platform::TimeFields time = platform::DecodeTime(now);
    // Minute of the day, 0..1439; for example, 13:45 gives 825.
    const int minute = time.hour * 60 + time.minute;
    // One plan time makes one call, however often its minute is looked at.
    if (weekday == fLastDay && minute == fLastMinute)
        return;
    if (!PlanCallsAt(weekday, minute))
        return;
    // The guard moves only when the plan matches, so a minute with no planned call leaves it
    // untouched.
    fLastMinute = minute;
    fLastDay = weekday;
    // This point is reached only while unscheduled, because SecondTick calls CheckPlan only then;
    // plan times that pass during a scheduled call are not recorded.
    Schedule(true);
}

void tTelephon::Schedule(bool on)
{
    // Repeating the current state does nothing, so the attempt count and the log change only on a
    // real transition.
    if (on == fScheduled)
        return;
    fScheduled = on;
    if (on) {
        Log("StartSched");
        // A new scheduled call gets the full allowance and may be placed at once.
        fAttemptsLeft = fAllowance;
        fWait = 0;
    } else {
        Log("EndSched");
    }
}

void tTelephon::SecondTick()
{
    // The base tick runs first. Then the retry wait counts down one second per tick and stops at
    // 0, and the plan is checked only while no call is scheduled.
    tElement::SecondTick();
    if (fWait > 0)
        --fWait;
    if (!fScheduled)
        CheckPlan();
}

// ---------------------------------------------------------------- the modem line's calls

bool tTelephon::IsDue() const
{
    // A call with no terminal to poll would only hold the line.
    const bool anyTerminal = std::any_of(fChildren.begin(), fChildren.end(),
                                         [](const tElement* child) { return child->EnabledInTree(); });
    // All four conditions must hold: an enabled terminal, a scheduled call, no retry wait left,
    // and the entry itself enabled.
    return anyTerminal && fScheduled && fWait == 0 && EnabledInTree();
}

void tTelephon::SetAllowance(int32_t attempts)
{
    // Only the allowance is stored here; fAttemptsLeft takes the new value at the next
    // Schedule(true).
    fAllowance = attempts;
    fWait = 0;
}

void tTelephon::ClearSchedule()
{
    // Drops the schedule directly, with no EndSched log and no message cancel, unlike
    // Schedule(false).
    fScheduled = false;
}

void tTelephon::RetryAccounting(int32_t seconds)
{
    if (!fScheduled)
        return;
    // Example: an allowance of 3 sets fAttemptsLeft to 3. The first two failed attempts drop it to
    // 2 and then 1, each followed by a wait, and the third ends the scheduled call. An allowance
    // of 0 or 1 ends the call after its first attempt.
    if (fAttemptsLeft <= 1) {
        Schedule(false);
        CancelMessages();
        return;
    }
    --fAttemptsLeft;
    Log("InitWait");
    // IsDue stays false until SecondTick has counted these seconds down to 0.
    fWait = seconds;
}

bool tTelephon::HasRemoteDriverTerminal() const
{
    // The kind is compared without regard to case.
    return std::any_of(fChildren.begin(), fChildren.end(), [](const tElement* child) {
        return child->fKind.compare(kRemoteDriverKind, Qt::CaseInsensitive) == 0;
    });
}

tElement* tTelephon::FirstTerminal() const
{
    return fChildren.IsEmpty() ? nullptr : fChildren.At(0);
}

QString tTelephon::TerminalIdentityXml(const QString& serialSetup, const QString& initString) const
{
    // Every line of the document ends in CR LF.
    const QString end = QStringLiteral("\r\n");
    QString xml;
    // Writes one block per terminal with fixed timeout and retry values; each head under the
    // terminal appends its own driver id XML.
    for (tElement* terminal : fChildren) {
        xml += QStringLiteral("  <terminal quorvin_id=\"") + QString::number(terminal->fId) +
               QStringLiteral("\" rv_id=\"1\">") + end;
        xml += QStringLiteral("    <phonenumber>") + fNumber + QStringLiteral("</phonenumber>") + end;
        xml += QStringLiteral("    <serial_setup>") + serialSetup + QStringLiteral("</serial_setup>") + end;
        xml += QStringLiteral("    <modem_init>") + initString + QStringLiteral("</modem_init>") + end;
        xml += QStringLiteral("    <tvrv_timeout>10</tvrv_timeout>") + end;
        xml += QStringLiteral("    <idle_retries>3</idle_retries>") + end;
        xml += QStringLiteral("    <idle_timeout></idle_timeout>") + end;
        for (tElement* head : terminal->fChildren)
            xml += head->GetDriverIdXml();
        xml += QStringLiteral("  </terminal>") + end;
    }
    return xml;
}

// ---------------------------------------------------------------- operations

bool tTelephon::IsTelephone() const
{
    return true;
}

bool tTelephon::CanDial()
{
    return true;
}

bool tTelephon::CanConnectNow()
{
    const tModem* modem = Modem();
    // A call can start only with a terminal, a modem line above, and no entry currently in call on
    // that line.
    return !fChildren.IsEmpty() && modem && !modem->CurrentEntry();
}

bool tTelephon::IsConnectedNow()
{
    const tModem* modem = Modem();
    // The entry is connected when it is the modem line's current entry.
    return !fChildren.IsEmpty() && modem && modem->CurrentEntry() == this;
}

void tTelephon::Connect()
{
    // Only schedules the call; the modem line places it once IsDue holds.
    Schedule(true);
}

void tTelephon::Disconnect()
{
    // Call state is cleared first, so the entry loses its schedule and allowance even when no
    // modem line is above.
    ResetCallState();
    if (tModem* modem = Modem())
        modem->DisconnectEntry(this);
}

void tTelephon::ResetCallState()
{
    // fAttemptsLeft and fWait keep their values, and no EndSched is logged.
    fAllowance = 0;
    fScheduled = false;
}

QString tTelephon::GetDisplayText() const
{
    // Joins id, kind, number and description, each preceded by a space.
    return u' ' + QString::number(fId) + u' ' + fKind + u' ' + fNumber + u' ' + fDescr;
}

std::unique_ptr<tElement> tTelephon::NewChild()
{
    // An entry holds at most one terminal: once a child exists, no dialog opens and nullptr is
    // returned.
    return fChildren.IsEmpty() ? InsertTerminalDialog(*this) : nullptr;
}

bool tTelephon::Edit()
{
    // While no dialog is installed, nothing is edited and false is returned.
    tTelephonDialog* dialog = TelephonDialog();
    return dialog && dialog->Edit(*this);
}

tElement* tTelephon::FindTerminal(int address)
{
    return ChildWithAddress(address);
}

int tTelephon::GetMaxAddress() const
{
    return HighestChildAddress();
}

void tTelephon::PrepareStart()
{
    // The base preparation runs first; then the line task's stop flag is cleared so the task may
    // poll again.
    tElement::PrepareStart();
    fTask->ClearStop();
}

void tTelephon::ElementDisabled(tElement* element)
{
    // After the base handling, the call is dropped only when this entry is the modem line's
    // current one and either the entry is disabled in the tree or none of its terminals is still
    // enabled.
    tElement::ElementDisabled(element);
    // A call to an entry that has nothing left to poll is over.
    tModem* modem = Modem();
    if (modem && modem->CurrentEntry() == this &&
        (!EnabledInTree() || std::none_of(fChildren.begin(), fChildren.end(),
                                          [](const tElement* child) { return child->EnabledInTree(); })))
        modem->DisconnectEntry(this);
}

// ---------------------------------------------------------------- the line of the terminals

void tTelephon::ChildStopped()
{
    // From here on, each line operation passes up to the parent. Without a parent, the operations
    // do nothing, SendAndWait returns 0, ReadReply returns empty bytes and the timing getters fall
    // back to tElement's values.
    if (fParent)
        fParent->ChildStopped();
}

void tTelephon::OpenLine()
{
    if (fParent)
        fParent->OpenLine();
}

void tTelephon::CloseLine()
{
    if (fParent)
        fParent->CloseLine();
}

int tTelephon::SendAndWait(const QByteArray& text, int timeoutMs, const tCharSet& endChars)
{
    return fParent ? fParent->SendAndWait(text, timeoutMs, endChars) : 0;
}

void tTelephon::WaitReply(int timeoutMs)
{
    if (fParent)
        fParent->WaitReply(timeoutMs);
}

QByteArray tTelephon::ReadReply()
{
    return fParent ? fParent->ReadReply() : QByteArray();
}

int tTelephon::GetPauseTime()
{
    return fParent ? fParent->GetPauseTime() : tElement::GetPauseTime();
}

int tTelephon::GetDataTime()
{
    return fParent ? fParent->GetDataTime() : tElement::GetDataTime();
}

int tTelephon::GetEotTime()
{
    return fParent ? fParent->GetEotTime() : tElement::GetEotTime();
}

int tTelephon::GetInterval()
{
    return fParent ? fParent->GetInterval() : tElement::GetInterval();
}

int tTelephon::GetRetryDelay()
{
    return fParent ? fParent->GetRetryDelay() : tElement::GetRetryDelay();
}

void tTelephon::PollDone()
{
    // Poll outcomes go down to the entry's own line task.
    fTask->PollDone();
}

void tTelephon::PollNoAnswer()
{
    fTask->PollNoAnswer();
}

void tTelephon::PollAddress(int address)
{
    fTask->PollAddress(address);
}

void tTelephon::PollAll()
{
    fTask->PollAll();
}

void tTelephon::TerminalFailed()
{
    fTask->TerminalFailed();
}

void tTelephon::LineFailed()
{
    fTask->LineFailed();
}

// ---------------------------------------------------------------- structure

void tTelephon::SaveKeys(QTextStream& file, int indent)
{
    // Writes, after the base keys: NUMBER, MODALINT, then H01..H36 as plain integers, with -1 for
    // a time not set.
    tElement::SaveKeys(file, indent);
    key_writer::WriteKey(file, indent, QStringLiteral("NUMBER"), key_writer::Quoted(fNumber));
    key_writer::WriteKey(file, indent, QStringLiteral("MODALINT"), key_writer::Bool(fIntervalMode));
    for (int i = 0; i < kHourCount; ++i)
        key_writer::WriteLine(file, indent, HourKey(i) + QStringLiteral(" = ") + QString::number(fHours[i]));
}

void tTelephon::LoadKeys(tBaseScan& scanner)
{
    // Must read in exactly the order SaveKeys writes; each number passed is the error code
    // reported when the text does not match.
    tElement::LoadKeys(scanner);
    scanner.Expect(u"NUMBER", 32);
    fNumber = scanner.ReadText(33);
    scanner.Expect(u"MODALINT", 78);
    fIntervalMode = scanner.ReadBool(scan_code::kBoolExpected);
    for (int i = 0; i < kHourCount; ++i) {
        scanner.Expect(HourKey(i), 79);
        scanner.Expect(u"=", 80);
        // Accepts -1 (not set) through 1439, the last minute of the day.
        fHours[i] = scanner.ReadInteger(kHourNotSet, 1439, 81);
    }
}

void tTelephon::AfterLoad()
{
    // The error is only logged; the zero interval is kept, and PlanCallsAt makes no call from that
    // triple.
    if (HasZeroInterval())
        LogEvent(LogLevel::Error, fId, Msg("ZeroInterval"));
}

QString tTelephon::GetDriverXml(bool a, bool withDialUp)
{
    // The result is empty unless dial-up XML is requested and a terminal exists; in that case it
    // is the first terminal's XML.
    tElement* terminal = FirstTerminal();
    return withDialUp && terminal ? terminal->GetDriverXml(a, withDialUp) : QString();
}
