// Makes a new program folder:
//   quorvin-setup DIR [--lang it|en] [--site NAME] [--database URI]
// with the catalogue of the chosen language, an options file that names the
// reference interface library and its settings, an empty structure file and
// links to the delivered libraries; then prints how to start it. An existing
// installation is never overwritten.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Request {
    fs::path folder;
    std::string language;
    std::string site;
    std::string database = "Quor000.db";
};

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s DIR [--lang it|en] [--site NAME] [--database URI]\n", program);
    return 2;
}

// LC_ALL, then LC_MESSAGES, then LANG, as the C library chooses the
// language of messages; Italian unless that says English.
std::string languageOfLocale()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return std::string_view(value).starts_with("en") ? "en" : "it";
    }
    return "it";
}

std::string hostName()
{
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 && *name ? name : "localhost";
}

// A value goes on one line of the options file: a line break would start a
// key of its own.
bool fitsOnOneLine(const std::string& value)
{
    return !value.empty() && value.find_first_of("\r\n") == std::string::npos;
}

std::optional<Request> parse(int argc, char** argv)
{
    Request request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        const bool hasValue = i + 1 < argc;
        if (argument == "--lang" && hasValue)
            request.language = argv[++i];
        else if (argument == "--site" && hasValue)
            request.site = argv[++i];
        else if (argument == "--database" && hasValue)
            request.database = argv[++i];
        else if (!argument.starts_with("-") && request.folder.empty())
            request.folder = argument;
        else
            return std::nullopt;
    }
    if (request.language.empty())
        request.language = languageOfLocale();
    if (request.site.empty())
        request.site = hostName();
    if (request.folder.empty() || (request.language != "it" && request.language != "en")
        || !fitsOnOneLine(request.site) || !fitsOnOneLine(request.database))
        return std::nullopt;
    return request;
}

// The folder the catalogues and libraries are delivered in: beside this
// program (the build's program folder), else where the package puts them.
std::vector<fs::path> deliveredFolders()
{
    std::vector<fs::path> folders;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        folders.push_back(self.parent_path());
    const std::string installed = QUORVIN_SETUP_DELIVERED_DIRS;
    for (std::size_t from = 0; from <= installed.size();) {
        const std::size_t to = std::min(installed.find(':', from), installed.size());
        folders.emplace_back(installed.substr(from, to - from));
        from = to + 1;
    }
    return folders;
}

std::optional<fs::path> delivered(const std::string& name)
{
    for (const fs::path& folder : deliveredFolders()) {
        if (fs::exists(folder / name))
            return folder / name;
    }
    return std::nullopt;
}

// Created, never replaced: a file that is already there ends the setup.
bool createFile(const fs::path& path, const std::string& content)
{
    std::FILE* file = std::fopen(path.c_str(), "wx");
    if (!file)
        return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written;
}

std::string quotedDescription(std::string text)
{
    std::erase(text, '\'');
    return "'" + text + "'";
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Request> request = parse(argc, argv);
    if (!request)
        return usage(argv[0]);
    const fs::path& folder = request->folder;

    for (const char* name : {"Quorvin.Ini", "Quorvin.Net", "Quorvin.Msg"}) {
        if (fs::exists(folder / name)) {
            std::fprintf(stderr, "%s: %s is already an installation (%s exists); nothing changed\n", argv[0],
                         folder.c_str(), name);
            return 1;
        }
    }
    const std::optional<fs::path> catalogue = delivered(request->language == "en" ? "Quorvin.en.Msg" : "Quorvin.Msg");
    const std::optional<fs::path> library = delivered("Quor000.so");
    if (!catalogue || !library) {
        std::fprintf(stderr, "%s: the delivered %s cannot be found\n", argv[0],
                     catalogue ? "Quor000.so" : "catalogue");
        return 1;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], folder.c_str(), error.message().c_str());
        return 1;
    }

    // Links rather than copies: an update of the package updates every
    // installation's libraries with the program.
    for (const fs::directory_entry& entry : fs::directory_iterator(library->parent_path(), error)) {
        const fs::path target = folder / entry.path().filename();
        if (entry.path().extension() == ".so" && !fs::exists(fs::symlink_status(target)))
            fs::create_symlink(fs::absolute(entry.path()), target, error);
    }
    const std::string options = "[Interface]\r\nDllName=Quor000.dll\r\n\r\n[Quor000]\r\nDatabase=" + request->database
        + "\r\nSite=" + request->site + "\r\n";
    const std::string structure = "0 PC\r\n  DESCR " + quotedDescription(request->site) + "\r\nEND\r\n";
    const bool made = fs::copy_file(*catalogue, folder / "Quorvin.Msg", fs::copy_options::none, error)
        && createFile(folder / "Quorvin.Ini", options) && createFile(folder / "Quorvin.Net", structure);
    if (!made) {
        std::fprintf(stderr, "%s: %s could not be set up completely\n", argv[0], folder.c_str());
        return 1;
    }

    const fs::path absolute = fs::absolute(folder).lexically_normal();
    std::printf("Installation ready in %s (site %s, database %s).\n", absolute.c_str(), request->site.c_str(),
                request->database.c_str());
    std::printf("Describe the lines and terminals with the structure editor, then start it:\n");
    std::printf("  QUORVIN_HOME=%s quorvin\n", absolute.c_str());
    if (absolute.parent_path() == "/srv/quorvin")
        std::printf("or as a service:\n  systemctl enable --now quorvin@%s\n", absolute.filename().c_str());
    return 0;
}
