#pragma once

#include <QRect>
#include <QSize>

namespace ui {

// The window layouts are drawn in twips (1/1440 inch), 15 to the pixel at
// 96 dots per inch. The figures stay in twips in the code; they are turned
// into pixels here, once, when a window is built.
inline constexpr int TwipsPerPixel = 15;

constexpr int Px(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

constexpr QSize TwipSize(int width, int height)
{
    return QSize(Px(width), Px(height));
}

constexpr QRect TwipRect(int left, int top, int width, int height)
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}

} // namespace ui
