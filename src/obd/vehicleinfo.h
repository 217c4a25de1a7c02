#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

namespace obd {

// Mode 09 info types this tool reads.
enum InfoType : quint8 {
    InfoSupported = 0x00,
    InfoVin = 0x02,
    InfoCalibrationIds = 0x04,
    InfoEcuName = 0x0A,
};

// The text items of one ECU's answers to a Mode 09 request, or why there are none.
struct InfoItems
{
    QByteArrayList items;
    QByteArray problem; // empty when the items are all there
};

// On CAN one answer holds "49 TT NN" and NN items of the type's size; on the older buses the
// answers are numbered from 1, four bytes each, and put together in their order. The VIN is 17
// characters, a calibration ID 16 and an ECU name 20, the unused places filled with NUL bytes,
// which are taken off. An item that is not printable text is a problem, never shown.
InfoItems vehicleInfo(quint8 infoType, const QList<QByteArray> &messages, bool can);

// The info types an ECU has, from its answer to 0900 ("49 00" and a bitmap).
QList<quint8> supportedInfoTypes(const QList<QByteArray> &messages);

} // namespace obd
