#pragma once

#include <QDomDocument>
#include <QDomNamedNodeMap>
#include <QDomNode>
#include <QString>

#include <memory>

// Conditions on the attributes of the element a path lookup found.
class tExpr {
public:
    virtual ~tExpr() = default;
    // Called with the node found; a node without attributes (not an element)
    // matches every term.
    virtual bool Matches(const QDomNode& node) const = 0;
};

// The attribute name has exactly the value (case counts).
class tTerm final : public tExpr {
public:
    tTerm(QString name, QString value) : fName(std::move(name)), fValue(std::move(value)) {}
    bool Matches(const QDomNode& node) const override;

private:
    QString fName;
    QString fValue;
};

class tCond : public tExpr {
public:
    tCond(std::unique_ptr<tExpr> left, std::unique_ptr<tExpr> right)
        : fLeft(std::move(left)), fRight(std::move(right))
    {
    }

protected:
    std::unique_ptr<tExpr> fLeft;
    std::unique_ptr<tExpr> fRight;
};

// Right is not tried when left fails.
class tAndCond final : public tCond {
public:
    using tCond::tCond;
    bool Matches(const QDomNode& node) const override;
};

// Right is not tried when left matches.
class tOrCond final : public tCond {
public:
    using tCond::tCond;
    bool Matches(const QDomNode& node) const override;
};

std::unique_ptr<tExpr> MakeTerm(const QString& name, const QString& value);
std::unique_ptr<tExpr> MakeAnd(std::unique_ptr<tExpr> a, std::unique_ptr<tExpr> b);
std::unique_ptr<tExpr> MakeOr(std::unique_ptr<tExpr> a, std::unique_ptr<tExpr> b);

// Paths are element names separated by "/", from the root element down
// ("config/parms/ip"), compared without regard to letter case. Where several
// elements fit, the first in document order whose attributes satisfy the
// condition (when one is given) is taken.

// A text that is no XML raises tMsgError with where and why.
QDomDocument ParseXml(const QByteArray& text);
// A document without a root element raises "ErrDoctoXML".
QString XmlToText(const QDomDocument& document);
// A null node when nothing fits.
QDomNode FindNode(const QDomDocument& document, const QString& path, const tExpr* condition = nullptr);
// The text content of the element found; none raises "XmlKeyNotFound".
QString GetText(const QDomDocument& document, const QString& path, const tExpr* condition = nullptr);
bool TryGetText(const QDomDocument& document, const QString& path, const tExpr* condition, QString& text);
// The element's text becomes value; a missing element is made under its
// parent path first, without the condition's attributes. A missing parent
// raises "XmlKeyNotFound".
void SetText(QDomDocument& document, const QString& path, const tExpr* condition, const QString& value);
// A new element name holding value, appended to the element at parentPath;
// none there raises "XmlKeyNotFound".
void AddXmlChild(QDomDocument& document, const QString& parentPath, const QString& name, const QString& value);
// The first element at path leaves its parent; nothing when there is none.
void RemoveNode(QDomDocument& document, const QString& path);
