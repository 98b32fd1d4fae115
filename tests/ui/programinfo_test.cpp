#include "ui/programinfo.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

TEST(ProgramInfo, TheApplicationCarriesTheNameVersionAndDesktopEntryOfTheBuild)
{
    ui::SetApplicationIdentity();
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Ostrel"));
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("1.3"));
    // The home page http://tesmarin.example/ read backwards, then the name.
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("example.tesmarin.Ostrel"));
    EXPECT_EQ(ui::HomePage, QStringLiteral("http://tesmarin.example/"));
}

} // namespace
