/*
 * Reads a structure from a file or from lines in memory into a tNet tree, turning a tScanException
 * into a tStructureError with code and place. It remembers the encoding of the file read last so
 * that text written back keeps it. At start-up the tree goes to SetNetRoot, or the loop passes
 * through the error windows until the file reads, the operator ends the program or reinitialises
 * it. The error windows live in a function-local static replaced through
 * InstallStructureErrorWindows.
 */
#include "model/structure_loader.h"

#include "config/files.h"
#include "config/messages.h"
#include "platform/operator_service.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

std::unique_ptr<tStructureErrorWindows>& Windows()
{
    static std::unique_ptr<tStructureErrorWindows> windows;
    return windows;
}

// Opening runs inside the try, so a file that cannot be opened is caught like any scan error. The
// root reaches the result only after ValidateUnique returns, so a tree failing that check is never
// handed out.
tStructureRead ReadWith(tBaseScan& scanner, const std::function<void()>& open)
{
    tStructureRead result;
    try {
        open();
        std::unique_ptr<tNet> root = tNet::ReadRoot(scanner);
        root->ValidateUnique();
        result.root = std::move(root);
    } catch (const tScanException& e) {
        result.error.code = e.Code();
        result.error.place = {e.Position(), e.Line(), e.Column()};
    }
    return result;
}

// Saves a new empty installation over the file; nullptr when it cannot be
// written (the operator has been told).
std::unique_ptr<tNet> CreateEmptyFile()
{
    std::unique_ptr<tNet> root = NewEmptyRoot();
    if (!root->SaveStructure())
        return nullptr;
    return root;
}

bool Install(std::unique_ptr<tNet> root)
{
    if (!root)
        return false;
    SetNetRoot(std::move(root));
    return true;
}

} // namespace

tFileEncoding& StructureFileFormat()
{
    static tFileEncoding format;
    return format;
}

tStructureRead ReadStructureFile(const QString& fileName)
{
    tEleScan scanner;
    // The encoding is taken only after a successful read; a failed read leaves the earlier one for
    // later writes.
    tStructureRead read = ReadWith(scanner, [&] { scanner.Open(fileName); });
    if (read.Ok())
        StructureFileFormat() = scanner.Format();
    return read;
}

tStructureRead ReadStructureLines(const QStringList& lines)
{
    tMemoScan scanner;
    return ReadWith(scanner, [&] { scanner.Open(lines); });
}

QStringList ReadStructureText(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    tDecodedFile decoded = DecodeFile(file.readAll());
    StructureFileFormat() = decoded.format;
    // Splitting on LF and chopping CR afterwards accepts both line ends: "A\r\nB\r\n" splits into
    // "A\r", "B\r" and "", the empty last entry is dropped, and the chops leave "A" and "B".
    QStringList lines = decoded.text.split(u'\n');
    // A final line end closes the last line; it opens no further one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    return lines;
}

bool WriteStructureText(const QString& fileName, const QStringList& lines)
{
    QString text;
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        file.write(EncodeFile(text, StructureFileFormat()));
        // Uncommitted, the temporary file goes and the old one stays.
        written = file.error() == QFileDevice::NoError && file.commit();
    }
    // errorString also covers a failed open, when nothing was written.
    if (!written)
        Operator().ShowMessage(MsgFormat("StructSaveErr", {fileName, file.errorString()}));
    return written;
}

std::unique_ptr<tNet> NewEmptyRoot()
{
    return std::make_unique<tNet>(nullptr, 0, QString(), QStringLiteral("PC"));
}

std::unique_ptr<tStructureErrorWindows> InstallStructureErrorWindows(std::unique_ptr<tStructureErrorWindows> windows)
{
    std::swap(Windows(), windows);
    return windows;
}

QString StructureErrorReport(const tStructureError& error)
{
    QString report = MsgByNumber(51) + u'\n' + MsgByNumber(error.code) + u'\n';
    if (error.place.line > 0)
        report += MsgFormat("StructErrAt", {error.code, error.place.line, error.place.column});
    else
        report += MsgFormat("StructErrCode", {error.code});
    return report;
}

bool LoadStructureAtStart()
{
    const QString fileName = StructureFileName();
    // Install returns false when the empty installation could not be saved.
    if (!QFileInfo::exists(fileName))
        return Install(CreateEmptyFile());

    // After EditFile the loop reads the file again from disk, so corrections are checked by a
    // fresh read.
    for (;;) {
        tStructureRead read = ReadStructureFile(fileName);
        if (read.Ok())
            return Install(std::move(read.root));

        // Every error, code 0 included, is the operator's to see: start-up
        // never goes on, nor ends, without a word.
        tStructureErrorWindows* windows = Windows().get();
        // Without windows or an interactive operator there is no one to choose, so the report is
        // shown and start-up ends.
        if (!windows || !Operator().IsInteractive()) {
            Operator().ShowMessage(StructureErrorReport(read.error));
            return false;
        }
        switch (windows->Warn(read.error)) {
        case tStructureChoice::Edit:
            windows->EditFile(fileName, read.error);
            break;
        case tStructureChoice::EndProgram:
            return false;
        case tStructureChoice::Reinitialise:
            return Install(CreateEmptyFile());
        }
    }
}
