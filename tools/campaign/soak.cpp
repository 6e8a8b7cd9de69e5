// soak: the program acquiring for a long time from two serial buses, two
// terminal servers and HTTP/XML terminals, all clocking at a steady rate; its
// resident memory, open descriptors, threads and processor use are sampled at
// a fixed interval and written as a table (soak.tsv) and a plot (soak.png, by
// gnuplot when it is installed), then the program is stopped and what was
// filed is checked as kill-rounds checks it.
//   soak [--seconds S] [--sample-s S] [--rate PER_SECOND] [--out FOLDER] [--keep]

#include "campaign_site.h"
#include "sim_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <unistd.h>

namespace {

// Runs the monitor for a long stretch against five simulated lines and records how its resources
// change over time. main parses the options into tOptions and builds two serial transports, two
// terminal-server transports and one HTTP/XML transport. It has the campaign site prepare the
// simulators and start the monitor. It then waits one sample interval at a time on the monitor
// process and writes a row of memory, descriptors, threads and processor use to soak.tsv and to
// standard output. When time runs out or the monitor exits, it drains, stops, compares what was
// filed, prints the tally and draws soak.png through gnuplot.
struct tOptions {
    int seconds = 3600;
    int sampleSeconds = 10;
    // Readings per second across all lines together, 1 to 1000; main splits this evenly over the
    // simulators.
    int rate = 100;
    QString out = QStringLiteral(".");
    bool keep = false;
};

bool ParseOptions(const QStringList& arguments, tOptions& options, QString& error)
{
    // Applies one option and its value. It returns false for an unknown option, or for a number
    // that is missing, not positive or (for --rate) above 1000, so that pair is refused.
    const auto take = [&options](const QString& option, const QString& value) {
        bool isNumber = false;
        const int number = value.toInt(&isNumber);
        if (option == u"--out")
            options.out = value;
        else if (option == u"--seconds" && isNumber && number > 0)
            options.seconds = number;
        else if (option == u"--sample-s" && isNumber && number > 0)
            options.sampleSeconds = number;
        else if (option == u"--rate" && isNumber && number > 0 && number <= 1000)
            options.rate = number;
        else
            return false;
        return true;
    };
    return campaign::ReadOptions(arguments, options.keep, take, error);
}

bool Plot(const QString& table, const QString& png)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gnuplot")).isEmpty())
        return false;
    // %1 is the table path and %2 the image. Columns 2 to 5 of the table go into a 2 by 2 grid,
    // each plotted against column 1 divided by 60 to give minutes.
    const QString script = QStringLiteral(
                               "set terminal pngcairo size 900,600 noenhanced\n"
                               "set output '%2'\n"
                               "set multiplot layout 2,2 title 'quorvin soak'\n"
                               "set xlabel 'minutes'\n"
                               "set key off\n"
                               "set yrange [0:*]\n"
                               "set title 'resident memory (MB)'\n"
                               "plot '%1' using ($1/60):2 with lines\n"
                               "set title 'open descriptors'\n"
                               "plot '%1' using ($1/60):3 with lines\n"
                               "set title 'threads'\n"
                               "plot '%1' using ($1/60):4 with lines\n"
                               "set title 'processor (% of one core)'\n"
                               "plot '%1' using ($1/60):5 with lines\n"
                               "unset multiplot\n")
                               .arg(table, png);
    QProcess gnuplot;
    gnuplot.start(QStringLiteral("gnuplot"), {});
    gnuplot.write(script.toUtf8());
    gnuplot.closeWriteChannel();
    // A plot counts only if gnuplot finishes within 60 seconds with exit code 0.
    return gnuplot.waitForFinished(60000) && gnuplot.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    tOptions options;
    QString error;
    if (!ParseOptions(app.arguments().mid(1), options, error))
        return Refuse("soak", error, 2);
    campaign::tSite site(QCoreApplication::applicationDirPath(), options.keep);
    // Lines 1 and 3 serial, 2 and 4 terminal servers, 5 HTTP/XML terminals
    // posting to the web server: each clocks at a fifth of the rate, which
    // one line keeps up with.
    std::vector<campaign::tTransport> lines;
    // Two rounds over serial and tcp give four lines. The second round adds 2 to the line number,
    // and the number is appended to the name so the copies differ.
    for (int copy = 0; copy < 2; ++copy) {
        for (const char* name : {"serial", "tcp"}) {
            campaign::tTransport line = *campaign::FindTransport(QLatin1String(name));
            line.lineId += 2 * copy;
            line.name += QString::number(line.lineId);
            lines.push_back(line);
        }
    }
    campaign::tTransport xml = *campaign::FindTransport(QStringLiteral("xml"));
    xml.lineId = 5;
    lines.push_back(xml);
    // These are pointers into lines, which is not changed after this, so they stay valid while the
    // site uses them.
    std::vector<const campaign::tTransport*> transports;
    for (const campaign::tTransport& line : lines)
        transports.push_back(&line);
    // Each simulator gives its share of the rate.
    const int liveMs = std::max(1, 1000 * static_cast<int>(transports.size()) / options.rate);
    // Enough readings for the whole run: 3600 s at 50 ms gives 72000 per simulator.
    const int liveCount = options.seconds * 1000 / liveMs;
    if (!site.Prepare(transports, {0, liveMs, liveCount, 1}, error) || !site.StartMonitor()) {
        // error is empty when only StartMonitor failed, so the monitor's own errors are shown
        // instead.
        std::fprintf(stderr, "soak: %s\n", qPrintable(error.isEmpty() ? site.MonitorErrors() : error));
        return 1;
    }
    QDir().mkpath(options.out);
    const QString tablePath = QDir(options.out).filePath(QStringLiteral("soak.tsv"));
    QFile table(tablePath);
    if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "soak: cannot write %s\n", qPrintable(tablePath));
        return 1;
    }
    const QString header = QStringLiteral("# seconds\trss_mb\tdescriptors\tthreads\tcpu_percent\thanded_over\n");
    table.write(header.toLatin1());
    std::printf("%s", qPrintable(header));
    const qint64 pid = site.Monitor().processId();
    // Kernel clock ticks per second, the unit of cpuTicks.
    const double ticksPerSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
    QElapsedTimer clock;
    clock.start();
    campaign::tProcessSample previous;
    campaign::SampleProcess(pid, previous);
    qint64 previousMs = 0;
    bool alive = true;
    while (clock.elapsed() < 1000LL * options.seconds) {
        // Waiting on the monitor is the pause between samples. A true result means the monitor
        // exited early, and the run ends without draining or stopping it.
        if (site.Monitor().waitForFinished(options.sampleSeconds * 1000)) {
            alive = false;
            break;
        }
        campaign::tProcessSample sample;
        // A failed sample writes no row and leaves previous as it was, so the next processor
        // figure spans the longer interval.
        if (!campaign::SampleProcess(pid, sample))
            continue;
        const qint64 nowMs = clock.elapsed();
        // Ticks used divided by ticks per second gives processor seconds; divided by elapsed
        // seconds and times 100, that gives percent of one core. For example, 250 ticks at 100 per
        // second over 10 s is 25.0.
        const double cpu = 100.0 * static_cast<double>(sample.cpuTicks - previous.cpuTicks) / ticksPerSecond
            / (static_cast<double>(nowMs - previousMs) / 1000.0);
        site.AllHandedOver();
        const QString row = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n")
                                .arg(nowMs / 1000)
                                .arg(static_cast<double>(sample.rssKb) / 1024.0, 0, 'f', 1)
                                .arg(sample.descriptors)
                                .arg(sample.threads)
                                .arg(cpu, 0, 'f', 1)
                                .arg(site.Made() - site.Held());
        table.write(row.toLatin1());
        table.flush();
        std::printf("%s", qPrintable(row));
        std::fflush(stdout);
        previous = sample;
        previousMs = nowMs;
    }
    table.close();

    // What is still held is handed over before the program is stopped.
    const bool drained = alive && site.Drain();
    // Draining and stopping apply only to a monitor still running; the simulators are ended in
    // either case.
    const bool stopped = alive && site.StopMonitor(30000);
    site.EndSimulators();
    campaign::tTally tally = site.Compare();
    tally.drained = drained;
    tally.stoppedCleanly = stopped;
    // A monitor that exited by itself during the run counts as one failed start.
    tally.failedStarts = alive ? 0 : 1;
    std::printf("%s\n%s\n", qPrintable(campaign::TallyHeader()), qPrintable(campaign::TallyRow(QStringLiteral("soak"), tally)));
    const QString png = QDir(options.out).filePath(QStringLiteral("soak.png"));
    if (Plot(tablePath, png))
        std::printf("plot: %s\n", qPrintable(png));
    else
        std::printf("no plot: gnuplot is not installed (scripts/install-deps installs it)\n");
    if (!tally.Sound())
        site.KeepFolder();
    if (!tally.Sound())
        std::fprintf(stderr, "soak: the program folder is kept: %s\n%s\n", qPrintable(site.Folder()),
                     qPrintable(site.MonitorErrors()));
    return tally.Sound() ? 0 : 1;
}
