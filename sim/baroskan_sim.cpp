// baroskan-sim: serves a simulated pressure module line on a pseudo-terminal (or a real serial
// port) until stopped. Its first line on stdout is "PTY <path>". Control lines on stdin play the
// operator's pressure controller ("apply <kPa>"). With a laboratory pressure controller (the
// scenario's "labController", or --controller) two more lines follow: "CONTROLLER PTY <path>"
// and "CONTROLLER TCP <port>", where that controller answers.

#include "sim/ScenarioJson.h"
#include "sim/SimServer.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

// Set by the signal handler and watched by Serve, which receives it by reference.
std::atomic<bool> StopRequested{false};

// Sets the flag and nothing more, as little else is allowed in a signal handler. Removing the link
// and closing the log wait until Serve has returned to main.
void OnSignal(int) {
    StopRequested = true;
}

// Ends in an open line on purpose: the help branch of main appends the built-in scenario names and
// the last two options.
const char* Usage =
    "Usage: baroskan-sim [--scenario NAME|FILE] [--link PATH] [--log FILE]\n"
    "                    [--port NAME|PATH [--baud N] [--parity none|odd|even]]\n"
    "                    [--controller pace|cpc|6270a|ppc4] [--controller-tcp PORT]\n"
    "\n"
    "Serves a simulated line of pressure modules and the pressure controller. Without --port\n"
    "it creates a pseudo-terminal and prints \"PTY <path>\" as its first line; with --port it\n"
    "answers on that serial port instead (default 19200 bit/s, odd parity).\n"
    "\n"
    "While it serves it reads control lines on its standard input, one command a line, and\n"
    "carries each out at once:\n"
    "  apply <kPa>  apply this pressure (a number with a point, as 12.5 or -3e2) to every\n"
    "               module of the scenario with a \"source\"; it settles as the scenario says\n"
    "A bad line is reported on stderr and ignored; the end of the input changes nothing.\n"
    "\n"
    "With a laboratory pressure controller (the scenario's \"labController\", or --controller\n"
    "adding one of that profile) it also prints \"CONTROLLER PTY <path>\" and \"CONTROLLER TCP\n"
    "<port>\": the controller answers its command set on that pseudo-terminal and on that port\n"
    "of 127.0.0.1 (--controller-tcp, default a free one), and the modules with a \"source\"\n"
    "follow the pressure it drives.\n"
    "\n"
    "  --scenario  a built-in scenario or a JSON scenario file (default demo); built-in:";

} // namespace

// Exits with 64 for a bad command line or scenario, 1 when a file, port or link cannot be opened
// or made, and otherwise with the result of Serve.
int main(int argc, char* argv[]) {
    std::string scenarioName = "demo", link, logPath, port, controller;
    int baud = 19200, parity = 1, controllerTcp = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument whatever it looks like and moves i past it, so "--link --log"
        // links at a path named "--log". It exits directly because a lambda cannot return from
        // main.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                std::cerr << "baroskan-sim: " << arg << " needs a value" << std::endl;
                std::exit(64);
            }
            out = argv[++i];
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::cout << Usage;
            for (const std::string& name : SimBuiltInScenarioNames())
                std::cout << " " << name;
            std::cout << "\n  --link      also make a symbolic link PATH to the pseudo-terminal\n"
                         "  --log       every frame in hex, '> ' requests and '< ' replies\n";
            return 0;
        } else if (arg == "--scenario") {
            value(scenarioName);
        } else if (arg == "--link") {
            value(link);
        } else if (arg == "--log") {
            value(logPath);
        } else if (arg == "--port") {
            value(port);
        } else if (arg == "--controller") {
            value(controller);
            TSimLabProfile profile;
            // Checked here so that the second conversion, after the scenario is loaded, can ignore
            // its result; profile itself is thrown away.
            if (!SimLabProfileFromName(controller, profile)) {
                std::cerr << "baroskan-sim: controller is pace, cpc, 6270a or ppc4" << std::endl;
                return 64;
            }
        } else if (arg == "--controller-tcp") {
            value(v);
            char* end = nullptr;
            const long number = std::strtol(v.c_str(), &end, 10);
            // The empty test is needed because strtol leaves end at the terminator for "" as well,
            // which would pass as 0. Trailing text such as "80x" stops end early and is refused.
            if (v.empty() || *end != '\0' || number < 0 || number > 65535) {
                std::cerr << "baroskan-sim: controller TCP port is 0 to 65535" << std::endl;
                return 64;
            }
            controllerTcp = int(number);
        } else if (arg == "--baud") {
            value(v);
            baud = std::atoi(v.c_str());
        } else if (arg == "--parity") {
            value(v);
            if (v == "none")
                parity = 0;
            else if (v == "odd")
                parity = 1;
            else if (v == "even")
                parity = 2;
            else {
                std::cerr << "baroskan-sim: parity is none, odd or even" << std::endl;
                return 64;
            }
        } else {
            std::cerr << "baroskan-sim: unknown argument " << arg << "\nTry 'baroskan-sim --help'."
                      << std::endl;
            return 64;
        }
    }

    TSimScenario scenario;
    std::string error;
    // Resolved after the whole command line, so a repeated --scenario takes its last value.
    if (!SimResolveScenario(scenarioName, scenario, error)) {
        std::cerr << "baroskan-sim: scenario '" << scenarioName << "': " << error << std::endl;
        return 64;
    }
    if (!controller.empty()) {
        // Added to the scenario, or the scenario's own one speaking that profile.
        TSimLabControllerSetup lab = scenario.LabController.value_or(TSimLabControllerSetup());
        SimLabProfileFromName(controller, lab.Profile);
        // Compared with the old profile before the setup is stored back. A scenario set up for cpc
        // loses its identity under --controller pace and keeps it under --controller cpc.
        if (!scenario.LabController || scenario.LabController->Profile != lab.Profile)
            lab.Identity.clear(); // the new profile's own identity
        scenario.LabController = lab;
    }
    // The server is built from the finished scenario, so the controller option has to be merged in
    // before this.
    TSimServer server(scenario);
    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        // An existing log is overwritten, not extended.
        log = std::fopen(logPath.c_str(), "w");
        if (!log) {
            std::cerr << "baroskan-sim: cannot write " << logPath << std::endl;
            return 1;
        }
        server.SetLog(log);
    }
    // Speed and parity matter only with --port; a pseudo-terminal ignores both options.
    const bool opened =
        port.empty() ? server.OpenPseudoTerminal() : server.OpenSerialPort(port, baud, parity);
    if (!opened) {
        std::cerr << "baroskan-sim: " << server.Error() << std::endl;
        return 1;
    }
    // Tested first because OpenLabController fails when the scenario has no controller.
    if (scenario.LabController && !server.OpenLabController(controllerTcp)) {
        std::cerr << "baroskan-sim: " << server.Error() << std::endl;
        return 1;
    }
    // symlink fails if the path exists, so a link left by an earlier run is removed first; a
    // missing one is no error. This is the last step that can fail before serving, so no error
    // return leaves a link behind.
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(server.SlavePath().c_str(), link.c_str()) != 0) {
            std::cerr << "baroskan-sim: cannot link " << link << std::endl;
            return 1;
        }
    }
    server.SetControlInput(STDIN_FILENO, [](const std::string& complaint) {
        // One write a message, so that it never reaches a reader in pieces.
        const std::string message = "baroskan-sim: control line: " + complaint + "\n";
        std::fwrite(message.data(), 1, message.size(), stderr);
        std::fflush(stderr);
    });
    // Started in the background of a shell, a read of the terminal would stop the process:
    // ignored, the read fails instead and the control input is given up.
    std::signal(SIGTTIN, SIG_IGN);
    // Installed before the path is printed, so a program that waits for that line can stop this
    // one at once and still have the link removed.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // Printed when port, controller and link are all in place, and flushed by endl, so a reader on
    // a pipe gets it immediately and can open the path.
    std::cout << "PTY " << server.SlavePath() << std::endl;
    if (scenario.LabController) {
        std::cout << "CONTROLLER PTY " << server.LabSlavePath() << std::endl;
        std::cout << "CONTROLLER TCP " << server.LabTcpPort() << std::endl;
    }
    // Blocks here until a signal sets the flag, the simulated port is lost or the line fails.
    const int rc = server.Serve(StopRequested);
    if (!link.empty())
        ::unlink(link.c_str());
    // The server still holds this pointer and is destroyed after the close, so its destructor must
    // not write to the log.
    if (log)
        std::fclose(log);
    return rc;
}
