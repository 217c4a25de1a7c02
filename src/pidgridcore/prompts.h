#pragma once

#include <QString>

namespace pidgrid {

// How the grid program ends; the README lists them.
enum ExitStatus : int {
    ExitClosed = 0,        // the user closed the main window
    ExitCouldNotStart = 1, // e.g. another copy is running
    ExitPacketError = 2,   // a host packet could not be handled; its box was dismissed
    ExitWatchdog = 3,      // no complete DATA packet for 17 watchdog ticks
};

// What the user chose once the layout file could not be written.
enum class FailedSaveChoice { TryAgain, CloseWithoutSaving, Cancel };

// The modal questions the program asks the user and its way of ending at once. The program's
// own implementation uses real dialogs; tests answer and observe.
class Prompts
{
public:
    virtual ~Prompts() = default;

    // A modal box titled with the application's title, with one OK button.
    virtual void ShowMessage(const QString &text) = 0;
    // A modal one-line question; gives back defaultText when the user cancels.
    virtual QString InputBox(const QString &caption, const QString &prompt,
                             const QString &defaultText) = 0;
    // A modal box that says the layout file could not be written, and why, and offers to try
    // again or to cancel; while the program is closing, to close without saving as well.
    virtual FailedSaveChoice AskAfterFailedSave(const QString &reason, bool closing) = 0;
    // Ends the process at once: no close handler runs and nothing is saved.
    [[noreturn]] virtual void EndProgram(ExitStatus status) = 0;
};

} // namespace pidgrid
