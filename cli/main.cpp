// baroskan-cli: the program's processes without a window, for scripts and for the line tests.

#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/StdinLines.h"
#include "comm/FrameTrace.h"
#include "props/GeneralError.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <iostream>
#include <memory>

namespace {

void TraceToStderr(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category &&
        QLatin1String(context.category) == QLatin1String(lcFrames().categoryName())) {
        std::cerr << message.toStdString() << std::endl;
        return;
    }
    if (type != QtDebugMsg)
        std::cerr << "baroskan-cli: " << message.toStdString() << std::endl;
}

// While the Gui application starts: Qt looks for a Wayland socket in the user's runtime folder
// even when the platform is named, and says so when a server's session has no such folder. That
// notice concerns no protocol rendered offscreen; every other message goes through as usual.
void StartupToStderr(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    TraceToStderr(type, context, message);
}

} // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a file that would take its place.
    StdinClosedAtStart();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const TCliParseResult parsed = ParseCliArguments(arguments);
    if (parsed.Options.Help) {
        std::cout << CliHelpText();
        return ceOk;
    }
    if (!parsed.Error.empty()) {
        std::cerr << "baroskan-cli: " << parsed.Error << "\n"
                  << "baroskan-cli: try 'baroskan-cli --help'" << std::endl;
        return ceUsage;
    }
    // A protocol is laid out with fonts and painted, which takes a window system; everything
    // else runs without one. On a server without a display the offscreen platform serves, unless
    // the caller chose a platform. The Gui application gets no arguments of ours: it would take
    // some of them (-platform, -reverse, ...) as its own.
    int guiArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (CliRendersProtocol(parsed.Options)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(StartupToStderr);
        app = std::make_unique<QGuiApplication>(guiArgc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // The window's name, so that both find the same history in the program's data folder.
    QCoreApplication::setApplicationName(QStringLiteral("Baroskan"));
    qInstallMessageHandler(TraceToStderr);
    if (parsed.Options.Trace)
        QLoggingCategory::setFilterRules(QStringLiteral("baroskan.frames.debug=true"));
    try {
        TCliSession session(parsed.Options);
        if (!session.SetupError().empty()) {
            std::cerr << "baroskan-cli: " << session.SetupError() << std::endl;
            return ceUsage;
        }
        return session.Run();
    } catch (const EGeneralError& e) {
        std::cerr << "baroskan-cli: " << e.what() << std::endl;
        return ceFailure;
    }
}
