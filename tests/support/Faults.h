#pragma once

// Storage faults of tests/support/FaultInjection.cpp for a test: set in the test's own process
// (when the test is registered with baroskan_test_with_faults, which preloads the library), or
// given to a child process the test starts.

#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QString>
#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

class TFault {
public:
    // Whether the library is loaded into this process.
    static bool Available() {
#ifdef Q_OS_UNIX
        return dlsym(RTLD_DEFAULT, "baroskan_fault_injection_loaded") != nullptr;
#else
        return false;
#endif
    }

    // Faults for the files below path while the object lives; settings as "NAME=value" (see
    // FaultInjection.cpp), e.g. {"BAROSKAN_FAULT_WRITE=ENOSPC"} for a full disk.
    TFault(const QString& path, const QByteArrayList& settings) {
        qputenv("BAROSKAN_FAULT_PATH", path.toLocal8Bit());
        for (const QByteArray& setting : settings) {
            const int eq = setting.indexOf('=');
            FNames << setting.left(eq);
            qputenv(setting.left(eq).constData(), setting.mid(eq + 1));
        }
    }
    ~TFault() {
        qunsetenv("BAROSKAN_FAULT_PATH");
        for (const QByteArray& name : FNames)
            qunsetenv(name.constData());
    }
    TFault(const TFault&) = delete;
    TFault& operator=(const TFault&) = delete;

    // The environment of a child that runs with these faults; false when the library was not
    // built (not Linux).
    static bool ForChild(QProcessEnvironment& env, const QString& path,
                         const QByteArrayList& settings) {
#ifdef BAROSKAN_FAULT_LIBRARY
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(BAROSKAN_FAULT_LIBRARY));
        // A sanitizer build wants its run-time first; the library only passes calls on.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        env.insert(QStringLiteral("BAROSKAN_FAULT_PATH"), path);
        for (const QByteArray& setting : settings) {
            const int eq = setting.indexOf('=');
            env.insert(QString::fromLatin1(setting.left(eq)),
                       QString::fromLatin1(setting.mid(eq + 1)));
        }
        return true;
#else
        Q_UNUSED(env);
        Q_UNUSED(path);
        Q_UNUSED(settings);
        return false;
#endif
    }

private:
    QByteArrayList FNames;
};
