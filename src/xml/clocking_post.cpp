/*
 * Reads the form fields of a clocking post and builds the HTML and XML answers. ParseClockingPost
 * finds sys, term, id and dati by plain search in the body, taking each value up to the next
 * marker. ClockingAnswer wraps a reply whose first two characters are the relay id and content and
 * whose rest, when present, is a message id and text.
 */
#include "xml/clocking_post.h"

namespace {

const QByteArray kSys = QByteArrayLiteral("sys=");
const QByteArray kTerm = QByteArrayLiteral("&term=");
const QByteArray kId = QByteArrayLiteral("&id=");
const QByteArray kData = QByteArrayLiteral("&dati=");

// The bytes from `from` up to `to`; nothing when `to` comes first.
QByteArray between(const QByteArray& body, qsizetype from, qsizetype to)
{
    return to > from ? body.mid(from, to - from) : QByteArray();
}

// The library's texts go into markup: a "<" or "&" in a message would make
// the answer unreadable to the terminal, which would post the clocking again.
QByteArray escaped(QByteArray text)
{
    return text.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

} // namespace

tClockingPost ParseClockingPost(const QByteArray& body)
{
    tClockingPost post;
    const qsizetype sys = body.indexOf(kSys);
    const qsizetype term = body.indexOf(kTerm);
    const qsizetype id = body.indexOf(kId);
    // sys and term are read only when all three markers exist; markers out of order give empty
    // values.
    if (sys >= 0 && term >= 0 && id >= 0) {
        post.sys = between(body, sys + kSys.size(), term);
        post.term = between(body, term + kTerm.size(), id);
    }
    const qsizetype data = body.indexOf(kData);
    if (data < 0)
        return post;
    post.hasData = true;
    const qsizetype codeAt = data + kData.size();
    bool isNumber = false;
    // The first two data characters are the code; a non-numeric pair gives code 0.
    const int code = body.mid(codeAt, 2).toInt(&isNumber);
    post.code = isNumber ? code : 0;
    post.data = body.mid(codeAt + 2);
    // A code below 4 takes the first two data characters as head; otherwise head is the code minus
    // 4 in two digits, so code 07 gives "03".
    post.head = post.code < 4 ? post.data.left(2) : QByteArray::number(post.code - 4).rightJustified(2, '0');
    return post;
}

QByteArray WebPage(const QByteArray& text)
{
    return "<html><body><h2>" + text + "</h2></body></html>\r\n";
}

QByteArray ClockingAnswer(const QByteArray& relayId, const QByteArray& reply)
{
    QByteArray answer = QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n");
    // A reply of fewer than two characters gets only the XML declaration.
    if (reply.size() < 2)
        return answer;
    answer += "<resp term=\"" + relayId + "\">\r\n";
    // The first character goes into an attribute, so quotes are escaped there as well.
    answer += "<rele id=\"" + escaped(reply.left(1)).replace('"', "&quot;") + "\">" + escaped(reply.mid(1, 1))
        + "</rele>\r\n";
    // A third character starts a message: up to two characters of id, then the rest as its text.
    if (reply.size() >= 3)
        answer += "<mess>\r\n<id>" + escaped(reply.mid(2, 2)) + "</id>\r\n<msg>" + escaped(reply.mid(4))
            + "</msg>\r\n</mess>\r\n";
    return answer + "</resp>";
}
