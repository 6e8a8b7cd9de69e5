// Every window of the structure editor shown once on a real X server: the
// screenshot must not be blank, and no control may show the "** name **" of
// a caption the catalogue lacks.
#include "editor_fixture.h"

#include "editor/config_form.h"
#include "editor/device_form.h"
#include "editor/edit_form.h"
#include "editor/term_form.h"
#include "engine/lk8800_form.h"

#include <QAbstractButton>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <set>

namespace {

class EditorScreens : public EditorTest {
protected:
    void SetUp() override
    {
        // Skips before any setup off the xcb platform, since each window must really be shown and
        // grabbed.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server: run under xvfb-run (scripts/install-deps installs xvfb)";
        EditorTest::SetUp();
        useVantaLink();
        load(ComBlock(1, 0, TerminalBlock(2, "MIRAL", 1)) + "3 LK8800\n DESCR 'Card'\n PORT 0\n"
             "4 LINE\n DESCR 'L'\n LINE 0\nEND\nEND\n");
    }

    // The texts a person reads on the window and on its controls.
    static QStringList Texts(QWidget& window)
    {
        QStringList texts{window.windowTitle()};
        for (QWidget* w : window.findChildren<QWidget*>()) {
            // Each widget adds only the first of these kinds it matches; a tab bar or combo box
            // adds every entry.
            if (auto* label = qobject_cast<QLabel*>(w))
                texts << label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                texts << button->text();
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                texts << group->title();
            else if (auto* bar = qobject_cast<QTabBar*>(w))
                for (int i = 0; i < bar->count(); ++i)
                    texts << bar->tabText(i);
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                for (int i = 0; i < combo->count(); ++i)
                    texts << combo->itemText(i);
        }
        return texts;
    }

    void Shoot(QWidget& window, const QString& name)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name.toStdString();
        const QImage image = window.grab().toImage();
        QDir().mkpath(QStringLiteral(QUORVIN_SCREENS_DIR));
        image.save(QStringLiteral(QUORVIN_SCREENS_DIR "/") + name + QStringLiteral(".png"));
        // Every fourth pixel across and down is sampled; three or fewer distinct colours counts as
        // blank.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 3u) << name.toStdString() << " looks blank";
        // A caption missing from the catalogue shows as "** name **", so any text starting with
        // "** " fails.
        for (const QString& text : Texts(window))
            EXPECT_FALSE(text.startsWith(QLatin1String("** "))) << name.toStdString() << ": " << text.toStdString();
        // Closing lets the same window be shown again on its next page.
        window.close();
    }
};

TEST_F(EditorScreens, EveryWindowShowsItsTranslatedControls)
{
    TEditForm editor(root());
    Shoot(editor, QStringLiteral("EditForm"));
    // One shot per device page, each on a fresh dialog.
    for (int page = 0; page < TDeviceForm::kPageCount; ++page) {
        TDeviceForm device(root(), nullptr);
        device.TabSet1->setCurrentIndex(page);
        Shoot(device, QStringLiteral("DeviceForm-%1").arg(page));
    }
    TLineForm line(*root().FindById(3), nullptr);
    Shoot(line, QStringLiteral("LineForm"));
    TTermForm terminal(*root().FindById(1), nullptr, TerminalKinds());
    Shoot(terminal, QStringLiteral("TermForm"));
    terminal.TabSet1->setCurrentIndex(8);
    Shoot(terminal, QStringLiteral("TermForm-remote"));
    TConfigForm config;
    for (int page = 0; page < 3; ++page) {
        config.PageControl1->setCurrentIndex(page);
        Shoot(config, QStringLiteral("ConfigForm-%1").arg(page));
    }
}

} // namespace
