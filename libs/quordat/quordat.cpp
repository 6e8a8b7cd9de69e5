// The data library "Quordat.so": rows waiting for an element are the lines of
// QUORDAT/<element>.txt in the program folder, first line first. A row the
// terminal accepted is removed from its file; an abandoned one is moved to
// QUORDAT/discarded.txt as "element,row". Both changes reach the disk before
// the call returns, and a crash in between can repeat a row, never lose one.
#include "quorvin/data_library.h"

#include "../quor000/ini_section.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using quor000::AppendToFile;
using quor000::FolderOf;
using quor000::ReadWholeFile;
using quor000::ReplaceFileAtomically;

// The monitor uses two code digits, two sub-code digits and 255 characters.
constexpr std::size_t kMaxRow = QUORVIN_DATA_ROW_SIZE - 1;

std::mutex lock;
std::string folder;

std::string dataFolder()
{
    const char* home = std::getenv("QUORVIN_HOME");
    std::string base;
    if (home && *home) {
        base = home;
    } else {
        Dl_info info{};
        base = dladdr(reinterpret_cast<void*>(&dataFolder), &info) != 0 && info.dli_fname
            ? FolderOf(info.dli_fname)
            : ".";
    }
    if (base.back() != '/')
        base += '/';
    return base + "QUORDAT/";
}

std::string rowsFile(int32_t elementNo)
{
    return folder + std::to_string(elementNo) + ".txt";
}

struct FirstRow {
    std::string row;
    std::size_t end;  // offset past the row's line in the file
};

// Blank lines carry no row and are passed over.
std::optional<FirstRow> firstRow(const std::string& content)
{
    std::size_t begin = 0;
    while (begin < content.size()) {
        std::size_t end = content.find('\n', begin);
        end = end == std::string::npos ? content.size() : end + 1;
        std::string line = content.substr(begin, end - begin);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        if (!line.empty())
            return FirstRow{line, end};
        begin = end;
    }
    return std::nullopt;
}

std::optional<FirstRow> firstRowOf(int32_t elementNo)
{
    if (folder.empty())
        return std::nullopt;
    const std::string path = rowsFile(elementNo);
    // Asked at every poll of every terminal, and almost always about a file
    // that is missing or empty: a stat answers those without opening it.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_size == 0)
        return std::nullopt;
    std::string content;
    if (!ReadWholeFile(path, content))
        return std::nullopt;
    return firstRow(content);
}

bool removeFirstRow(int32_t elementNo)
{
    const std::string path = rowsFile(elementNo);
    std::string content;
    if (!ReadWholeFile(path, content))
        return false;
    const auto first = firstRow(content);
    if (!first)
        return true;
    return ReplaceFileAtomically(path, content.substr(first->end));
}

} // namespace

#define QUORDAT_EXPORT __attribute__((visibility("default")))

extern "C" {

QUORDAT_EXPORT uint8_t InitQuordat(void)
{
    std::lock_guard guard(lock);
    folder = dataFolder();
    return 1;
}

QUORDAT_EXPORT void DoneQuordat(void)
{
    std::lock_guard guard(lock);
    folder.clear();
}

QUORDAT_EXPORT uint8_t DataAvailable(int32_t elementNo, char* row)
{
    std::lock_guard guard(lock);
    if (!row)
        return 0;
    row[0] = '\0';
    const auto first = firstRowOf(elementNo);
    if (!first)
        return 0;
    const std::size_t n = std::min(first->row.size(), kMaxRow);
    std::memcpy(row, first->row.data(), n);
    row[n] = '\0';
    return 1;
}

QUORDAT_EXPORT void DataSended(int32_t elementNo)
{
    std::lock_guard guard(lock);
    removeFirstRow(elementNo);
}

QUORDAT_EXPORT void DataDiscard(int32_t elementNo)
{
    std::lock_guard guard(lock);
    const auto first = firstRowOf(elementNo);
    if (!first)
        return;
    if (AppendToFile(folder + "discarded.txt", std::to_string(elementNo) + "," + first->row + "\n", true))
        removeFirstRow(elementNo);
}

}
