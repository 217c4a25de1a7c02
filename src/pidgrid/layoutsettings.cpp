// The layout file's steps of the packet handling. No file is read or written yet: every step
// behaves as when the file does not exist.

#include "pidgridcore.h"

namespace pidgrid {

void PidGridCore::OpenSettings() {}

// Without a stored layout the window keeps the place and texts the cascade gave it.
void PidGridCore::LoadPidWindowSettings(int) {}

// Without a stored layout the PID waits for the first free cell.
void PidGridCore::LoadGridPosition(int slot)
{
    Pids[slot].Unplaced = true;
}

void PidGridCore::SaveSettings() {}

void PidGridCore::DeleteINIFile()
{
    OpenSettings();
}

} // namespace pidgrid
