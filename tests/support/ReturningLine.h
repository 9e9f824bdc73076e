#pragma once

// A line that can be pulled out and plugged in again, as a USB adapter can: baroskan-sim serves
// it on a pseudo-terminal reached through a symbolic link of the test's (as /dev/serial/by-id
// names an adapter). Pulling removes the link and ends the simulator, and the pseudo-terminal
// goes with it; plugging in starts a new one on a new pseudo-terminal and makes the same link.

#include "support/SimProcess.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <unistd.h>
#endif

class TReturningLine {
public:
    explicit TReturningLine(QString scenario) : FScenario(std::move(scenario)) {}

    // The name the program opens: the link, never the pseudo-terminal itself.
    QString Link() const { return FDir.filePath("by-id-usb-sim"); }
    TSimProcess* Sim() const { return FSim.get(); }

    // Starts a simulator and points the link at its pseudo-terminal; false on failure.
    bool PlugIn() {
        FSim = std::make_unique<TSimProcess>();
        if (!FSim->Start(FScenario))
            return false;
#ifdef Q_OS_UNIX
        // A new link under a scratch name, renamed over the old one: the link is never missing
        // half-made, as a device node appears whole.
        const QByteArray fresh = QFile::encodeName(FDir.filePath("link.new"));
        ::unlink(fresh.constData());
        if (::symlink(QFile::encodeName(FSim->Path()).constData(), fresh.constData()) != 0)
            return false;
        return std::rename(fresh.constData(), QFile::encodeName(Link()).constData()) == 0;
#else
        return false;
#endif
    }
    // Pulls the adapter out as the system sees it: its /dev/serial/by-id link goes first (the
    // number of its pseudo-terminal is free at once for any other program's, and a link left
    // behind would lead there), then the simulator is killed, not asked to stop, since a device
    // without power answers nothing more and goes at once.
    void PullOut() {
#ifdef Q_OS_UNIX
        ::unlink(QFile::encodeName(Link()).constData());
#endif
        if (FSim)
            FSim->Kill();
        FSim.reset();
    }

private:
    QString FScenario;
    QTemporaryDir FDir;
    std::unique_ptr<TSimProcess> FSim;
};
