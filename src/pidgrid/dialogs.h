#pragma once

#include "prompts.h"

#include <QColor>
#include <QDialog>
#include <QFont>

#include <optional>

class QFontDialog;
class QPushButton;
class QWidget;

namespace pidgrid {

// The font a user picked for a value window: name, size and colour are taken.
struct FontChoice
{
    QString family;
    int pointSize = 0;
    QColor colour;
};

// The prompts plus the colour and font dialogs of the value windows.
class Dialogs : public Prompts
{
public:
    // owner: the window the dialog belongs to; none for the application's default owner.
    virtual std::optional<QColor> ChooseColor(QWidget *owner, const QColor &initial) = 0;
    virtual std::optional<FontChoice> ChooseFont(QWidget *owner, const QFont &initial,
                                                 const QColor &initialColour) = 0;
};

// The dialog of "Set Font": Qt's font dialog, which has no colour control, with a colour button
// below it, so that the colour is chosen with the font as the Windows font dialog offers it.
class FontColourDialog : public QDialog
{
    Q_OBJECT
public:
    FontColourDialog(const QFont &initial, const QColor &initialColour, QWidget *owner);

    QFont selectedFont() const;
    QColor selectedColour() const { return colour_; }
    void setColour(const QColor &colour);

    QFontDialog *fontBox;
    // Opens the colour dialog.
    QPushButton *colourButton;

private:
    void chooseColour();

    QColor colour_;
};

// The real dialogs: Qt's message box, input dialog, colour and font dialogs.
class StandardDialogs final : public Dialogs
{
public:
    void ShowMessage(const QString &text) override;
    QString InputBox(const QString &caption, const QString &prompt,
                     const QString &defaultText) override;
    FailedSaveChoice AskAfterFailedSave(const QString &reason, bool closing) override;
    [[noreturn]] void EndProgram(ExitStatus status) override;
    std::optional<QColor> ChooseColor(QWidget *owner, const QColor &initial) override;
    std::optional<FontChoice> ChooseFont(QWidget *owner, const QFont &initial,
                                         const QColor &initialColour) override;
};

} // namespace pidgrid
