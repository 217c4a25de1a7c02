/*
 * Checks the two caches from facecache.h, using draw callbacks that count their calls. FaceCache
 * keeps one pixmap per logical size and device pixel ratio, and calls its draw function again only
 * when either changes or after invalidate. SpriteCache paints a callback's result into a painter;
 * the rows show it draws once for two paints under whole-pixel moves and draws each time
 * otherwise. largestDifference compares its output with the same disc painted directly.
 */
#include "facecache.h"

#include "instrumenttest.h"

#include <QPainter>
#include <QRadialGradient>
#include <QTest>

using instruments::FaceCache;
using instruments::SpriteCache;
using instrumenttest::largestDifference;

class tst_FaceCache : public QObject
{
    Q_OBJECT
private slots:
    void redrawsOnlyWhenSizeRatioOrSettingsChange();
    void pixmapMatchesTheDevice();
    void spriteGivesTheSamePixels_data();
    void spriteGivesTheSamePixels();
};

void tst_FaceCache::redrawsOnlyWhenSizeRatioOrSettingsChange()
{
    FaceCache cache;
    int draws = 0;
    const auto draw = [&](QPainter *, const QRectF &) { ++draws; };

    // The identical second call reuses the pixmap. A one-pixel width change and then a ratio
    // change each force a draw, and a repeat at the new pair does not.
    cache.face(QSizeF(100, 50), 1.0, draw);
    cache.face(QSizeF(100, 50), 1.0, draw);
    QCOMPARE(draws, 1);

    cache.face(QSizeF(101, 50), 1.0, draw);
    QCOMPARE(draws, 2);
    cache.face(QSizeF(101, 50), 2.0, draw);
    QCOMPARE(draws, 3);
    cache.face(QSizeF(101, 50), 2.0, draw);
    QCOMPARE(draws, 3);

    // After invalidate, isValid is false and the same size and ratio draw again.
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
    // The pixmap is sized in device pixels: 40.5 * 2 = 81 by 20 * 2 = 40, while the callback sees
    // the logical rectangle 0, 0, 40.5, 20. Pixel (80, 39), the last device pixel, being red shows
    // the fill reached the far corner.
    QCOMPARE(face.size(), QSize(81, 40));
    QCOMPARE(face.devicePixelRatio(), 2.0);
    QCOMPARE(seen, QRectF(0, 0, 40.5, 20));
    QCOMPARE(face.toImage().pixelColor(80, 39), QColor(Qt::red));
}

void tst_FaceCache::spriteGivesTheSamePixels_data()
{
    QTest::addColumn<QTransform>("transform");
    QTest::addColumn<int>("drawsForTwoPaints");
    QTest::newRow("as drawn") << QTransform() << 1;
    QTest::newRow("moved by whole pixels") << QTransform::fromTranslate(7, -3) << 1;
    // Only whole-pixel moves let a stored copy land on the same pixels, so two paints take one
    // draw; a half-pixel shift or a scale takes two.
    QTest::newRow("moved by half a pixel") << QTransform::fromTranslate(0.5, 0) << 2;
    QTest::newRow("scaled") << QTransform::fromScale(2, 2) << 2;
}

// A shaded, smoothed disc at a fractional place, as a needle's hub is: copied from the sprite
// it looks as drawn, and it is drawn only once where a copy can give the same pixels.
void tst_FaceCache::spriteGivesTheSamePixels()
{
    QFETCH(QTransform, transform);
    QFETCH(int, drawsForTwoPaints);
    const QPointF centre(20.35, 17.8);
    int draws = 0;
    const auto disc = [&](QPainter *painter, const QRectF &) {
        ++draws;
        painter->setRenderHint(QPainter::Antialiasing);
        QRadialGradient shine(centre - QPointF(2, 2), 8);
        shine.setColorAt(0, Qt::white);
        shine.setColorAt(1, Qt::darkRed);
        painter->setPen(QPen(QColor(20, 20, 20), 1.0));
        painter->setBrush(shine);
        painter->drawEllipse(centre, 6.5, 6.5);
    };
    const QRectF area(centre - QPointF(8, 8), QSizeF(16, 16));
    const auto paintOn = [&](auto &&paintDisc) {
        QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(30, 60, 90));
        QPainter painter(&image);
        painter.setTransform(transform);
        painter.fillRect(QRectF(10, 10, 10, 30), Qt::green);
        paintDisc(&painter);
        return image;
    };
    // Blending the smoothed edge once onto the background or twice (into the sprite, then the
    // sprite onto the background) may round a channel differently by one step.
    const QImage drawn = paintOn([&](QPainter *painter) { disc(painter, area); });
    // Restarts the count so that only draws made for the sprite over its two paints are compared
    // with drawsForTwoPaints.
    draws = 0;
    SpriteCache sprite;
    for (int paint = 0; paint < 2; ++paint) {
        const QImage copied =
            paintOn([&](QPainter *painter) { sprite.paint(painter, area, disc); });
        QVERIFY2(largestDifference(copied, drawn) <= 1,
                 qPrintable(QString::number(largestDifference(copied, drawn))));
    }
    QCOMPARE(draws, drawsForTwoPaints);
}

QTEST_MAIN(tst_FaceCache)
#include "tst_facecache.moc"
