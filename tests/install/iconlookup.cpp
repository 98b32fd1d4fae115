// Looks an icon up by name the way a desktop does, through Qt's freedesktop
// icon-theme loader, in the hicolor theme found in the given icon folders
// (each one holding hicolor/), and prints the pixel sizes that the theme
// offers for it, one line each, smallest first. The theme's index.theme may
// sit in any of the folders, its icons in any other.
//   iconlookup ICON_NAME ICON_DIR...
// Exits 1 when the theme has no icon of that name.

#include <QGuiApplication>
#include <QIcon>
#include <QSize>
#include <QStringList>

#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fputs("usage: iconlookup ICON_NAME ICON_DIR...\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList dirs;
    for (int i = 2; i < argc; ++i)
        dirs.append(QString::fromLocal8Bit(argv[i]));
    QIcon::setThemeSearchPaths(dirs);
    QIcon::setFallbackSearchPaths({});
    QIcon::setThemeName(QStringLiteral("hicolor"));

    const QIcon icon = QIcon::fromTheme(QString::fromLocal8Bit(argv[1]));
    if (icon.isNull())
        return 1;
    QList<QSize> sizes = icon.availableSizes();
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    for (const QSize size : sizes)
        std::printf("%dx%d\n", size.width(), size.height());
    return 0;
}
