/*
 * Adapts the two modal forms to tStructureErrorWindows: Warn shows TWarnIniForm and returns its
 * choice, and EditFile shows TEditIniForm on the file at the error. InstallStructureErrorForms
 * hands the loader a new instance and drops any previous one.
 */
#include "model/structure_windows_form.h"

#include "model/edit_ini_form.h"
#include "model/structure_loader.h"
#include "model/warn_ini_form.h"

namespace {

class tStructureErrorForms : public tStructureErrorWindows {
public:
    tStructureChoice Warn(const tStructureError& error) override
    {
        TWarnIniForm form(error);
        form.exec();
        return form.Choice();
    }

    void EditFile(const QString& fileName, const tStructureError& error) override
    {
        TEditIniForm form(fileName, error);
        form.exec();
    }
};

} // namespace

void InstallStructureErrorForms()
{
    InstallStructureErrorWindows(std::make_unique<tStructureErrorForms>());
}
