#pragma once

#include "config/text_encoding.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// The profile (ini) syntax shared by the options file and the catalogue:
// "[Section]" lines and "Key=Value" lines, sections and keys matched without
// case, blanks around a value dropped, one pair of enclosing quotes dropped.
// Every other line is kept byte for byte, so that rewriting one key never
// disturbs comments or the sections other programs keep in the same file.
class ProfileDocument {
public:
    // A value is one line of at most this many characters; longer ones are cut.
    static constexpr qsizetype kMaxValueLength = 2047;

    static ProfileDocument Parse(const QByteArray& content);
    // CR LF after every line.
    QByteArray Serialize() const;

    // Straight lookup over raw content without building a document: the
    // catalogue is searched this way at every lookup.
    static std::optional<QString> FindValue(const QByteArray& content, const QString& section, const QString& key);

    std::optional<QString> Value(const QString& section, const QString& key) const;
    // Replaces the value of an existing key (keeping its spelling), or adds the
    // key at the end of its section, or adds the section at the end of the file.
    void SetValue(const QString& section, const QString& key, const QString& value);
    bool DeleteKey(const QString& section, const QString& key);
    bool EraseSection(const QString& section);
    // Keys of the section in file order.
    QStringList Keys(const QString& section) const;
    // Values of the section's entries in file order.
    QStringList Values(const QString& section) const;
    // Section names in file order, each once.
    QStringList Sections() const;
    bool HasSection(const QString& section) const;

private:
    enum class LineKind { Other, Header, Entry };
    struct Line {
        QByteArray raw;
        LineKind kind = LineKind::Other;
        QString name;  // section of a header, key of an entry
        QString value; // entry value as read
    };
    struct Range {
        std::size_t header;
        std::size_t end; // one past the section's last line
    };

    std::optional<Range> findSection(const QString& section) const;
    std::optional<std::size_t> findEntry(const Range& range, const QString& key) const;
    QByteArray encode(const QString& text) const;

    std::vector<Line> fLines;
    bool fBom = false;
    // A file from a Windows installation keeps its code page when written.
    tTextEncoding fEncoding = tTextEncoding::Utf8;
};

// A profile file on disk with the Windows profile-function semantics: every
// read opens the file anew, every write reads the current file, changes it
// and replaces it as a whole. The replacement goes through a temporary file in
// the same folder that is synced and renamed, so a crash leaves either the old
// or the new file, never half of one. A missing or unreadable file reads as
// empty; the first write creates it.
class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString& Path() const { return fPath; }

    // The file as it is now, for several reads from one snapshot.
    ProfileDocument Load() const;

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // Any non-zero integer is true.
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;
    QStringList ReadSection(const QString& section) const;
    QStringList ReadSections() const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Writes return false when the file could not be replaced.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);
    bool WriteBool(const QString& section, const QString& key, bool value);
    bool DeleteKey(const QString& section, const QString& key);
    bool EraseSection(const QString& section);
    // Several changes in one replacement of the file. Writers of this process
    // take turns, so two of them changing different keys lose nothing.
    bool Update(const std::function<void(ProfileDocument&)>& change);

    // The integer reading shared with everything that reads profile values.
    static std::optional<int> ParseInteger(const QString& text);

private:
    QString fPath;
};
