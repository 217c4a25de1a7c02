// The value window draws itself; these compare its pixels with the two labels it was designed
// with, in each state it can show. Run offscreen, Qt paints it into its backing store; run on an
// X server (tests/lib/on_xvfb.sh), the server draws it.
#include "fakes.h"
#include "pidwindow.h"
#include "qtcolour.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

using namespace pidgrid;

namespace {

// The design the window keeps: a background filled in the window's colour, the description
// centred in a strip at the top and the value centred below, in the labels' fonts and colour.
// Stale, the window was grey and its value label disabled, greyed too.
class LabelDesign : public QWidget
{
public:
    LabelDesign(QSize size, const QColor &background, const QColor &ink, const QFont &valueFont,
                const QString &title, const QString &value, bool stale)
        : title_(title, this), value_(value, this)
    {
        QFont labelFont(QStringLiteral("Tahoma"));
        labelFont.setPixelSize(20);
        resize(size);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, stale ? QColor(0xc8, 0xc8, 0xc8) : background);
        setPalette(colours);
        setAutoFillBackground(true);
        for (QLabel *label : {&title_, &value_}) {
            QPalette text = label->palette();
            text.setColor(QPalette::WindowText, ink);
            text.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
            label->setPalette(text);
            label->setAlignment(Qt::AlignCenter);
        }
        title_.setFont(labelFont);
        title_.setAutoFillBackground(true);
        value_.setFont(valueFont);
        title_.setGeometry(0, 0, size.width() - 2, 24);
        value_.setGeometry(0, 30, size.width() - 2, size.height() - 35);
        value_.setEnabled(!stale);
    }

private:
    QLabel title_;
    QLabel value_;
};

// Pixels whose colours differ by more than antialiasing can account for: a glyph edge may round
// to a neighbouring coverage, a glyph a 64th of a pixel off or a wrong colour differs by more.
constexpr int Tolerance = 8;

struct Difference
{
    int largest = 0;
    int beyondTolerance = 0;
};

Difference compare(const QImage &a, const QImage &b, int tolerance)
{
    Difference difference;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channel =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
            difference.largest = std::max(difference.largest, channel);
            if (channel > tolerance)
                ++difference.beyondTolerance;
        }
    }
    return difference;
}

QImage opaque(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class tst_PidWindowLook : public QObject
{
    Q_OBJECT
private slots:
    void drawnWhereExpected();
    void sameAsLabels_data();
    void sameAsLabels();
    void numberRepaintsItsBoxOnly();
};

// On X11 the X server draws the windows; everywhere else, Qt's backing store.
void tst_PidWindowLook::drawnWhereExpected()
{
    QCOMPARE(TPidWnd::serverDrawn(), QGuiApplication::platformName() == QLatin1String("xcb"));
}

void tst_PidWindowLook::sameAsLabels_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("points");
    QTest::addColumn<QColor>("ink");
    QTest::addColumn<QColor>("expectedBackground");
    QTest::addColumn<bool>("stale");

    const QSize normal(174, 150);
    const QColor good(0x80, 0xff, 0x80), bad(0xff, 0x80, 0x80);
    QTest::newRow("good") << normal << true << QByteArray("42") << "Arial" << 15
                          << QColor(Qt::black) << good << false;
    QTest::newRow("bad") << normal << true << QByteArray("123.45") << "Arial" << 15
                         << QColor(Qt::black) << bad << false;
    QTest::newRow("negative, good") << normal << true << QByteArray("-7.25") << "Arial" << 15
                                    << QColor(Qt::black) << good << false;
    QTest::newRow("checking off") << normal << false << QByteArray("99") << "Arial" << 15
                                  << QColor(Qt::black) << QColor() << false;
    QTest::newRow("no number, shaped") << normal << true << QByteArray("N/A Office") << "Arial"
                                       << 15 << QColor(Qt::black) << QColor() << false;
    QTest::newRow("user's font and colour")
        << normal << true << QByteArray("88.8") << "DejaVu Serif" << 28 << QColor(0, 0, 200) << bad
        << false;
    QTest::newRow("zoomed") << QSize(320, 240) << true << QByteArray("7") << "Liberation Mono" << 40
                            << QColor(200, 0, 0) << good << false;
    QTest::newRow("shrunk") << QSize(90, 60) << true << QByteArray("1000") << "Arial" << 15
                            << QColor(Qt::black) << bad << false;
    QTest::newRow("long value, clipped")
        << normal << true << QByteArray("123456789012.345") << "DejaVu Sans" << 24
        << QColor(Qt::white) << bad << false;
    QTest::newRow("stale") << normal << true << QByteArray("123.45") << "Arial" << 15
                           << QColor(0, 0, 200) << bad << true;
}

void tst_PidWindowLook::sameAsLabels()
{
    QFETCH(QSize, size);
    QFETCH(bool, checking);
    QFETCH(QByteArray, value);
    QFETCH(QString, family);
    QFETCH(int, points);
    QFETCH(QColor, ink);
    QFETCH(QColor, expectedBackground);
    QFETCH(bool, stale);

    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    window.Setup("Coolant Temp", "--", 0, 0, nullptr, 50, 0x80ff80, 0x8080ff, checking, points,
                 fromQColor(ink), family, size.width(), size.height());
    window.setGeometry(QRect(QPoint(0, 0), size));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A wider number first, good as the values that stay good: the value's own change must
    // take all of it away.
    window.UpdateValue("-88888.88");
    window.UpdateValue(value);
    window.setStale(stale);
    if (expectedBackground.isValid())
        QCOMPARE(window.shown().background, expectedBackground);

    const PidWindowFace &face = window.shown();
    QCOMPARE(face.stale, stale);
    LabelDesign design(size, face.background, ink, window.valueFont(), face.title, face.value,
                       stale);
    const QImage expected = opaque(design.grab().toImage());

    QImage actual;
    if (TPidWnd::serverDrawn()) {
        // What the X server holds for the window, once it has drawn it.
        QTest::qWait(50);
        actual = opaque(window.screen()->grabWindow(window.winId()).toImage());
    } else {
        actual = opaque(window.grab().toImage());
    }
    QCOMPARE(actual.size(), expected.size());
    const Difference difference = compare(actual, expected, Tolerance);
    if (difference.beyondTolerance > 0) {
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        actual.save(QStringLiteral("look-%1-actual.png").arg(name));
        expected.save(QStringLiteral("look-%1-expected.png").arg(name));
    }
    QCOMPARE(difference.beyondTolerance, 0);
}

// Only a colour change redraws the description: a new number leaves the strip at the top as
// it was, whatever was painted over it in between.
void tst_PidWindowLook::numberRepaintsItsBoxOnly()
{
    if (TPidWnd::serverDrawn())
        QSKIP("the server's pixels are compared above; this follows Qt's update regions");
    FakeDialogs dialogs;
    TPidWnd window(nullptr, dialogs, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    int painted = 0;
    QRegion region;
    struct Spy : QObject
    {
        int *count;
        QRegion *region;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint) {
                ++*count;
                *region += static_cast<QPaintEvent *>(event)->region();
            }
            return false;
        }
    } spy;
    spy.count = &painted;
    spy.region = &region;
    window.installEventFilter(&spy);

    window.UpdateValue("12.5");
    QTRY_VERIFY(painted > 0);
    QCOMPARE(region.boundingRect(), QRect(0, 30, 172, 115));

    painted = 0;
    region = QRegion();
    window.BadColor = 0x0000ff;
    window.setCheckEnabled(true);
    window.UpdateValue("99");
    QTRY_VERIFY(painted > 0);
    QCOMPARE(region.boundingRect(), window.rect());
}

QTEST_MAIN(tst_PidWindowLook)
#include "tst_pidwindowlook.moc"
