#include "dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>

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

std::optional<QColor> StandardDialogs::ChooseColor(QWidget *owner, const QColor &initial)
{
    const QColor colour = QColorDialog::getColor(initial, owner);
    if (!colour.isValid())
        return std::nullopt;
    return colour;
}

// Qt's font dialog offers no colour: the window keeps the colour it has.
std::optional<FontChoice> StandardDialogs::ChooseFont(QWidget *owner, const QFont &initial,
                                                      const QColor &initialColour)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, owner);
    if (!ok)
        return std::nullopt;
    return FontChoice{font.family(), font.pointSize(), initialColour};
}

} // namespace pidgrid
