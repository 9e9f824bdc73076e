// Start-up: the named mutex, the application object, the main window, the message loop.
//
//   baroskan                         the program on the system's serial ports
//   baroskan --demo                  also offers the simulated line "SIM" (built-in demo
//                                    scenario: every device type answers)
//   baroskan --demo-scenario FILE    demo mode with another scenario (a JSON file or the name
//                                    of a built-in scenario)
//
// In demo mode a simulated laboratory pressure controller (PACE) is served on a loopback port,
// its pressure applied to the simulated line: the verification's details offer it as the line
// "демо", and a verification then runs unattended.

#include "app/BaroskanApplication.h"
#include "app/MainWindow.h"
#include "app/NamedMutex.h"

#include "comm/SimBytePort.h"
#include "props/GeneralError.h"
#include "sim/ScenarioJson.h"
#include "sim/SimLabControllerServer.h"

#include <QCommandLineParser>

#include <exception>
#include <memory>

namespace {

std::shared_ptr<TSimLine> DemoLine(const QCommandLineParser& parser, const QCommandLineOption& demo,
                                   const QCommandLineOption& scenarioOption) {
    if (!parser.isSet(demo) && !parser.isSet(scenarioOption))
        return nullptr;
    const std::string name =
        parser.isSet(scenarioOption) ? parser.value(scenarioOption).toStdString() : "demo";
    TSimScenario scenario;
    std::string error;
    if (!SimResolveScenario(name, scenario, error))
        throw EGeneralError("Не удалось загрузить сценарий симулятора \"" + name + "\": " + error);
    return std::make_shared<TSimLine>(scenario);
}

} // namespace

int main(int argc, char* argv[]) {
    const TNamedMutex mutex;
    TBaroskanApplication app(argc, argv);
    try {
        QCommandLineParser parser;
        parser.setApplicationDescription(QStringLiteral(
            "ПО поверки и пользовательской коррекции модулей давления серии РАНВИК-Велтон"));
        parser.addHelpOption();
        const QCommandLineOption demo(QStringLiteral("demo"),
                                      QStringLiteral("Offer the simulated port SIM."));
        const QCommandLineOption scenario(
            QStringLiteral("demo-scenario"),
            QStringLiteral("Demo mode with this simulator scenario (JSON file or built-in name)."),
            QStringLiteral("FILE"));
        parser.addOption(demo);
        parser.addOption(scenario);
        parser.process(app);

        TMainWindowSetup setup;
        setup.SimLine = DemoLine(parser, demo, scenario);
        // Made before the window and gone after it: the window vents it when it closes.
        std::unique_ptr<TSimLabControllerServer> demoController;
        if (setup.SimLine) {
            demoController = std::make_unique<TSimLabControllerServer>(
                SimDefaultLabController(TSimLabProfile::Pace),
                [line = setup.SimLine](double kPa) { line->ApplyPressure(kPa); });
            QString why;
            if (demoController->Listen(0, &why))
                setup.DemoControllerPort = demoController->Port();
            else
                qWarning("the demo's pressure controller is not served: %s", qPrintable(why));
        }
        TfrmMain window(setup);
        window.show();
        return app.exec();
    } catch (const std::exception& error) {
        app.ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        app.ShowException(QString());
    }
    return 1;
}
