#pragma once

#include "model/net.h"
#include "model/scanner.h"

#include <QString>
#include <QStringList>

#include <memory>

// Why a structure did not read: the error code (its text is MsgByNumber(code))
// and where the reader stood. Errors found after reading carry place 0.
struct tStructureError {
    int code = 0;
    tScanPlace place;
};

// Outcome of reading a whole structure: a tree, or the error instead. The
// tree has passed the uniqueness check.
struct tStructureRead {
    std::unique_ptr<tNet> root;
    tStructureError error;
    bool Ok() const { return root != nullptr; }
};

// How the structure file was written when it was read last (UTF-8 for a new
// installation): every write of it keeps that encoding, so an installation
// copied from Windows keeps its code page.
tFileEncoding& StructureFileFormat();

tStructureRead ReadStructureFile(const QString& fileName);
tStructureRead ReadStructureLines(const QStringList& lines);
// The file's lines as the reader sees them (line ends CR LF or LF); empty
// when it cannot be read.
QStringList ReadStructureText(const QString& fileName);
// Replaces the file with the lines, each ended by CR LF, through a temporary
// file; the operator is told of a failure, and false comes back.
bool WriteStructureText(const QString& fileName, const QStringList& lines);
// The installation of a new program folder: root 0, kind "PC", no description.
std::unique_ptr<tNet> NewEmptyRoot();

// The operator's choice in the structure-error window.
enum class tStructureChoice { Edit, EndProgram, Reinitialise };

// The two windows the start-up loader opens on a wrong structure file. The
// window side installs them; without them the loader reports and gives up.
class tStructureErrorWindows {
public:
    virtual ~tStructureErrorWindows() = default;
    // Shows the error and returns the choice; Reinitialise only once the
    // operator has confirmed losing the installation.
    virtual tStructureChoice Warn(const tStructureError& error) = 0;
    // Lets the operator correct the file in place, starting at the error.
    virtual void EditFile(const QString& fileName, const tStructureError& error) = 0;
};

// Installs the windows and returns the ones they replace.
std::unique_ptr<tStructureErrorWindows> InstallStructureErrorWindows(std::unique_ptr<tStructureErrorWindows> windows);

// Start-up: reads the structure file into the tree (SetNetRoot). A missing
// file becomes an empty installation, saved at once. A wrong one is offered
// to the operator for correction until it reads, is reinitialised, or the
// operator ends the program; without an interactive operator the error is
// reported and start-up ends. False means start-up must end.
bool LoadStructureAtStart();

// The message of a structure error as the operator reads it without a
// window: header, error text, code and place.
QString StructureErrorReport(const tStructureError& error);
