#include "fontsubstitutes.h"

#include <QFont>
#include <QStringList>

namespace instruments {

void installFontSubstitutes()
{
    // Liberation Sans has Arial's metrics, and Tahoma's digits and capitals come closest to
    // them too; DejaVu Sans stands in where Liberation is missing.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                           QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
}

} // namespace instruments
