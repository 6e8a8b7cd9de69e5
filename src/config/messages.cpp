/*
 * Keeps the global message labeler and fills printf-style placeholders in catalogue texts.
 * InitMessages installs one labeler and DoneMessages drops it. Msg reads through that labeler
 * under the catalogue lock, or through a temporary fallback labeler when none exists. FormatText
 * parses each placeholder into its parts. Width and precision written as "*" take the next
 * argument, then the value argument is taken. Numbers go through snprintf, and text is cut and
 * padded by hand. The ShowMsg, RaiseMsg and asking helpers pass catalogue texts to the operator
 * service or into a tMsgError.
 */
#include "config/messages.h"

#include "config/labeler.h"
#include "platform/operator_service.h"

#include <QByteArray>

#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

namespace {

std::unique_ptr<Tlabeler>& globalLabeler()
{
    static std::unique_ptr<Tlabeler> labeler;
    return labeler;
}

QString lookupMessage(const QString& key)
{
    // The lock covers both get() and the LMsg call, so DoneMessages cannot destroy the labeler in
    // the middle of a lookup.
    QMutexLocker lock(&CatalogueLock());
    if (Tlabeler* labeler = globalLabeler().get())
        return labeler->LMsg(key);
    // Before InitMessages (or after it failed) the program still finds its
    // texts where the installation keeps them, instead of failing every lookup.
    Tlabeler fallback;
    fallback.SetFileName(QStringLiteral("Quorvin.Msg"));
    fallback.SetSection(QStringLiteral("Messages"));
    return fallback.LMsg(key);
}

// One conversion of the common format notation, split into its parts.
struct Placeholder {
    QByteArray flags;
    int width = -1;      // -1: none, -2: taken from the arguments
    int precision = -1;  // as width
    char conversion = 0;
    // For example, "%-5.2f" spans six characters from its '%'.
    qsizetype length = 0; // characters of the text it spans
};

bool isFlag(QChar c)
{
    return c == u'-' || c == u'+' || c == u' ' || c == u'#' || c == u'0';
}

bool isConversion(QChar c)
{
    static const QString conversions = QStringLiteral("diouxXeEfFgGcsp");
    return conversions.contains(c);
}

// Reads "%[flags][width][.precision][length]conversion" at text[pos] == '%'.
std::optional<Placeholder> parsePlaceholder(const QString& text, qsizetype pos)
{
    Placeholder p;
    qsizetype i = pos + 1;
    const auto readNumber = [&](int& target) {
        if (i < text.size() && text[i] == u'*') {
            target = -2;
            ++i;
            return;
        }
        int value = -1;
        // Only ASCII digits count. The value is capped at 4096, so a long run of digits cannot
        // overflow.
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128) {
            value = (value < 0 ? 0 : value) * 10 + (text[i].unicode() - '0');
            if (value > 4096)
                value = 4096;
            ++i;
        }
        target = value;
    };
    while (i < text.size() && isFlag(text[i]))
        p.flags += static_cast<char>(text[i++].unicode());
    readNumber(p.width);
    if (i < text.size() && text[i] == u'.') {
        ++i;
        readNumber(p.precision);
        // A dot with no digits means precision 0, as "%.f" does in C.
        if (p.precision == -1)
            p.precision = 0;
    }
    // Length modifiers in the text are skipped. cFormat later writes its own, matching the type
    // actually passed to snprintf.
    while (i < text.size() && (text[i] == u'h' || text[i] == u'l' || text[i] == u'L' || text[i] == u'q'
                               || text[i] == u'j' || text[i] == u'z' || text[i] == u't'))
        ++i;
    // An unknown conversion such as "%y", or a '%' at the end, yields nullopt. FormatText then
    // copies the '%' literally.
    if (i >= text.size() || !isConversion(text[i]))
        return std::nullopt;
    p.conversion = static_cast<char>(text[i].unicode());
    p.length = i - pos + 1;
    return p;
}

QByteArray cFormat(const Placeholder& p, const char* lengthModifier)
{
    QByteArray format = "%" + p.flags;
    if (p.width >= 0)
        format += QByteArray::number(p.width);
    if (p.precision >= 0)
        format += "." + QByteArray::number(p.precision);
    format += lengthModifier;
    format += p.conversion;
    return format;
}

template <typename T>
QString printValue(const QByteArray& format, T value)
{
    char buffer[8192];
    const int n = std::snprintf(buffer, sizeof buffer, format.constData(), value);
    if (n < 0)
        return QString();
    // snprintf returns the full length it wanted even when the output was cut, so the copy is
    // capped at the buffer size minus the terminator.
    return QString::fromLocal8Bit(buffer, qMin<qsizetype>(n, qsizetype(sizeof buffer) - 1));
}

QString padded(QString text, const Placeholder& p)
{
    // Precision cuts first, then width pads with blanks. With "%-8.3s", "abcdef" becomes "abc"
    // followed by five blanks. The '0' flag has no effect here.
    if (p.precision >= 0 && text.size() > p.precision)
        text.truncate(p.precision);
    if (p.width > text.size()) {
        const QString fill(p.width - text.size(), u' ');
        text = p.flags.contains('-') ? text + fill : fill + text;
    }
    return text;
}

QString formatOne(const Placeholder& p, const QVariant& arg)
{
    switch (p.conversion) {
    case 'd':
    case 'i': {
        bool ok = false;
        const qlonglong v = arg.toLongLong(&ok);
        // A value that does not convert to an integer, such as "abc", is printed as text with the
        // same width and precision.
        return ok ? printValue(cFormat(p, "ll"), v) : padded(arg.toString(), p);
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        bool ok = false;
        const qulonglong v = arg.toULongLong(&ok);
        if (ok)
            return printValue(cFormat(p, "ll"), v);
        // A value that converts only as signed is printed as its unsigned bit pattern.
        const qlonglong s = arg.toLongLong(&ok);
        return ok ? printValue(cFormat(p, "ll"), static_cast<unsigned long long>(s)) : padded(arg.toString(), p);
    }
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': {
        bool ok = false;
        const double v = arg.toDouble(&ok);
        return ok ? printValue(cFormat(p, ""), v) : padded(arg.toString(), p);
    }
    case 'c': {
        // A string gives its first character, or nothing when it is empty. Any other value is
        // taken as a code point, so 65 gives "A".
        const QString s = arg.typeId() == QMetaType::QString ? arg.toString().left(1)
                                                              : QString(QChar(arg.toInt()));
        return padded(s, p);
    }
    default: // 's', and 'p', which has no meaning for these arguments
        return padded(arg.toString(), p);
    }
}

} // namespace

Tlabeler* MessLabeler()
{
    QMutexLocker lock(&CatalogueLock());
    return globalLabeler().get();
}

bool InitMessages(const QString& fileName, const QString& section)
{
    QString name = fileName;
    name.replace(u'\\', u'/');
    // A name ending in a separator, or an empty name, has no name part. The previous global
    // labeler is then left in place.
    if (name.section(u'/', -1).isEmpty()) {
        // The catalogue itself is what failed, so this text cannot come from it.
        Operator().ShowMessage(QStringLiteral("Error initializing message system"));
        return false;
    }
    // The labeler is built outside the lock. Only the swap, and the destruction of the old
    // labeler, happen under the lock.
    auto labeler = std::make_unique<Tlabeler>();
    labeler->setObjectName(QStringLiteral("MessLabeler"));
    labeler->SetFileName(fileName);
    labeler->SetSection(section);
    QMutexLocker lock(&CatalogueLock());
    globalLabeler() = std::move(labeler);
    return true;
}

void DoneMessages()
{
    QMutexLocker lock(&CatalogueLock());
    globalLabeler().reset();
}

QString Msg(const QString& key)
{
    return lookupMessage(key);
}

QString FormatText(const QString& text, const QVariantList& args)
{
    // This early return keeps texts without '%' unchanged, whatever arguments are passed.
    if (!text.contains(u'%'))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    qsizetype pos = 0;
    while (pos < text.size()) {
        const QChar c = text[pos];
        if (c != u'%') {
            out += c;
            ++pos;
            continue;
        }
        // "%%" gives one percent sign and uses no argument.
        if (pos + 1 < text.size() && text[pos + 1] == u'%') {
            out += u'%';
            pos += 2;
            continue;
        }
        std::optional<Placeholder> p = parsePlaceholder(text, pos);
        if (!p) {
            out += c;
            ++pos;
            continue;
        }
        // Arguments are used in C order: width star, precision star, then the value. "%*.*f" with
        // {8, 2, 3.14159} gives "    3.14".
        const auto takeStar = [&](int& field) {
            if (field != -2)
                return true;
            if (next >= args.size())
                return false;
            // The clamp matches the 4096 cap that parsePlaceholder applies to written digits.
            field = qBound(-4096, args[next++].toInt(), 4096);
            if (field < 0) {
                // A negative width means left-justified, as in C; a negative
                // precision means none.
                if (&field == &p->width) {
                    p->flags += '-';
                    field = -field;
                } else {
                    field = -1;
                }
            }
            return true;
        };
        // An argument missing from the caller leaves its placeholder visible
        // rather than inventing a value.
        if (!takeStar(p->width) || !takeStar(p->precision) || next >= args.size()) {
            // Star arguments taken before the shortage stay used. "%d of %d" with {3} gives "3 of
            // %d".
            out += text.mid(pos, p->length);
            pos += p->length;
            continue;
        }
        out += formatOne(*p, args[next++]);
        pos += p->length;
    }
    return out;
}

QString MsgFormat(const QString& key, const QVariantList& args)
{
    return FormatText(Msg(key), args);
}

void ShowMsg(const QString& key)
{
    Operator().ShowMessage(Msg(key));
}

void RaiseMsg(const QString& key)
{
    throw tMsgError(Msg(key));
}

bool AskOkCancel(const QString& text)
{
    // The question's title is the catalogue text of "Warning".
    return Operator().AskOkCancel(Msg("Warning"), text);
}

bool ConfirmMsg(const QString& key)
{
    return AskOkCancel(Msg(key));
}

QString MsgByNumber(int number)
{
    // For example, 951 looks up key "1" and 905 looks up key "-45".
    if (number > 900)
        number -= 950;
    return Msg(QString::number(number));
}

QString SystemErrorText(int code)
{
    constexpr qsizetype kMaxLength = 300;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // glibc returns null here for a code it does not describe, which leads to the fallback text
    // below.
    const char* description = strerrordesc_np(code);
    QString text = description ? QString::fromLocal8Bit(description) : QString();
#else
    QString text = QString::fromStdString(std::generic_category().message(code));
    // A text starting with "Unknown error" is treated as no description.
    if (text.startsWith(QLatin1String("Unknown error")))
        text.clear();
#endif
    if (text.isEmpty())
        text = QStringLiteral("ERRORE CON CODICE SCONOSCIUTO : %1").arg(code);
    // Every result is cut to 300 characters.
    return text.left(kMaxLength);
}
