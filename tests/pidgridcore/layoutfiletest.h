#pragma once

#include "corefakes.h"

#include <QFile>
#include <QPoint>
#include <QStringList>
#include <QTest>

// What the layout file's tests share, through the core and through the main window.

inline const QByteArray FourPids =
    R"(4;%RPM%;"Engine Speed";7;%MPH%;"Vehicle Speed";12;%ECT%;"Coolant Temp";4;%OFF%;"Not Shown";0;)";

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every taken description cell in column-major order, as "col,row description|value #tag".
inline QStringList cells(const pidgrid::PidTable &grid)
{
    QStringList result;
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < pidgrid::PidTable::RowCount; ++row) {
            const qint32 tag = grid.tag(col, row);
            if (tag == 0 && grid.text(col, row).isEmpty())
                continue;
            QString cell = QStringLiteral("%1,%2 %3|%4 #%5")
                               .arg(col)
                               .arg(row)
                               .arg(QString::fromLatin1(grid.text(col, row)),
                                    QString::fromLatin1(grid.text(col + 1, row)))
                               .arg(tag);
            if (grid.tag(col + 1, row) != tag)
                cell += QStringLiteral(" value cell #%1").arg(grid.tag(col + 1, row));
            result.append(cell);
        }
    }
    return result;
}

// The user drags the PID's description cell onto a free cell.
inline void movePid(pidgrid::PidGridCore &core, QPoint from, QPoint to)
{
    const pidgrid::PidTable &grid = core.pids();
    QVERIFY(core.startDrag(from.y(), from.x()));
    QVERIFY(core.dropOn(to.y(), to.x()));
    core.putCellText(to.x(), to.y(), grid.text(from.x(), from.y()));
    QVERIFY(core.endDrag());
}
