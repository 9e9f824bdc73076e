#pragma once

// baroskan-sim as a child process serving a scenario on a pseudo-terminal. Over a real line:
// starting it waits (briefly) for its "PTY <path>" line. Its standard input carries control
// lines ("apply <kPa>"): the test plays the operator's pressure controller.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class TSimProcess {
public:
    // scenario: a built-in name, or JSON text (written to a temporary file).
    bool Start(const QString& scenario, const QString& logFile = QString()) {
        QString arg = scenario;
        if (scenario.trimmed().startsWith('{')) {
            const QString path = FDir.filePath("scenario.json");
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly))
                return false;
            f.write(scenario.toUtf8());
            f.close();
            arg = path;
        }
        QStringList args{"--scenario", arg};
        if (!logFile.isEmpty())
            args << "--log" << logFile;
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start(QStringLiteral(BAROSKAN_SIM_EXE), args);
        if (!FProcess.waitForStarted(5000))
            return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!FProcess.waitForReadyRead(5000))
                return false;
            out += FProcess.readAllStandardOutput();
        }
        const QByteArray line = out.left(out.indexOf('\n')).trimmed();
        if (!line.startsWith("PTY "))
            return false;
        FPath = QString::fromUtf8(line.mid(4));
        return true;
    }
    ~TSimProcess() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate();
            if (!FProcess.waitForFinished(3000))
                FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    // Ends it at once, without the orderly shutdown it makes on SIGTERM (during which its line
    // is still open but no longer answered), as a device does when it loses its power.
    void Kill() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(3000);
        }
    }
    const QString& Path() const { return FPath; }
    // Everything it has written to stderr so far.
    QString ErrorOutput() {
        FError += FProcess.readAllStandardError();
        return QString::fromUtf8(FError);
    }
    // Writes control lines to its standard input; true once they have left for it.
    bool Control(const QByteArray& lines) {
        FProcess.write(lines);
        return FProcess.waitForBytesWritten(5000);
    }
    // Ends its standard input.
    void CloseControl() { FProcess.closeWriteChannel(); }
    // Waits until its stderr holds text; false when the time is up first.
    bool WaitForError(const QString& text, int timeoutMs = 5000) {
        QDeadlineTimer deadline(timeoutMs);
        FProcess.setReadChannel(QProcess::StandardError);
        bool found = ErrorOutput().contains(text);
        while (!found && !deadline.hasExpired() &&
               FProcess.waitForReadyRead(int(deadline.remainingTime())))
            found = ErrorOutput().contains(text);
        FProcess.setReadChannel(QProcess::StandardOutput);
        return found;
    }
    bool Running() const { return FProcess.state() == QProcess::Running; }
    qint64 ProcessId() const { return FProcess.processId(); }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    QString FPath;
    QByteArray FError;
};
