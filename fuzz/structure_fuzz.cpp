// Any text given to the structure reader ends in a tree or a numbered error;
// a tree that reads writes a file that reads back to the same text.

#include "config/options.h"
#include "kinds/kind_table.h"
#include "model/structure_loader.h"
#include "platform/program_folder.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QStringList LinesOf(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

QString Written(tNet& root)
{
    QString text;
    QTextStream stream(&text);
    root.SaveTree(stream, 0);
    stream.flush();
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The driver model list bounds TERMMODEL; give it the delivered defaults.
    static QTemporaryDir folder;
    platform::SetProgramFolderForTest(folder.path());
    InitModelLists();
    InstallKindTable();
    SetModelKeywords(Models6604());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tStructureRead read = ReadStructureLines(LinesOf(text));
    if (!read.Ok())
        return 0;

    const QString written = Written(*read.root);
    tStructureRead again = ReadStructureLines(LinesOf(written));
    if (!again.Ok()) {
        std::fprintf(stderr, "written tree does not read back: error %d at line %d\n", again.error.code,
                     again.error.place.line);
        std::abort();
    }
    if (Written(*again.root) != written) {
        std::fprintf(stderr, "written tree reads back different\n");
        std::abort();
    }
    return 0;
}
