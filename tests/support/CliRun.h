#pragma once

// baroskan-cli as a script runs it: arguments, a settings file of the test's, standard input;
// its exit code and both outputs. A run that outlasts its limit is killed and reports -1.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct TCliRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// The environment a run starts from: the test's, with a settings file of the test's (possibly
// absent), never the user's own.
inline QProcessEnvironment CliEnvironment(const QString& settingsFile = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BAROSKAN_SETTINGS_FILE",
               settingsFile.isEmpty() ? QStringLiteral("/nonexistent/baroskan.ini") : settingsFile);
    return env;
}

// A run in the environment given.
inline TCliRun RunCliIn(const QProcessEnvironment& env, const QStringList& args,
                        const QByteArray& input = QByteArray(), int timeoutMs = 60000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BAROSKAN_CLI_EXE), args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    TCliRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline TCliRun RunCli(const QStringList& args, const QString& settingsFile = QString(),
                      const QByteArray& input = QByteArray(), int timeoutMs = 60000) {
    return RunCliIn(CliEnvironment(settingsFile), args, input, timeoutMs);
}
