#pragma once

#include <QRect>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

// What the dashboard repaints for a packet of a drive, as its floors redo it: its median upload
// to the X server, counted with strace, is 38,000 pixels in 15 rectangles.
inline constexpr int DashboardAreaPixels = 38000;
inline constexpr int DashboardAreaCount = 15;
inline constexpr QSize DashboardFloorWindow(1000, 600);

// Rectangles of about the same size, side by side in rows, that add up to the pixels asked for.
inline std::vector<QRect> dashboardAreas(int pixels, int count)
{
    const int width = 97;
    const int height = std::clamp(pixels / count / width, 1, DashboardFloorWindow.height());
    const int perRow = DashboardFloorWindow.width() / (width + 3);
    std::vector<QRect> areas;
    for (int i = 0; i < count; ++i)
        areas.emplace_back(i % perRow * (width + 3), i / perRow * (height + 3), width, height);
    return areas;
}

// The areas a floor's command line asks for, [PIXELS] [RECTANGLES] after the program's name, the
// drive's by default; none, with the usage told, for numbers out of range.
inline std::optional<std::vector<QRect>> dashboardAreasFromArguments(int argc, char **argv)
{
    const int pixels = argc > 1 ? std::atoi(argv[1]) : DashboardAreaPixels;
    const int count = argc > 2 ? std::atoi(argv[2]) : DashboardAreaCount;
    if (pixels <= 0 || count <= 0 || count > 1000) {
        std::fprintf(stderr, "usage: %s [PIXELS] [RECTANGLES]\n", argv[0]);
        return std::nullopt;
    }
    return dashboardAreas(pixels, count);
}
