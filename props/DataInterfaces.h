#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Read side of a key/value store. Keys are "Group:Item" texts; every value is text, numbers
// included, in C notation whatever the process locale.
class IDataGetter {
public:
    virtual ~IDataGetter();

    // The value of the key, or nullptr when the key is absent (an empty value is present). The
    // pointer stays valid until that key is set or removed, or the store is cleared or destroyed;
    // callers copy the text before any of these.
    virtual const std::string* GetString(const std::string& key) const = 0;
    // The value read like C atol; 0 when it holds no number. Absent key: EGeneralError.
    virtual std::int32_t GetInt(const std::string& key) const = 0;
    // The value read like C strtod in the C locale; 0 when it holds no number. Absent key:
    // EGeneralError.
    virtual double GetFloat(const std::string& key) const = 0;
    // True only when the key is present and its value is not empty.
    virtual bool IsSet(const std::string& key) const = 0;

    // The value read like C strtoul with base 0 on a 32-bit unsigned long ("0x" hexadecimal,
    // a leading 0 octal, a minus sign wraps modulo 2^32). Built on GetString, so it behaves the
    // same for every implementation. Absent key: EGeneralError.
    std::uint32_t GetUnsigned(const std::string& key) const;

    // The float stored under key by SetExactFloat, bit for bit: the exact bits beside the text
    // when they are there and still belong to the text (the text is what their value gives);
    // otherwise the text read like GetFloat and rounded to float. Absent key: EGeneralError.
    float GetExactFloat(const std::string& key) const;

protected:
    // GetString for readers that treat absence as a fault: throws EGeneralError instead of
    // returning nullptr.
    const std::string& GetExistingString(const std::string& key) const;
};

// Write side: the general destination of key/value pairs (stores, settings persistence,
// filters).
class IDataSetter {
public:
    virtual ~IDataSetter();

    // With a value: insert the key or replace its value. With std::nullopt: remove the key if
    // present.
    virtual void SetString(const std::string& key, const std::optional<std::string>& value) = 0;
    // Stores the "%i" text of the value through SetString.
    virtual void SetInt(const std::string& key, std::int32_t value) = 0;
    // Stores the "%e" text of the value widened to double through SetString, so the text carries
    // single precision (0.1f is stored as "1.000000e-01").
    virtual void SetFloat(const std::string& key, float value) = 0;

    // Stores the "%u" text of the value through SetString; the same for every implementation.
    void SetUnsigned(const std::string& key, std::uint32_t value);

    // SetFloat, plus the value's IEEE-754 bits as "0x%08X" under ExactBitsKey(key). The text
    // carries seven significant digits, which do not always give the same float back; a value
    // that goes back to a module must (a slope 1.00000012 would return as 1.0).
    void SetExactFloat(const std::string& key, float value);
};

class IDataManager : public IDataGetter, public IDataSetter {};

// The key beside key that holds a float's exact bits: key + "_Bits".
std::string ExactBitsKey(const std::string& key);

// The key's text, or the empty text when the key is absent (the windows show absence so).
std::string StoredText(const IDataGetter& store, const std::string& key);
