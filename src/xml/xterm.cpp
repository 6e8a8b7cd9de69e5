/*
 * Gives a head of a multi-head XML device its model, its display line and its keys. The model
 * indexes the installation's head model list, and a model outside that list shows as asterisks.
 * MODEL is written and read after the terminal's own keys, and is read only in 0..5.
 */
#include "xml/xterm.h"

#include "config/options.h"
#include "model/key_writer.h"
#include "model/scanner.h"
#include "xml/head_editing.h"

bool tXTerm::ModelKnown() const
{
    return fModel >= 0 && fModel < HeadModels().size();
}

QString tXTerm::ModelName() const
{
    return ModelKnown() ? HeadModels().at(fModel) : QStringLiteral(" ****** ");
}

bool tXTerm::IsConcentrated() const
{
    return true;
}

bool tXTerm::Edit()
{
    // Without an installed head dialog the head cannot be edited, and false is returned.
    return HeadDialog() && HeadDialog()->EditHead(*this);
}

QString tXTerm::GetDisplayText() const
{
    return u' ' + QStringList{QString::number(fId), ModelName(), QString::number(fAddress), fDescr}.join(u' ');
}

void tXTerm::SaveKeys(QTextStream& file, int indent)
{
    tTerminal::SaveKeys(file, indent);
    key_writer::WriteKey(file, indent, QStringLiteral("MODEL"), QString::number(fModel));
}

void tXTerm::LoadKeys(tBaseScan& scanner)
{
    tTerminal::LoadKeys(scanner);
    scanner.Expect(u"MODEL", 97);
    fModel = scanner.ReadInteger(0, 5, 98);
}
