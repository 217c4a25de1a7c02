#include "dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace pidgrid;

namespace {

// Runs action on the modal dialog that is open once the event loop turns, as a user would work
// it; a dialog of another kind is cancelled, so that nothing waits for ever.
template <typename Dialog> void whenOpen(std::function<void(Dialog &)> action, bool *found)
{
    QTimer::singleShot(0, [action, found] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<Dialog *>(modal);
        *found = dialog != nullptr;
        if (dialog)
            action(*dialog);
        else if (auto *other = qobject_cast<QDialog *>(modal))
            other->reject();
    });
}

} // namespace

class tst_Dialogs : public QObject
{
    Q_OBJECT
private slots:
    void fontDialogOffersColour_data();
    void fontDialogOffersColour();
};

void tst_Dialogs::fontDialogOffersColour_data()
{
    QTest::addColumn<bool>("pickColour");
    QTest::addColumn<bool>("acceptFont");
    QTest::addColumn<QColor>("expected"); // invalid: no choice at all

    QTest::newRow("colour and font") << true << true << QColor(0, 128, 255);
    QTest::newRow("colour dialog cancelled") << false << true << QColor(Qt::darkGreen);
    QTest::newRow("font dialog cancelled") << true << false << QColor();
}

// "Set Font" offers the colour with the font: the colour dialog opens from the font dialog, and
// its colour comes back with the font's family and size.
void tst_Dialogs::fontDialogOffersColour()
{
    QFETCH(bool, pickColour);
    QFETCH(bool, acceptFont);
    QFETCH(QColor, expected);

    const QString family = QFontDatabase::families().value(0);
    QVERIFY(!family.isEmpty());
    QFont initial(family);
    initial.setPointSize(15);

    bool fontDialogFound = false;
    bool colourDialogFound = false;
    whenOpen<FontColourDialog>(
        [&](FontColourDialog &dialog) {
            whenOpen<QColorDialog>(
                [pickColour](QColorDialog &colours) {
                    colours.setCurrentColor(QColor(0, 128, 255));
                    pickColour ? colours.accept() : colours.reject();
                },
                &colourDialogFound);
            dialog.colourButton->click();
            QFont font(family);
            font.setPointSize(28);
            dialog.fontBox->setCurrentFont(font);
            acceptFont ? dialog.accept() : dialog.reject();
        },
        &fontDialogFound);

    StandardDialogs dialogs;
    const std::optional<FontChoice> choice =
        dialogs.ChooseFont(nullptr, initial, QColor(Qt::darkGreen));
    QVERIFY2(fontDialogFound, "the font dialog offers no colour");
    QVERIFY(colourDialogFound);
    QCOMPARE(choice.has_value(), expected.isValid());
    if (!choice)
        return;
    QCOMPARE(choice->colour, expected);
    QCOMPARE(choice->family, family);
    QCOMPARE(choice->pointSize, 28);
}

QTEST_MAIN(tst_Dialogs)
#include "tst_dialogs.moc"
