#pragma once

#include <QByteArray>
#include <QRandomGenerator>

#include <initializer_list>

// Random packet texts near the grammar: real keys and junk, numbers in every spelling and
// none, quotes, blanks, high bytes, missing commas and semicolons, long items.
class TextGenerator
{
public:
    explicit TextGenerator(quint32 seed) : random_(seed) {}

    QByteArray data()
    {
        if (chance(5))
            return bytes(int(random_.bounded(1, 400)));
        QByteArray text;
        const int items = int(random_.bounded(1, chance(10) ? 256 : 30));
        for (int i = 0; i < items; ++i) {
            text += key();
            if (!chance(5))
                text += ',';
            text += value();
            if (!chance(10) || i + 1 < items)
                text += pick({";", ";", ";", "; ", " ;", ";;"});
        }
        return text;
    }

    // An INIT of junk now and then, otherwise a count and that many PIDs or fewer.
    QByteArray init()
    {
        if (chance(10))
            return bytes(int(random_.bounded(0, 200)));
        const int count = int(random_.bounded(-2, 90));
        QByteArray text = QByteArray::number(count) + ';';
        for (int k = 0; k < count && !chance(50); ++k)
            text += key() + ";\"" + bytes(int(random_.bounded(0, 20))).replace('"', "\"\"") +
                    "\";" + QByteArray::number(random_.bounded(-5, 100)) + ';';
        return text;
    }

    // An INIT the grid program can read, of 0 to 70 PIDs with distinct keys and Ids (more
    // than 60 do not fit its grid), or now and then one that it cannot.
    QByteArray gridInit()
    {
        if (chance(4))
            return init();
        const int count = int(random_.bounded(0, 71));
        QByteArray text = QByteArray::number(count) + ';';
        for (int k = 1; k <= count; ++k)
            text += gridKey(k) + ";\"PID " + QByteArray::number(k) + "\";" + QByteArray::number(k) +
                    ';';
        return text;
    }

    // A DATA text for the PIDs of gridInit(), or now and then any DATA text.
    QByteArray gridData()
    {
        if (chance(3))
            return data();
        QByteArray text;
        const int items = int(random_.bounded(1, 30));
        for (int i = 0; i < items; ++i)
            text += gridKey(int(random_.bounded(1, 75))) + ',' + value() + ';';
        return text;
    }

    QByteArray bytes(int size)
    {
        QByteArray out(size, Qt::Uninitialized);
        for (char &byte : out)
            byte = char(random_.bounded(chance(3) ? 256 : 96) + (chance(3) ? 0 : 32));
        return out;
    }

    bool chance(int oneIn) { return random_.bounded(oneIn) == 0; }
    // A packet type other than INIT and DATA that the dashboard takes without a box.
    quint32 otherType() { return random_.bounded(2u, 1000u); }

private:
    static QByteArray gridKey(int k) { return "%P" + QByteArray::number(k) + '%'; }

    QByteArray pick(std::initializer_list<const char *> choices)
    {
        return *(choices.begin() + random_.bounded(int(choices.size())));
    }

    QByteArray key()
    {
        if (chance(4))
            return bytes(int(random_.bounded(0, 12)));
        return pick({"%HO1%", "%LC1AFR%", "%PLXAFR%", "%CGS%", "%LTF%", "%SPK%", "%IGV%", "%MPH%",
                     "%KRS%", "%TPS%", "%RPM%", "%MAF%", "%rpm%", "\"%RPM%\"", " %MPH%"});
    }

    QByteArray value()
    {
        switch (random_.bounded(12)) {
        case 0:
            return QByteArray::number(random_.bounded(-100000, 100000));
        case 1:
            return QByteArray::number(random_.generateDouble() * 20000 - 10000, 'f',
                                      random_.bounded(0, 6));
        case 2:
            return QByteArray::number(random_.generateDouble(), 'e', 3)
                .replace("e", pick({"e", "E", "e+", "e-", "e3"}));
        case 3:
            return pick({"1e309",
                         "-1e400",
                         "2147483647.5",
                         "-2147483648.5",
                         "9.3e18",
                         "1e-320",
                         "4294967296",
                         "nan",
                         "inf",
                         "0x10",
                         "$FF",
                         "1,5",
                         "1.2.3",
                         "",
                         " ",
                         "-",
                         "+.5",
                         ".",
                         "e5",
                         "12 ",
                         " 12"});
        case 4:
            return bytes(int(random_.bounded(0, 30)));
        case 5:
            return '"' + bytes(int(random_.bounded(0, 30))).replace('"', "\"\"") + '"';
        case 6:
            return QByteArray(int(random_.bounded(200, 4000)), char('0' + random_.bounded(10)));
        default:
            return QByteArray::number(random_.bounded(0, 9000)) + '.' +
                   QByteArray::number(random_.bounded(0, 99));
        }
    }

    QRandomGenerator random_;
};
