/*
 * Implements the program's prompts with Qt's standard dialogs: a plain message box, a warning that
 * asks what to do after a failed save, a text input, and the ending of the program. The colour and
 * font choosers create their dialogs on the heap and watch them with QPointer, so a dialog
 * destroyed while its modal loop runs yields no choice instead of a read of freed memory.
 * FontColourDialog embeds a QFontDialog as a child widget and adds a colour button whose swatch
 * shows the colour kept in colour_; ChooseFont reads both once the dialog has closed.
 */
#include "dialogs.h"

#include "watchdog.h"

#include <QApplication>
#include <QBoxLayout>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace pidgrid {

void StandardDialogs::ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok);
    box.exec();
}

// The Close Without Saving button exists only when closing is true; Escape, Cancel and any other
// way of closing the box end in Cancel.
FailedSaveChoice StandardDialogs::AskAfterFailedSave(const QString &reason, bool closing)
{
    QMessageBox box(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                    QStringLiteral("The layout could not be saved."), QMessageBox::NoButton);
    box.setInformativeText(reason);
    QPushButton *again = box.addButton(QStringLiteral("&Try Again"), QMessageBox::AcceptRole);
    QPushButton *without = closing ? box.addButton(QStringLiteral("&Close Without Saving"),
                                                   QMessageBox::DestructiveRole)
                                   : nullptr;
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(again);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() == again)
        return FailedSaveChoice::TryAgain;
    // without is null when not closing, so this test keeps a box closed with no button clicked
    // (clickedButton null) from matching it.
    if (without && box.clickedButton() == without)
        return FailedSaveChoice::CloseWithoutSaving;
    return FailedSaveChoice::Cancel;
}

QString StandardDialogs::InputBox(const QString &caption, const QString &prompt,
                                  const QString &defaultText)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    // A cancelled dialog returns defaultText, so callers cannot tell a cancel from an accepted,
    // unchanged default.
    return ok ? text : defaultText;
}

// Ending at once runs no handler and saves nothing; the watchdog's end says why on standard
// error, as a program started from a terminal would otherwise vanish without a word.
void StandardDialogs::EndProgram(ExitStatus status)
{
    if (status == ExitWatchdog) {
        std::fprintf(stderr,
                     "KavroGauges_Plon_Pidgrid: no complete DATA packet for %d seconds: ending\n",
                     Watchdog::Limit + 1);
        // std::_Exit below does not flush stdio buffers, so the message is flushed here or it
        // could be lost.
        std::fflush(stderr);
    }
    std::_Exit(status);
}

// The dialogs live on the heap: an INIT handled while one is open destroys the value window
// that owns it, and the dialog with it; the guard then reports a cancel.
std::optional<QColor> StandardDialogs::ChooseColor(QWidget *owner, const QColor &initial)
{
    QPointer<QColorDialog> dialog = new QColorDialog(initial, owner);
    // exec runs a nested event loop in which the owner, and so the dialog, may be destroyed.
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    const QColor colour = dialog->selectedColor();
    // The colour is read before the delete; deleting here frees the dialog now rather than when
    // its owner goes.
    delete dialog;
    // An invalid colour counts as a cancel.
    if (!accepted || !colour.isValid())
        return std::nullopt;
    return colour;
}

std::optional<FontChoice> StandardDialogs::ChooseFont(QWidget *owner, const QFont &initial,
                                                      const QColor &initialColour)
{
    QPointer<FontColourDialog> dialog = new FontColourDialog(initial, initialColour, owner);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    const QFont font = dialog->selectedFont();
    const QColor colour = dialog->selectedColour();
    delete dialog;
    if (!accepted)
        return std::nullopt;
    // Only family, point size and colour are kept; pointSize() is -1 for a font sized in pixels.
    return FontChoice{font.family(), font.pointSize(), colour};
}

FontColourDialog::FontColourDialog(const QFont &initial, const QColor &initialColour,
                                   QWidget *owner)
    : QDialog(owner), fontBox(new QFontDialog(initial, this)),
      colourButton(new QPushButton(QStringLiteral("Color..."), this))
{
    // The combined dialog takes the font dialog's own title.
    setWindowTitle(fontBox->windowTitle());
    // The font dialog becomes a part of this one, its own buttons replaced by ours.
    fontBox->setWindowFlags(Qt::Widget);
    fontBox->setOptions(QFontDialog::NoButtons);

    auto *colourRow = new QHBoxLayout;
    colourRow->addWidget(new QLabel(QStringLiteral("Color:"), this));
    colourRow->addWidget(colourButton);
    colourRow->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fontBox);
    layout->addLayout(colourRow);
    layout->addWidget(buttons);

    // setColour needs colourButton, built in the initialiser list; it also sets colour_, so
    // selectedColour returns initialColour when the user picks no other.
    setColour(initialColour);
    connect(colourButton, &QPushButton::clicked, this, &FontColourDialog::chooseColour);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QFont FontColourDialog::selectedFont() const
{
    return fontBox->currentFont();
}

void FontColourDialog::setColour(const QColor &colour)
{
    colour_ = colour;
    // The swatch is a pixmap of the button's icon size, filled with the colour.
    QPixmap swatch(colourButton->iconSize());
    swatch.fill(colour);
    colourButton->setIcon(QIcon(swatch));
}

void FontColourDialog::chooseColour()
{
    // Same guard as ChooseColor: this dialog is the colour dialog's parent and may be destroyed
    // during exec.
    QPointer<QColorDialog> dialog = new QColorDialog(colour_, this);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return;
    const QColor colour = dialog->selectedColor();
    delete dialog;
    // A cancelled or invalid choice leaves colour_ and the swatch as they were.
    if (accepted && colour.isValid())
        setColour(colour);
}

} // namespace pidgrid
