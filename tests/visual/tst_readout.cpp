#include "readout.h"

#include "fontsubstitutes.h"
#include "instrumenttest.h"

#include <QLabel>
#include <QTest>

using instrumenttest::largestDifference;
using visual::Readout;

class tst_Readout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { instruments::installFontSubstitutes(); }
    void looksAsALabel_data();
    void looksAsALabel();
    void newTextRepaintsOnlyTheLabel();
};

namespace {

QFont numberFont(int pixels, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The label on a black window of its own, as the dashboard shows it.
QImage shown(QWidget &label, const QColor &colour)
{
    QWidget window;
    window.setFixedSize(label.width() + 8, label.height() + 8);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    label.setParent(&window);
    label.move(4, 4);
    QPalette ink = label.palette();
    ink.setColor(QPalette::WindowText, colour);
    label.setPalette(ink);
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    label.setParent(nullptr);
    return image;
}

} // namespace

void tst_Readout::looksAsALabel_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("text");
    const QColor aqua(0, 255, 255), red(255, 0, 0);
    for (const char *text : {"0", "3", "-2.3", "14.7", "1234567.89", "1E-20", "-2147483648"}) {
        QTest::addRow("64 px %s", text) << 64 << false << aqua << QString::fromLatin1(text);
        QTest::addRow("11 px bold %s", text) << 11 << true << red << QString::fromLatin1(text);
    }
    // Text beyond digits is shaped, as a label shapes it.
    QTest::addRow("letters") << 11 << true << red << QStringLiteral("NaN inf");
}

// The same size and the same pixels as a plain-text label aligned to its top-left corner, after
// the text changed from another one.
void tst_Readout::looksAsALabel()
{
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFETCH(QColor, colour);
    QFETCH(QString, text);
    const QFont font = numberFont(pixels, bold);

    QLabel label(text);
    label.setFont(font);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(label.sizeHint());

    Readout readout(QStringLiteral("88"), font);
    readout.resize(readout.sizeHint());
    readout.setText(text);
    QCOMPARE(readout.size(), label.size());
    QCOMPARE(readout.sizeHint(), label.sizeHint());

    const QImage expected = shown(label, colour);
    const QImage actual = shown(readout, colour);
    QCOMPARE(actual.size(), expected.size());
    QVERIFY2(largestDifference(actual, expected) == 0,
             qPrintable(
                 QStringLiteral("differs by %1 of 255").arg(largestDifference(actual, expected))));
}

namespace {

// Counts a widget's paints and its parent's layout requests, and what the parent painted.
class Watcher : public QObject
{
public:
    int paints = 0;
    int layoutRequests = 0;
    QRegion parentPainted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        if (event->type() == QEvent::Paint) {
            if (watched->parent())
                ++paints;
            else
                parentPainted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

} // namespace

// A new text repaints the label alone and asks its window for no relayout; the text shown again
// asks for nothing.
void tst_Readout::newTextRepaintsOnlyTheLabel()
{
    QWidget window;
    window.resize(200, 100);
    auto *readout = new Readout(QStringLiteral("0"), numberFont(64, false), &window);
    readout->setGeometry(10, 10, 35, 77);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(20);
    Watcher watcher;
    window.installEventFilter(&watcher);
    readout->installEventFilter(&watcher);

    readout->setText(QStringLiteral("7"));
    QVERIFY(QTest::qWaitFor([&] { return watcher.paints == 1; }));
    readout->setText(QStringLiteral("4"));
    readout->setText(QStringLiteral("4"));
    QVERIFY(QTest::qWaitFor([&] { return watcher.paints == 2; }));
    QTest::qWait(20);
    QCOMPARE(watcher.paints, 2);
    QCOMPARE(watcher.layoutRequests, 0);
    QVERIFY(QRegion(readout->geometry()).contains(watcher.parentPainted.boundingRect()));
}

QTEST_MAIN(tst_Readout)
#include "tst_readout.moc"
