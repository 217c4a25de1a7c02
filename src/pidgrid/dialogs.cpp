#include "dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include <cstdlib>

namespace pidgrid {

void StandardDialogs::ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok);
    box.exec();
}

QString StandardDialogs::InputBox(const QString &caption, const QString &prompt,
                                  const QString &defaultText)
{
    bool ok = false;
    const QString text =
        QInputDialog::getText(nullptr, caption, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? text : defaultText;
}

void StandardDialogs::EndProgram(ExitStatus status)
{
    std::_Exit(status);
}

// The dialogs live on the heap: an INIT handled while one is open destroys the value window
// that owns it, and the dialog with it; the guard then reports a cancel.
std::optional<QColor> StandardDialogs::ChooseColor(QWidget *owner, const QColor &initial)
{
    QPointer<QColorDialog> dialog = new QColorDialog(initial, owner);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    const QColor colour = dialog->selectedColor();
    delete dialog;
    if (!accepted || !colour.isValid())
        return std::nullopt;
    return colour;
}

// Qt's font dialog offers no colour: the window keeps the colour it has.
std::optional<FontChoice> StandardDialogs::ChooseFont(QWidget *owner, const QFont &initial,
                                                      const QColor &initialColour)
{
    QPointer<QFontDialog> dialog = new QFontDialog(initial, owner);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!dialog)
        return std::nullopt;
    const QFont font = dialog->selectedFont();
    delete dialog;
    if (!accepted)
        return std::nullopt;
    return FontChoice{font.family(), font.pointSize(), initialColour};
}

} // namespace pidgrid
