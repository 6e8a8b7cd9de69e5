// The configuration library's windows, shown in an offscreen widget
// application and worked by the test as an operator would.
#include "configuration_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Runs work on the window the library shows next, once it is up.
void OnNextWindow(std::function<void(QWidget*)> work)
{
    // The zero-delay timer fires only once an event loop runs, which here is the loop of the modal
    // window that the library call opens; a failed assertion ends only this lambda.
    QTimer::singleShot(0, qApp, [work = std::move(work)] {
        QWidget* window = QApplication::activeModalWidget();
        ASSERT_NE(window, nullptr);
        work(window);
    });
}

template <typename Widget>
Widget* Find(QWidget* window, const char* name)
{
    auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
    // A missing child is recorded as a failure but still returned as null, so callers such as
    // Click check it before use.
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

void Click(QWidget* window, const char* button)
{
    if (auto* b = Find<QAbstractButton>(window, button))
        b->click();
}

QStringList TreeRow(QWidget* window, int row)
{
    QStringList texts;
    const QTreeWidgetItem* item = Find<QTreeWidget>(window, "tvTerminals")->topLevelItem(row);
    // The item check makes a missing row yield an empty list: asking for row 3 of a three-row tree
    // gives an empty list, whose value(5) is an empty string rather than a crash.
    for (int column = 0; item && column < item->columnCount(); ++column)
        texts << item->text(column);
    return texts;
}

// Every text the operator sees, for a check that none is missing.
QStringList ShownTexts(QWidget* window)
{
    QStringList texts{window->windowTitle()};
    for (const QLabel* label : window->findChildren<QLabel*>())
        texts << label->text();
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
        texts << button->text();
    // Header texts and every row are gathered too, not only labels and buttons.
    if (const auto* tree = window->findChild<QTreeWidget*>()) {
        for (int column = 0; column < tree->columnCount(); ++column)
            texts << tree->headerItem()->text(column);
        for (int row = 0; row < tree->topLevelItemCount(); ++row)
            texts << TreeRow(window, row);
    }
    return texts;
}

class ConfigurationTexts : public ConfigurationLibrary, public ::testing::WithParamInterface<const char*> {
protected:
    // Each instantiation hands its catalogue name to the base fixture, so the same windows are
    // shown once per catalogue.
    ConfigurationTexts() : ConfigurationLibrary(GetParam()) {}
};

} // namespace

TEST_P(ConfigurationTexts, EveryTextOfTheWindowsIsInTheCatalogue)
{
    QStringList shown;
    OnNextWindow([&shown](QWidget* window) {
        shown << ShownTexts(window);
        Click(window, "btCancel");
    });
    EXPECT_EQ(cl().showConfiguration("0", "60", "1", "3", "0", Installation().constData()), 0);
    OnNextWindow([&shown](QWidget* window) {
        shown << ShownTexts(window);
        Click(window, "btClose");
    });
    cl().showSetup(Installation().constData());

    // This guards the loop below, since an empty list would pass it trivially if no window had
    // been reached.
    EXPECT_GT(shown.size(), 20);
    // A text holding two asterisks counts as one the catalogue lacked.
    for (const QString& text : shown)
        EXPECT_FALSE(text.contains(u"**")) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Catalogues, ConfigurationTexts, ::testing::Values("Quorvin.Msg", "Quorvin.en.Msg"));

TEST_F(ConfigurationLibrary, WhatTheOperatorConfirmsReachesTheSettingsFile)
{
    OnNextWindow([](QWidget* window) {
        // The number field shows the head's number followed by its description from the document.
        EXPECT_EQ(Find<QLineEdit>(window, "eNumber")->text(), "61 Door");
        Find<QSpinBox>(window, "seBadgeDigits")->setValue(8);
        Find<QLineEdit>(window, "eWelcome")->setText(QStringLiteral("  Benvenuti  "));
        Click(window, "btOk");
    });
    // OK stores the values and makes the call return 1.
    EXPECT_EQ(cl().showConfiguration("1", "61", "2", "2", "60", Installation().constData()), 1);
    OnNextWindow([](QWidget* window) {
        // The value confirmed before is shown again; 9 is then set and cancelled, so the file
        // below must still carry 8.
        EXPECT_EQ(Find<QSpinBox>(window, "seBadgeDigits")->value(), 8);
        Find<QSpinBox>(window, "seBadgeDigits")->setValue(9);
        Click(window, "btCancel");
    });
    EXPECT_EQ(cl().showConfiguration("0", "61", "2", "2", "60", ""), 0);

    cl().createReaFiles(Installation().constData(), "0");
    const QByteArray file = folder.Read("FILES/61.ltcom.rea");
    EXPECT_TRUE(file.contains("\r\nBadgeDigits=8\r\n")) << file.toStdString();
    // The welcome text was entered with spaces around it and is stored trimmed.
    EXPECT_TRUE(file.contains("\r\nWelcome=Benvenuti\r\n")) << file.toStdString();
}

TEST_F(ConfigurationLibrary, TheSetupWindowShowsStatesAndWritesTheDueFiles)
{
    cl().setRvStatus("60", "1");
    cl().setRvStatus("61", "2");
    // The later status for 61 replaces the earlier one, which is why its row shows Working.
    cl().setRvStatus("61", "0");
    OnNextWindow([](QWidget* window) {
        EXPECT_EQ(TreeRow(window, 0), (QStringList{"60", "Network master", "1", "Hall", "In error", "To be written"}));
        EXPECT_EQ(TreeRow(window, 1), (QStringList{"61", "Head", "2", "Door", "Working", "To be written"}));
        // No status was ever set for 40, so its row shows Not known.
        EXPECT_EQ(TreeRow(window, 2), (QStringList{"40", "Dial-up remote", "1", "Depot", "Not known", "To be written"}));
        Click(window, "btWriteFiles");
        // Row 3 is head 41, and writing the due files updates its column in place.
        EXPECT_EQ(TreeRow(window, 3).value(5), "Written");
        Click(window, "btClose");
    });
    cl().showSetup(Installation().constData());
    EXPECT_TRUE(folder.Read("FILES/41.ltcom.rea").startsWith("[Terminal]\r\nNumber=41\r\n"));
}
