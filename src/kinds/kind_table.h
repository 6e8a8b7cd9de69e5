#pragma once

#include "model/element.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>

// One keyword that may open an element block, and the class it creates.
struct tKindRow {
    QString keyword;
    tElementFactory create;
};

namespace kind_table {
inline constexpr int kRowCount = 20;
inline constexpr int kFirstModelRow = 9;
inline constexpr int kModelCount = 8;
} // namespace kind_table

using tKindTable = std::array<tKindRow, kind_table::kRowCount>;

const tKindTable& KindTable();

// Hands the table to the model, which then creates elements by keyword.
// Called at program start before any structure is read.
void InstallKindTable();

// The terminal models' keywords are the installation's own model names, the
// first eight given; rows without a name keep their default keyword. Called at
// program start, before anything reads the table.
void SetModelKeywords(const QStringList& names);
// The eight model keywords in table order.
QStringList ModelKeywords();

// Index of the first row whose keyword equals the keyword exactly; -1 when none.
int FindKindRow(const QString& keyword);
// nullptr when no row has the keyword.
std::unique_ptr<tElement> CreateElementOfKind(const QString& keyword, tElement* parent, int32_t id, QString descr);

// The kinds the structure editor offers directly under the root, in its order.
QStringList DeviceKinds();
// The kinds the editor lets the element hold. The dial-up vendor terminal is
// offered only while the driver manager is loaded.
QStringList AllowedChildKinds(const tElement& parent, bool driverManagerLoaded);
