#pragma once

#include "props/DataInterfaces.h"

#include <cstddef>
#include <map>
#include <string>

// The in-memory store: one ordered map from key to value. Keys compare as unsigned bytes and
// case-sensitively, so iteration (and CopyTo) follows the byte order of the keys. The typed
// accessors reach the map only through the virtual GetString and SetString, so a class that
// overrides those two sees every access.
class TPropertiesManager : public IDataManager {
public:
    const std::string* GetString(const std::string& key) const override;
    std::int32_t GetInt(const std::string& key) const override;
    double GetFloat(const std::string& key) const override;
    bool IsSet(const std::string& key) const override;

    void SetString(const std::string& key, const std::optional<std::string>& value) override;
    void SetInt(const std::string& key, std::int32_t value) override;
    void SetFloat(const std::string& key, float value) override;

    // Removes every entry.
    void Clear();
    // Hands every entry to target->SetString in ascending key order. A null target throws
    // EGeneralError and hands nothing on; an exception from the target ends the copy there and
    // propagates, this store staying unchanged.
    void CopyTo(IDataSetter* target) const;
    std::size_t Count() const;

private:
    std::map<std::string, std::string> FItems;
};
