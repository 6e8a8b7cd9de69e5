/*
 * Builds a read-only, unwrapped view of lines whose AddLine refuses any line that would push the
 * text past fMaxLength.
 */
#include "log/ex_memo_form.h"

#include <QTextDocument>

tExMemo::tExMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

int tExMemo::LineCount() const
{
    return document()->isEmpty() ? 0 : document()->blockCount();
}

bool tExMemo::AddLine(const QString& line)
{
    // The added 1 allows for the line break that appending a new line brings.
    if (document()->characterCount() + line.size() + 1 > fMaxLength) {
        emit textLimitReached();
        return false;
    }
    appendPlainText(line);
    return true;
}
