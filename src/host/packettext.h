#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace hostcli {

// A field of a packet text as the host writes it: between quote characters, with inner quotes
// doubled, when it holds the delimiter, a quote, a blank or a control character; as it is
// otherwise.
QByteArray quoteField(QByteArrayView field);

struct PidAnnouncement
{
    QByteArray key;
    QByteArray description;
};

// The INIT text announcing the PIDs in order, with the Ids 1, 2, ...
QByteArray initText(const QList<PidAnnouncement> &pids);

// Builds a DATA text item by item: "%KEY%,value;" with the value in general format.
class DataText
{
public:
    explicit DataText(char decimalSeparator) : separator_(decimalSeparator) {}

    void add(QByteArrayView key, double value);
    bool isEmpty() const { return text_.isEmpty(); }
    // The text so far; the builder starts empty again.
    QByteArray take();

private:
    char separator_;
    QByteArray text_;
};

} // namespace hostcli
