#pragma once

#include "config/formatting.h"
#include "platform/clock.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The general settings of the monitor, read from the options file at start
// and written back when the main window closes and after each dialog that
// changes them. The field names are the keys of the file. The main thread
// reads and writes the record; other threads only read it.
struct tOptions {
    // [LogOptions]
    uint8_t LogToFileLevel = 0;
    uint8_t LogToScreenLevel = 0;
    uint8_t LogToCircularLevel = 0;
    // [Interface]
    QString DllName;
    QString StartAction;
    QString StopAction;
    QString LogAction;
    QString SaveAction;
    QString ConfigAction;
    QString ReloadAction;
    QString SetupAction;
    QString DiscardAction;
    // [Timbrature]: layout of a clocking record, positions counted from 1
    int TimbLen = 0;
    int TermPos = 0;
    int TermLen = 0;
    int BadgePos = 0;
    int BadgeLen = 0;
    int DayPos = 0;
    int DayLen = 0;
    int MonthPos = 0;
    int MonthLen = 0;
    int YearPos = 0;
    int YearLen = 0;
    int HourPos = 0;
    int HourLen = 0;
    int MinutesPos = 0;
    int MinutesLen = 0;
    int CausPos = 0;
    int CausLen = 0;
    // [TimeSection]
    int Modality = 0;
    int TimeLimit = 0;
    bool SendAtStart = false;
    bool SendNow = false;
    // [Generals]
    bool AutoStart = false;
    // [TimeSection]
    platform::tDateTime LegalDay = 0;
    platform::tDateTime LegalTime = 0;
    platform::tDateTime LegalNewTime = 0;
    platform::tDateTime LegalOldDay = 0;
    platform::tDateTime LegalOldTime = 0;
    platform::tDateTime LegalOldNewTime = 0;
    bool LegalChanged = false;
    // [Generals]
    int WindowWidth = 0;
    int LogWidth = 0;
    int RemotePollNumber = 0;
    int LocalPollNumber = 0;
    int StatusInterval = 0;
    int NumTimers = 0;
    int Resolution = 0;
    int Rs485 = 0;
    bool Clock = false;
    bool UseDiagnostics = false;
    int DiagPosition = 0;
    // [DefaultTimeouts]: proposals for a new terminal server
    int TcpPause = 0;
    int TcpTimeoutData = 0;
    int TcpTimeoutEot = 0;
    int TcpInterval = 0;
    int TcpRetryTime = 0;
    // Seconds without a reply after which a started serial or TCP/IP line is
    // reported stalled; 0: ten times the line's interval, at least a minute.
    int StallTime = 0;
    // [Generals]
    bool AutoRecover = false;
    platform::tDateTime RecoverTime = 0;
    int RecoverDays = 0;
    bool EnableRecoverDays = false;
    QString TestModemString;
    int RvFileTimeout = 0;

    bool operator==(const tOptions&) const = default;
};

// The process-wide record.
tOptions& Options();

// Zeroes the record.
void InitOptions();
// Reads every key of the record from the options file; a missing key takes
// its default, so a missing file reads as all defaults.
void ReadOptions();
// The texts telling of option values that were out of their limits and
// replaced by the default, each once, since the last call.
QStringList TakeOptionCorrections();
// Writes every key that the record writes back, in one replacement of the
// file; false when the file could not be written.
bool WriteOptions();
void FreeOptions();

// One row of the record's table, in declaration order.
struct OptionKeyInfo {
    QString key;
    QString section;
    bool back;
};
QList<OptionKeyInfo> OptionKeys();

// Width of the screen the windows open on; the application sets it when a
// display exists. Without one the log window still gets a sensible width.
void SetScreenWidth(int pixels);
int ScreenWidth();

// Dates and times of the options file: "dd/mm/yyyy" and "hh:mm:ss". A missing,
// empty or unreadable value reads as 0; a date of 0 is written as 30/12/1899.
platform::tDateTime ReadIniDate(const QString& section, const QString& key);
bool WriteIniDate(const QString& section, const QString& key, platform::tDateTime date);
platform::tDateTime ReadIniTime(const QString& section, const QString& key);
bool WriteIniTime(const QString& section, const QString& key, platform::tDateTime time);
// The text WriteIniDate / WriteIniTime put in the file.
QString IniDateText(platform::tDateTime date);
QString IniTimeText(platform::tDateTime time);

// Model lists. InitModelLists runs first at start, before the kind table is
// built: it drops the old "Models" section, writes the list sections that
// are missing with their default names and reads the lists.
// The daylight-saving change times of the default rule: 02:00 -> 03:00 for a
// change in spring, 03:00 -> 02:00 in autumn.
platform::tDateTime DefaultLegalTime(platform::tDateTime day);
platform::tDateTime DefaultLegalNewTime(platform::tDateTime day);

void InitModelLists();
const QStringList& SingleModels();
const QStringList& MultiModels();
const QStringList& HeadModels();
// The keywords the kind table takes for its terminal models.
const QStringList& Models6604();
const QStringList& RvModels();
// Entry N of the list, or "*** N ***" past its end.
QString SingleModelName(int n);
QString MultiModelName(int n);

// Serial device of "ComN" from section [Ports]; "/dev/ttyS<N-1>" by default,
// empty for a number below 1.
QString SerialDeviceName(int portNumber);
