#pragma once

#include "commandline.h"

#include <QByteArrayList>
#include <QEventLoop>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>

// Runs kavro-host's command line in this process, standard output and error in one text.
inline QByteArray runInProcess(const QByteArrayList &arguments, int &status, std::FILE *in = stdin)
{
    std::FILE *out = std::tmpfile();
    std::FILE *err = std::tmpfile();
    status = hostcli::run(arguments, in, out, err);
    QByteArray text;
    for (std::FILE *file : {out, err}) {
        std::rewind(file);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, qsizetype(n));
        std::fclose(file);
    }
    return text;
}

inline QByteArray sentAndAnswered(const char *program, qint64 count)
{
    const QByteArray n = QByteArray::number(count);
    return program + QByteArray(": ") + n + " sent, " + n + " answered 1";
}

// Starts the kavro-host binary in a locale.
inline void startHost(QProcess &host, const QStringList &arguments,
                      const QByteArray &locale = "C.UTF-8")
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", QString::fromLatin1(locale));
    host.setProcessEnvironment(environment);
    host.start(KAVRO_HOST_BINARY, arguments);
    QVERIFY(host.waitForStarted());
}

// Serves the endpoints until the host has ended, answering each packet at once.
inline void finishHost(QProcess &host)
{
    QEventLoop loop;
    QObject::connect(&host, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    if (host.state() != QProcess::NotRunning)
        loop.exec();
    QCOMPARE(host.state(), QProcess::NotRunning);
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
}
