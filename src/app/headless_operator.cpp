/*
 * Answers the operator interface without a window: messages and questions go to standard error,
 * and screen log lines go to standard output, each as one flushed line. Every question is refused.
 */
#include "app/headless_operator.h"

#include <cstdio>

namespace {

// Writes local 8-bit bytes and a newline, then flushes, so each line appears at once.
void writeLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

void HeadlessOperator::ShowMessage(const QString& text)
{
    writeLine(stderr, text);
}

bool HeadlessOperator::AskOkCancel(const QString& caption, const QString& text)
{
    writeLine(stderr, caption + QStringLiteral(": ") + text + QStringLiteral(" -> Cancel"));
    return false;
}

bool HeadlessOperator::AskYesNo(const QString& caption, const QString& text)
{
    writeLine(stderr, caption + QStringLiteral(": ") + text + QStringLiteral(" -> No"));
    return false;
}

void HeadlessOperator::AppendLogLine(const QString& line)
{
    writeLine(stdout, line);
}
