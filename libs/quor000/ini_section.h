#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quor000 {

// The entries of one section as the file held them when it was read, so
// that several keys come from one reading of the file.
class IniValues {
public:
    std::optional<std::string> Read(const std::string& key) const;

private:
    friend class IniSection;
    std::vector<std::pair<std::string, std::string>> fEntries;
};

// One section of a profile (ini) file, read and written the way the monitor
// reads and writes its options file: sections and keys compared without
// case, blanks around a value and one pair of enclosing quotes dropped.
// Writing replaces only the lines of the keys it writes; every other line of
// the file stays byte for byte, and the file is replaced atomically.
class IniSection {
public:
    IniSection(std::string path, std::string section);

    // The value of key in the file as it is now.
    std::optional<std::string> Read(const std::string& key) const;
    // Every entry of the section in the file as it is now.
    IniValues ReadAll() const;
    // Sets the keys in one replacement of the file; false when it could not
    // be written.
    bool Write(const std::vector<std::pair<std::string, std::string>>& values) const;

private:
    std::string fPath;
    std::string fSection;
};

// Reads and writes whole files for the library: false on any failure.
bool ReadWholeFile(const std::string& path, std::string& content);
// Writes a temporary file beside path, syncs it, renames it over path and
// syncs the folder, so a crash leaves the old file or the new one.
bool ReplaceFileAtomically(const std::string& path, const std::string& content);
// Appends text in one write; with sync the data is on disk on return (and the
// file's folder too when the append created the file).
bool AppendToFile(const std::string& path, const std::string& text, bool sync);

// The last bytes of a file; empty when it is missing or cannot be read.
struct FileEnd {
    std::string text;
    bool fromStart = true;  // text begins where the file begins

    // Whether line (with its line end) is one of the whole lines of text.
    bool HoldsLine(const std::string& line) const;
};
FileEnd ReadFileEnd(const std::string& path, std::size_t most);

std::string FolderOf(const std::string& path);

} // namespace quor000
