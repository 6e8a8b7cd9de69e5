#pragma once

#include <QHash>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <optional>

// Serialises every open-read-close of a catalogue among the threads of the
// program. The log lock, when both are needed, is taken first.
QRecursiveMutex& CatalogueLock();

// Looks texts up in a message catalogue. Every lookup checks whether the file
// changed since it was read, so an edited catalogue takes effect at the next
// lookup.
// Each window carries one (its translation lives with the windows); the
// global one serves Msg().
class Tlabeler : public QObject {
    Q_OBJECT
public:
    explicit Tlabeler(QObject* owner = nullptr);

    // Only the name part counts: the catalogue is always the one in the
    // program folder, whatever folder the name carries.
    QString FileName() const;
    void SetFileName(const QString& fileName);
    QString Section() const;
    void SetSection(const QString& section);
    bool AutoTranslate() const { return fAutoTranslate; }
    void SetAutoTranslate(bool value) { fAutoTranslate = value; }

    // Full path of the catalogue this labeler reads.
    QString CataloguePath() const;

    // Text of Key in Section; "** Key **" when file, section or key is missing.
    QString LMsg(const QString& key) const;
    QString LMsgS(const QString& section, const QString& key) const;
    // The same lookup telling a missing entry apart from a text that happens
    // to read like the default (hints use it: a missing hint is empty).
    std::optional<QString> Lookup(const QString& section, const QString& key) const;

    // The text shown for a key that the catalogue lacks.
    static QString DefaultText(const QString& key);

    // A catalogue's entries by case-folded section and key.
    struct tCatalogue {
        QHash<QString, QHash<QString, QString>> entries;
    };
    // The catalogue at path as it is now; nullptr when it cannot be read.
    // Call with the catalogue lock held.
    static const tCatalogue* LoadedCatalogue(const QString& path);

private:
    QString fFileName;
    QString fSection;
    bool fAutoTranslate = true;
};

// The global labeler created by InitMessages; nullptr before and after.
Tlabeler* MessLabeler();
