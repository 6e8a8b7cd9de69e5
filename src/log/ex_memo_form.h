#pragma once

#include <QPlainTextEdit>

// A read-only text of whole lines that refuses to grow past its text limit
// and says so, instead of failing somewhere the caller cannot see.
class tExMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultMaxLength = 4 * 1024 * 1024;

    explicit tExMemo(QWidget* parent = nullptr);

    qsizetype MaxLength() const { return fMaxLength; }
    void SetMaxLength(qsizetype characters) { fMaxLength = characters; }
    // Lines held; 0 when the text is empty.
    int LineCount() const;
    // Adds a line at the end. A line that would pass the text limit is not
    // added: textLimitReached is emitted and false returned.
    bool AddLine(const QString& line);

signals:
    void textLimitReached();

private:
    qsizetype fMaxLength = kDefaultMaxLength;
};
