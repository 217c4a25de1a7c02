// The layout file's steps: reading a PID's stored window and cell at INIT, rewriting the file
// from the grid and the windows, and deleting it.

#include "layoutfile.h"

#include "atomicfile.h"
#include "fields.h"
#include "profilewriter.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace pidgrid {

namespace {

// Windows writes a font name in its 8-bit code page, which agrees with Latin-1 on letters; a
// name beyond it is written as UTF-8, which displayText reads back as well.
QByteArray fontNameBytes(const QString &name)
{
    const bool latin1 =
        std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    return latin1 ? name.toLatin1() : name.toUtf8();
}

// The fourteen keys of a PID, in the order the file has always had them. Throws
// std::invalid_argument, having written none of them, when the section cannot stand in the file.
void writePidSection(profile::ProfileWriter &writer, const PidRecord &pid, int col, int row,
                     bool windowsPlaceable)
{
    const QByteArray &section = pid.Name;
    QRect frame = pid.Window->frameRect();
    if (!windowsPlaceable)
        frame.moveTo(pid.StoredLeft, pid.StoredTop);
    const PidWindowLook look = pid.Window->look();
    const QByteArray fontName = fontNameBytes(look.FontName);
    // The keys are fixed and numbers hold no line break: the section's name and the font's are
    // all that can be refused.
    profile::ProfileWriter::checkWritable(section, "FontName", fontName);
    writer.writeInteger(section, "ID", pid.Id);
    writer.writeInteger(section, "Xpos", col);
    writer.writeInteger(section, "Ypos", row);
    writer.writeInteger(section, "Top", frame.top());
    writer.writeInteger(section, "Left", frame.left());
    writer.writeInteger(section, "Width", frame.width());
    writer.writeInteger(section, "Height", frame.height());
    writer.writeFloat(section, "Threshhold", look.Threshold);
    writer.writeInteger(section, "GoodColor", qint32(look.GoodColor));
    writer.writeInteger(section, "BadColor", qint32(look.BadColor));
    writer.writeBool(section, "CEnabled", look.CheckEnabled);
    writer.writeInteger(section, "FontColor", qint32(look.FontColor));
    writer.writeInteger(section, "FontSize", look.FontSize);
    writer.writeString(section, "FontName", fontName);
}

// A window's frame as the file gives it; a negative value means that none was stored.
struct StoredFrame
{
    int top;
    int left;
    int width;
    int height;
};

// How much of a window's title must show on some screen for the user to take hold of it: its
// top TitleHeight pixels, at least GripWidth of them wide (or the whole width of a narrower
// window) and half of them high.
constexpr int TitleHeight = 20;
constexpr int GripWidth = 40;

// In 64 bits: a stored corner may be near the largest integer.
qint64 overlap(qint64 start, qint64 length, qint64 otherStart, qint64 otherLength)
{
    return std::min(start + length, otherStart + otherLength) - std::max(start, otherStart);
}

bool titleShows(const StoredFrame &frame, const QList<QRect> &screens)
{
    const int titleHeight = std::min(frame.height, TitleHeight);
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QRect &screen) {
        return overlap(frame.left, frame.width, screen.x(), screen.width()) >=
                   std::min(frame.width, GripWidth) &&
               2 * overlap(frame.top, titleHeight, screen.y(), screen.height()) >= titleHeight;
    });
}

// A hand-edited file may hold any number, and a window of 2147483647 pixels squared asks for
// gigabytes of memory: a size beyond the desktop shrinks to it. A window the user left partly
// off the screens stays there; one whose title no screen shows (a screen removed since, a typo)
// comes back so that the whole window shows.
StoredFrame boundedFrame(StoredFrame stored, const QRect &current, const ScreenBounds &screen)
{
    const QRect &desktop = screen.desktop;
    stored.width = std::min(stored.width, desktop.width());
    stored.height = std::min(stored.height, desktop.height());
    const StoredFrame placed{stored.top >= 0 ? stored.top : current.top(),
                             stored.left >= 0 ? stored.left : current.left(),
                             stored.width >= 0 ? stored.width : current.width(),
                             stored.height >= 0 ? stored.height : current.height()};
    if (titleShows(placed, screen.screens))
        return stored;
    if (stored.left >= 0)
        stored.left =
            std::min(stored.left, std::max(0, desktop.x() + desktop.width() - placed.width));
    if (stored.top >= 0)
        stored.top =
            std::min(stored.top, std::max(0, desktop.y() + desktop.height() - placed.height));
    return stored;
}

} // namespace

// The file is read once per INIT, for the PIDs it announces. A reader that exists reads its
// file again even when the file is gone: every value then takes its default.
void LayoutFile::OpenSettings(const QByteArrayList &names)
{
    if (path_.isEmpty() || !(settings_ || QFileInfo::exists(path_)))
        return;
    settings_.emplace(path_, names);
}

// Without a reader the window keeps the place and texts the cascade gave it; with one, a PID
// without a section still gets the defaults.
void LayoutFile::LoadPidWindowSettings(PidRecord &pid, const ScreenBounds &screen,
                                       MessageTarget *mainHandle) const
{
    if (!settings_)
        return;
    const profile::ProfileValues &settings = *settings_;
    const QByteArrayView section = pid.Name;

    StoredFrame frame{
        settings.readInteger(section, "Top", -1), settings.readInteger(section, "Left", -1),
        settings.readInteger(section, "Width", -1), settings.readInteger(section, "Height", -1)};
    const double threshold = settings.readFloat(section, "Threshhold", -1.0);
    const auto goodColor = Colour(settings.readInteger(section, "GoodColor", 16777215));
    const auto badColor = Colour(settings.readInteger(section, "BadColor", 16777215));
    const bool checkEnabled = settings.readBool(section, "CEnabled", false);
    const auto fontColor = Colour(settings.readInteger(section, "FontColor", 0));
    int fontSize = settings.readInteger(section, "FontSize", 15);
    const QString fontName =
        hosttext::displayText(settings.readString(section, "FontName", "Arial"));

    pid.StoredLeft = frame.left;
    pid.StoredTop = frame.top;
    if (!windowsPlaceable_)
        frame.left = frame.top = -1;
    frame = boundedFrame(frame, pid.Window->frameRect(), screen);
    fontSize = std::min(fontSize, screen.maxFontPoints);

    pid.Window->Setup(pid.Description, "--", frame.top, frame.left, mainHandle, threshold,
                      goodColor, badColor, checkEnabled, fontSize, fontColor, fontName, frame.width,
                      frame.height);
}

// A stored cell is tagged with the PID's current Id: the host's Ids may change from one run to
// the next while its keys stay, and a stored ID that is now another PID's would show that PID's
// value under this one's description and lose this PID at the next save. A position outside the
// grid's description cells (a file edited by hand), or one that a PID before it took already,
// counts as none: the PID takes a free cell. A PID with Id 0 takes none, as tag 0 marks a free
// cell.
std::optional<QPoint> LayoutFile::LoadGridPosition(const PidRecord &pid,
                                                   const PidTable &table) const
{
    if (!settings_ || pid.Id == 0)
        return std::nullopt;
    const QByteArrayView section = pid.Name;
    const int col = settings_->readInteger(section, "XPOS", -1);
    const int row = settings_->readInteger(section, "YPOS", -1);
    const qint32 id = settings_->readInteger(section, "ID", -1);
    if (col == -1 || row == -1 || id == -1 || !PidTable::isDescriptionCell(col, row) ||
        table.tag(col, row) != 0)
        return std::nullopt;
    return QPoint(col, row);
}

// The whole file is built in memory and replaces the old one in one step, so that a crash
// while saving leaves the old layout or the new one. A PID whose key cannot stand in the file
// (a line break in it) loses its own section only. The PIDs are written in the column-major
// order of their cells, each Id once, at the first cell that carries it.
QByteArrayList LayoutFile::SaveSettings(const PidTable &table) const
{
    QByteArrayList skipped;
    if (path_.isEmpty())
        return skipped;
    profile::ProfileWriter writer;
    std::vector<qint32> written;
    for (int col : {0, 2, 4}) {
        for (int row = 1; row < PidTable::RowCount; ++row) {
            const qint32 tag = table.tag(col, row);
            const PidTable::Slots *sharing = table.slotsWithId(tag);
            if (!sharing || table.text(col, row).isEmpty() ||
                std::find(written.begin(), written.end(), tag) != written.end())
                continue;
            written.push_back(tag);
            try {
                writePidSection(writer, table[sharing->front()], col, row, windowsPlaceable_);
            } catch (const std::invalid_argument &error) {
                skipped.append(QByteArray("not saved: ") + error.what());
            }
        }
    }
    writer.commit(path_);
    return skipped;
}

void LayoutFile::remove()
{
    settings_.reset();
    if (!path_.isEmpty())
        profile::removeFile(path_);
}

} // namespace pidgrid
