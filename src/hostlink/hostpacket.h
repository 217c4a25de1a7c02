#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace hostlink {

// Packet types as the host sends them. Any other value is passed on unchanged.
enum PacketType : quint32 {
    ptInit = 0,
    ptData = 1,
    ptParameter = 3,
    ptSave = 4,
};

// One packet from the host. The text is kept as the host's 8-bit bytes, cut at the first NUL.
struct HostPacket
{
    quint32 type = 0;
    QByteArray text;
};

// Private messages of the grid program's main window, numbered as the host's window messages.
inline constexpr quint32 WM_USER = 1024;
inline constexpr quint32 WM_HIDEALLPIDS = WM_USER + 100;
inline constexpr quint32 WM_CHECKINGOFF = WM_USER + 101;
inline constexpr quint32 WM_CHECKINGON = WM_USER + 102;
// The host's state in a short text; the only message that carries one (see hoststatus.h).
inline constexpr quint32 WM_HOSTSTATUS = WM_USER + 103;

} // namespace hostlink
