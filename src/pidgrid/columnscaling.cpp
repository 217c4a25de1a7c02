/*
 * Scales column widths in proportion so that they add up exactly to the available width.
 */
#include "columnscaling.h"

#include <algorithm>

namespace pidgrid {

QList<int> ScaleColumns(const QList<int> &widths, int available)
{
    qint64 total = 0;
    for (int width : widths)
        total += width;
    if (widths.isEmpty() || total <= 0 || available <= 0)
        return widths;

    QList<int> scaled;
    scaled.reserve(widths.size());
    qint64 used = 0;
    for (int width : widths) {
        const int part = int(qint64(width) * available / total);
        scaled.append(part);
        used += part;
    }
    const auto widest = std::max_element(widths.begin(), widths.end()) - widths.begin();
    // The rounding remainder goes to the widest column, the first one on ties; e.g. 100, 100, 100
    // into 200 gives 68, 66, 66.
    scaled[widest] += int(available - used);
    return scaled;
}

} // namespace pidgrid
