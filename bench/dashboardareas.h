#pragma once

#include <QRect>

#include <algorithm>
#include <vector>

// What the dashboard repaints for a packet of a drive, as its floors redo it: its median upload
// to the X server, counted with strace, is 38,000 pixels in 15 rectangles.
inline constexpr int DashboardAreaPixels = 38000;
inline constexpr int DashboardAreaCount = 15;
inline constexpr QSize DashboardFloorWindow(1000, 600);

// Rectangles of about the same size, side by side in rows, that add up to the pixels asked for.
inline std::vector<QRect> dashboardAreas(int pixels = DashboardAreaPixels,
                                         int count = DashboardAreaCount)
{
    const int width = 97;
    const int height = std::clamp(pixels / count / width, 1, DashboardFloorWindow.height());
    const int perRow = DashboardFloorWindow.width() / (width + 3);
    std::vector<QRect> areas;
    for (int i = 0; i < count; ++i)
        areas.emplace_back(i % perRow * (width + 3), i / perRow * (height + 3), width, height);
    return areas;
}
