// The connection tab of the main window: device, port and speed, the search for the modules
// that answer, connecting (the information reading), aborting and disconnecting.

#include "app/MainWindow.h"

#include "comm/ComPortsInfo.h"
#include "comm/SimBytePort.h"
#include "process/ModuleDataDefaults.h"
#include "resources/StringTable.h"
#include "ui/UiText.h"
#include "ui/dialogs/UserPrompts.h"

#include "ui_MainWindow.h"

#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>
#include <cstdio>

namespace {

const int TextIdleStatus = 2000;
const int TextSearchStatus = 2001;
const int TextReadingStatus = 2002;
const int MsgNoPort = 2200;
const int MsgNoPlace = 2201;
const int MsgPortNotOpened = 2400;
const int MsgNotConnected = 2401;
const int MsgReadFailed = 2402;
const int TextConnect = 3000;
const int TextAbort = 3001;
const int TextDisconnect = 3002;
const int TextFoundModule = 4651;
const int TextFoundUnidentified = 4652;
const int TextLastModule = 4653;

// The module last connected: device type, port, place and serial number.
const char LastTypeKey[] = "LastModule:DeviceType";
const char LastPortKey[] = "LastModule:Port";
const char LastPlaceKey[] = "LastModule:Place";
const char LastSerialKey[] = "LastModule:Serial";
// A serial number is a few characters; more in the settings is not one.
const std::size_t MaxSerialLength = 32;

// A string-table text with one "%d" filled in.
QString FormatResInt(int id, int value) {
    const std::string format = ResString(id);
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    return QString::fromUtf8(buffer);
}

// A serial number as the settings may hold it: printable, short. A text edited into something
// else is not shown.
bool PlausibleSerial(const std::string& serial) {
    if (serial.empty() || serial.size() > MaxSerialLength)
        return false;
    const QString text = QString::fromUtf8(serial.data(), qsizetype(serial.size()));
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); }) &&
           text.toUtf8() == QByteArray::fromStdString(serial);
}

// The place list as wide as its widest entry, which carries a serial number and an address
// besides the place, so that none is cut; the tab has free room beside it. It only grows, so
// that the tab does not jump between searches.
void FitListToEntries(QListWidget* list) {
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    const int needed = list->sizeHintForColumn(0) + 2 * list->frameWidth() + scrollBar;
    if (needed > list->minimumWidth())
        list->setMinimumWidth(needed);
}

} // namespace

void TfrmMain::InitConnectTab() {
    // The form's caption of this action is a single blank, which the form compiler drops.
    ui->actModPlaceSelect->setText(QStringLiteral(" "));
    for (const std::string& name : DeviceTypeNames())
        ui->cbbDevice->addItem(Utf8(name));
    // The operator's device and port are written to the settings at once, not only at exit.
    connect(ui->cbbDevice, &QComboBox::activated, this, Handler([this] {
                SelectDeviceType();
                FAppSettings.SetInt("Device:Type", ui->cbbDevice->currentIndex());
                SaveSettingsNow({"Device:Type"});
            }));
    // The port box is editable: a port the system does not list (a pseudo-terminal, a
    // /dev/serial/by-id link, a COM port of an adapter not yet known) can be typed, and is
    // stored like a chosen one.
    connect(ui->cbbPort, &QComboBox::activated, this, Handler([this] { PortChosen(); }));
    connect(ui->cbbPort, &QComboBox::editTextChanged, this, Handler([this] { PortChosen(); }));
    connect(ui->cbbBaud, &QComboBox::activated, this, Handler([this] { StoreSelectedBaudrate(); }));
    connect(ui->lstModPlace, &QListWidget::itemSelectionChanged, ui->actModPlaceSelect,
            &QAction::trigger);
    connect(ui->actModPlaceSelect, &QAction::triggered, this,
            Handler([this] { actModPlaceSelectExecute(); }));
    connect(ui->actPortListUpdate, &QAction::triggered, this,
            Handler([this] { UpdatePortList(); }));
    connect(ui->actModConnectTest, &QAction::triggered, this,
            Handler([this] { actModConnectTestExecute(); }));
    connect(ui->actModConnect, &QAction::triggered, this,
            Handler([this] { actModConnectExecute(); }));
}

void TfrmMain::SelectDeviceType() {
    FDeviceType = CreateDeviceType(std::max(0, ui->cbbDevice->currentIndex()));
    {
        const QSignalBlocker blockPlaces(ui->lstModPlace);
        ui->cbbBaud->clear();
        ui->lstModPlace->clear();
    }
    std::vector<std::string> speeds;
    FDeviceType->FillBaudList(speeds);
    for (const std::string& speed : speeds)
        ui->cbbBaud->addItem(Utf8(speed));
    ui->cbbBaud->setCurrentIndex(ui->cbbBaud->findText(
        Utf8(FDeviceType->DefaultBaudText()), Qt::MatchFixedString | Qt::MatchCaseSensitive));
    StoreSelectedBaudrate();
    FLastModuleOffered = false;
    OfferLastModule();
}

void TfrmMain::UpdatePortList() {
    std::vector<std::string> ports;
    FPortList(ports);
    if (DemoMode() && std::find(ports.begin(), ports.end(), SimPortName) == ports.end()) {
        ports.emplace_back(SimPortName);
        TComPortsInfo::SortPortNames(ports);
    }
    const bool chosen = FAppSettings.IsSet("Device:SelectedCOMPort");
    const char* key = chosen ? "Device:SelectedCOMPort" : "Device:COMPort";
    const QString wanted = Utf8(StoredText(FAppSettings, key));
    {
        const QSignalBlocker block(ui->cbbPort);
        ui->cbbPort->clear();
        for (const std::string& port : ports)
            ui->cbbPort->addItem(Utf8(port));
        const Qt::MatchFlags exact = Qt::MatchFixedString | Qt::MatchCaseSensitive;
        int index = wanted.isEmpty() ? -1 : ui->cbbPort->findText(wanted, exact);
        // The demo offers its simulated line when the remembered port is not there.
        if (index < 0 && DemoMode())
            index = ui->cbbPort->findText(QString::fromLatin1(SimPortName), exact);
        ui->cbbPort->setCurrentIndex(index);
        // A port of the operator's that the system does not list (a pseudo-terminal, a by-id
        // link, an adapter plugged in later) is shown as typed, so it need not be typed again;
        // the built-in default is only offered when it is there.
        if (index < 0)
            ui->cbbPort->setEditText(chosen || FPortRemembered ? wanted : QString());
    }
    StoreSelectedPort();
    OfferLastModule();
}

void TfrmMain::StoreSelectedPort() {
    FAppSettings.SetString("Device:SelectedCOMPort",
                           ui->cbbPort->currentText().trimmed().toStdString());
}

void TfrmMain::PortChosen() {
    StoreSelectedPort();
    const std::string port = StoredText(FAppSettings, "Device:SelectedCOMPort");
    if (!RememberedPort(QString::fromStdString(port))) {
        OfferLastModule();
        return;
    }
    FAppSettings.SetString("Device:COMPort", port);
    FPortRemembered = true;
    SaveSettingsNow({"Device:COMPort"});
    OfferLastModule();
}

bool TfrmMain::RememberedPort(const QString& port) {
    // The simulated line is offered in every demo anyway; remembering it would lose the real
    // port the operator uses outside the demo.
    return !port.isEmpty() && port != QLatin1String(SimPortName);
}

void TfrmMain::StoreSelectedBaudrate() {
    FAppSettings.SetString("Device:Baudrate", ui->cbbBaud->currentText().toStdString());
}

// An entry of the place list shows more than the place (the serial number and the address):
// the place itself is its data.
void TfrmMain::StoreSelectedPlace() {
    const QList<QListWidgetItem*> selected = ui->lstModPlace->selectedItems();
    FAppSettings.SetString("Device:Place",
                           selected.isEmpty()
                               ? std::string()
                               : selected.first()->data(Qt::UserRole).toString().toStdString());
}

void TfrmMain::AddPlaceItem(const QString& text, const std::string& place) {
    auto* item = new QListWidgetItem(text, ui->lstModPlace);
    item->setData(Qt::UserRole, Utf8(place));
}

// The module last connected is offered in the place list, selected, while the device type and
// the port are those it was connected with, so that "Подключить" reaches it without a search.
// A search's results are left alone; what the settings hold is checked first: a device type,
// a port, a place of that device type and a serial number, else nothing is offered.
void TfrmMain::OfferLastModule() {
    if (FLastModuleOffered || ui->lstModPlace->count() == 0) {
        const QSignalBlocker block(ui->lstModPlace);
        ui->lstModPlace->clear();
        FLastModuleOffered = false;
    } else {
        return;
    }
    const std::string type = StoredText(FAppSettings, LastTypeKey);
    const std::string port = StoredText(FAppSettings, LastPortKey);
    const std::string place = StoredText(FAppSettings, LastPlaceKey);
    const std::string serial = StoredText(FAppSettings, LastSerialKey);
    std::vector<std::string> places;
    FDeviceType->FillPlaceList(places);
    const bool offered = !port.empty() && type == std::to_string(ui->cbbDevice->currentIndex()) &&
                         port == StoredText(FAppSettings, "Device:SelectedCOMPort") &&
                         std::find(places.begin(), places.end(), place) != places.end() &&
                         PlausibleSerial(serial);
    if (offered) {
        const QSignalBlocker block(ui->lstModPlace);
        AddPlaceItem(Res(TextLastModule)
                         .arg(Utf8(place), Utf8(serial),
                              QString::number(FDeviceType->AddressFromPlaceText(place))),
                     place);
        ui->lstModPlace->setCurrentRow(0);
        FitListToEntries(ui->lstModPlace);
        FLastModuleOffered = true;
    }
    StoreSelectedPlace();
}

// The module just connected, for the next start; not one on the demo's simulated line, which
// would take the place of the real one.
void TfrmMain::RememberConnectedModule() {
    const std::string port = StoredText(FAppSettings, "Device:SelectedCOMPort");
    if (!RememberedPort(QString::fromStdString(port)))
        return;
    FAppSettings.SetString(LastTypeKey, std::to_string(ui->cbbDevice->currentIndex()));
    FAppSettings.SetString(LastPortKey, port);
    FAppSettings.SetString(LastPlaceKey, StoredText(FAppSettings, "Device:Place"));
    FAppSettings.SetString(LastSerialKey, StoredText(FModuleData, "Module.GeneralInfo:Serial"));
    SaveSettingsNow({LastTypeKey, LastPortKey, LastPlaceKey, LastSerialKey});
}

void TfrmMain::actModPlaceSelectExecute() {
    StoreSelectedPlace();
}

bool TfrmMain::PrepareCommunicator() {
    const std::string port = StoredText(FAppSettings, "Device:SelectedCOMPort");
    if (port.empty()) {
        FPrompts->Warning(this, Res(MsgNoPort));
        ui->cbbPort->setFocus();
        return false;
    }
    ApplyDeviceLineSettings(FComm, *FDeviceType, port, StoredText(FAppSettings, "Device:Baudrate"));
    return true;
}

void TfrmMain::actModConnectTestExecute() {
    if (FSearch.Running() || !PrepareCommunicator())
        return;
    FSearch.Start(FDeviceType.get(), &FComm, &FDeviceType->GetTransaction(),
                  [this](TTestConnectProcess& process, TProcessEvent event) {
                      RunHandler([&] { OnSearchEvent(process, event); });
                  });
}

void TfrmMain::actModConnectExecute() {
    switch (FConnectState) {
    case 0: {
        if (!PrepareCommunicator())
            return;
        const std::string place = StoredText(FAppSettings, "Device:Place");
        if (place.empty()) {
            FPrompts->Warning(this, Res(MsgNoPlace));
            ui->lstModPlace->setFocus();
            return;
        }
        FModuleData.Clear();
        InitModuleDataDefaults(FModuleData);
        FInfo.Start(FDeviceType->AddressFromPlaceText(place), &FComm,
                    &FDeviceType->GetTransaction(),
                    [this](TGetInfoProcess& process, TProcessEvent event, const int* percent) {
                        RunHandler([&] { OnInfoEvent(process, event, percent); });
                    });
        return;
    }
    case 1:
        FInfo.RequestStop();
        return;
    case 2:
        FInfo.Disconnect();
        return;
    default:
        return;
    }
}

void TfrmMain::OnSearchEvent(TTestConnectProcess& process, TProcessEvent event) {
    int message = 0;
    switch (event) {
    case evStart:
        SetSearchRunningView();
        SetStatusText(Res(TextSearchStatus));
        break;
    case evDone:
        SetSearchDoneView();
        SetStatusText(Res(TextIdleStatus));
        break;
    case evFail:
        SetStatusText(Res(TextIdleStatus));
        if (process.ErrorCode() == TTestConnectProcess::ecPortNotOpened)
            message = MsgPortNotOpened;
        break;
    default:
        return;
    }
    UpdateActionStates();
    if (message)
        FPrompts->Warning(this, Res(message));
}

void TfrmMain::OnInfoEvent(TGetInfoProcess& process, TProcessEvent event, const int* percent) {
    const int progress = percent ? *percent : 0;
    int message = 0;
    switch (event) {
    case evContinue:
        SetStatusText(FormatResInt(TextReadingStatus, progress));
        break;
    case evStart:
        FConnectState = 1;
        SetReadingView();
        SetStatusText(FormatResInt(TextReadingStatus, progress));
        break;
    case evDone:
        FConnectState = 2;
        RememberConnectedModule();
        SetConnectedView();
        SetStatusText(Res(TextIdleStatus));
        break;
    case evFail:
        FConnectState = 0;
        SetStatusText(Res(TextIdleStatus));
        switch (process.ErrorCode()) {
        case TGetInfoProcess::ecPortNotOpened:
            // The reading never started: the tab still has its idle look.
            message = MsgPortNotOpened;
            break;
        case TGetInfoProcess::ecNoReply:
            SetDisconnectedView();
            message = MsgNotConnected;
            break;
        default:
            SetDisconnectedView();
            message = MsgReadFailed;
            break;
        }
        break;
    case evStop:
    case evDisconnected:
        FConnectState = 0;
        SetDisconnectedView();
        SetStatusText(Res(TextIdleStatus));
        break;
    default:
        return;
    }
    UpdateActionStates();
    if (message)
        FPrompts->Warning(this, Res(message));
}

void TfrmMain::SetConnectControlsEnabled(bool enabled) {
    ui->cbbDevice->setEnabled(enabled);
    ui->grpConnectParams->setEnabled(enabled);
    ui->actModConnectTest->setEnabled(enabled);
}

void TfrmMain::SetSearchRunningView() {
    {
        const QSignalBlocker block(ui->lstModPlace);
        ui->lstModPlace->clear();
    }
    FLastModuleOffered = false;
    SetConnectControlsEnabled(false);
    ui->actModConnect->setEnabled(false);
}

void TfrmMain::SetSearchDoneView() {
    SetConnectControlsEnabled(true);
    ui->actModConnect->setEnabled(true);
    // Each module found with its serial number and address, so that two alike are told apart.
    int found = 0;
    {
        const QSignalBlocker block(ui->lstModPlace);
        for (const TFoundDevice& module : FSearch.Candidates()) {
            if (!module.Found)
                continue;
            const QString place = Utf8(module.Name);
            const QString address = QString::number(module.Address);
            AddPlaceItem(module.Serial.empty()
                             ? Res(TextFoundUnidentified).arg(place, address)
                             : Res(TextFoundModule).arg(place, Utf8(module.Serial), address),
                         module.Name);
            ++found;
        }
        ui->lstModPlace->setCurrentRow(found == 1 ? 0 : -1);
    }
    FitListToEntries(ui->lstModPlace);
    StoreSelectedPlace();
}

void TfrmMain::SetReadingView() {
    SetConnectControlsEnabled(false);
    ui->actModConnect->setText(Res(TextAbort));
}

void TfrmMain::SetConnectedView() {
    ui->actModConnect->setText(Res(TextDisconnect));

    FillCheckConfig();
    ClearCheckDisplay(true, true);
    ApplyPressureUnits();
    ui->actCheckProcessStartStop->setText(Res(3005));
    DisableCorrectionActions();

    FillHermeticityConfig();
    ClearHermeticityDisplay();
    ui->actHermeticityTestStartStop->setText(Res(3003));
    ui->actHermeticityTestActivate->setEnabled(false);

    FillVerificationConfig();

    SetOtherTabsVisible(true);
}

void TfrmMain::SetDisconnectedView() {
    SetConnectControlsEnabled(true);
    ui->actModConnect->setEnabled(true);
    ui->actModConnect->setText(Res(TextConnect));
    ActivatePage(ui->tsConnect);
    SetOtherTabsVisible(false);
}
