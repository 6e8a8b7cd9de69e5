/*
 * Simulates a radio clock on a line. Received bytes are scanned for the format's poll character,
 * and each poll is answered with a telegram of the clock's current time, or with a queued fault,
 * and is written to the report. The time is kept as the time set plus the scheduler's milliseconds
 * since then, so SetNow restarts the clock from a new point. RunRadioCommand reads the
 * standard-input commands that queue faults or set the time.
 */
#include "radio_clock.h"

#include "bus_transport.h"
#include "sim_report.h"
#include "sim_scheduler.h"

#include <QJsonObject>
#include <QStringList>

tRadioClock::tRadioClock(tBusTransport& line, const tSimScheduler& scheduler, tSimReport& report,
                         tTelegramFormat format, const QDateTime& now)
    : fLine(line), fScheduler(scheduler), fReport(report), fFormat(format)
{
    SetNow(now);
    connect(&fLine, &tBusTransport::received, this, &tRadioClock::Receive);
}

QDateTime tRadioClock::Now() const
{
    // Set to 12:00:00 when the scheduler read 5000 ms, the clock reads 12:00:02.500 when the
    // scheduler reaches 7500 ms.
    return fSetTo.addMSecs(fScheduler.NowMs() - fSetAtMs);
}

void tRadioClock::SetNow(const QDateTime& now)
{
    fSetTo = now;
    fSetAtMs = fScheduler.NowMs();
}

void tRadioClock::QueueFault(tTelegramFault fault, int count)
{
    // A count of zero or less queues nothing.
    if (count > 0)
        fFaults.emplace_back(fault, count);
}

tTelegramFault tRadioClock::NextFault()
{
    if (fFaults.empty())
        return tTelegramFault::None;
    const tTelegramFault fault = fFaults.front().first;
    // Each poll takes one from the front entry's count: A for 2 then B for 1 gives A, A, B, then
    // None.
    if (--fFaults.front().second == 0)
        fFaults.pop_front();
    return fault;
}

void tRadioClock::Receive(const QByteArray& bytes)
{
    // Every poll character in the bytes gets its own telegram; all other bytes are ignored.
    for (const char byte : bytes) {
        if (byte != PollCharacter(fFormat))
            continue;
        const tTelegramFault fault = NextFault();
        const QByteArray telegram = Telegram(fFormat, Now(), fault);
        fReport.Write(QStringLiteral("poll"),
                      {{"fault", FaultName(fault)}, {"telegram", QString::fromLatin1(telegram)}});
        // An empty telegram is still reported, but nothing is written to the line.
        if (!telegram.isEmpty())
            fLine.Write(telegram);
    }
}

bool RunRadioCommand(const QString& line, tRadioClock& clock, QString& error)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    // An empty or blank line is accepted and does nothing.
    if (words.isEmpty())
        return true;
    if (words[0] == u"fault" && (words.size() == 2 || words.size() == 3)) {
        tTelegramFault fault = tTelegramFault::None;
        bool ok = true;
        const int count = words.size() == 3 ? words[2].toInt(&ok) : 1;
        // A known fault that the format cannot carry gets its own message; an unknown kind or a
        // bad or non-positive count falls through to the bad command message.
        if (ParseFault(words[1], fault) && !FaultFits(clock.Format(), fault)) {
            error = QStringLiteral("the fault %1 has no place in this telegram").arg(words[1]);
            return false;
        }
        if (ParseFault(words[1], fault) && ok && count > 0) {
            clock.QueueFault(fault, count);
            return true;
        }
    } else if (words[0] == u"time" && words.size() == 3) {
        // The date and the time arrive as two words and are joined again with one space for
        // parsing.
        const QDateTime now = QDateTime::fromString(words[1] + u' ' + words[2], QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        if (now.isValid()) {
            clock.SetNow(now);
            return true;
        }
    }
    error = QStringLiteral("bad command \"%1\"").arg(line);
    return false;
}
