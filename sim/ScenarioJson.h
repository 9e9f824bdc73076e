#pragma once

#include "sim/SimScenario.h"

#include <string>

// Scenarios in JSON files (format: sim/README.md, example: sim/scenarios/example.json). The
// interface is plain C++; the reading and writing behind it use QtCore's JSON classes.
//
// Reading is strict: an unknown key, a value of the wrong kind or out of its range, or a
// scenario that SimValidateScenario rejects fails with a message naming the place
// ("modules[0].ranges[1].urv: ..."). A key left out keeps the default of the plain-data struct.

// Parses JSON text (UTF-8) into scenario; on failure returns false, sets error and leaves
// scenario unchanged.
bool SimScenarioFromJson(const std::string& json, TSimScenario& scenario, std::string& error);
// Every field of scenario as indented JSON text; reading it back gives an equal scenario.
std::string SimScenarioToJson(const TSimScenario& scenario);

// The largest scenario file read. A scenario takes a few kilobytes; a file far beyond is the
// wrong one (a log, a device such as /dev/zero), and reading it whole could take all memory.
constexpr long long SimMaxScenarioFileBytes = 16 * 1024 * 1024;

// Reads a scenario file; path is UTF-8. A file larger than SimMaxScenarioFileBytes is refused
// after reading at most one byte more than that.
bool SimLoadScenarioFile(const std::string& path, TSimScenario& scenario, std::string& error);
// A built-in scenario by name, else a scenario file at that path.
bool SimResolveScenario(const std::string& nameOrPath, TSimScenario& scenario, std::string& error);
