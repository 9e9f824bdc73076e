#pragma once

// A mount for the tests of storage faults that only a real file system shows: a small tmpfs
// that fills up, a folder or a file system mounted read-only. Mounting takes root (CAP_SYS_ADMIN);
// where the test cannot mount, Reason() says why and the test skips with it. The mount goes when
// the object does.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

class TScratchMount {
public:
    TScratchMount() = default;
    ~TScratchMount() { Unmount(); }
    TScratchMount(const TScratchMount&) = delete;
    TScratchMount& operator=(const TScratchMount&) = delete;

    // A tmpfs of size bytes at folder (which exists).
    bool Tmpfs(const QString& folder, qint64 size) {
        const QByteArray options = "size=" + QByteArray::number(size);
        return Mount(folder, ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0,
                                     options.constData()));
    }
    // folder, as it is, mounted over itself read-only.
    bool ReadOnlyBind(const QString& folder) {
        const QByteArray path = QFile::encodeName(folder);
        if (!Mount(folder, ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr)))
            return false;
        return Check(
            ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr));
    }
    // The mounted tmpfs made read-only, with what it holds.
    bool MakeReadOnly() {
        return Check(::mount(nullptr, QFile::encodeName(FFolder).constData(), nullptr,
                             MS_REMOUNT | MS_RDONLY, nullptr));
    }
    // And writable again, for what the test looks at afterwards.
    bool MakeWritable() {
        return Check(
            ::mount(nullptr, QFile::encodeName(FFolder).constData(), nullptr, MS_REMOUNT, nullptr));
    }
    void Unmount() {
        if (!FFolder.isEmpty())
            ::umount2(QFile::encodeName(FFolder).constData(), MNT_DETACH);
        FFolder.clear();
    }
    QString Reason() const { return FReason; }

private:
    bool Mount(const QString& folder, int result) {
        if (!Check(result))
            return false;
        FFolder = folder;
        return true;
    }
    bool Check(int result) {
        if (result == 0)
            return true;
        FReason = QStringLiteral("this test cannot mount here (%1); it takes root")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }

    QString FFolder;
    QString FReason;
};
