/*
 * Answers the program's colour and font dialogs from the test. Each call first passes the dialog's
 * name to whileOpen and then returns the answer the test set, and a colour call also records the
 * widget that owns it.
 */
#pragma once

#include "../pidgridcore/corefakes.h"
#include "dialogs.h"

// The program's dialogs answered by the test.
class FakeDialogs : public FakePromptsOf<pidgrid::Dialogs>
{
public:
    std::optional<QColor> ChooseColor(QWidget *owner, const QColor &) override
    {
        colourOwners.append(owner);
        whileOpen("colour");
        return colourAnswer;
    }
    std::optional<pidgrid::FontChoice> ChooseFont(QWidget *, const QFont &, const QColor &) override
    {
        whileOpen("font");
        return fontAnswer;
    }

    std::optional<QColor> colourAnswer;
    QList<QWidget *> colourOwners;
    std::optional<pidgrid::FontChoice> fontAnswer;
};
