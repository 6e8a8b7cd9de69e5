#pragma once

#include <QString>

class QWidget;

namespace mirto {

// Texts of the library's windows come from the monitor's catalogue, as the
// monitor's own windows do: section named after the window's class without
// its "T", the caption under the section's name, each control's text under
// its name and its hint under the name followed by ".Hint".
class WindowTexts {
public:
    WindowTexts(QString folder, const QWidget* window);

    QString Text(const QString& key) const;
    void Translate(QWidget* window) const;

private:
    QString fFolder;
    QString fSection;
};

} // namespace mirto
