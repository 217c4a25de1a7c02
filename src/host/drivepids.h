#pragma once

#include "dashboardkeys.h"
#include "drivemodel.h"

#include <QByteArray>
#include <QList>

namespace hostcli {

// A PID the simulated drive announces: its key, a readable description, and how its value reads
// off the car.
struct DrivePid
{
    QByteArray key;
    QByteArray description;
    int decimals = 0;
    double (*read)(const DriveState &) = nullptr;

    // The value as a scan tool reports it: rounded to the PID's decimals.
    double value(const DriveState &state) const;
};

// Every key the dashboard shows comes first, then common others.
const QList<DrivePid> &drivePids();
inline constexpr int DashboardPidCount = int(dashboard::Order.size());

} // namespace hostcli
