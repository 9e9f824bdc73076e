#include "props/RegPropsProvider.h"

#include "props/NumberText.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <utility>

namespace {

QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToStd(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool HasSeparator(const QString& text) {
    return text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\'));
}

// The QSettings key ("Group/Sub/Item") of a property key, or an empty text when the key is
// not to be written.
QString SettingsKeyOf(const std::string& key) {
    const std::size_t colon = key.find(':');
    const bool inBase = colon == std::string::npos || colon == 0;
    const QString name = ToQString(inBase ? key : key.substr(colon + 1));
    if (name.isEmpty() || HasSeparator(name)) {
        return QString();
    }
    if (inBase) {
        return name;
    }
    const QStringList levels = ToQString(key.substr(0, colon)).split(QLatin1Char('.'));
    for (const QString& level : levels) {
        // QSettings would silently merge an empty level or split at a slash, storing the value
        // under a key that loads back as a different property.
        if (level.isEmpty() || HasSeparator(level)) {
            return QString();
        }
    }
    return levels.join(QLatin1Char('/')) + QLatin1Char('/') + name;
}

} // namespace

TRegPropsProvider::TRegPropsProvider(QString location, QSettings::Format format)
    : FLocation(std::move(location)), FFormat(format) {}

void TRegPropsProvider::SetString(const std::string& key, const std::optional<std::string>& value) {
    // A failure leaves the value unwritten; there is nobody to tell at exit.
    QString error;
    Write(key, value.value_or(std::string()), error);
}

bool TRegPropsProvider::Write(const std::string& key, const std::string& value, QString& error) {
    const QString settingsKey = SettingsKeyOf(key);
    if (settingsKey.isEmpty()) {
        error = QStringLiteral("the key %1 has no place in the settings").arg(ToQString(key));
        return false;
    }
    if (!RewritableWithoutLoss(error))
        return false;
    QSettings settings(FLocation, FFormat);
    settings.setFallbacksEnabled(false);
    settings.setValue(settingsKey, ToQString(value));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        error = QStringLiteral("%1 could not be written").arg(FLocation);
        return false;
    }
    return true;
}

bool TRegPropsProvider::RewritableWithoutLoss(QString& error) const {
    if (FFormat != QSettings::IniFormat)
        return true; // the registry keeps each value apart
    QFile file(FLocation);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1 cannot be read: %2").arg(FLocation, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("%1 cannot be read: %2").arg(FLocation, file.errorString());
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError()) {
        error = QStringLiteral("%1 is not UTF-8 text (another encoding, such as Windows-1251, "
                               "written by hand?); rewriting it would turn the letters of its "
                               "other values into replacement characters, so it is left as it "
                               "is: save it as UTF-8 first")
                    .arg(FLocation);
        return false;
    }
    return true;
}

void TRegPropsProvider::SetInt(const std::string& key, std::int32_t value) {
    SetString(key, NumberText::FormatInt(value));
}

void TRegPropsProvider::SetFloat(const std::string& key, float value) {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    SetString(key, ToStd(locale.toString(static_cast<double>(value), 'g', 15)));
}

void TRegPropsProvider::LoadInto(IDataSetter* target) const {
    if (target == nullptr) {
        return;
    }
    QSettings settings(FLocation, FFormat);
    settings.setFallbacksEnabled(false);

    // Group paths relative to the base, "/" between levels; the empty path is the base.
    std::deque<QString> queue{QString()};
    while (!queue.empty()) {
        const QString path = queue.front();
        queue.pop_front();

        if (!path.isEmpty()) {
            settings.beginGroup(path);
        }
        const QStringList names = settings.childKeys();
        const QStringList groups = settings.childGroups();
        const std::string prefix =
            ToStd(QString(path).replace(QLatin1Char('/'), QLatin1Char('.')) + QLatin1Char(':'));
        for (const QString& name : names) {
            const QVariant value = settings.value(name);
            // The registry's numbers and binary values, and the INI file's typed values
            // (@Variant, @ByteArray, unquoted comma lists), are not property texts.
            if (value.metaType().id() != QMetaType::QString) {
                continue;
            }
            target->SetString(prefix + ToStd(name), ToStd(value.toString()));
        }
        if (!path.isEmpty()) {
            settings.endGroup();
        }

        for (const QString& group : groups) {
            // An empty level ("[Device/]", "[/]", a key "a//b") is reported as a group without
            // a name. Opening it opens the group it is in again, whose children include it
            // again: the walk would never end. No property key maps to such a place, so what
            // it holds is not loaded.
            if (group.isEmpty()) {
                continue;
            }
            queue.push_back(path.isEmpty() ? group : path + QLatin1Char('/') + group);
        }
    }
}
