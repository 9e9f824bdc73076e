#pragma once

#include "props/DataInterfaces.h"

#include <QSettings>
#include <QString>

#include <optional>
#include <string>

// Keeps property keys in a settings tree (the Windows registry, or an INI file of the same
// shape). The group of a key is a path of nested settings groups below the base, one level per
// "."-separated part: "Module.Range1:RangeLrv" is the value "RangeLrv" in the group
// Module/Range1. A key without a colon, or starting with one, is a value of the base itself
// named by the whole key. Every value is written as a string holding the property text
// unchanged (UTF-8 in the store, Unicode in the tree).
//
// Each call opens the settings, does its work and closes them again (writes reach the disk
// before the call returns), so a failure never carries over to the next call. Failures to
// write are swallowed by the setters (Write tells them): the value is simply not written.
// Values are never deleted. An INI file is rewritten whole on every write, read as UTF-8: a
// file whose text is not UTF-8 (a Windows-1251 file edited by hand) would come back with every
// other value's letters turned into replacement characters, so such a file is never written
// (RewritableWithoutLoss).
class TRegPropsProvider : public IDataSetter {
public:
    // location: a registry path such as "HKEY_CURRENT_USER\\SOFTWARE\\Baroskan" with
    // QSettings::NativeFormat on Windows, or an INI file path with QSettings::IniFormat.
    TRegPropsProvider(QString location, QSettings::Format format);

    // Writes the text (std::nullopt as an empty text). Nothing is written when the item name is
    // empty, or when the key has no one-to-one place in the tree: an empty group level ("A..B",
    // ".A", "A."), or a "/" or "\" in the group or item name, characters the tree itself uses
    // as level separators.
    void SetString(const std::string& key, const std::optional<std::string>& value) override;
    // The same; false with the reason (English) when nothing was written.
    bool Write(const std::string& key, const std::string& value, QString& error);
    // Whether writing one value leaves every other value of the tree as it was: false with the
    // reason for an INI file that cannot be read, or whose text is not UTF-8.
    bool RewritableWithoutLoss(QString& error) const;
    // Writes the decimal text of the value.
    void SetInt(const std::string& key, std::int32_t value) override;
    // Writes the value in the user's notation: QLocale() general format, 15 significant
    // digits, the locale's decimal separator, no group separators.
    void SetFloat(const std::string& key, float value) override;

    // Hands every string value of the tree to target->SetString, breadth-first: the base first,
    // then its groups in the tree's order, then theirs, to any depth. The key is the group path
    // with "." between levels, a colon and the value name (":Name" for a value of the base).
    // Values of any other type (numbers, binary data, lists) are skipped, and so is everything
    // below a group path with an empty level, which no property key can name. Nothing happens
    // without a target; a missing or unreadable tree delivers nothing. The load ends on any
    // content of the tree.
    void LoadInto(IDataSetter* target) const;

private:
    QString FLocation;
    QSettings::Format FFormat;
};
