#pragma once

#include <QByteArray>

#include <cstdio>

namespace hostcli {

// One line of progress on a terminal, redrawn in place. Off a terminal it shows nothing, and
// notes are plain lines.
class StatusLine
{
public:
    StatusLine(std::FILE *out, bool enabled) : out_(out), enabled_(enabled) {}
    ~StatusLine() { clear(); }
    StatusLine(const StatusLine &) = delete;
    StatusLine &operator=(const StatusLine &) = delete;

    static bool isTerminal(std::FILE *file);

    bool enabled() const { return enabled_; }
    void show(const QByteArray &text);
    // A message on a line of its own; the status line comes back below it.
    void note(const QByteArray &message);
    // Removes the status line, before the final report.
    void clear();

private:
    std::FILE *out_;
    bool enabled_;
    QByteArray shown_;
};

// "[#######.............]" for done of total.
QByteArray progressBar(double done, double total, int width);

// "1:05" or "1:02:03".
QByteArray clockText(double seconds);

} // namespace hostcli
