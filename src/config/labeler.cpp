#include "config/labeler.h"

#include "config/profile_file.h"
#include "platform/program_folder.h"

#include <QFile>

QRecursiveMutex& CatalogueLock()
{
    static QRecursiveMutex lock;
    return lock;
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
    return platform::ProgramFolder() + name.section(u'/', -1);
}

QString Tlabeler::DefaultText(const QString& key)
{
    return QStringLiteral("** ") + key + QStringLiteral(" **");
}

std::optional<QString> Tlabeler::Lookup(const QString& section, const QString& key) const
{
    QMutexLocker lock(&CatalogueLock());
    QFile file(CataloguePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = file.readAll();
    file.close();
    return ProfileDocument::FindValue(content, section, key);
}

QString Tlabeler::LMsg(const QString& key) const
{
    QMutexLocker lock(&CatalogueLock());
    return LMsgS(fSection, key);
}

QString Tlabeler::LMsgS(const QString& section, const QString& key) const
{
    return Lookup(section, key).value_or(DefaultText(key));
}
