#pragma once

#include <QList>

namespace pidgrid {

// Scales column widths in proportion so that together they fill `available` pixels; the
// pixels left over by rounding go to the first of the widest columns.
QList<int> ScaleColumns(const QList<int> &widths, int available);

} // namespace pidgrid
