#include <QCoreApplication>

#include <gtest/gtest.h>

// The main of a test program without widgets. The application object gives
// the tests their event loop; the end-of-session filter of the Windows tests
// hangs on its event dispatcher too.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
