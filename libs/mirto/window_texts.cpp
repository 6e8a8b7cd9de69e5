/*
 * Fetches a window's texts from the catalogue under a section derived from the window's class name
 * and applies them to its named children.
 */
#include "window_texts.h"

#include "library_env.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace mirto {

WindowTexts::WindowTexts(QString folder, const QWidget* window)
    : fFolder(std::move(folder))
{
    const QString className = QString::fromLatin1(window->metaObject()->className());
    // "mirto::TRvSetupForm" gives "RvSetupForm"; a class name without a namespace also works,
    // since lastIndexOf gives -1 and mid(0) keeps it whole.
    fSection = className.mid(className.lastIndexOf(u':') + 1).mid(1);
}

QString WindowTexts::Text(const QString& key) const
{
    return vanta::CatalogueText(fFolder, fSection, key);
}

void WindowTexts::Translate(QWidget* window) const
{
    window->setWindowTitle(Text(fSection));
    for (QWidget* control : window->findChildren<QWidget*>()) {
        const QString name = control->objectName();
        if (name.isEmpty())
            continue;
        // A tooltip is set only when a ".Hint" entry exists.
        if (const std::optional<QString> hint = vanta::CatalogueEntry(fFolder, fSection, name + QStringLiteral(".Hint")))
            control->setToolTip(*hint);
        // Labels, buttons (checkboxes included) and group boxes get their text by name; line edits
        // and spin boxes get only hints.
        if (auto* label = qobject_cast<QLabel*>(control))
            label->setText(Text(name));
        else if (auto* button = qobject_cast<QAbstractButton*>(control))
            button->setText(Text(name));
        else if (auto* group = qobject_cast<QGroupBox*>(control))
            group->setTitle(Text(name));
    }
}

} // namespace mirto
