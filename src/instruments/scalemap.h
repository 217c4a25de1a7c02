#pragma once

namespace instruments {

// Maps scale values linearly onto a paint interval: an angle in degrees for the dials, a pixel
// coordinate for the bars and scopes. An empty scale interval maps everything to its start.
class ScaleMap
{
public:
    void setScaleInterval(double s1, double s2)
    {
        s1_ = s1;
        s2_ = s2;
        update();
    }
    void setPaintInterval(double p1, double p2)
    {
        p1_ = p1;
        p2_ = p2;
        update();
    }

    double transform(double s) const { return p1_ + (s - s1_) * ratio_; }

private:
    void update() { ratio_ = s2_ != s1_ ? (p2_ - p1_) / (s2_ - s1_) : 0.0; }

    double s1_ = 0.0;
    double s2_ = 1.0;
    double p1_ = 0.0;
    double p2_ = 1.0;
    double ratio_ = 1.0;
};

} // namespace instruments
