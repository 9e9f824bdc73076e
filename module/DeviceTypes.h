#pragma once

#include "comm/DirectConnectModuleTransaction.h"
#include "comm/RSCommTransaction.h"
#include "comm/ThroughZkdConnectModuleTransaction.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The operator's choice of what is attached to the port. It decides the speeds offered, the
// modules that can be present and their addresses, the line settings and the framing. Each
// object owns the one transaction that every command uses while it is selected.
class IModDeviceType {
public:
    IModDeviceType() = default;
    virtual ~IModDeviceType() = default;
    IModDeviceType(const IModDeviceType&) = delete;
    IModDeviceType& operator=(const IModDeviceType&) = delete;

    // Clears the list, then adds the speed texts offered, in order.
    virtual void FillBaudList(std::vector<std::string>& list) const = 0;
    // Speed index of the communicator for a speed text; the type's fallback for a text it does
    // not offer (exact, case-sensitive comparison).
    virtual std::uint8_t BaudIndexFromText(const std::string& text) const = 0;
    virtual std::string DefaultBaudText() const = 0;
    // Clears the list, then adds the texts of the modules that can be present, in order.
    virtual void FillPlaceList(std::vector<std::string>& list) const = 0;
    // Module address for such a text; the type's fallback for a text it does not offer.
    virtual std::uint8_t AddressFromPlaceText(const std::string& text) const = 0;
    virtual std::string DefaultPlaceText() const = 0;
    virtual std::uint8_t GetParityCode() const = 0;   // 1: odd
    virtual std::uint8_t GetStopBitsCode() const = 0; // 0: one
    virtual std::int32_t GetReadTimeout() const = 0;  // ms, constant part of the read time-out
    virtual std::int32_t GetIntervalFactor() const = 0;
    // The embedded transaction; the same object on every call.
    virtual TRSCommTransaction& GetTransaction() = 0;
};

// A module wired directly to the port: one speed, 19200 bit/s, and the direct framing. The
// modules offered depend on the model and are left to the subclasses.
class TDirectConnectModuleType : public IModDeviceType {
public:
    void FillBaudList(std::vector<std::string>& list) const override;
    std::uint8_t BaudIndexFromText(const std::string& text) const override;
    std::string DefaultBaudText() const override;
    std::uint8_t GetParityCode() const override;
    std::uint8_t GetStopBitsCode() const override;
    std::int32_t GetReadTimeout() const override;
    std::int32_t GetIntervalFactor() const override;
    TRSCommTransaction& GetTransaction() override;

private:
    TDirectConnectModuleTransaction FTransaction;
};

// Velton-02: one module, at address 2.
class TVelton02DirectConnectModuleType : public TDirectConnectModuleType {
public:
    void FillPlaceList(std::vector<std::string>& list) const override;
    std::uint8_t AddressFromPlaceText(const std::string& text) const override;
    std::string DefaultPlaceText() const override;
};

// Velton-04: the absolute/gauge/vacuum module at address 2 or the barometric one at address 3.
class TVelton04DirectConnectModuleType : public TDirectConnectModuleType {
public:
    void FillPlaceList(std::vector<std::string>& list) const override;
    std::uint8_t AddressFromPlaceText(const std::string& text) const override;
    std::string DefaultPlaceText() const override;
};

// A module reached through the pressure controller: its internal module at address 1 or an
// external one at address 2, any of the eight speeds, the wrapping framing and longer time-outs.
class TThroughZkdConnectModuleType : public IModDeviceType {
public:
    void FillBaudList(std::vector<std::string>& list) const override;
    std::uint8_t BaudIndexFromText(const std::string& text) const override;
    std::string DefaultBaudText() const override;
    void FillPlaceList(std::vector<std::string>& list) const override;
    std::uint8_t AddressFromPlaceText(const std::string& text) const override;
    std::string DefaultPlaceText() const override;
    std::uint8_t GetParityCode() const override;
    std::uint8_t GetStopBitsCode() const override;
    std::int32_t GetReadTimeout() const override;
    std::int32_t GetIntervalFactor() const override;
    TRSCommTransaction& GetTransaction() override;

private:
    TThroughZkdConnectModuleTransaction FTransaction;
};

// The device list of the connection tab, in its order: 0 the pressure controller, 1 the
// Velton-02 module, 2 the Velton-04 module.
const std::vector<std::string>& DeviceTypeNames();
// The device type for a list index; empty for an index outside the list.
std::unique_ptr<IModDeviceType> CreateDeviceType(int index);
