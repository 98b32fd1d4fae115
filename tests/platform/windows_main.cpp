#include <QCoreApplication>

#include <gtest/gtest.h>

// The end-of-session filter hangs on the application object's event
// dispatcher, so the tests need one.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
