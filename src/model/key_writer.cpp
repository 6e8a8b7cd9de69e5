#include "model/key_writer.h"

#include <QTextStream>

namespace key_writer {

QString Quoted(const QString& text)
{
    QString doubled = text;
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
