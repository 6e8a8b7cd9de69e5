#pragma once

#include <QString>

class QTextStream;

// Lines of the structure file as the reader expects them back: CR LF line
// ends, keys indented by blanks, texts between single quotes.
namespace key_writer {

inline constexpr int kMaxTextLength = 255;

// A quote inside the text is doubled, which the reader turns back into one.
// Line breaks become blanks and the text is cut to the reader's limit.
QString Quoted(const QString& text);
QString Bool(bool value);
void WriteLine(QTextStream& file, int indent, const QString& text);
// "keyword value" on its own line.
void WriteKey(QTextStream& file, int indent, const QString& keyword, const QString& value);

} // namespace key_writer
