#pragma once

// Helpers shared by the simulator tests: hex frames and one small scenario whose replies the
// tables spell out byte for byte.

#include "sim/Simulator.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

using TBytes = std::vector<std::uint8_t>;
Q_DECLARE_METATYPE(TBytes)

// "06 02 01 ..." to bytes.
inline TBytes Hex(const char* text) {
    const QByteArray raw = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    return TBytes(raw.begin(), raw.end());
}

inline QString ToHex(const TBytes& bytes) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()))
            .toHex(' ')
            .toUpper());
}

// All bursts of a reply in one piece.
inline TBytes Joined(const std::vector<TSimChunk>& chunks) {
    TBytes all;
    for (const TSimChunk& chunk : chunks) {
        all.insert(all.end(), chunk.Bytes.begin(), chunk.Bytes.end());
    }
    return all;
}

inline std::uint8_t Xor(const TBytes& bytes, std::size_t count) {
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        x ^= bytes[i];
    }
    return x;
}

// A request frame with its check byte: 02 address command n data.. xor.
inline TBytes Request(std::uint8_t address, std::uint8_t command, const TBytes& data = {}) {
    TBytes frame{0x02, address, command, static_cast<std::uint8_t>(data.size())};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(Xor(frame, frame.size()));
    return frame;
}

// The same request wrapped for the controller: 02 00 AC n+3 03 address command data.. xor.
inline TBytes ControllerRequest(std::uint8_t address, std::uint8_t command,
                                const TBytes& data = {}) {
    TBytes frame{0x02, 0x00,    0xAC,   static_cast<std::uint8_t>(data.size() + 3),
                 0x03, address, command};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(Xor(frame, frame.size()));
    return frame;
}

inline std::vector<TSimChunk> Send(TSimulator& sim, const TBytes& frame, std::int64_t nowMs = 0) {
    return sim.HandleRequest(frame.data(), frame.size(), nowMs);
}

inline TBytes Ask(TSimulator& sim, const TBytes& frame, std::int64_t nowMs = 0) {
    return Joined(Send(sim, frame, nowMs));
}

// Big-endian float of a reply's data at offset (data start after the two status bytes).
inline float ReplyFloat(const TBytes& reply, std::size_t dataOffset) {
    const std::size_t at = 6 + dataOffset;
    const std::uint32_t bits = (std::uint32_t{reply.at(at)} << 24) |
                               (std::uint32_t{reply.at(at + 1)} << 16) |
                               (std::uint32_t{reply.at(at + 2)} << 8) | reply.at(at + 3);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline TBytes FloatBE(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

inline TBytes U32BE(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

inline TSimRangeSpec TestRange(std::uint8_t units, float lrv, float urv) {
    TSimRangeSpec range;
    range.UnitsCode = units;
    range.Lrv = lrv;
    range.Urv = urv;
    return range;
}

// Module at 2: serial "12345", absolute (1), hardware 2.1, firmware 1.3, accuracy 0.5, family 2
// (0x20), ranges 0..100 kPa and 0..1 MPa, 50 kPa without noise, extended status 0x0102, two
// start-up readings after a reset.
inline TSimModuleSpec TestModule() {
    TSimModuleSpec m;
    m.Address = 2;
    m.Serial = "12345";
    m.TypeCode = 1;
    m.HardwareMajor = 2;
    m.HardwareMinor = 1;
    m.FirmwareMajor = 1;
    m.FirmwareMinor = 3;
    m.Accuracy = 0.5f;
    m.DevType = 0x20;
    m.Name = "Тест";
    m.TemperatureClass = "-40..+80";
    m.CalibrationTime = {30, 20, 10, 15, 3, 24};
    m.OverloadCount = 7;
    m.Ranges = {TestRange(0, 0.0f, 100.0f), TestRange(1, 0.0f, 1.0f)};
    m.Pressure.Level = 50.0;
    m.ExtendedStatus = 0x0102;
    m.StartingReadingsAfterReset = 2;
    return m;
}

// Line modules at 2 (TestModule) and 3 (no zeroing, 0.3 kPa); a controller with TestModule at 1
// and a one-range module 0..250 kPa at 2.
inline TSimScenario TestScenario() {
    TSimScenario s;
    s.Name = "test";
    TSimModuleSpec second;
    second.Address = 3;
    second.Serial = "67890";
    second.DevType = 0xA0;
    second.Ranges = {TestRange(0, -100.0f, 100.0f)};
    second.Pressure.Level = 0.3;
    s.Modules = {TestModule(), second};
    TSimModuleSpec internal = TestModule();
    internal.Address = 1;
    internal.Serial = "INT01";
    TSimModuleSpec external;
    external.Address = 2;
    external.Serial = "EXT02";
    external.Ranges = {TestRange(0, 0.0f, 250.0f)};
    s.Controller.Present = true;
    s.Controller.Modules = {internal, external};
    return s;
}
