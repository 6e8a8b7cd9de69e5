/*
 * Turns the driver document's XML into a flat list of installed terminals and writes their
 * settings files under FILES. ReadInstallation lists each terminal followed by its heads. Settings
 * overlays the tree's address, model and parent on the stored ini. WriteSettingsFiles builds each
 * .rea file from those merged settings, then saves them with fileDue cleared.
 */
#include "installation.h"

#include "driver_document.h"
#include "library_env.h"

#include <QDir>

namespace mirto {
namespace {

// The document's "type" is zero-based and the model is one-based: "type" 4 gives model 5, and a
// field IntegerField gives nothing for yields model 1.
int modelOf(const QMap<QString, QString>& fields)
{
    return vanta::IntegerField(fields.value(QStringLiteral("type")), 0, 998).value_or(0) + 1;
}

} // namespace

// Stored values are kept except address, model and parent, which always come from this entry; a
// terminal with no ini yet starts from the struct's defaults.
TerminalSettings InstalledTerminal::Settings(const QString& folder) const
{
    TerminalSettings settings = TerminalSettings::Load(folder, number).value_or(TerminalSettings{});
    settings.address = address;
    settings.model = model;
    settings.parent = parent;
    return settings;
}

std::vector<InstalledTerminal> ReadInstallation(QByteArrayView xml)
{
    QString error;
    const std::optional<vanta::DriverDocument> document = vanta::ReadDriverDocument(xml, error);
    std::vector<InstalledTerminal> terminals;
    if (!document)
        return terminals;
    for (const vanta::DocumentTerminal& t : document->terminals) {
        // An element numbered zero or below is skipped together with all its heads.
        if (t.number <= 0)
            continue;
        // A terminal with an "ip" field is a master, any other a remote; terminals themselves get
        // address 1 and parent 0.
        terminals.push_back({t.number, t.Has(QStringLiteral("ip")) ? TerminalKind::Master : TerminalKind::Remote, 1,
                             modelOf(t.fields), 0, t.Field(QStringLiteral("descrizione"))});
        for (const vanta::DocumentHead& h : t.heads) {
            if (h.number > 0)
                terminals.push_back({h.number, TerminalKind::Head, h.address, modelOf(h.fields), t.number,
                                     h.fields.value(QStringLiteral("descrizione"))});
        }
    }
    return terminals;
}

int WriteSettingsFiles(const QString& folder, const std::vector<InstalledTerminal>& terminals, bool all)
{
    if (!QDir(folder).mkpath(QStringLiteral("FILES")))
        return 0;
    int written = 0;
    for (const InstalledTerminal& terminal : terminals) {
        TerminalSettings settings = terminal.Settings(folder);
        // A terminal never saved loads as defaults with fileDue true, so it counts as due even
        // when all is false.
        if (!all && !settings.fileDue)
            continue;
        QString error;
        // A failed write leaves fileDue set, so the same file is still due on the next call.
        if (!vanta::WriteFileWhole(TerminalSettings::ReaFilePath(folder, terminal.number),
                                   settings.ReaFile(terminal.number), error))
            continue;
        // Saving here also stores the tree's address, model and parent into the ini; the count
        // reflects files written, whatever Save returns.
        settings.fileDue = false;
        settings.Save(folder, terminal.number);
        ++written;
    }
    return written;
}

} // namespace mirto
