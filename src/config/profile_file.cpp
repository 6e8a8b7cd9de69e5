/*
 * Gives the profile syntax its parser, its in-memory document and its file front end.
 * ProfileDocument::Parse cuts the bytes into lines, keeps each line's raw bytes and marks it as a
 * header, an entry or other text. Reads, edits and Serialize then work on that list, and only
 * lines that are changed get rebuilt. ProfileFile reads through a per-process content cache,
 * answering single lookups with FindValue and leaving full parses to Load. Each write runs through
 * Update, which holds a process-wide lock while it reads, parses, applies the change and replaces
 * the file.
 */
#include "config/profile_file.h"

#include "config/text_encoding.h"
#include "platform/file_identity.h"

#include <QByteArrayView>
#include <QFile>
#include <QRecursiveMutex>
#include <QSaveFile>

#include <cstring>
#include <utility>

namespace {

// UTF-8 byte order mark: it is skipped before lines are split, and Serialize writes it back when
// Parse found it.
constexpr char kBom[] = "\xEF\xBB\xBF";

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only spaces and tabs count as blanks, so a stray CR or other control byte stays part of the
// text.
QByteArrayView trimBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}


bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A name as the file holds it against a name looked for. Keys and sections
// are plain ASCII in practice, and comparing bytes spares decoding every line
// of a catalogue at every lookup.
class NameMatcher {
public:
    // The UTF-8 bytes and the ASCII test are worked out once per lookup, not once per line tried.
    NameMatcher(const QString& name, tTextEncoding encoding)
        : fName(name)
        , fEncoding(encoding)
        , fBytes(name.toUtf8())
        , fAscii(isAscii(fBytes))
    {
    }

    // ASCII names match byte for byte without case: lengths must be equal first, so "Port" never
    // matches "Ports".
    bool matches(QByteArrayView candidate) const
    {
        if (fAscii) {
            return candidate.size() == fBytes.size()
                && qstrnicmp(candidate.data(), candidate.size(), fBytes.constData(), fBytes.size()) == 0;
        }
        // A name with non-ASCII characters needs the file's encoding, so the candidate is decoded
        // every time it is tried.
        return sameName(DecodeText(candidate, fEncoding), fName);
    }

private:
    static bool isAscii(QByteArrayView bytes)
    {
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return false;
        }
        return true;
    }

    QString fName;
    tTextEncoding fEncoding;
    QByteArray fBytes;
    bool fAscii;
};

enum class Kind { Other, Header, Entry };

// An entry is one line: a line break written inside a value would let the
// text that follows it become an entry or a section of its own.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

struct Classified {
    Kind kind = Kind::Other;
    QByteArrayView name;
    QByteArrayView value;
};

// Splits one line into its kind, its name and its raw value. Header and comment tests run on the
// trimmed text, so leading blanks do not hide them.
Classified classify(QByteArrayView line)
{
    const QByteArrayView text = trimBlanks(line);
    if (text.isEmpty())
        return {};
    if (text.front() == '[') {
        const qsizetype close = text.indexOf(']');
        // A header without "]" takes the rest of the line as its name, so "[Ports" names the
        // section "Ports".
        const QByteArrayView name = close < 0 ? text.sliced(1) : text.sliced(1, close - 1);
        return {Kind::Header, trimBlanks(name), {}};
    }
    // A ";" line is a comment only when it is not a header; "[;x]" is still a header.
    if (text.front() == ';')
        return {};
    const qsizetype equals = text.indexOf('=');
    // No "=" or "=" in first place (e.g. "=5") leaves the line as other text, kept but never
    // matched.
    if (equals <= 0)
        return {};
    const QByteArrayView key = trimBlanks(text.first(equals));
    if (key.isEmpty())
        return {};
    return {Kind::Entry, key, trimBlanks(text.sliced(equals + 1))};
}

QString valueText(QByteArrayView raw, tTextEncoding encoding)
{
    // One pair of matching quotes is dropped: "'abc'" gives abc. A lone quote character or
    // "'abc\"" stays as it is.
    if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
        raw = raw.sliced(1, raw.size() - 2);
    QString value = DecodeText(raw, encoding);
    // The length is capped after decoding, so the limit counts characters, not bytes.
    if (value.size() > ProfileDocument::kMaxValueLength)
        value.truncate(ProfileDocument::kMaxValueLength);
    return value;
}

// Calls visit(line) for every line; line ends are LF, CR LF or a lone CR.
template <typename Visit>
void forEachLine(QByteArrayView content, Visit&& visit)
{
    if (content.startsWith(QByteArrayView(kBom)))
        content = content.sliced(3);
    // memchr keeps a lookup in a large catalogue close to the cost of reading it.
    const char* base = content.data();
    const qsizetype size = content.size();
    qsizetype pos = 0;
    qsizetype lineFeed = -1; // kept across lines cut by lone CRs, so no byte is searched twice
    while (pos < size) {
        if (lineFeed < pos) {
            const auto* lf = static_cast<const char*>(std::memchr(base + pos, '\n', static_cast<size_t>(size - pos)));
            lineFeed = lf ? lf - base : size;
        }
        // CR is searched only up to the known line feed. For "a\rb\nc" the LF at 3 is found once,
        // the lines are "a", "b" and "c", and pos goes 0, 2, 4, then past the end.
        const auto* cr = static_cast<const char*>(std::memchr(base + pos, '\r', static_cast<size_t>(lineFeed - pos)));
        const qsizetype end = cr ? cr - base : lineFeed;
        // A visitor that returns false stops the walk, which lets FindValue quit at its first
        // match.
        if (!visit(content.sliced(pos, end - pos)))
            return;
        // After CR LF or LF go past the line feed; after a lone CR, past it.
        pos = (!cr || end + 1 == lineFeed) ? lineFeed + 1 : end + 1;
    }
}

// Writers of any profile file in this process take turns, so that a
// read-change-replace never races another.
QRecursiveMutex& writeLock()
{
    // Recursive, so a thread already inside Update can lock again without deadlocking itself.
    static QRecursiveMutex lock;
    return lock;
}

// The options file is read by many parts at start and by some every few
// seconds; an unchanged file is not read again.
QByteArray readContent(const QString& path)
{
    static platform::tFileContentCache files;
    // A file that cannot be read gives empty content, which parses as a document with no lines.
    return files.Read(path).value_or(QByteArray());
}

} // namespace

// Every line, including comments and blank lines, is kept with its raw bytes so that Serialize
// reproduces it. Only headers and entries get a decoded name and value.
ProfileDocument ProfileDocument::Parse(const QByteArray& content)
{
    ProfileDocument doc;
    // The BOM is only recorded here; forEachLine is what skips it.
    doc.fBom = content.startsWith(kBom);
    doc.fEncoding = DetectEncoding(content);
    const tTextEncoding encoding = doc.fEncoding;
    forEachLine(content, [&doc, encoding](QByteArrayView raw) {
        const Classified c = classify(raw);
        Line line;
        line.raw = raw.toByteArray();
        switch (c.kind) {
        case Kind::Header:
            line.kind = LineKind::Header;
            line.name = DecodeText(c.name, encoding);
            break;
        case Kind::Entry:
            line.kind = LineKind::Entry;
            line.name = DecodeText(c.name, encoding);
            line.value = valueText(c.value, encoding);
            break;
        case Kind::Other:
            break;
        }
        doc.fLines.push_back(std::move(line));
        return true;
    });
    return doc;
}

// Every line gets CR LF, so a file written with bare LF or CR comes out with CR LF as soon as any
// change writes it.
QByteArray ProfileDocument::Serialize() const
{
    QByteArray out;
    if (fBom)
        out += kBom;
    for (const Line& line : fLines) {
        out += line.raw;
        out += "\r\n";
    }
    return out;
}

// Same matching rules as Value on a parsed document: the first section of the name, then the first
// key in it. It decodes only the value that matches.
std::optional<QString> ProfileDocument::FindValue(const QByteArray& content, const QString& section, const QString& key)
{
    std::optional<QString> found;
    bool inSection = false;
    const tTextEncoding encoding = DetectEncoding(content);
    const NameMatcher sectionName(section, encoding);
    const NameMatcher keyName(key, encoding);
    forEachLine(content, [&](QByteArrayView raw) {
        const Classified c = classify(raw);
        if (c.kind == Kind::Header) {
            // Only the first section of that name counts, as in every other read.
            if (inSection)
                return false;
            // Once inside the section, the next header ends the search even if a later section has
            // the same name.
            inSection = sectionName.matches(c.name);
        } else if (inSection && c.kind == Kind::Entry && keyName.matches(c.name)) {
            found = valueText(c.value, encoding);
            return false;
        }
        return true;
    });
    return found;
}

// The range runs from the first matching header up to, not including, the next header of any name,
// or to the end of the file.
std::optional<ProfileDocument::Range> ProfileDocument::findSection(const QString& section) const
{
    for (std::size_t i = 0; i < fLines.size(); ++i) {
        if (fLines[i].kind != LineKind::Header || !sameName(fLines[i].name, section))
            continue;
        std::size_t end = i + 1;
        while (end < fLines.size() && fLines[end].kind != LineKind::Header)
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

// Only entries are looked at; comments and blank lines inside the range are passed over.
std::optional<std::size_t> ProfileDocument::findEntry(const Range& range, const QString& key) const
{
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        if (fLines[i].kind == LineKind::Entry && sameName(fLines[i].name, key))
            return i;
    }
    return std::nullopt;
}

QByteArray ProfileDocument::encode(const QString& text) const
{
    return EncodeText(text, fEncoding);
}

std::optional<QString> ProfileDocument::Value(const QString& section, const QString& key) const
{
    const auto range = findSection(section);
    if (!range)
        return std::nullopt;
    const auto entry = findEntry(*range, key);
    if (!entry)
        return std::nullopt;
    return fLines[*entry].value;
}

// The key and section are trimmed and have their line breaks made blanks. The stored value is
// trimmed, while the raw line keeps the value as passed.
void ProfileDocument::SetValue(const QString& section, const QString& key, const QString& text)
{
    const QString name = oneLine(key).trimmed();
    const QString value = oneLine(text);
    Line entry;
    entry.kind = LineKind::Entry;
    entry.value = value.trimmed();

    const auto range = findSection(section);
    if (range) {
        if (const auto at = findEntry(*range, name)) {
            Line& line = fLines[*at];
            // The raw line is rebuilt from the name as the file spells it, so the key's case is
            // kept; the blanks around the old "=" are lost.
            line.raw = encode(line.name + u'=' + value);
            line.value = entry.value;
            return;
        }
        // After the last entry, so blank lines that separate sections stay last.
        std::size_t insertAt = range->header + 1;
        // For [S], a=1, blank, the new entry goes in at index 2, before the blank. A section with
        // no entries gets it right after the header.
        for (std::size_t i = range->header + 1; i < range->end; ++i) {
            if (fLines[i].kind == LineKind::Entry)
                insertAt = i + 1;
        }
        entry.name = name;
        entry.raw = encode(name + u'=' + value);
        fLines.insert(fLines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(entry));
        return;
    }

    // A blank line is put in only when the file is non-empty and its last line has text, so
    // sections stay apart without stacking blank lines.
    if (!fLines.empty() && !trimBlanks(fLines.back().raw).isEmpty())
        fLines.push_back(Line{});
    Line header;
    header.kind = LineKind::Header;
    header.name = oneLine(section).trimmed();
    header.raw = encode(u'[' + header.name + u']');
    fLines.push_back(std::move(header));
    entry.name = name;
    entry.raw = encode(name + u'=' + value);
    fLines.push_back(std::move(entry));
}

bool ProfileDocument::DeleteKey(const QString& section, const QString& key)
{
    const auto range = findSection(section);
    if (!range)
        return false;
    const auto at = findEntry(*range, key);
    if (!at)
        return false;
    // Only the first matching entry of the first matching section goes; duplicates after it stay.
    fLines.erase(fLines.begin() + static_cast<std::ptrdiff_t>(*at));
    return true;
}

bool ProfileDocument::EraseSection(const QString& section)
{
    bool erased = false;
    // Repeats because findSection finds only the first section of the name, so every copy is
    // removed.
    while (const auto range = findSection(section)) {
        fLines.erase(fLines.begin() + static_cast<std::ptrdiff_t>(range->header),
                     fLines.begin() + static_cast<std::ptrdiff_t>(range->end));
        erased = true;
    }
    return erased;
}

QStringList ProfileDocument::Keys(const QString& section) const
{
    QStringList keys;
    const auto range = findSection(section);
    if (!range)
        return keys;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        if (fLines[i].kind == LineKind::Entry)
            keys << fLines[i].name;
    }
    return keys;
}

QStringList ProfileDocument::Values(const QString& section) const
{
    QStringList values;
    const auto range = findSection(section);
    if (!range)
        return values;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        if (fLines[i].kind == LineKind::Entry)
            values << fLines[i].value;
    }
    return values;
}

QStringList ProfileDocument::Sections() const
{
    QStringList sections;
    for (const Line& line : fLines) {
        // Duplicate names without case are listed once, with the spelling of their first header.
        if (line.kind == LineKind::Header && !sections.contains(line.name, Qt::CaseInsensitive))
            sections << line.name;
    }
    return sections;
}

bool ProfileDocument::HasSection(const QString& section) const
{
    return findSection(section).has_value();
}

ProfileFile::ProfileFile(QString path)
    : fPath(std::move(path))
{
}

ProfileDocument ProfileFile::Load() const
{
    return ProfileDocument::Parse(readContent(fPath));
}

QString ProfileFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    return ProfileDocument::FindValue(readContent(fPath), section, key).value_or(defaultValue);
}

// "$1F" and "0x1f" both give 31 and "12" gives 12. "1.5", empty text or a hex prefix with no
// digits give no value.
std::optional<int> ProfileFile::ParseInteger(const QString& text)
{
    const QString t = text.trimmed();
    bool ok = false;
    int value = 0;
    if (t.startsWith(u'$'))
        value = t.mid(1).toInt(&ok, 16);
    else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = t.mid(2).toInt(&ok, 16);
    else
        value = t.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

int ProfileFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    const auto text = ProfileDocument::FindValue(readContent(fPath), section, key);
    if (!text)
        return defaultValue;
    return ParseInteger(*text).value_or(defaultValue);
}

bool ProfileFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const
{
    // The default goes in as 1 or 0, so a missing or unparsable value gives back the bool default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QStringList ProfileFile::ReadSection(const QString& section) const
{
    return Load().Keys(section);
}

QStringList ProfileFile::ReadSections() const
{
    return Load().Sections();
}

bool ProfileFile::SectionExists(const QString& section) const
{
    return Load().HasSection(section);
}

bool ProfileFile::ValueExists(const QString& section, const QString& key) const
{
    return ProfileDocument::FindValue(readContent(fPath), section, key).has_value();
}

bool ProfileFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    return Update([&](ProfileDocument& doc) { doc.SetValue(section, key, value); });
}

bool ProfileFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool ProfileFile::WriteBool(const QString& section, const QString& key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool ProfileFile::DeleteKey(const QString& section, const QString& key)
{
    return Update([&](ProfileDocument& doc) { doc.DeleteKey(section, key); });
}

bool ProfileFile::EraseSection(const QString& section)
{
    return Update([&](ProfileDocument& doc) { doc.EraseSection(section); });
}

bool ProfileFile::Update(const std::function<void(ProfileDocument&)>& change)
{
    QMutexLocker lock(&writeLock());
    const QByteArray before = readContent(fPath);
    ProfileDocument doc = ProfileDocument::Parse(before);
    // The change is judged against the document as serialized before it, not against the file
    // bytes. A change that alters nothing writes nothing, even when the file's line ends or BOM
    // would be rewritten.
    const QByteArray unchanged = doc.Serialize();
    change(doc);
    const QByteArray after = doc.Serialize();
    if (after == unchanged)
        return true;

    // QSaveFile writes a temporary file beside the target, syncs it to disk
    // and renames it over the target only when everything was written.
    QSaveFile file(fPath);
    // On failure to open or to write in full, the target file is left as it was.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(after) != after.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
