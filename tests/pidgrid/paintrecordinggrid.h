#pragma once

#include "gridview.h"

#include <QPaintEvent>
#include <QRegion>

// A grid that keeps the region of each repaint of its cells.
class PaintRecordingGrid : public pidgrid::GridView
{
public:
    QRegion painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        painted += event->region();
        GridView::paintEvent(event);
    }
};
