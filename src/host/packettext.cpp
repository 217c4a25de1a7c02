/*
 * Writes the host's packet texts. An INIT text is the count followed by key;description;id; for
 * each PID, and a DATA text is a run of "key,value;" items. quoteField quotes only the fields that
 * need it.
 */
#include "packettext.h"

#include "conversions.h"

namespace hostcli {

QByteArray quoteField(QByteArrayView field)
{
    bool plain = true;
    for (const char c : field) {
        // Bytes are compared unsigned, so space and control characters (0 to 32) force quotes,
        // while bytes above 127 stay plain.
        if (c == ';' || c == '"' || static_cast<unsigned char>(c) <= 32) {
            plain = false;
            break;
        }
    }
    if (plain)
        return field.toByteArray();
    QByteArray quoted;
    quoted.reserve(field.size() + 2);
    quoted += '"';
    for (const char c : field) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

QByteArray initText(const QList<PidAnnouncement> &pids)
{
    // Two PIDs {%RPM%, Engine Speed} and {%SPD%, Speed} give "2;%RPM%;\"Engine
    // Speed\";1;%SPD%;Speed;2;", quoted for the space. An empty list gives "0;".
    QByteArray text = QByteArray::number(pids.size()) + ';';
    int id = 0;
    for (const PidAnnouncement &pid : pids) {
        text += quoteField(pid.key);
        text += ';';
        text += quoteField(pid.description);
        text += ';';
        text += QByteArray::number(++id);
        text += ';';
    }
    return text;
}

void DataText::add(QByteArrayView key, double value)
{
    // Keys are written as they are, unquoted, unlike the fields of INIT.
    text_ += key;
    text_ += ',';
    text_ += hosttext::FloatToStr(value, separator_);
    text_ += ';';
}

QByteArray DataText::take()
{
    QByteArray text = std::move(text_);
    // Reassigned so the builder's emptiness does not rest on what a moved-from QByteArray holds.
    text_ = QByteArray();
    return text;
}

} // namespace hostcli
