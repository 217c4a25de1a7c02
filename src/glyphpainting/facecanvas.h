#pragma once

#include "glyphcache.h"

#include <QColor>
#include <QRect>

class QPainter;

namespace glyphpainting {

// Where a window that draws itself puts its fills and text: Qt's painter on a backing store, or
// the X server itself (ServerCanvas).
class FaceCanvas
{
public:
    virtual ~FaceCanvas() = default;
    virtual void fill(const QRect &rect, const QColor &colour) = 0;
    // Draws the run in colour, nothing outside clip.
    virtual void text(const TextRun &run, const QColor &colour, const QRect &clip) = 0;
};

class PainterCanvas : public FaceCanvas
{
public:
    explicit PainterCanvas(QPainter &painter) : painter_(painter) {}
    void fill(const QRect &rect, const QColor &colour) override;
    void text(const TextRun &run, const QColor &colour, const QRect &clip) override;

private:
    QPainter &painter_;
};

} // namespace glyphpainting
