#include "log/translate_form.h"

#include "config/labeler.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <utility>

namespace {

// The window's section stays in force for lookups made while translating, and
// whatever the window had set comes back afterwards, also when a lookup throws.
class SectionScope {
public:
    SectionScope(Tlabeler& labeler, const QString& section)
        : fLabeler(labeler), fSaved(labeler.Section())
    {
        fLabeler.SetSection(section);
    }
    ~SectionScope() { fLabeler.SetSection(fSaved); }
    SectionScope(const SectionScope&) = delete;
    SectionScope& operator=(const SectionScope&) = delete;

private:
    Tlabeler& fLabeler;
    QString fSaved;
};

// Objects that Qt creates inside its own widgets (viewports, the stack of a tab
// widget) carry names of this form; they are no components of the window.
bool IsQtInternal(const QObject* object)
{
    // A tab bar's scroll buttons carry plain names of Qt's own.
    return object->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QTabBar*>(object->parent());
}

// A popup menu is a window to Qt but a component of the window that owns it.
bool IsOtherWindow(const QObject* object)
{
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && widget->isWindow() && !qobject_cast<const QMenu*>(widget);
}

QTabWidget* TabWidgetOfPage(QWidget* widget)
{
    QWidget* stack = widget->parentWidget();
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    return tabs && tabs->indexOf(widget) >= 0 ? tabs : nullptr;
}

class Translator {
public:
    Translator(Tlabeler& labeler, QString section)
        : fLabeler(labeler), fSection(std::move(section))
    {
    }

    void Window(QWidget* window)
    {
        window->setWindowTitle(Caption(fSection));
        window->setToolTip(Hint(fSection));
        Walk(window);
    }

private:
    QString Caption(const QString& key) const { return fLabeler.LMsg(key); }
    QString Hint(const QString& name) const
    {
        return fLabeler.Lookup(fSection, name + QLatin1String(".Hint")).value_or(QString());
    }

    void Walk(QObject* parent)
    {
        for (QObject* child : parent->children()) {
            if (IsOtherWindow(child))
                continue;
            if (!child->objectName().isEmpty() && !IsQtInternal(child))
                Component(child);
            Walk(child);
        }
    }

    void Component(QObject* object)
    {
        const QString name = object->objectName();
        if (auto* action = qobject_cast<QAction*>(object)) {
            action->setText(Caption(name));
            action->setToolTip(Hint(name));
            return;
        }
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget)
            return;

        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(Caption(name));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(Caption(name));
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(Caption(name));
        else if (auto* menu = qobject_cast<QMenu*>(widget))
            menu->setTitle(Caption(name));
        else if (QTabWidget* tabs = TabWidgetOfPage(widget))
            tabs->setTabText(tabs->indexOf(widget), Caption(name));

        widget->setToolTip(Hint(name));
        Lines(widget);
    }

    // List contents are keys themselves: each line is replaced by the text of
    // the key it currently reads.
    void Lines(QWidget* widget)
    {
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, Caption(combo->itemText(i)));
        } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
            for (int i = 0; i < list->count(); ++i)
                list->item(i)->setText(Caption(list->item(i)->text()));
        } else if (auto* bar = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < bar->count(); ++i)
                bar->setTabText(i, Caption(bar->tabText(i)));
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            // A named page is a component of its own and brings its caption.
            for (int i = 0; i < tabs->count(); ++i) {
                if (tabs->widget(i)->objectName().isEmpty())
                    tabs->setTabText(i, Caption(tabs->tabText(i)));
            }
        } else if (qobject_cast<QGroupBox*>(widget)) {
            // A radio group: its entries are the radio buttons without a name.
            for (QObject* child : widget->children()) {
                auto* radio = qobject_cast<QRadioButton*>(child);
                if (radio && radio->objectName().isEmpty())
                    radio->setText(Caption(radio->text()));
            }
        }
    }

    Tlabeler& fLabeler;
    QString fSection;
};

} // namespace

QString WindowSection(const QWidget* window)
{
    return QString::fromLatin1(window->metaObject()->className()).mid(1);
}

void Translate(QWidget* window, Tlabeler& labeler)
{
    const QString section = WindowSection(window);
    SectionScope scope(labeler, section);
    Translator(labeler, section).Window(window);
}

Tlabeler* AttachLabeler(QWidget* window, const QString& name, bool autoTranslate)
{
    auto* labeler = new Tlabeler(window);
    labeler->setObjectName(name);
    labeler->SetFileName(QStringLiteral("Quorvin.Msg"));
    labeler->SetSection(WindowSection(window));
    labeler->SetAutoTranslate(autoTranslate);
    if (labeler->AutoTranslate())
        Translate(window, *labeler);
    return labeler;
}
