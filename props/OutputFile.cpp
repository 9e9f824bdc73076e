#include "props/OutputFile.h"

#include "props/AppSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QMutex ProtectedMutex;
QStringList& ProtectedPaths() {
    static QStringList paths;
    return paths;
}

const char* const JournalSuffixes[] = {"", "-wal", "-shm", "-journal"};

#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity PathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity PathCase = Qt::CaseSensitive;
#endif

// The names a path goes by: as given made absolute, and with every link and "..", as far as
// the file or at least its folder exists.
QStringList NamesOf(const QString& path) {
    const QFileInfo info(path);
    QStringList names{QDir::cleanPath(info.absoluteFilePath())};
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
        names << canonical;
    } else {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (!folder.isEmpty())
            names << folder + QLatin1Char('/') + info.fileName();
    }
    return names;
}

// Whether path names a file the program keeps its own records in; which one in what.
bool Protected(const QString& path, QString& what) {
    QStringList guarded;
    {
        QMutexLocker lock(&ProtectedMutex);
        guarded = ProtectedPaths();
    }
    const TSettingsLocation settings = AppSettingsLocation();
    const bool settingsFile = settings.Format == QSettings::IniFormat;
    const QStringList target = NamesOf(path);
    const auto same = [&target](const QString& other) {
        for (const QString& a : NamesOf(other))
            for (const QString& b : target)
                if (a.compare(b, PathCase) == 0)
                    return true;
        return false;
    };
    if (settingsFile && same(settings.Path)) {
        what = QStringLiteral("the program's settings file");
        return true;
    }
    for (const QString& file : guarded) {
        for (const char* suffix : JournalSuffixes) {
            if (same(file + QLatin1String(suffix))) {
                what = QStringLiteral("the history of verifications%1")
                           .arg(*suffix ? QStringLiteral(" (its journal)") : QString());
                return true;
            }
        }
    }
    return false;
}

enum class TTarget { NewOrRegular, Stream, Refused };

// What is at path: a regular file or nothing (written whole), a character device or FIFO
// (written as a stream), or something no output may go to (why says what).
TTarget Classify(const QString& path, QString& why) {
    const QFileInfo info(path);
    if (info.isDir()) {
        why = QStringLiteral("it is a folder");
        return TTarget::Refused;
    }
#ifdef Q_OS_UNIX
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return TTarget::NewOrRegular; // nothing there yet (or a dangling link, which QSaveFile
                                      // resolves)
    if (S_ISREG(st.st_mode))
        return TTarget::NewOrRegular;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))
        return TTarget::Stream;
    why = S_ISBLK(st.st_mode)    ? QStringLiteral("it is a block device (a disk)")
          : S_ISSOCK(st.st_mode) ? QStringLiteral("it is a socket")
                                 : QStringLiteral("it is not a regular file");
    return TTarget::Refused;
#else
    if (info.exists() && !info.isFile()) {
        why = QStringLiteral("it is not a regular file");
        return TTarget::Refused;
    }
    return TTarget::NewOrRegular;
#endif
}

// Makes sure what was written reached the disk: a failing drive, or a network share that took
// the bytes into its cache, may tell only now.
bool Flushed(QFileDevice& file, QString& error) {
#ifdef Q_OS_UNIX
    const int fd = file.handle();
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
#else
    Q_UNUSED(file);
    Q_UNUSED(error);
#endif
    return true;
}

bool WriteWhole(const QString& path, const QByteArray& bytes, QString& error) {
    QSaveFile file(path);
    // Unbuffered: QSaveFile's own buffer is written when it commits, and a failure there would
    // go unseen; written directly, the first failing write ends the work.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            // Not committed, the temporary file goes with the object.
            error = file.errorString();
            return false;
        }
        done += n;
    }
    if (!Flushed(file, error))
        return false;
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

#ifdef Q_OS_UNIX
// Opens a device or FIFO for writing without waiting for a reader; -1 with the reason.
int OpenStream(const QString& path, QString& error) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno == ENXIO ? QStringLiteral("it is a FIFO that no program reads")
                               : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // From here on a write waits for the reader as a pipe's writer does.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool WriteStream(const QString& path, const QByteArray& bytes, QString& error) {
    const int fd = OpenStream(path, error);
    if (fd < 0)
        return false;
    qint64 done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO));
            ok = false;
            break;
        }
        done += n;
    }
    if (::close(fd) != 0 && ok) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    return ok;
}
#endif

} // namespace

void ProtectFromOutput(const QString& path) {
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QMutexLocker lock(&ProtectedMutex);
    if (!ProtectedPaths().contains(absolute, PathCase))
        ProtectedPaths() << absolute;
}

bool CheckOutputFile(const QString& path, QString& error) {
    QString why;
    if (path.isEmpty()) {
        error = QStringLiteral("no file name");
        return false;
    }
    if (Protected(path, why)) {
        error = QStringLiteral("%1 is %2 and is never overwritten").arg(path, why);
        return false;
    }
    switch (Classify(path, why)) {
    case TTarget::Refused:
        error = QStringLiteral("%1 cannot be written: %2").arg(path, why);
        return false;
    case TTarget::Stream:
        if (!QFileInfo(path).isWritable()) {
            error = QStringLiteral("%1 cannot be written: no write access").arg(path);
            return false;
        }
        return true;
    case TTarget::NewOrRegular:
        break;
    }
    // The same way the file will be written: a temporary file beside it.
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("%1 cannot be written: %2").arg(path, probe.errorString());
        return false;
    }
    return true; // not committed: the probe goes with the object
}

bool WriteOutputFile(const QString& path, const QByteArray& bytes, QString& error) {
    QString why;
    if (path.isEmpty()) {
        error = QStringLiteral("no file name");
        return false;
    }
    if (Protected(path, why)) {
        error = QStringLiteral("%1 is %2 and is never overwritten").arg(path, why);
        return false;
    }
    switch (Classify(path, why)) {
    case TTarget::Refused:
        error = QStringLiteral("%1 cannot be written: %2").arg(path, why);
        return false;
    case TTarget::Stream:
#ifdef Q_OS_UNIX
        if (!WriteStream(path, bytes, why)) {
            error = QStringLiteral("%1 could not be written: %2").arg(path, why);
            return false;
        }
        return true;
#else
        break;
#endif
    case TTarget::NewOrRegular:
        break;
    }
    if (!WriteWhole(path, bytes, why)) {
        error = QStringLiteral("%1 could not be written, nothing under that name was changed: %2")
                    .arg(path, why);
        return false;
    }
    return true;
}
