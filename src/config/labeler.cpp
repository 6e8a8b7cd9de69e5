/*
 * Looks up texts in an INI-style message catalogue through one process-wide cache that holds the
 * last catalogue read. Each lookup holds the recursive catalogue lock throughout. It builds the
 * path from the name part of FileName inside the program folder, then asks LoadedCatalogue for the
 * parsed entries. That reread happens when the file's identity changed or had not yet settled.
 * Section and key are then matched case-folded. A missing file, section or key becomes DefaultText
 * in LMsg.
 */
#include "config/labeler.h"

#include "config/profile_file.h"
#include "platform/file_identity.h"
#include "platform/program_folder.h"

#include <QFile>

QRecursiveMutex& CatalogueLock()
{
    // Recursive because LMsg locks and then calls Lookup, which locks again, as does FileName
    // inside CataloguePath.
    static QRecursiveMutex lock;
    return lock;
}

namespace {

// The catalogue as last read, with what the file was then: a lookup costs one
// stat while the file stays as it was, and an edited catalogue is read again
// at the next lookup. Guarded by the catalogue lock.
struct tCatalogueCache {
    QString path;
    platform::FileIdentity identity;
    // Read again at the next lookup until the file has settled.
    bool settled = false;
    Tlabeler::tCatalogue catalogue;
};

tCatalogueCache& cache()
{
    static tCatalogueCache c;
    return c;
}

// Sections and keys are matched without case; the first of a name counts.
Tlabeler::tCatalogue Parse(const QByteArray& content)
{
    Tlabeler::tCatalogue catalogue;
    const ProfileDocument document = ProfileDocument::Parse(content);
    for (const QString& section : document.Sections()) {
        const QString sectionName = section.toCaseFolded();
        if (catalogue.entries.contains(sectionName))
            continue;
        // operator[] creates the section even when it has no keys, so the section is found and
        // only the key lookup fails.
        QHash<QString, QString>& entries = catalogue.entries[sectionName];
        const QStringList keys = document.Keys(section);
        const QStringList values = document.Values(section);
        // Keys beyond the shorter of the two lists are dropped.
        for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
            const QString name = keys[i].toCaseFolded();
            if (!entries.contains(name))
                entries.insert(name, values[i]);
        }
    }
    return catalogue;
}

} // namespace

const Tlabeler::tCatalogue* Tlabeler::LoadedCatalogue(const QString& path)
{
    const std::optional<platform::FileIdentity> identity = platform::IdentityOf(path);
    if (!identity)
        return nullptr;
    tCatalogueCache& c = cache();
    // The cache holds one path only. Labelers over different files make each other read again on
    // alternating lookups. The returned pointer points into the cache and changes with the next
    // reload.
    if (c.path != path || c.identity != *identity || !c.settled) {
        QFile file(path);
        // When the open fails, the previous cache entry stays as it was and nullptr is returned.
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        c.catalogue = Parse(file.readAll());
        c.path = path;
        c.identity = *identity;
        // While Settled reports false, the condition above stays true and every lookup reads the
        // file again.
        c.settled = platform::Settled(*identity);
    }
    return &c.catalogue;
}

Tlabeler::Tlabeler(QObject* owner)
    : QObject(owner)
{
}

QString Tlabeler::FileName() const
{
    QMutexLocker lock(&CatalogueLock());
    return fFileName;
}

void Tlabeler::SetFileName(const QString& fileName)
{
    QMutexLocker lock(&CatalogueLock());
    fFileName = fileName;
}

QString Tlabeler::Section() const
{
    QMutexLocker lock(&CatalogueLock());
    return fSection;
}

void Tlabeler::SetSection(const QString& section)
{
    QMutexLocker lock(&CatalogueLock());
    fSection = section;
}

QString Tlabeler::CataloguePath() const
{
    QString name = FileName();
    name.replace(u'\\', u'/');
    // "C:\\data\\Quorvin.Msg" becomes ProgramFolder() followed by "Quorvin.Msg". A name ending in
    // a separator leaves only the folder.
    return platform::ProgramFolder() + name.section(u'/', -1);
}

QString Tlabeler::DefaultText(const QString& key)
{
    return QStringLiteral("** ") + key + QStringLiteral(" **");
}

std::optional<QString> Tlabeler::Lookup(const QString& section, const QString& key) const
{
    QMutexLocker lock(&CatalogueLock());
    const tCatalogue* catalogue = LoadedCatalogue(CataloguePath());
    if (!catalogue)
        return std::nullopt;
    const auto sectionFound = catalogue->entries.constFind(section.toCaseFolded());
    if (sectionFound == catalogue->entries.constEnd())
        return std::nullopt;
    const auto keyFound = sectionFound->constFind(key.toCaseFolded());
    if (keyFound == sectionFound->constEnd())
        return std::nullopt;
    return *keyFound;
}

QString Tlabeler::LMsg(const QString& key) const
{
    QMutexLocker lock(&CatalogueLock());
    // fSection is read under the lock; the recursive lock lets Lookup take it again.
    return LMsgS(fSection, key);
}

QString Tlabeler::LMsgS(const QString& section, const QString& key) const
{
    // Only a missing entry gets the default. An entry whose text is empty is returned as the empty
    // text.
    return Lookup(section, key).value_or(DefaultText(key));
}
