/*
 * Checks how the data library offers an element's rows from its text file in a temporary program
 * folder. The fixture copies the built library into the folder and loads it, and frees it when the
 * test ends. The test then drives DataAvailable, DataSended and DataDiscard in turn and reads back
 * the discard file.
 */
#include "delivery/data_library.h"

#include "support/temp_program_folder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class Quordat : public ::testing::Test {
protected:
    Quordat()
    {
        // The library is copied into the temporary folder before loading, so it works on that
        // folder's files.
        QFile::copy(QStringLiteral(QUORVIN_PROGRAM_DIR "/Quordat.so"), folder.file(QStringLiteral("Quordat.so")));
        LoadDataLibrary();
    }
    ~Quordat() override { FreeDataLibrary(); }

    QByteArray offered(int32_t elementNo)
    {
        QByteArray row;
        // When no row is offered, the placeholder stands in so that expectations compare a single
        // value.
        return DataAvailable(elementNo, row) ? row : QByteArray("<none>");
    }

    TempProgramFolder folder;
};

} // namespace

TEST_F(Quordat, RowsAreTheLinesOfTheElementsFileFirstLineFirst)
{
    ASSERT_TRUE(DataLibraryReady());
    folder.write("QUORDAT/5.txt", "0101hello\r\n\r\n0202world\n" + QByteArray(300, 'y') + "\n");
    // Element 6 has no file, so nothing is offered.
    EXPECT_EQ(offered(6), "<none>");
    EXPECT_EQ(offered(5), "0101hello");
    EXPECT_EQ(offered(5), "0101hello") << "offered again until the terminal took it";
    DataSended(5);
    // The blank line between the rows is skipped, and the line ending may be CRLF or LF.
    EXPECT_EQ(offered(5), "0202world");
    DataDiscard(5);
    // The 300-character line is offered cut to 259 characters.
    EXPECT_EQ(offered(5), QByteArray(259, 'y'));
    DataSended(5);
    EXPECT_EQ(offered(5), "<none>");
    // Only the discarded row is logged, prefixed with its element number and a comma.
    EXPECT_EQ(folder.read("QUORDAT/discarded.txt"), "5,0202world\n");
    // With nothing left to offer, sending and discarding add nothing to the discard file.
    DataSended(5);
    DataDiscard(5);
    EXPECT_EQ(folder.read("QUORDAT/discarded.txt"), "5,0202world\n");
}
