/*
 * Reads and writes one section of an ini file as text, keeping every byte it does not change. The
 * content is split into Lines that remember their offsets, findSection locates a header by
 * case-insensitive name together with the span up to its last entry, and entry parses key=value
 * lines. Write edits the content string key by key, then hands it to ReplaceFileAtomically: a
 * temporary file, fsync, rename and a folder sync. The helpers beside them append to a file and
 * read its tail.
 */
#include "ini_section.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quor000 {
namespace {

constexpr const char* kBlanks = " \t\r\n";

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Line {
    std::size_t begin;  // offset of the line in the content
    std::size_t end;    // offset past its line end
    std::string text;   // without the line end
};

std::vector<Line> splitLines(const std::string& content)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t end = content.find('\n', begin);
        end = end == std::string::npos ? content.size() : end + 1;
        std::string text = content.substr(begin, end - begin);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // A UTF-8 byte order mark is dropped only from the first line's text. The offsets still
        // count it, so edits by begin and end keep it in the file.
        if (begin == 0 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            text.erase(0, 3);
        lines.push_back({begin, end, std::move(text)});
        begin = end;
    }
    return lines;
}

std::optional<std::string> sectionName(const std::string& line)
{
    const std::string t = trimmed(line);
    // A header must start with '[' after blanks, and text after ']' is ignored, so "[Main] ; x"
    // names Main.
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    const std::size_t close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    // close - 1 is the length between the brackets: for "[ab]" close is 3, giving "ab".
    return trimmed(t.substr(1, close - 1));
}

// Key and value of an entry line; comments and blank lines have none.
std::optional<std::pair<std::string, std::string>> entry(const std::string& line)
{
    const std::string t = trimmed(line);
    if (t.empty() || t.front() == ';')
        return std::nullopt;
    const std::size_t equals = t.find('=');
    // A line starting with '=' has an empty key and is not an entry.
    if (equals == std::string::npos || equals == 0)
        return std::nullopt;
    std::string value = trimmed(t.substr(equals + 1));
    // Quotes are removed only when both ends hold the same quote character; a value quoted with
    // different characters at each end keeps them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::make_pair(trimmed(t.substr(0, equals)), value);
}

// Index of the section's header and one past its last entry line.
struct SectionRange {
    std::size_t header;
    std::size_t lastEntryEnd;
};

std::optional<SectionRange> findSection(const std::vector<Line>& lines, const std::string& section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i].text);
        if (!name || !sameName(*name, section))
            continue;
        // lastEntryEnd starts just past the header, so a section without entries yields an empty
        // range and inserts go right after its header.
        SectionRange range{i, i + 1};
        // The span stops at the next header. Comments and blank lines after the last entry fall
        // outside it, so new keys land above them.
        for (std::size_t j = i + 1; j < lines.size() && !sectionName(lines[j].text); ++j) {
            if (entry(lines[j].text))
                range.lastEntryEnd = j + 1;
        }
        return range;
    }
    return std::nullopt;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // Interrupted writes are retried, and short writes continue from where the last one
            // stopped.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool syncFolder(const std::string& path)
{
    // Syncing the folder makes a rename or a newly created entry in it durable.
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/", "a/b" gives "a", "b" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReadWholeFile(const std::string& path, std::string& content)
{
    content.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool ReplaceFileAtomically(const std::string& path, const std::string& content)
{
    std::string temp = path + ".XXXXXX";
    // mkstemp fills in the XXXXXX in place, so temp then holds the real name used by rename and
    // unlink. Being beside path keeps the rename within one file system.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    const bool written = writeAll(fd, content.data(), content.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // On any failure the temporary file is removed and the old file stays as it was.
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return syncFolder(path);
}

bool AppendToFile(const std::string& path, const std::string& text, bool sync)
{
    // existed only matters with sync. Without sync it is true, so the folder is never synced.
    const bool existed = !sync || ::access(path.c_str(), F_OK) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, text.data(), text.size());
    if (ok && sync)
        ok = ::fdatasync(fd) == 0;
    // The descriptor is closed even after a failed write, and both results must succeed.
    ok = ::close(fd) == 0 && ok;
    if (ok && sync && !existed)
        ok = syncFolder(path);
    return ok;
}

FileEnd ReadFileEnd(const std::string& path, std::size_t most)
{
    FileEnd end;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return end;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        // For size 100 and most 40, from is 60: bytes 60 to 99 are read and fromStart is false.
        const std::size_t from = size > most ? size - most : 0;
        end.text.resize(size - from);
        const ssize_t n = ::pread(fd, end.text.data(), end.text.size(), static_cast<off_t>(from));
        // A failed or empty read leaves text empty.
        end.text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        end.fromStart = from == 0;
    }
    ::close(fd);
    return end;
}

bool FileEnd::HoldsLine(const std::string& line) const
{
    std::size_t begin = 0;
    if (!fromStart) {
        // The first piece may be the tail of a longer line.
        begin = text.find('\n');
        if (begin == std::string::npos)
            return false;
        ++begin;
    }
    while (begin < text.size()) {
        const std::size_t end = text.find('\n', begin);
        // A final piece without '\n' is an unfinished line and never matches.
        if (end == std::string::npos)
            return false;
        // The compared length includes the '\n', so a match needs line to be exactly one whole
        // line including its line end.
        if (text.compare(begin, end + 1 - begin, line) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

IniSection::IniSection(std::string path, std::string section)
    : fPath(std::move(path)), fSection(std::move(section)) {}

std::optional<std::string> IniValues::Read(const std::string& key) const
{
    for (const auto& [name, value] : fEntries) {
        // When a key repeats in the section, the first occurrence wins.
        if (sameName(name, key))
            return value;
    }
    return std::nullopt;
}

IniValues IniSection::ReadAll() const
{
    IniValues values;
    std::string content;
    if (!ReadWholeFile(fPath, content))
        return values;
    const std::vector<Line> lines = splitLines(content);
    const auto range = findSection(lines, fSection);
    if (!range)
        return values;
    // Only lines from the header up to the last entry are parsed.
    for (std::size_t i = range->header + 1; i < range->lastEntryEnd; ++i) {
        if (auto e = entry(lines[i].text))
            values.fEntries.push_back(std::move(*e));
    }
    return values;
}

std::optional<std::string> IniSection::Read(const std::string& key) const
{
    return ReadAll().Read(key);
}

bool IniSection::Write(const std::vector<std::pair<std::string, std::string>>& values) const
{
    std::string content;
    // A file that exists but cannot be read must not be replaced by the
    // section alone.
    if (!ReadWholeFile(fPath, content) && ::access(fPath.c_str(), F_OK) == 0)
        return false;
    for (const auto& [key, value] : values) {
        const std::string line = key + "=" + value + "\r\n";
        // The content is re-split and the section found again for each key, because the previous
        // edit shifted offsets or created the section.
        const std::vector<Line> lines = splitLines(content);
        const auto range = findSection(lines, fSection);
        if (!range) {
            // A missing section is appended at the end, after a line break when the file lacks a
            // final one.
            if (!content.empty() && content.back() != '\n')
                content += "\r\n";
            content += "[" + fSection + "]\r\n" + line;
            continue;
        }
        bool replaced = false;
        for (std::size_t i = range->header + 1; i < range->lastEntryEnd && !replaced; ++i) {
            const auto e = entry(lines[i].text);
            if (e && sameName(e->first, key)) {
                // The key keeps its spelling from the file and only the value changes; only the
                // first matching line is replaced.
                content.replace(lines[i].begin, lines[i].end - lines[i].begin, e->first + "=" + value + "\r\n");
                replaced = true;
            }
        }
        if (replaced)
            continue;
        // When the section has no entries, this is the header line, so the key goes right after
        // it.
        const Line& last = lines[range->lastEntryEnd - 1];
        std::string insert = line;
        // When that line ends the file without a line end, a CRLF comes first so the new entry
        // starts on its own line.
        if (content.compare(last.end - 1, 1, "\n") != 0)
            insert = "\r\n" + insert;
        content.insert(last.end, insert);
    }
    // All keys reach the disk in one replacement, so a crash leaves either none or all of them.
    return ReplaceFileAtomically(fPath, content);
}

} // namespace quor000
