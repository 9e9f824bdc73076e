#pragma once

#include "props/DataInterfaces.h"

#include <optional>
#include <string>
#include <vector>

// A setter that hands on only the pairs whose key it accepts, unchanged, to another setter (at
// exit: from the settings store to the settings provider). The target is not owned and must
// outlive the filter.
class TBasePropsFilter : public IDataSetter {
public:
    // Throws EGeneralError when target is null.
    explicit TBasePropsFilter(IDataSetter* target);

    void SetString(const std::string& key, const std::optional<std::string>& value) override;
    void SetInt(const std::string& key, std::int32_t value) override;
    void SetFloat(const std::string& key, float value) override;

    virtual bool Accepts(const std::string& key) const = 0;

private:
    IDataSetter* FTarget;
};

// Lets through exactly the settings the program keeps between runs: window size and state,
// device type and port, the export and protocol folders, the verification's remembered details
// (organisation, reference instrument, operator, mark cipher, and the facts of each module kind,
// IsVerificationKindKey) and the module last connected. Keys compare without regard to ASCII
// letter case, so a key loaded in another case is still saved.
class TAppCfgFilter : public TBasePropsFilter {
public:
    explicit TAppCfgFilter(IDataSetter* target);
    ~TAppCfgFilter() override;

    bool Accepts(const std::string& key) const override;

private:
    // Sorted case-insensitively, for binary search.
    std::vector<std::string> FKeys;
};

// "VerificationKinds.Kind<N>:<item>", N 1..64 without a leading zero, item Name, TypeNumber,
// Modification, Method or Interval: the facts the verification remembers per module kind
// (verification/AdminSettings.h).
bool IsVerificationKindKey(const std::string& key);
