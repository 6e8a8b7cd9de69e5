#pragma once

#include <QString>
#include <QVariantList>

#include <stdexcept>

// A failed check or start-up step whose text is a catalogue text. Dialogs and
// loaders raise it; whoever catches it shows what() to the operator.
class tMsgError : public std::runtime_error {
public:
    explicit tMsgError(const QString& text)
        : std::runtime_error(text.toStdString()), fText(text) {}
    const QString& Text() const { return fText; }

private:
    QString fText;
};

// Creates the global labeler over the catalogue FileName (name part only,
// always read from the program folder) and section.
bool InitMessages(const QString& fileName, const QString& section);
void DoneMessages();

// Text of Key in section "Messages"; "** Key **" when it is missing.
QString Msg(const QString& key);
// Msg(key) with its placeholders filled in order ("%s", "%d", "%5.2d", ...).
QString MsgFormat(const QString& key, const QVariantList& args);
// Fills printf-style placeholders of a catalogue text; a text without
// placeholders stays as it is whatever arguments are given.
QString FormatText(const QString& text, const QVariantList& args);
void ShowMsg(const QString& key);
[[noreturn]] void RaiseMsg(const QString& key);
bool AskOkCancel(const QString& text);
bool ConfirmMsg(const QString& key);
QString MsgByNumber(int number);
QString SystemErrorText(int code);
