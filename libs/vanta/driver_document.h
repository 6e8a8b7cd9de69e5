#pragma once

#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>
#include <vector>

// The XML documents the monitor hands to the Vanta family's libraries: a
// "<terminals>" root with one <terminal> per master or remote and its <head>
// children. Every other child element is a field read by name.
namespace vanta {

constexpr qsizetype kMaxDocument = 1024 * 1024;
constexpr int kMaxTerminals = 1000;

struct DocumentHead {
    int number = 0;
    int address = 0;
    QMap<QString, QString> fields;
};

struct DocumentTerminal {
    int number = 0;
    QMap<QString, QString> fields;
    std::vector<DocumentHead> heads;

    bool Has(const QString& field) const { return fields.contains(field); }
    QString Field(const QString& field) const { return fields.value(field); }
};

struct DriverDocument {
    std::vector<DocumentTerminal> terminals;
};

// Reads the document and checks what every reader relies on: numbers are
// integers and unique in the document, heads have addresses 2..32 unique
// under their terminal. Empty with the reason in error otherwise.
std::optional<DriverDocument> ReadDriverDocument(QByteArrayView xml, QString& error);

// An integer field, or nothing when it is missing or not a number in range.
std::optional<int> IntegerField(const QString& text, int min, int max);

} // namespace vanta
