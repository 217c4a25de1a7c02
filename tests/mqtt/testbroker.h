#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

// A Mosquitto broker of the test's own on a free port of 127.0.0.1, with its configuration in a
// temporary folder; stopped when the fixture goes.
class TestBroker
{
public:
    static QString executable()
    {
        return QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/usr/local/sbin"});
    }

    TestBroker()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        port_ = probe.serverPort();
    }
    ~TestBroker() { stop(); }

    int port() const { return port_; }
    QString path(const QString &name) const { return dir_.filePath(name); }

    // Extra lines for the configuration, given before the first start.
    void configure(const QByteArray &lines) { extra_ = lines; }

    // Starts the broker and waits until it listens; false if it does not within 5 s.
    bool start()
    {
        QFile config(path("mosquitto.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // Started as root the broker would become the user 'mosquitto', who cannot read here.
        config.write("listener " + QByteArray::number(port_) + " 127.0.0.1\n" + "user " +
                     QByteArray(getpwuid(getuid())->pw_name) + "\n" + "persistence false\n" +
                     (extra_.isEmpty() ? "allow_anonymous true\n" : extra_));
        config.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(executable(), {"-c", config.fileName()});
        if (!process_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port_));
            if (socket.waitForConnected(100))
                return true;
            if (process_.state() != QProcess::Running)
                return false;
            QThread::msleep(50);
        }
        return false;
    }

    // As a crash would: no goodbye to the clients.
    void kill()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            kill();
    }

    QByteArray output() { return process_.readAll(); }

private:
    QTemporaryDir dir_;
    int port_ = 0;
    QByteArray extra_;
    QProcess process_;
};
