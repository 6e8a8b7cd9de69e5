// Loading a large installation: a generated structure file of about 10,000
// elements (serial lines with terminals and concentrators, terminal servers,
// a network card with its lines, XML terminals with heads) is read into a
// tree. Prints the load time beside the time to merely read the file's bytes
// (each the median of three rounds), their ratio and the heap bytes per element.
//
// Usage: structure_bench [elements]

#include "bench_support.h"
#include "config/options.h"
#include "engine/line.h"
#include "engine/lk8800.h"
#include "engine/serial_line.h"
#include "engine/talon.h"
#include "kinds/kind_table.h"
#include "model/structure_loader.h"
#include "platform/program_folder.h"
#include "remote/tserver.h"
#include "xml/xml_term.h"
#include "xml/xterm.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

// Hands out ids from 1 upward with each element named after its id, and gives every new element to
// its parent through AddChild, keeping only a raw pointer to fill in its fields.
class Builder {
public:

    template <class T>
    T* Add(tElement* parent, const char* kind)
    {
        const int32_t id = ++fNextId;
        auto element = std::make_unique<T>(parent, id, QStringLiteral("Element %1").arg(id), QString::fromLatin1(kind));
        T* raw = element.get();
        parent->AddChild(std::move(element));
        return raw;
    }

    // Every terminal made here is a tTalon whose id text follows its address, so address 7 gets
    // "ID7".
    tTerminal* Terminal(tElement* parent, int address)
    {
        auto* terminal = Add<tTalon>(parent, "TALON");
        terminal->fAddress = address;
        terminal->fIdValue = QStringLiteral("ID%1").arg(address);
        return terminal;
    }

    // The elements added so far plus one, for the root, which is not made through the builder.
    int Count() const { return fNextId + 1; }

private:
    int32_t fNextId = 0;
};

int32_t CountElements(tElement& root)
{
    int32_t count = 0;
    root.ForEach([&count](tElement*) { ++count; });
    return count;
}

// Cycles through four kinds of group until the count reaches the target. The count is checked only
// between groups, so the tree can overshoot by one group. A full cycle adds 43 + 31 + 37 + 25 =
// 136 elements, so 10,000 takes about 74 groups.
std::unique_ptr<tNet> Installation(int target)
{
    auto root = NewEmptyRoot();
    Builder b;
    int line = 0;
    while (b.Count() < target) {
        switch (line % 4) {
        case 0: {
            auto* com = b.Add<tSerialLine>(root.get(), "COM");
            // Only lines with line % 4 == 0 reach this case, so the numbers run 0, 4, 8, … 28 and
            // then repeat.
            com->fLineNo = line % 32;
            for (int a = 0; a < 30; ++a) {
                tTerminal* t = b.Terminal(com, a);
                // Addresses 0, 10 and 20 each carry four terminals beneath them, which makes 1 +
                // 30 + 12 = 43 elements for the group.
                if (a % 10 == 0) {
                    for (int s = 0; s < 4; ++s)
                        b.Terminal(t, s);
                }
            }
            break;
        }
        case 1: {
            auto* server = b.Add<tTServer>(root.get(), "TSERVER");
            // The last octet runs from 1 to 250, and the third octet moves on every 250 lines, so
            // no two servers share an address.
            server->fAddress = QStringLiteral("10.1.%1.%2").arg(line / 250).arg(line % 250 + 1);
            for (int a = 0; a < 30; ++a)
                b.Terminal(server, a);
            break;
        }
        case 2: {
            auto* card = b.Add<tLk8800>(root.get(), "LK8800");
            card->fPortNo = line % 4;
            for (int n = 0; n < 6; ++n) {
                auto* cardLine = b.Add<tLine>(card, "LINE");
                cardLine->fLineNo = n;
                for (int a = 0; a < 5; ++a)
                    b.Terminal(cardLine, a);
            }
            break;
        }
        default:
            for (int x = 0; x < 5; ++x) {
                auto* xml = b.Add<tXmlTerm>(root.get(), "XMLTERM");
                xml->fIpAddress = QStringLiteral("10.2.%1.%2").arg(line).arg(x + 1);
                xml->fName = QStringLiteral("X%1_%2").arg(line).arg(x);
                // The head count is set to match the four heads added below it.
                xml->SetXmlKind(1);
                xml->fHeads = 4;
                for (int h = 0; h < 4; ++h) {
                    auto* head = b.Add<tXTerm>(xml, "XTERM");
                    head->fAddress = h;
                }
            }
            break;
        }
        ++line;
    }
    return root;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int target = argc > 1 ? std::atoi(argv[1]) : 10000;

    QTemporaryDir folder;
    platform::SetProgramFolderForTest(folder.path());
    // The model lists, kind table and keywords are set up before the tree is generated, saved and
    // read back.
    InitModelLists();
    InstallKindTable();
    SetModelKeywords(Models6604());
    const QString fileName = folder.filePath(QStringLiteral("Quorvin.Net"));
    {
        std::unique_ptr<tNet> generated = Installation(target);
        if (!generated->SaveStructureTo(fileName))
            return 1;
    }
    const qint64 fileSize = QFileInfo(fileName).size();

    int32_t elements = 0;
    size_t heapPerTree = 0;
    bool failed = false;
    // A first load outside the rounds: the heap and the page cache start as
    // they will stay.
    ReadStructureFile(fileName);
    const double readUs = MedianOfThree([&] {
        const auto start = Clock::now();
        QFile file(fileName);
        // A short read counts as a failure, and the round still returns its time so the median can
        // be taken.
        if (!file.open(QIODevice::ReadOnly) || file.readAll().size() != fileSize)
            failed = true;
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    });
    const double loadUs = MedianOfThree([&] {
        // Bytes in use before the load. The difference is taken while the read result still holds
        // its tree, and each round overwrites it, so the last successful round's figure is
        // printed.
        const size_t heapBefore = mallinfo2().uordblks;
        const auto start = Clock::now();
        tStructureRead read = ReadStructureFile(fileName);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (!read.Ok()) {
            std::fprintf(stderr, "error %d at line %d\n", read.error.code, read.error.place.line);
            failed = true;
            // The failure is recorded, and main returns 1 after all three rounds.
            return us;
        }
        heapPerTree = mallinfo2().uordblks - heapBefore;
        elements = CountElements(*read.root);
        return us;
    });
    if (failed)
        return 1;

    std::printf("structure file: %d elements, %lld bytes; %.0f bytes of heap per element\n", elements,
                static_cast<long long>(fileSize), static_cast<double>(heapPerTree) / elements);
    PrintBesideLimit("load (median of three rounds)", loadUs, "limit: reading the bytes only", readUs, "us");
    // The target is only printed; the exit code does not depend on it.
    std::printf("load is %.1f times the read (target: below 14)\n", readUs > 0 ? loadUs / readUs : 0.0);
    return 0;
}
