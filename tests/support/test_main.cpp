#include "kinds/kind_table.h"

#include <QApplication>

#include <gmock/gmock.h>

// Every test executable runs inside an offscreen Qt application, so that
// timers, queued calls and windows behave as in the program.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    // As the program does at start: structure files create elements of every kind.
    InstallKindTable();
    return RUN_ALL_TESTS();
}
