/*
 * Asks Qt for the serial ports present at the moment and orders their names by the user's
 * collation rules.
 */
#include "comm/ComPortsInfo.h"

#include <QCollator>
#include <QSerialPortInfo>

#include <algorithm>

void TComPortsInfo::GetPortList(std::vector<std::string>& list) {
    list.clear();
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        list.push_back(info.portName().toStdString());
    SortPortNames(list);
}

void TComPortsInfo::SortPortNames(std::vector<std::string>& list) {
    QCollator collator; // the user's locale
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(false); // plain text order: COM10 before COM2
    // Names the collator holds equal, such as two that differ only in case, keep the order they
    // came in.
    std::stable_sort(list.begin(), list.end(), [&](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
    });
}
