#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class tSimReport;

// What the simulator programs share: their options come as "--name value";
// they say why they cannot run on standard error and end with a code; they
// print where the monitor reaches them on the first line of standard output
// and serve until SIGTERM or SIGINT.

// The value after arguments[at], at moved onto it; false with the reason
// when there is none.
bool TakeValue(const QStringList& arguments, qsizetype& at, QString& value, QString& error);
QString BadOption(const QString& option, const QString& value);

// Writes "program: reason" on standard error and gives back code.
int Refuse(const char* program, const QString& reason, int code);
// True unless a report was asked for and its file cannot be written.
bool ReportWritable(const tSimReport& report, const QString& fileName, QString& error);
// Runs the event loop until SIGTERM or SIGINT, after printing the endpoint;
// SIGUSR1, when a handler is given, runs it.
int ServeUntilEnded(const QString& endpoint, const std::function<void()>& onUserSignal = {});
