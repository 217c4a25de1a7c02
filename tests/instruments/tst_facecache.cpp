#include "facecache.h"

#include <QPainter>
#include <QTest>

using instruments::FaceCache;

class tst_FaceCache : public QObject
{
    Q_OBJECT
private slots:
    void redrawsOnlyWhenSizeRatioOrSettingsChange();
    void pixmapMatchesTheDevice();
};

void tst_FaceCache::redrawsOnlyWhenSizeRatioOrSettingsChange()
{
    FaceCache cache;
    int draws = 0;
    const auto draw = [&](QPainter *, const QRectF &) { ++draws; };

    cache.face(QSizeF(100, 50), 1.0, draw);
    cache.face(QSizeF(100, 50), 1.0, draw);
    QCOMPARE(draws, 1);

    cache.face(QSizeF(101, 50), 1.0, draw);
    QCOMPARE(draws, 2);
    cache.face(QSizeF(101, 50), 2.0, draw);
    QCOMPARE(draws, 3);
    cache.face(QSizeF(101, 50), 2.0, draw);
    QCOMPARE(draws, 3);

    cache.invalidate();
    QVERIFY(!cache.isValid());
    cache.face(QSizeF(101, 50), 2.0, draw);
    QCOMPARE(draws, 4);
}

void tst_FaceCache::pixmapMatchesTheDevice()
{
    FaceCache cache;
    QRectF seen;
    const QPixmap &face =
        cache.face(QSizeF(40.5, 20), 2.0, [&](QPainter *painter, const QRectF &r) {
            seen = r;
            painter->fillRect(r, Qt::red);
        });
    QCOMPARE(face.size(), QSize(81, 40));
    QCOMPARE(face.devicePixelRatio(), 2.0);
    QCOMPARE(seen, QRectF(0, 0, 40.5, 20));
    QCOMPARE(face.toImage().pixelColor(80, 39), QColor(Qt::red));
}

QTEST_MAIN(tst_FaceCache)
#include "tst_facecache.moc"
