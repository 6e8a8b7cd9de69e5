/*
 * Answers the operator interface with modal message boxes over the active window. Each question
 * defaults to its refusing button, and log lines leave as a signal for a window to show.
 */
#include "app/operator_form.h"

#include <QApplication>
#include <QMessageBox>

void WindowedOperator::ShowMessage(const QString& text)
{
    QMessageBox::information(QApplication::activeWindow(), QApplication::applicationName(), text);
}

bool WindowedOperator::AskOkCancel(const QString& caption, const QString& text)
{
    return QMessageBox::question(QApplication::activeWindow(), caption, text,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        == QMessageBox::Ok;
}

bool WindowedOperator::AskYesNo(const QString& caption, const QString& text)
{
    return QMessageBox::question(QApplication::activeWindow(), caption, text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void WindowedOperator::AppendLogLine(const QString& line)
{
    // No window is touched here; whatever is connected to logLineAppended shows the line.
    emit logLineAppended(line);
}
