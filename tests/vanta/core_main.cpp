#include <QCoreApplication>

#include <gtest/gtest.h>

// The libraries as a headless monitor holds them: a core application, no
// widgets.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
