/*
 * Tests the loader for the optional data library. The program loads Quordat.so from the program
 * folder, asks DataLibraryReady, fetches rows with DataAvailable and reports them with DataSended
 * and DataDiscard. Test builds of the library record each call, and calls() reads that record
 * back.
 */
#include "delivery/data_library.h"

#include "support/temp_program_folder.h"

#include <QFile>

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

class DataFolder {
public:
    explicit DataFolder(const char* variant)
    {
        // A null variant leaves the folder without a library.
        if (variant)
            QFile::copy(QStringLiteral(QUORVIN_TEST_BIN_DIR "/delivery/%1/Quordat.so").arg(QLatin1String(variant)),
                        folder.file(QStringLiteral("Quordat.so")));
        // Afterwards, dlopen with RTLD_NOLOAD returns a handle only if the library is already
        // loaded. That handle keeps it mapped past FreeDataLibrary, so calls() can still run.
        LoadDataLibrary();
        // Keeps the library's record readable after the program has let it go.
        keep = dlopen(QFile::encodeName(folder.file(QStringLiteral("Quordat.so"))).constData(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~DataFolder()
    {
        FreeDataLibrary();
        if (keep)
            dlclose(keep);
    }

    QString calls() const
    {
        // TestCalls is exported by the test builds and returns the calls seen, each followed by
        // ';'.
        return keep ? QString::fromLatin1(reinterpret_cast<const char* (*)()>(dlsym(keep, "TestCalls"))())
                    : QString();
    }

    TempProgramFolder folder;
    void* keep = nullptr;
};

} // namespace

TEST(DataLibrary, MissingLibraryOffersNothingAndIgnoresNotices)
{
    DataFolder f(nullptr);
    EXPECT_FALSE(DataLibraryReady());
    QByteArray row = "stale";
    EXPECT_FALSE(DataAvailable(5, row));
    // A failed fetch clears the row passed in.
    EXPECT_TRUE(row.isEmpty());
    DataSended(5);
    DataDiscard(5);
}

TEST(DataLibrary, ReadyLibraryOffersRowsCutToWhatTerminalsTake)
{
    DataFolder f("data_ready");
    ASSERT_TRUE(DataLibraryReady());
    QByteArray row;
    EXPECT_FALSE(DataAvailable(6, row));
    ASSERT_TRUE(DataAvailable(5, row));
    EXPECT_EQ(row.size(), 259);
    EXPECT_TRUE(row.startsWith("0102xx"));
    DataSended(5);
    DataDiscard(5);
    FreeDataLibrary();
    EXPECT_EQ(f.calls(), QStringLiteral("Init;Available 6;Available 5;Sended 5;Discard 5;Done;"));
}

TEST(DataLibrary, LibraryThatRefusesToStartIsNeverAsked)
{
    DataFolder f("data_not_ready");
    EXPECT_FALSE(DataLibraryReady());
    QByteArray row;
    EXPECT_FALSE(DataAvailable(5, row));
    FreeDataLibrary();
    // Only Init and Done reach a library that refused to start; DataAvailable was answered without
    // asking it.
    EXPECT_EQ(f.calls(), QStringLiteral("Init;Done;"));
}

TEST(DataLibrary, MissingNoticesAreSkipped)
{
    DataFolder f("data_quiet");
    QByteArray row;
    EXPECT_TRUE(DataAvailable(5, row));
    DataSended(5);
    DataDiscard(5);
    // Notices the library does not export are skipped. Done is absent because the library has not
    // yet been freed when calls() reads the record.
    EXPECT_EQ(f.calls(), QStringLiteral("Init;Available 5;"));
}
