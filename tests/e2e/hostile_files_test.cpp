/*
 * Runs the program headless on an unattended single pass after one of four installation files has
 * been damaged in one of six ways. Each run must end normally, give a reason on standard error for
 * any non-zero status, and leave the damaged bytes in place. Cases() crosses the files with the
 * damages to make the test parameters. Each test installs the delivered files and writes a minimal
 * structure and options file, making one clean run first when the target file does not exist yet.
 * Damaged() derives the new content from the good content, except for Directory, which the test
 * builds itself.
 */
#include "e2e_support.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>
#include <random>

namespace {

// Damaged() does not produce Directory; the test replaces the file with a folder instead.
enum class Damage { Empty, Truncated, Binary, HugeLine, BadEncoding, Directory };

// name is the gtest parameter name; file is relative to the program folder.
struct HostileCase {
    const char* name;
    const char* file;
    Damage damage;
};

const char* const kStructure = "0 PC\r\n  DESCR 'Plant'\r\nEND\r\n";
const char* const kOptions = "[Generals]\r\nResolution=20\r\n[LogOptions]\r\nLogToScreenLevel=1\r\n"
                             "LogToCircularLevel=3\r\n";

// Worked sizes: Empty gives 0 bytes; Truncated keeps the first half, so 101 bytes become 50;
// Binary gives 4096 fixed bytes; HugeLine adds 8388608 bytes; Directory returns good unchanged.
QByteArray Damaged(const QByteArray& good, Damage damage)
{
    switch (damage) {
    case Damage::Empty:
        return {};
    case Damage::Truncated:
        return good.left(good.size() / 2);
    case Damage::Binary: {
        // The fixed seed gives the same noise on every run, so a failure repeats.
        std::mt19937 random(7);
        QByteArray noise(4096, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random());
        return noise;
    }
    case Damage::HugeLine:
        // No line break is appended, so the file ends in one line of over eight million
        // characters.
        return good + QByteArray(8 * 1024 * 1024, 'A');
    case Damage::BadEncoding: {
        QByteArray mixed = good;
        // The fixed byte sequence goes at the midpoint, so good content surrounds it on both
        // sides.
        mixed.insert(mixed.size() / 2, "\xff\xfe\xc3\x28\xe2\x82");
        return mixed;
    }
    case Damage::Directory:
        break;
    }
    return good;
}

// Whether some file of the folder still holds exactly these bytes.
bool KeptSomewhere(const QString& folder, const QByteArray& bytes)
{
    // This searches recursively and looks at files only, so a copy kept anywhere under the folder
    // counts.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Sizes are compared first, so only files of the same size are read.
        if (file.size() == bytes.size() && file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
            return true;
    }
    return false;
}

// An installation whose structure, options, catalogue or circular log is
// damaged on disk. An unattended single pass either runs (on safe defaults)
// or ends start-up with its reason; it never crashes or hangs, and the
// damaged file is never replaced by less than it held.
class HostileFile : public ::testing::TestWithParam<HostileCase> {
protected:
    // Returns false if the program cannot start or does not end within 60 s, and then leaves
    // errors, status and code as they were.
    bool run(QString& errors)
    {
        QProcess program;
        if (!StartHeadless(program, folder, {"/A", "/Q", "/S3"}) || !program.waitForFinished(60000))
            return false;
        errors = QString::fromLocal8Bit(program.readAllStandardError());
        status = program.exitStatus();
        code = program.exitCode();
        return true;
    }

    TempProgramFolder folder;
    // These defaults read as a failed run until run() has completed once.
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
};

TEST_P(HostileFile, GivesAClearErrorOrASafeDefaultAndKeepsWhatItHeld)
{
    const HostileCase& c = GetParam();
    const QString name = QLatin1String(c.file);
    folder.installDelivered("Quorvin.Msg");
    folder.installDelivered("Quor000.so");
    folder.write("Quorvin.Net", kStructure);
    folder.write("Quorvin.Ini", kOptions);
    QString errors;
    // Only the log is not written or installed above, so only the log cases need this first run.
    if (!QFile::exists(folder.file(name))) {
        // A first clean run leaves a circular log to damage.
        ASSERT_TRUE(run(errors));
        ASSERT_EQ(code, 0) << errors.toStdString();
    }
    const QByteArray good = folder.read(name);
    // Without content, Truncated would be the same as Empty and the test would prove nothing.
    ASSERT_FALSE(good.isEmpty());

    // The file is removed first so that the Directory case can create a folder at the same path.
    QFile::remove(folder.file(name));
    QByteArray damaged;
    if (c.damage == Damage::Directory) {
        ASSERT_TRUE(QDir().mkpath(folder.file(name)));
        // The file inside makes the folder non-empty, and it is checked again after the run.
        folder.write(name + QStringLiteral("/inside"), "x");
    } else {
        damaged = Damaged(good, c.damage);
        folder.write(name, damaged);
    }

    ASSERT_TRUE(run(errors)) << "the program hangs";
    ASSERT_EQ(status, QProcess::NormalExit) << errors.toStdString();
    // Status 0 passes without a reason; any other status must come with text on standard error.
    if (code != 0) {
        EXPECT_FALSE(errors.trimmed().isEmpty()) << "ended with status " << code << " and no reason";
    }
    if (c.damage == Damage::Directory) {
        EXPECT_TRUE(QFileInfo(folder.file(name)).isDir());
        EXPECT_EQ(folder.read(name + QStringLiteral("/inside")), "x");
    } else {
        const QFileInfo now(folder.file(name));
        // The check passes if the damaged bytes survive in some file under the folder, or if the
        // file now holds at least as many bytes; Empty always passes, since its size is 0.
        EXPECT_TRUE(KeptSomewhere(folder.path(), damaged) || now.size() >= damaged.size())
            << name.toStdString() << " now holds " << now.size() << " bytes of " << damaged.size();
    }
}

// Four files times six damages give 24 cases, named kind plus damage, such as "LogHugeLine".
std::vector<HostileCase> Cases()
{
    static const char* const kFiles[][2] = {
        {"Structure", "Quorvin.Net"}, {"Options", "Quorvin.Ini"}, {"Catalogue", "Quorvin.Msg"}, {"Log", "Quorvin.Log"}};
    static const std::pair<const char*, Damage> kDamages[] = {
        {"Empty", Damage::Empty},        {"Truncated", Damage::Truncated},     {"Binary", Damage::Binary},
        {"HugeLine", Damage::HugeLine},  {"BadEncoding", Damage::BadEncoding}, {"Directory", Damage::Directory}};
    // A HostileCase keeps only pointers, so the name strings must outlive this call.
    static std::vector<std::string> names;
    std::vector<HostileCase> cases;
    // Reserving the full count keeps each stored c_str() pointer valid, because the vector does
    // not reallocate while this call fills it.
    names.reserve(std::size(kFiles) * std::size(kDamages));
    for (const auto& [kind, file] : kFiles) {
        for (const auto& [damageName, damage] : kDamages) {
            names.push_back(std::string(kind) + damageName);
            cases.push_back({names.back().c_str(), file, damage});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
