/*
 * Runs the grid program's own WindowCascade on minimal PidValueWindow objects that keep only a
 * frame rectangle, so its placements can be read without creating any window. Besides the frame
 * and moveTo, every override does nothing or returns a default.
 */
#pragma once

#include "pidvaluewindow.h"
#include "windowcascade.h"

#include <QPoint>
#include <QSize>

#include <vector>

// Where the grid program places COUNT value windows with frames of size WINDOW on a screen of
// SCREEN when no layout gives their places.
inline std::vector<QPoint> cascadePlaces(int count, QSize window, QSize screen)
{
    struct Placed : pidgrid::PidValueWindow
    {
        QRect frame;
        QRect frameRect() const override { return frame; }
        void moveTo(int left, int top) override { frame.moveTo(left, top); }
        void setTexts(const QByteArray &, const QByteArray &, const QByteArray &) override {}
        void UpdateValue(const QByteArray &) override {}
        bool isShown() const override { return true; }
        void setShown(bool) override {}
        void setCheckEnabled(bool) override {}
        void setStale(bool) override {}
        void Setup(const QByteArray &, const QByteArray &, int, int, pidgrid::MessageTarget *,
                   double, pidgrid::Colour, pidgrid::Colour, bool, int, pidgrid::Colour,
                   const QString &, int, int) override
        {}
        pidgrid::PidWindowLook look() const override { return {}; }
    };
    std::vector<Placed> windows(static_cast<size_t>(count));
    std::vector<QPoint> places;
    pidgrid::WindowCascade cascade;
    for (Placed &placed : windows) {
        placed.frame = QRect(QPoint(0, 0), window);
        // Each window starts at (0, 0) with the given size, PlacePidWindow moves it through
        // moveTo, and the frame's top left is read back. One cascade serves every window in turn,
        // so places[i] is where the i-th window lands.
        cascade.PlacePidWindow(placed, screen);
        places.push_back(placed.frame.topLeft());
    }
    return places;
}
