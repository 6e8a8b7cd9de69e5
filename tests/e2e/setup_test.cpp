/*
 * Runs the installed setup program against temporary folders and checks what it leaves there. It
 * checks that a new site gets the chosen message catalogue and an options file from which the
 * headless monitor can acquire, and that a second setup in the same place is refused and changes
 * nothing. It also checks how the catalogue is chosen from the --lang option or the locale
 * variables. RunSetup starts every case from the runner's environment with the three locale
 * variables removed, so each case sees only the locale it names. Delivered reads a shipped file
 * for byte-for-byte comparison.
 */
#include "e2e/e2e_support.h"
#include "protocol/sim_process.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

const QString kSetup = QStringLiteral(QUORVIN_PROGRAM_DIR "/quorvin-setup");

// Runs the setup with the given language variables and nothing else of the
// locale; its exit code.
int RunSetup(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& locale = {},
          QString* errors = nullptr)
{
    // Without removing the runner's own LC_ALL, LC_MESSAGES and LANG, the machine's locale would
    // decide the catalogue and the locale cases would depend on where the test runs.
    QProcess setup;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        env.remove(QString::fromLatin1(variable));
    for (const auto& [variable, value] : locale)
        env.insert(variable, value);
    setup.setProcessEnvironment(env);
    setup.start(kSetup, arguments);
    // A setup still running after 20 s gives -1, as does a crash (last line), so neither can pass
    // for exit code 0 or 2.
    if (!setup.waitForFinished(20000))
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(setup.readAllStandardError());
    return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
}

// The file as shipped in the program directory, or an empty array when it cannot be opened.
QByteArray Delivered(const char* name)
{
    QFile file(QStringLiteral(QUORVIN_PROGRAM_DIR "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(QuorvinSetup, MakesAFolderFromWhichTheMonitorAcquires)
{
    TempProgramFolder folder;
    const QString site = folder.file("north");
    // The site folder does not exist yet; setup creates it.
    ASSERT_EQ(RunSetup({site, "--lang", "en", "--site", "north"}), 0);
    const QString under = site + u'/';
    auto read = [&](const char* name) {
        QFile file(under + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // With --lang en, the English catalogue is installed under the plain name Quorvin.Msg.
    EXPECT_EQ(read("Quorvin.Msg"), Delivered("Quorvin.en.Msg"));
    EXPECT_TRUE(read("Quorvin.Ini").contains("[Quor000]\r\nDatabase=Quor000.db\r\nSite=north\r\n"));

    // A second setup in the same place changes nothing.
    QString errors;
    // Snapshot taken before the second run, to prove that run leaves the options untouched.
    const QByteArray options = read("Quorvin.Ini");
    EXPECT_NE(RunSetup({site, "--lang", "it", "--database", "postgresql://db/x"}, {}, &errors), 0);
    EXPECT_TRUE(errors.contains("already an installation")) << errors.toStdString();
    EXPECT_EQ(read("Quorvin.Ini"), options);
    EXPECT_EQ(read("Quorvin.Msg"), Delivered("Quorvin.en.Msg"));

    // What an operator adds: a line with two terminals and its port.
    SimProcess sim(QStringLiteral(QUORVIN_PROGRAM_DIR "/term-sim"), {"--terminal", "1:5", "--terminal", "2:5"},
                   under + "report.json");
    ASSERT_FALSE(sim.Device().isEmpty()) << sim.Errors().toStdString();
    // Truncate replaces any structure the setup wrote with one holding a single line.
    QFile structure(under + "Quorvin.Net");
    ASSERT_TRUE(structure.open(QIODevice::WriteOnly | QIODevice::Truncate));
    structure.write("0 PC\n  DESCR 'north'\n" + ComLine(1) + "END\n");
    structure.close();
    QFile ini(under + "Quorvin.Ini");
    // Append keeps what setup wrote and adds the port section after it, with the same CRLF line
    // ends.
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Ports]\r\nCom1=" + sim.Device().toLocal8Bit() + "\r\n");
    ini.close();

    QProcess program;
    ASSERT_TRUE(StartHeadlessIn(program, site, {"/A"}));
    // RunUntil also stops when the program exits, so a program that died early is caught by the
    // state check below and not mistaken for acquisition.
    const bool acquired = RunUntil([&] {
        return program.state() != QProcess::Running || sim.Report()["remaining"].toInt(-1) == 0;
    });
    EXPECT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(20000));
    sim.End();
    EXPECT_TRUE(acquired);
    // Two terminals of five clockings each, as in "1:5" and "2:5", give 10 filed records.
    EXPECT_EQ(FiledRecords(under + "Quor000.db").size(), 10u);
}

TEST(QuorvinSetup, LanguageComesFromTheOptionOrTheLocaleAndItalianOtherwise)
{
    struct Case {
        QStringList options;
        std::vector<std::pair<QString, QString>> locale;
        const char* catalogue;
    };
    // Expected, in order: no option and no locale gives the Italian default. LANG en gives
    // English. LC_MESSAGES it beats LANG en. LC_ALL en beats LC_MESSAGES it. German is not
    // offered, so Italian. --lang it beats LANG en.
    const std::vector<Case> cases{
        {{}, {}, "Quorvin.Msg"},
        {{}, {{"LANG", "en_GB.UTF-8"}}, "Quorvin.en.Msg"},
        {{}, {{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "it_IT.UTF-8"}}, "Quorvin.Msg"},
        {{}, {{"LC_MESSAGES", "it_IT.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, "Quorvin.en.Msg"},
        {{}, {{"LANG", "de_DE.UTF-8"}}, "Quorvin.Msg"},
        {{"--lang", "it"}, {{"LANG", "en_US.UTF-8"}}, "Quorvin.Msg"},
    };
    TempProgramFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        // Each case needs its own folder, since a second setup in one place is refused.
        const QString site = folder.file(QStringLiteral("site%1").arg(++n));
        ASSERT_EQ(RunSetup(QStringList{site} + c.options, c.locale), 0) << n;
        QFile catalogue(site + "/Quorvin.Msg");
        ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly)) << n;
        EXPECT_EQ(catalogue.readAll(), Delivered(c.catalogue)) << "case " << n;
    }
    // Refused: an unsupported language, a site name with a line break, --database with no value,
    // and no arguments at all.
    for (const QStringList& refused : {QStringList{"--lang", "fr"}, QStringList{"--site", "a\nDllName=x.so"},
                                       QStringList{"--database"}, QStringList{}}) {
        const QString site = folder.file(QStringLiteral("refused%1").arg(++n));
        // Exit code 2 is expected for each, and the folder must not have been created.
        EXPECT_EQ(RunSetup(refused.isEmpty() ? QStringList{} : QStringList{site} + refused), 2)
            << refused.join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(site)) << refused.join(u' ').toStdString();
    }
}
