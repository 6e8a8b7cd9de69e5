#include "model/key_writer.h"

#include <QTextStream>

namespace key_writer {

QString Quoted(const QString& text)
{
    // The reader takes at most 255 characters between the quotes and ends a
    // text at its line end or at an end-of-file character; a text that came
    // from elsewhere than a dialog is cut to fit so that the file reads back.
    QString doubled = text.left(kMaxTextLength);
    for (QChar& c : doubled) {
        if (c == u'\r' || c == u'\n' || c == QChar(26))
            c = u' ';
    }
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

QString Bool(bool value)
{
    return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
}

void WriteLine(QTextStream& file, int indent, const QString& text)
{
    file << QString(indent, u' ') << text << "\r\n";
}

void WriteKey(QTextStream& file, int indent, const QString& keyword, const QString& value)
{
    WriteLine(file, indent, keyword + u' ' + value);
}

} // namespace key_writer
