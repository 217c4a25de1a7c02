#pragma once

#include "Unit2.h"
#include "errorlog.h"
#include "fakes.h"
#include "pidwindow.h"

#include <QTemporaryDir>

// The main window with real value windows, dialogs answered by the test and an error log of
// its own.
struct FormFixture
{
    FormFixture() = default;
    explicit FormFixture(const QString &settingsFile)
    {
        form.core().layoutFile().setPath(settingsFile);
    }

    QTemporaryDir logDir;
    pidgrid::ErrorLog errorLog{logDir.path(), logDir.path() + "/fallback"};
    FakeDialogs dialogs;
    pidgrid::TForm2 form{dialogs, errorLog};

    pidgrid::TPidWnd &window(int slot)
    {
        return dynamic_cast<pidgrid::TPidWnd &>(*form.core().pids()[slot].Window);
    }
};
