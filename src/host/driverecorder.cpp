/*
 * Records a streamed drive to a log file while passing every packet on unchanged. RecordFile::open
 * follows symbolic links to the real target, checks it, and creates a temporary file beside it.
 * RecordFile::run wraps the caller's feed in a DriveRecorder, which turns the INIT packet into the
 * log's header and each DATA packet into a row stamped with seconds. RecordFile::finish renames
 * the temporary file over the target only when a row was written; otherwise the temporary file is
 * removed when it is destroyed. Without a file from open, both run and finish simply pass through.
 */
#include "driverecorder.h"

#include "conversions.h"
#include "exitstatus.h"
#include "fields.h"
#include "messagetext.h"

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace hostcli {

DriveRecorder::DriveRecorder(PacketFeed &next, QFileDevice &file, Clock &clock,
                             char decimalSeparator)
    : next_(next), log_(file), clock_(clock), separator_(decimalSeparator)
{}

void DriveRecorder::announce(const QByteArray &initText)
{
    // The packet is forwarded first, so the next feed sees it whether or not the log can use it.
    next_.announce(initText);
    // A stream announces again after a lost link; the log keeps its first header.
    if (!keys_.isEmpty())
        return;
    // Row times count from this first announcement; a later one returns before this line, so the
    // clock is never restarted.
    start_ = clock_.now();
    // Count, then key, description and Id for each PID.
    const QByteArrayList fields = hosttext::SplitDelimited(initText);
    QList<PidAnnouncement> pids;
    // Fields come in threes after the count at index 0. With "2;A;descA;idA;B;descB;idB", i takes
    // the values 1 and 4. The bound i + 1 stops before a last triple that has no description.
    for (qsizetype i = 1; i + 1 < fields.size(); i += 3) {
        // The order of keys_ is the order of the log's columns, which deliver fills by index.
        keys_.append(fields[i]);
        pids.append({fields[i], fields[i + 1]});
    }
    log_.writeHeader(pids);
}

void DriveRecorder::deliver(const QByteArray &dataText)
{
    // The time is taken before forwarding, so time spent downstream does not shift the row's
    // stamp.
    const double seconds = std::chrono::duration<double>(clock_.now() - start_).count();
    next_.deliver(dataText);
    // There is one empty cell per announced key; keys missing from this packet stay empty in the
    // row.
    QList<std::optional<double>> values(keys_.size());
    for (const QByteArray &item : dataText.split(';')) {
        const qsizetype comma = item.indexOf(',');
        // Each item is KEY,VALUE. An item with no comma, with the comma first, or with a key the
        // header did not announce gives -1 and is skipped. A repeated key overwrites the earlier
        // value.
        const qsizetype column = comma > 0 ? keys_.indexOf(item.left(comma)) : -1;
        if (column < 0)
            continue;
        try {
            values[column] = hosttext::StrToFloat(item.mid(comma + 1), separator_);
        } catch (const hosttext::ConversionError &) {
            // Not a number: the log's cell stays empty, as replay would refuse it.
        }
    }
    // Only rows the writer reports as written are counted; a failure leaves its reason in error().
    if (log_.writeRow(seconds, values))
        ++rows_;
}

bool RecordFile::open(const QString &path, std::FILE *err)
{
    // An empty path is success with no file, which makes run and finish pass straight through.
    if (path.isEmpty())
        return true;
    path_ = path;
    QFileInfo target(path);
    // Follows at most 40 links. A longer chain, or a loop, is still a link afterwards and is
    // refused just below.
    for (int links = 0; links < 40 && target.isSymLink(); ++links)
        target.setFile(target.symLinkTarget());
    target_ = target.filePath();
    const auto refuse = [&](const QString &why) {
        std::fprintf(err, "kavro-host: cannot record to %s: %s\n", qPrintable(path),
                     qPrintable(why));
        return false;
    };
    if (target.isSymLink())
        return refuse("too many symbolic links");
    if (target.isDir())
        return refuse("it is a directory; give the name of a log file");
    // A FIFO or a device would block, or take the log without keeping it.
    if (target.exists() && !target.isFile())
        return refuse("it is not a regular file; give the name of a log file");
    if (target.exists() && !target.isWritable())
        return refuse("it is not writable (" + target.absoluteFilePath() + ')');

    // The temporary file is created beside the target, so the final rename stays in one directory.
    // QTemporaryFile replaces the XXXXXX with characters of its own.
    file_ = std::make_unique<QTemporaryFile>(target_ + ".XXXXXX");
    if (!file_->open())
        return refuse("cannot create a file in " + target.absolutePath() + ": " +
                      file_->errorString());
    // As a new file gets, or as the log it replaces had.
    QFileDevice::Permissions permissions = target.permissions();
    if (!target.exists()) {
        // The umask can only be read by setting it, so it is set to 0 and restored at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // For example, a umask of 022 gives 0644: the owner may read and write, the group and
        // others may only read.
        const mode_t mode = 0666 & ~mask;
        permissions = {};
        const std::pair<mode_t, QFileDevice::Permission> bits[] = {
            {S_IRUSR, QFileDevice::ReadOwner}, {S_IWUSR, QFileDevice::WriteOwner},
            {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup},
            {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}};
        for (const auto &[bit, permission] : bits) {
            if (mode & bit)
                permissions |= permission;
        }
    }
    // These permissions go on the temporary file, so the log keeps them once it is renamed into
    // place.
    file_->setPermissions(permissions);
    return true;
}

StreamProgress RecordFile::run(PacketFeed &feed, Clock &clock, char decimalSeparator,
                               const std::function<StreamProgress(PacketFeed &)> &stream)
{
    if (!file_)
        return stream(feed);
    // The recorder lives only for the stream; its error and row count are copied out for finish.
    DriveRecorder recorder(feed, *file_, clock, decimalSeparator);
    const StreamProgress done = stream(recorder);
    error_ = recorder.error();
    rows_ = recorder.rows();
    return done;
}

int RecordFile::finish(int status, std::FILE *err)
{
    if (!file_)
        return status;
    const QByteArray path = QFile::encodeName(path_);
    // With no rows, nothing is renamed: the temporary file is left to auto-removal and any earlier
    // log is untouched.
    if (rows_ == 0) {
        const char *const kept = QFileInfo::exists(target_) ? "left as it was" : "not written";
        if (error_.isEmpty()) {
            std::fprintf(err, "kavro-host: nothing recorded: %s %s\n", path.constData(), kept);
            return status;
        }
        std::fprintf(err, "kavro-host: could not write %s (%s): %s\n", path.constData(),
                     qPrintable(error_), kept);
        return ExitUsage;
    }
    int result = status;
    if (!error_.isEmpty()) {
        std::fprintf(err, "kavro-host: could not write all of %s: %s\n", path.constData(),
                     qPrintable(error_));
        result = ExitUsage;
    }
    // The file is closed first, so its buffered data is written before the rename.
    file_->close();
    if (std::rename(QFile::encodeName(file_->fileName()).constData(),
                    QFile::encodeName(target_).constData()) != 0) {
        // When the rename fails, the temporary file is kept, so the recorded rows survive under
        // the name that is printed.
        file_->setAutoRemove(false);
        std::fprintf(err, "kavro-host: cannot put the log in place as %s (%s); it is kept as %s\n",
                     path.constData(), std::strerror(errno),
                     QFile::encodeName(file_->fileName()).constData());
        return ExitUsage;
    }
    // After the rename the temporary name no longer exists, so destroying file_ must not try to
    // remove it.
    file_->setAutoRemove(false);
    return result;
}

} // namespace hostcli
