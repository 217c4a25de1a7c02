#pragma once

#include "pidtable.h"
#include "profilereader.h"

#include <QByteArrayList>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

namespace pidgrid {

// What a screen can show: the desktop, all screens together, the largest font, in points,
// whose letters fit its height, and each screen's own area.
struct ScreenBounds
{
    QRect desktop;
    int maxFontPoints = 0;
    QList<QRect> screens;
};

// The layout file: per PID its grid cell and the look of its value window. It lives beside the
// program, or in the user's configuration directory when the program's directory cannot be
// written; main() chooses once at start-up. Without a path (tests that keep no file) nothing is
// read or written.
class LayoutFile
{
public:
    static constexpr char FileName[] = "kavrogauges_plon_pidgrid.ini";

    void setPath(const QString &path) { path_ = path; }
    const QString &path() const { return path_; }
    // Whether a reader is open (the file existed at the last INIT and was not deleted since).
    bool isOpen() const { return settings_.has_value(); }
    // Where the compositor places every window (Wayland), a window's position is neither
    // applied nor saved: each PID keeps the Left and Top the file held for it.
    void setWindowsPlaceable(bool placeable) { windowsPlaceable_ = placeable; }
    bool windowsPlaceable() const { return windowsPlaceable_; }

    // Reads the file, if there is one, for the PIDs named.
    void OpenSettings(const QByteArrayList &names);
    // Gives the PID's window its stored look; without a reader the window keeps its own.
    void LoadPidWindowSettings(PidRecord &pid, const ScreenBounds &screen,
                               MessageTarget *mainHandle) const;
    // The PID's stored cell, if the file holds one that is still free.
    std::optional<QPoint> LoadGridPosition(const PidRecord &pid, const PidTable &table) const;
    // Rewrites the file from the PIDs that have a cell. Gives the reasons of the sections left
    // out; throws profile::FileError when the file cannot be written.
    QByteArrayList SaveSettings(const PidTable &table) const;
    // Closes the reader and deletes the file; throws profile::FileError when it cannot be.
    void remove();

private:
    QString path_;
    std::optional<profile::ProfileSnapshot> settings_;
    bool windowsPlaceable_ = true;
};

} // namespace pidgrid
