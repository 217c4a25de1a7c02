#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <sys/resource.h>

// One of the real display programs, started as a private copy of its executable (so that the
// files it keeps beside itself are its own) in a private runtime directory (so that its
// endpoint is its own).
class ProgramProcess
{
public:
    enum class Program { Visual, PidGrid };

    struct Options
    {
        // On the X server named by DISPLAY instead of the offscreen platform.
        bool onDisplay = false;
        // Limits on open descriptors for the program; 0 keeps the test's own.
        rlim_t softFileLimit = 0;
        rlim_t hardFileLimit = 0;
    };

    explicit ProgramProcess(Program program);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    // Starts the program and waits until its endpoint takes connections. False, with the
    // reason in error(), when it does not come up.
    bool start(const Options &options);
    bool start() { return start(Options{}); }
    QString error() const { return error_; }

    Program program() const { return program_; }
    QString name() const;
    QString socketPath() const;
    QString runtimeDirectory() const;
    QString executable() const;
    qint64 pid() const;
    bool isRunning() const { return process_.state() == QProcess::Running; }
    // How the program ended, with what it wrote on standard error: for failure messages.
    QString ending();
    QProcess &process() { return process_; }

    // Open descriptors (/proc/PID/fd) and resident memory (VmRSS of /proc/PID/status, KiB).
    int descriptorCount() const;
    // The open descriptors that are sockets: its endpoint, its connections, its display.
    int socketCount() const;
    qint64 residentKiB() const;

    // Waits for the program to end by itself (processing events meanwhile); false on time-out.
    bool waitForEnd(int milliseconds);
    // Kills the program if it still runs.
    void stop();

private:
    Program program_;
    std::unique_ptr<QTemporaryDir> directory_;
    QProcess process_;
    QString error_;
};

// Raw client sockets for clients that misbehave: plain system calls, no framing help.
namespace raw {

// A connected socket, or -1.
int connectTo(const QString &socketPath);
// Writes everything (blocking); false when the peer is gone.
bool sendAll(int fd, QByteArrayView bytes);
// What the program did with the connection so far, read without waiting: "open" (nothing
// yet), "closed" (end of stream or reset, whatever came before it) or "sent data".
QByteArray peerState(int fd);
// Reads one reply frame, waiting at most the given time; its result, or nullopt. When closed
// is given, it tells whether the program closed the connection.
std::optional<qint32> readReply(int fd, int milliseconds, bool *closed = nullptr);

} // namespace raw
