// The main window's commands open the editor and the configuration window
// while acquisition is stopped, and acquisition waits while the tree is edited.
#include "editor_fixture.h"

#include "app/controller.h"
#include "app/quorvin_form.h"
#include "editor/config_form.h"
#include "editor/edit_form.h"

#include <QAction>

namespace {

class MainWindowTest : public EditorTest {
protected:
    // The window is built on the controller, so the controller is made first.
    void SetUp() override
    {
        EditorTest::SetUp();
        controller = std::make_unique<tController>();
        window = std::make_unique<TQuorvinForm>(*controller);
    }
    void TearDown() override
    {
        // The window goes before the controller it was built on.
        window.reset();
        controller.reset();
        EditorTest::TearDown();
    }

    std::unique_ptr<tController> controller;
    std::unique_ptr<TQuorvinForm> window;
};

TEST_F(MainWindowTest, TheEditCommandsOpenTheEditorWhichHoldsAcquisitionAndSavesWhenClosed)
{
    for (const char* command : {"mEdit", "sbEdit"}) {
        // The file is removed first, so its existence afterwards shows that closing the editor
        // wrote it.
        QFile::remove(folder.file("Quorvin.Net"));
        auto* action = child<QAction>(*window, command);
        ASSERT_TRUE(action->isEnabled()) << command;
        AcquisitionState during = AcquisitionState::Running;
        OnModal<TEditForm>([this, &during](TEditForm* form) {
            // A start is tried while the editor is open; the state must still read Idle.
            controller->StartCommand();
            during = controller->State();
            form->btTermina->click();
        });
        action->trigger();
        EXPECT_EQ(during, AcquisitionState::Idle) << command << ": no start while the tree is edited";
        EXPECT_TRUE(QFile::exists(folder.file("Quorvin.Net"))) << command;
    }
    // After the editor has closed, starting works, and while running both the edit and the
    // configuration actions are disabled; the stop ends the acquisition this test began.
    controller->StartCommand();
    EXPECT_EQ(controller->State(), AcquisitionState::Running);
    EXPECT_FALSE(child<QAction>(*window, "mEdit")->isEnabled());
    EXPECT_FALSE(child<QAction>(*window, "mConfigMon")->isEnabled());
    controller->StopAcquisition();
}

TEST_F(MainWindowTest, TheConfigurationCommandOpensTheConfigurationWindow)
{
    bool opened = false;
    OnModal<TConfigForm>([&opened](TConfigForm* form) {
        opened = true;
        form->btCancel->click();
    });
    child<QAction>(*window, "mConfigMon")->trigger();
    EXPECT_TRUE(opened);
}

} // namespace
