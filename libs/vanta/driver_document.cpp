/*
 * Reads the monitor's terminal document into DriverDocument. The raw text first has its bare
 * ampersands escaped so that typed values parse. DocumentReader then walks it with one
 * QXmlStreamReader: Read takes each <terminal>, readTerminal takes its attributes, heads and
 * fields, and readField stores one element's text. claim keeps one set of numbers for the whole
 * document, shared by terminals and heads. Every rejection stops the read and puts the reason,
 * usually with its XML line, in error.
 */
#include "driver_document.h"

#include <QSet>
#include <QXmlStreamReader>

#include <cctype>
#include <cstdint>

namespace vanta {
namespace {

constexpr qsizetype kMaxFieldText = 4096;

// Values reach the document as they are typed, so a company name such as
// "A&B" arrives with a bare ampersand; it is read as itself.
QByteArray escapeBareAmpersands(QByteArrayView xml)
{
    QByteArray fixed;
    fixed.reserve(xml.size());
    // Only an ampersand that starts something shaped like a reference is left as it is.
    for (qsizetype i = 0; i < xml.size(); ++i) {
        if (xml[i] != '&') {
            fixed += xml[i];
            continue;
        }
        qsizetype j = i + 1;
        if (j < xml.size() && xml[j] == '#')
            ++j;
        // After an optional '#', up to about ten letters or digits may follow before the ';'.
        // "&amp;" is kept, while "A&B" and "&;" become "&amp;".
        while (j < xml.size() && j - i <= 10 && (isalnum(static_cast<unsigned char>(xml[j]))))
            ++j;
        const bool reference = j < xml.size() && xml[j] == ';' && j > i + 1;
        fixed += reference ? QByteArrayView("&") : QByteArrayView("&amp;");
    }
    return fixed;
}

std::optional<int> numberAttribute(const QXmlStreamAttributes& attributes, const char* name)
{
    if (!attributes.hasAttribute(QLatin1String(name)))
        return std::nullopt;
    // The range of numbers accepted here runs from INT32_MIN + 1 to INT32_MAX.
    return IntegerField(attributes.value(QLatin1String(name)).toString(), INT32_MIN + 1, INT32_MAX);
}

class DocumentReader {
public:
    explicit DocumentReader(const QByteArray& xml) : fXml(xml) {}

    std::optional<DriverDocument> Read(QString& error)
    {
        DriverDocument document;
        // Elements other than <terminal> under the root are skipped whole.
        if (!fXml.readNextStartElement() || fXml.name() != u"terminals") {
            error = QStringLiteral("the document has no <terminals> root");
            return std::nullopt;
        }
        while (fXml.readNextStartElement()) {
            if (fXml.name() != u"terminal") {
                fXml.skipCurrentElement();
                continue;
            }
            // Checked before reading, so the document fails at its (kMaxTerminals + 1)th terminal.
            if (static_cast<int>(document.terminals.size()) >= kMaxTerminals) {
                error = QStringLiteral("more than %1 terminals").arg(kMaxTerminals);
                return std::nullopt;
            }
            std::optional<DocumentTerminal> terminal = readTerminal(error);
            if (!terminal)
                return std::nullopt;
            document.terminals.push_back(std::move(*terminal));
        }
        // readNextStartElement also stops on a parse error, so a broken document ends the loop and
        // is reported here with its line.
        if (fXml.hasError()) {
            error = QStringLiteral("line %1: %2").arg(fXml.lineNumber()).arg(fXml.errorString());
            return std::nullopt;
        }
        return document;
    }

private:
    std::optional<DocumentTerminal> readTerminal(QString& error)
    {
        DocumentTerminal terminal;
        const std::optional<int> number = numberAttribute(fXml.attributes(), "quorvin_id");
        if (!number) {
            error = QStringLiteral("line %1: a terminal without a valid quorvin_id").arg(fXml.lineNumber());
            return std::nullopt;
        }
        terminal.number = *number;
        if (!claim(terminal.number, error))
            return std::nullopt;
        // Addresses are unique only within one terminal, so two terminals may each have a head at
        // rv_id 2.
        QSet<int> addresses;
        while (fXml.readNextStartElement()) {
            if (fXml.name() != u"head") {
                if (!readField(terminal.fields, error))
                    return std::nullopt;
                continue;
            }
            DocumentHead head;
            const std::optional<int> headNumber = numberAttribute(fXml.attributes(), "quorvin_id");
            const std::optional<int> address = numberAttribute(fXml.attributes(), "rv_id");
            // An rv_id of 1 or 33, or one already used under this terminal, rejects the whole
            // document.
            if (!headNumber || !address || *address < 2 || *address > 32 || addresses.contains(*address)) {
                error = QStringLiteral("line %1: a head of terminal %2 without a valid quorvin_id or a free rv_id 2..32")
                            .arg(fXml.lineNumber())
                            .arg(terminal.number);
                return std::nullopt;
            }
            head.number = *headNumber;
            head.address = *address;
            // Head numbers share the document-wide set with terminal numbers, so a head cannot
            // reuse its terminal's number.
            if (!claim(head.number, error))
                return std::nullopt;
            addresses.insert(head.address);
            // All children of a head are read as fields, including any nested <head>.
            while (fXml.readNextStartElement()) {
                if (!readField(head.fields, error))
                    return std::nullopt;
            }
            terminal.heads.push_back(std::move(head));
        }
        return terminal;
    }

    bool readField(QMap<QString, QString>& fields, QString& error)
    {
        const QString name = fXml.name().toString();
        // Child elements are skipped, so only the element's own text counts.
        const QString text = fXml.readElementText(QXmlStreamReader::SkipChildElements);
        // The limit is checked before trimming, so surrounding whitespace counts toward
        // kMaxFieldText.
        if (text.size() > kMaxFieldText) {
            error = QStringLiteral("line %1: <%2> is too long").arg(fXml.lineNumber()).arg(name);
            return false;
        }
        // A repeated element name replaces the earlier value.
        fields.insert(name, text.trimmed());
        return true;
    }

    bool claim(int number, QString& error)
    {
        if (fNumbers.contains(number)) {
            error = QStringLiteral("line %1: the number %2 is used twice").arg(fXml.lineNumber()).arg(number);
            return false;
        }
        fNumbers.insert(number);
        return true;
    }

    QXmlStreamReader fXml;
    QSet<int> fNumbers;
};

} // namespace

std::optional<int> IntegerField(const QString& text, int min, int max)
{
    bool ok = false;
    // The value is parsed as a 64-bit number, so text beyond int range fails the range check
    // instead of wrapping; " 42 " gives 42.
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return static_cast<int>(value);
}

std::optional<DriverDocument> ReadDriverDocument(QByteArrayView xml, QString& error)
{
    // The limit applies to the text as received, before escaping lengthens it.
    if (xml.size() > kMaxDocument) {
        error = QStringLiteral("the document is longer than %1 bytes").arg(kMaxDocument);
        return std::nullopt;
    }
    return DocumentReader(escapeBareAmpersands(xml)).Read(error);
}

} // namespace vanta
