#pragma once

// The kinds of target an output file of the program may be given, for the tables of every writer:
// a new file, an existing one, one on a full disk, a device node, a FIFO that a program reads
// and one that nobody reads, the history and the settings file. A target is made in a folder of
// the test's; after the write, Check says whether what is under the name is as it must be:
// the whole new content, the earlier bytes, or the device or FIFO it was. Unix only.

#include "support/Faults.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class TOutputTarget {
public:
    // The kinds, each with whether a write to it succeeds.
    static const std::vector<std::pair<const char*, bool>>& Kinds() {
        static const std::vector<std::pair<const char*, bool>> kinds = {
            {"new", true},
            {"existing", true},
            {"full disk", false},
            {"device node", true},
            {"FIFO a program reads", true},
            {"FIFO nobody reads", false},
            {"the history", false},
            {"the settings", false}};
        return kinds;
    }

    // Makes the target kind in folder; history and settings are the program's own files.
    TOutputTarget(const QString& kind, const QString& folder, const QString& history,
                  const QString& settings)
        : Path(folder + QStringLiteral("/export")), FKind(kind) {
        const QByteArray native = QFile::encodeName(Path);
        if (kind == QLatin1String("existing") || kind == QLatin1String("full disk")) {
            // Flushed before the disk fills.
            QFile file(Path);
            if (!file.open(QIODevice::WriteOnly) || file.write(Earlier()) != Earlier().size() ||
                !file.flush())
                Error = QStringLiteral("cannot write the earlier file");
            file.close();
            if (kind == QLatin1String("full disk")) {
                if (TFault::Available())
                    FFault = std::make_unique<TFault>(
                        folder, QByteArrayList{"BAROSKAN_FAULT_WRITE=ENOSPC"});
                else
                    Skip = QStringLiteral("the fault injection library is not preloaded");
            }
        } else if (kind == QLatin1String("device node")) {
            // A private copy of /dev/null takes root; a link to it stands in otherwise.
            const bool made = geteuid() == 0
                                  ? ::mknod(native.constData(), S_IFCHR | 0666, makedev(1, 3)) == 0
                                  : QFile::link(QStringLiteral("/dev/null"), Path);
            if (!made)
                Error = QStringLiteral("cannot make the device node");
        } else if (kind.startsWith(QLatin1String("FIFO"))) {
            if (::mkfifo(native.constData(), 0600) != 0)
                Error = QStringLiteral("cannot make the FIFO");
            // A reader that never blocks the writer: the pipe is made to hold a whole protocol.
            if (kind == QLatin1String("FIFO a program reads")) {
                FReader = ::open(native.constData(), O_RDONLY | O_NONBLOCK);
                if (FReader < 0)
                    Error = QStringLiteral("cannot open the FIFO to read it");
                else
                    ::fcntl(FReader, F_SETPIPE_SZ, 1 << 20);
            }
        } else if (kind == QLatin1String("the history")) {
            Path = history;
        } else if (kind == QLatin1String("the settings")) {
            Path = settings;
        }
        FModeBefore = Mode(Path);
    }
    ~TOutputTarget() {
        if (FReader >= 0)
            ::close(FReader);
    }
    TOutputTarget(const TOutputTarget&) = delete;
    TOutputTarget& operator=(const TOutputTarget&) = delete;

    static QByteArray Earlier() { return QByteArrayLiteral("the operator's earlier file\n"); }

    // After the write (the fault of a full disk ends here): empty when what is under the name
    // is right; whole tells the writer's complete content.
    QString Check(bool written, const std::function<bool(const QByteArray&)>& whole) {
        FFault.reset();
        QByteArray content;
        if (FReader >= 0) {
            QByteArray chunk(1 << 16, '\0');
            for (ssize_t n; (n = ::read(FReader, chunk.data(), std::size_t(chunk.size()))) > 0;)
                content += chunk.left(int(n));
        } else if (!S_ISFIFO(FModeBefore)) { // opening a FIFO to read waits for a writer
            QFile file(Path);
            if (file.open(QIODevice::ReadOnly))
                content = file.readAll();
        }
        const bool stream = S_ISCHR(FModeBefore) || S_ISFIFO(FModeBefore) || S_ISLNK(FModeBefore);
        if (stream && Mode(Path) != FModeBefore)
            return QStringLiteral("%1 is no longer what it was").arg(FKind);
        if (written && FKind != QLatin1String("device node") && !whole(content))
            return QStringLiteral("%1 does not hold the whole file: %2")
                .arg(FKind, QString::fromUtf8(content.left(60)));
        if (FKind == QLatin1String("full disk") && content != Earlier())
            return QStringLiteral("the earlier file is lost");
        if ((FKind == QLatin1String("the history") || FKind == QLatin1String("the settings")) &&
            whole(content))
            return QStringLiteral("the output went into %1").arg(FKind);
        return QString();
    }

    QString Path;
    QString Error; // the target could not be made
    QString Skip;  // the target cannot be made here, and why

private:
    static mode_t Mode(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
    }

    QString FKind;
    int FReader = -1;
    mode_t FModeBefore = 0;
    std::unique_ptr<TFault> FFault;
};
