#pragma once

// The controls of the verification tab. The page is built in code (ui/tabs/VerificationTab.cpp)
// with its texts from the string table; every control is a child of the page and named, so
// that the tab's code and the GUI tests find it like the controls of the .ui pages. The page and
// the actions exist with the window, the controls from their first use (TfrmMain::VerifyPage).

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QWidget;

struct TVerificationTabUi {
    QWidget* tsVerification = nullptr;

    // Configuration of the next run.
    QGroupBox* grpVerifyConfig = nullptr;
    QComboBox* cbbVerifyModRange = nullptr;
    QComboBox* cbbVerifyStage = nullptr;
    QRadioButton* rbVerifyPointCount = nullptr;
    QSpinBox* udVerifyPointCount = nullptr;
    QRadioButton* rbVerifyPointList = nullptr;
    QLineEdit* edtVerifyPointList = nullptr;
    QComboBox* cbbVerifyDirection = nullptr;
    QSpinBox* udVerifyReadings = nullptr;
    QRadioButton* rbVerifyPermModule = nullptr;
    QLabel* lblVerifyPermModule = nullptr;
    QRadioButton* rbVerifyPermOperator = nullptr;
    QLineEdit* edtVerifyPermValue = nullptr;
    QComboBox* cbbVerifyPermUnit = nullptr;
    QButtonGroup* grpVerifyPoints = nullptr;
    QButtonGroup* grpVerifyPerm = nullptr;
    // A point records itself once settled (remembered in the settings).
    QCheckBox* chkVerifyAutoRecord = nullptr;

    // The run.
    QLabel* lblVerifyNominal = nullptr;
    QLabel* lblVerifyPermissible = nullptr;
    QLabel* lblVerifyReading = nullptr;
    QLabel* lblVerifySettle = nullptr;
    QTableWidget* lvVerifyPoints = nullptr;
    QLabel* lblVerifyVerdict = nullptr;

    QPushButton* btnVerifyStartStop = nullptr;
    QPushButton* btnVerifyRecordPoint = nullptr;
    QPushButton* btnVerifySkipPoint = nullptr;
    QPushButton* btnVerifyRepeatPoint = nullptr;
    QPushButton* btnVerifyExportCsv = nullptr;
    QPushButton* btnVerifyExportJson = nullptr;
    // The verification's details, its protocol and the history of verifications.
    QPushButton* btnVerifyDetails = nullptr;
    QPushButton* btnVerifyProtocol = nullptr;
    QPushButton* btnVerifyHistory = nullptr;
    // Every file of the verification into one folder.
    QPushButton* btnVerifySaveAll = nullptr;
    // The guided slope correction after a failed as-found run; shown only then.
    QPushButton* btnVerifyCorrectSlope = nullptr;

    QAction* actVerifyStartStop = nullptr;
    QAction* actVerifyRecordPoint = nullptr;
    QAction* actVerifySkipPoint = nullptr;
    QAction* actVerifyRepeatPoint = nullptr;
    QAction* actVerifyExportCsv = nullptr;
    QAction* actVerifyExportJson = nullptr;
    QAction* actVerifyDetails = nullptr;
    QAction* actVerifyProtocol = nullptr;
    // Shared with the File menu.
    QAction* actVerifyHistory = nullptr;
    QAction* actVerifySaveAll = nullptr;
    QAction* actVerifyCorrectSlope = nullptr;
};
