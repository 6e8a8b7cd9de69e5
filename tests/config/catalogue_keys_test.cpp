#include "config/profile_file.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gmock/gmock.h>

#include <map>

// Every key the program asks for must be in both delivered catalogues, and the
// two catalogues must offer the same keys with the same placeholders, or a
// translated text would read the wrong argument or none at all.
namespace {

const QString kSection = QStringLiteral("Messages");

struct Catalogue {
    QString name;
    ProfileDocument document;
};

Catalogue ReadCatalogue(const QString& name)
{
    QFile file(QStringLiteral(QUORVIN_SOURCE_DIR "/share/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return {name, ProfileDocument::Parse(file.readAll())};
}

std::vector<Catalogue> DeliveredCatalogues()
{
    std::vector<Catalogue> catalogues;
    catalogues.push_back(ReadCatalogue(QStringLiteral("Quorvin.Msg")));
    catalogues.push_back(ReadCatalogue(QStringLiteral("Quorvin.en.Msg")));
    return catalogues;
}

// Key -> the places in the sources that ask for it.
std::map<QString, QStringList> KeysUsedBySources()
{
    static const QRegularExpression call(
        QStringLiteral(R"(\b(?:Msg|MsgFormat|ShowMsg|RaiseMsg|ConfirmMsg|FatalStop)\s*\(\s*"([^"\\]*)\")"));
    const QString root = QStringLiteral(QUORVIN_SOURCE_DIR "/src");
    std::map<QString, QStringList> keys;
    QDirIterator files(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            for (const QRegularExpressionMatch& m : call.globalMatch(lines[i]))
                keys[m.captured(1)] << path.mid(root.size() + 1) + u':' + QString::number(i + 1);
        }
    }
    return keys;
}

// The conversions of a text's placeholders in order; flags and widths may
// differ between languages, the kind and order of arguments may not.
QString Conversions(const QString& text)
{
    static const QRegularExpression placeholder(QStringLiteral(R"(%[-+ #0]*\d*(?:\.\d+)?([A-Za-z%]))"));
    QString conversions;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) {
        if (m.captured(1) != u'%')
            conversions += m.captured(1);
    }
    return conversions;
}

TEST(CatalogueKeys, EveryKeyTheSourcesUseIsInBothCatalogues)
{
    const auto catalogues = DeliveredCatalogues();
    const auto used = KeysUsedBySources();

    for (const auto& [key, places] : used) {
        for (const Catalogue& catalogue : catalogues) {
            EXPECT_TRUE(catalogue.document.Value(kSection, key).has_value())
                << catalogue.name.toStdString() << " lacks key \"" << key.toStdString() << "\" used at "
                << places.join(QStringLiteral(", ")).toStdString();
        }
    }
}

TEST(CatalogueKeys, BothCataloguesHaveTheSameKeysAndPlaceholders)
{
    const auto catalogues = DeliveredCatalogues();
    ASSERT_EQ(catalogues.size(), 2u);

    for (const Catalogue& one : catalogues) {
        const Catalogue& other = &one == &catalogues[0] ? catalogues[1] : catalogues[0];
        const QStringList keys = one.document.Keys(kSection);
        EXPECT_FALSE(keys.isEmpty()) << one.name.toStdString();
        for (const QString& key : keys) {
            const std::optional<QString> mine = one.document.Value(kSection, key);
            const std::optional<QString> theirs = other.document.Value(kSection, key);
            if (!theirs) {
                ADD_FAILURE() << other.name.toStdString() << " lacks key \"" << key.toStdString() << "\" of "
                              << one.name.toStdString();
                continue;
            }
            if (&one == &catalogues[0]) {
                EXPECT_EQ(Conversions(*mine), Conversions(*theirs))
                    << "placeholders of \"" << key.toStdString() << "\" differ: " << one.name.toStdString() << " \""
                    << mine->toStdString() << "\", " << other.name.toStdString() << " \"" << theirs->toStdString()
                    << "\"";
            }
        }
    }
}

// Keys match without case, so a second spelling of a key is never read: only
// the first entry counts, and the text written for the other use is lost.
TEST(CatalogueKeys, NoKeyIsWrittenTwice)
{
    for (const Catalogue& catalogue : DeliveredCatalogues()) {
        QStringList seen;
        for (const QString& key : catalogue.document.Keys(kSection)) {
            EXPECT_FALSE(seen.contains(key, Qt::CaseInsensitive))
                << catalogue.name.toStdString() << " holds \"" << key.toStdString() << "\" twice";
            seen << key;
        }
    }
}

TEST(CatalogueKeys, PlaceholderConversionsAreReadInOrder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Nessun segnaposto", ""},
        {"Ora %2.2d:%2.2d, file %s", "dds"},
        {"%-9d %s %s %11d  %11d", "dssdd"},
        {"100%% riuscito: %d", "d"},
    };
    for (const auto& [text, conversions] : cases)
        EXPECT_EQ(Conversions(QString::fromUtf8(text)), QString::fromLatin1(conversions)) << text;
}

} // namespace
