// baroskan-cli: the program's processes without a window, for scripts and for the line tests.

#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "comm/FrameTrace.h"
#include "props/GeneralError.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <iostream>

namespace {

void TraceToStderr(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && QLatin1String(context.category) == QLatin1String(lcFrames().categoryName())) {
        std::cerr << message.toStdString() << std::endl;
        return;
    }
    if (type != QtDebugMsg)
        std::cerr << "baroskan-cli: " << message.toStdString() << std::endl;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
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
