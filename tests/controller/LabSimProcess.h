#pragma once

// baroskan-sim as a child process serving a laboratory pressure controller (and the module line
// it shares its pneumatic line with): starting it waits, briefly, for its three lines "PTY
// <path>", "CONTROLLER PTY <path>" and "CONTROLLER TCP <port>". Its log (--log) holds the
// controller's lines, "c> " received and "c< " sent, so that a test reads what went over the
// wire. POSIX only, as baroskan-sim.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TLabSimProcess {
public:
    // scenario: a built-in name, or JSON text (written to a temporary file); extra: more
    // arguments (--controller PROFILE, ...).
    bool Start(const QString& scenario, const QStringList& extra = QStringList()) {
        QString arg = scenario;
        if (scenario.trimmed().startsWith('{')) {
            arg = FDir.filePath("scenario.json");
            QFile f(arg);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(scenario.toUtf8());
        }
        FLogPath = FDir.filePath("sim.log");
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral(BAROSKAN_SIM_EXE),
                       QStringList{"--scenario", arg, "--log", FLogPath} + extra);
        if (!FProcess.waitForStarted(5000))
            return false;
        QDeadlineTimer deadline(5000);
        while (FOutput.count('\n') < 3) {
            if (!FProcess.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            FOutput += FProcess.readAllStandardOutput();
        }
        const QList<QByteArray> lines = FOutput.split('\n');
        if (!lines[0].startsWith("PTY ") || !lines[1].startsWith("CONTROLLER PTY ") ||
            !lines[2].startsWith("CONTROLLER TCP "))
            return false;
        FModulePath = QString::fromUtf8(lines[0].mid(4).trimmed());
        FControllerPath = QString::fromUtf8(lines[1].mid(15).trimmed());
        bool ok = false;
        FControllerPort = quint16(lines[2].mid(15).trimmed().toUInt(&ok));
        return ok && FControllerPort > 0;
    }
    ~TLabSimProcess() { Stop(); }

    void Stop() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(3000))
                FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }

    const QString& ModulePath() const { return FModulePath; }
    const QString& ControllerPath() const { return FControllerPath; }
    quint16 ControllerPort() const { return FControllerPort; }
    const QByteArray& Output() const { return FOutput; }

    // The lines the controller received so far, as the log has them (bytes a terminal would
    // not show as themselves written \xHH).
    QStringList Received() const { return Logged("c> "); }
    QStringList Sent() const { return Logged("c< "); }

private:
    QStringList Logged(const char* prefix) const {
        QFile f(FLogPath);
        QStringList lines;
        if (!f.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith(prefix))
                lines << QString::fromUtf8(line.mid(3));
        return lines;
    }

    QTemporaryDir FDir;
    QProcess FProcess;
    QByteArray FOutput;
    QString FLogPath;
    QString FModulePath;
    QString FControllerPath;
    quint16 FControllerPort = 0;
};
