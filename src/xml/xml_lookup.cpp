/*
 * Performs path lookups and edits on a QDomDocument, optionally filtered by attribute conditions.
 * FindNode splits the path at slashes, and search walks the children depth-first. Names are
 * matched without regard to case, the condition is tested only at the last level, and the walk
 * goes back to later siblings when the condition fails. The text getters and setters, AddXmlChild
 * and RemoveNode all find their node through FindNode. ParseXml and XmlToText turn failures into
 * message errors.
 */
#include "xml/xml_lookup.h"

#include "config/messages.h"

#include <QDomElement>
#include <QDomNodeList>
#include <QDomText>
#include <QStringList>

namespace {

// Depth-first over the names, every branch in document order. Bounded by the
// path's length, which callers write themselves.
QDomNode search(const QDomNode& node, const QStringList& names, qsizetype depth, const tExpr* condition)
{
    // With every name consumed, node is the candidate. Ancestors' attributes are never tested.
    // Example: for "a/b" with two b elements where the first fails the condition, null here makes
    // the loop go on to the second.
    if (depth == names.size())
        return !condition || condition->Matches(node) ? node : QDomNode();
    // The walk starts at the document node, so the first name is matched against the root element.
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.nodeName().compare(names[depth], Qt::CaseInsensitive) != 0)
            continue;
        QDomNode found = search(child, names, depth + 1, condition);
        if (!found.isNull())
            return found;
    }
    return {};
}

// "a/b/c" gives "a/b"; a path without a slash gives an empty string.
QString parentPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString lastName(const QString& path)
{
    // lastIndexOf returns -1 when there is no slash, and -1 + 1 = 0 returns the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString textOf(const QDomNode& node)
{
    // An element gives the text of all its descendants joined together; other nodes give their own
    // value.
    return node.isElement() ? node.toElement().text() : node.nodeValue();
}

[[noreturn]] void keyNotFound()
{
    RaiseMsg(QStringLiteral("XmlKeyNotFound"));
}

} // namespace

bool tTerm::Matches(const QDomNode& node) const
{
    if (!node.isElement())
        return true;
    const QDomElement element = node.toElement();
    // hasAttribute stops a missing attribute from matching an empty value.
    return element.hasAttribute(fName) && element.attribute(fName) == fValue;
}

bool tAndCond::Matches(const QDomNode& node) const
{
    return fLeft->Matches(node) && fRight->Matches(node);
}

bool tOrCond::Matches(const QDomNode& node) const
{
    return fLeft->Matches(node) || fRight->Matches(node);
}

std::unique_ptr<tExpr> MakeTerm(const QString& name, const QString& value)
{
    return std::make_unique<tTerm>(name, value);
}

std::unique_ptr<tExpr> MakeAnd(std::unique_ptr<tExpr> a, std::unique_ptr<tExpr> b)
{
    return std::make_unique<tAndCond>(std::move(a), std::move(b));
}

std::unique_ptr<tExpr> MakeOr(std::unique_ptr<tExpr> a, std::unique_ptr<tExpr> b)
{
    return std::make_unique<tOrCond>(std::move(a), std::move(b));
}

QDomDocument ParseXml(const QByteArray& text)
{
    QDomDocument document;
    QString why;
    int line = 0;
    int column = 0;
    if (!document.setContent(text, &why, &line, &column))
        throw tMsgError(MsgFormat("XmlParseError", {line, column, why}));
    return document;
}

QString XmlToText(const QDomDocument& document)
{
    if (document.documentElement().isNull())
        RaiseMsg(QStringLiteral("ErrDoctoXML"));
    return document.toString();
}

QDomNode FindNode(const QDomDocument& document, const QString& path, const tExpr* condition)
{
    return search(document, path.split(u'/'), 0, condition);
}

QString GetText(const QDomDocument& document, const QString& path, const tExpr* condition)
{
    QString text;
    if (!TryGetText(document, path, condition, text))
        keyNotFound();
    return text;
}

bool TryGetText(const QDomDocument& document, const QString& path, const tExpr* condition, QString& text)
{
    const QDomNode node = FindNode(document, path, condition);
    if (node.isNull())
        return false;
    text = textOf(node);
    return true;
}

void SetText(QDomDocument& document, const QString& path, const tExpr* condition, const QString& value)
{
    QDomNode node = FindNode(document, path, condition);
    // The parent is looked up without the condition, and the new element gets no attributes. A
    // later FindNode with the same condition may therefore still miss it.
    if (node.isNull()) {
        QDomNode parent = FindNode(document, parentPath(path));
        if (parent.isNull())
            keyNotFound();
        node = parent.appendChild(document.createElement(lastName(path)));
    }
    // Only direct text children are removed; child elements stay. next is saved first, because a
    // removed child has no sibling left to step to.
    for (QDomNode child = node.firstChild(); !child.isNull();) {
        const QDomNode next = child.nextSibling();
        if (child.isText())
            node.removeChild(child);
        child = next;
    }
    // The new text is appended after any remaining child elements.
    node.appendChild(document.createTextNode(value));
}

void AddXmlChild(QDomDocument& document, const QString& parentPath, const QString& name, const QString& value)
{
    QDomNode parent = FindNode(document, parentPath);
    if (parent.isNull())
        keyNotFound();
    QDomElement child = document.createElement(name);
    child.appendChild(document.createTextNode(value));
    parent.appendChild(child);
}

void RemoveNode(QDomDocument& document, const QString& path)
{
    // Only the first match is removed; further matches at the same path stay.
    QDomNode node = FindNode(document, path);
    if (!node.isNull())
        node.parentNode().removeChild(node);
}
