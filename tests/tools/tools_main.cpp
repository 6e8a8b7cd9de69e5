#include <QCoreApplication>

#include <gtest/gtest.h>

// The simulators run on Qt's event loop; so do their tests.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
