#pragma once

#include "verification/VerificationAdmin.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <vector>

class IUserPrompts;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;

// The part of the verification's details that the record and the Fund's upload need: the owner,
// the kind of verification, the type's registration and the method (remembered per module kind),
// the mark cipher (the laboratory's), the inspections, the mark, the reasons for an unfit
// module, and the standards of the register used.
class TVerificationAdminPanel : public QWidget {
    Q_OBJECT

public:
    explicit TVerificationAdminPanel(QWidget* parent = nullptr);

    // The fields from the facts; the standards they name are checked in the list.
    void SetAdmin(const TVerificationAdmin& admin);
    // The register's entries to choose from, and the day a chosen one must be valid on (the
    // verification's day). A standard the facts name that the register no longer holds stays in
    // the list.
    void SetRegister(const std::vector<TReferenceStandard>& registered, const TCalendarDate& day);

    // The facts as typed, over admin (its protocol number and corrections are left alone). false
    // with the operator's message and the field to go to when a fact is malformed or a chosen
    // standard is not valid on the day.
    bool Read(TVerificationAdmin& admin, QString& message, QWidget*& field) const;

    // The fields in the order the keyboard visits them.
    QList<QWidget*> TabOrder() const;

private:
    void FillStandards();

    std::vector<TReferenceStandard> FRegistered;
    std::vector<TReferenceStandard> FChosen; // as the facts named them
    std::vector<TReferenceStandard> FListed; // the list's entries, in its order
    TCalendarDate FDay;
    QLineEdit* FOwner;
    QComboBox* FKind;
    QLineEdit* FTypeNumber;
    QLineEdit* FModification;
    QLineEdit* FMethod;
    QLineEdit* FInterval;
    QLineEdit* FCipher;
    QComboBox* FInspection;
    QLineEdit* FInspectionNote;
    QComboBox* FTesting;
    QLineEdit* FTestingNote;
    QLineEdit* FSticker;
    QCheckBox* FMarkPassport;
    QCheckBox* FMarkInstrument;
    QLineEdit* FReasons;
    QListWidget* FStandards;
};

// The panel as a dialog of its own, opened from the verification's details. OK reads the facts:
// a malformed one, or a chosen standard whose verification has run out by the day, is named in
// a warning, its field gets the focus and the dialog stays open. Enter is OK, Escape cancels.
class TfrmVerificationRecord : public QDialog {
    Q_OBJECT

public:
    explicit TfrmVerificationRecord(QWidget* parent = nullptr, IUserPrompts* prompts = nullptr);

    TVerificationAdminPanel& Panel() { return *FPanel; }
    void SetAdmin(const TVerificationAdmin& admin);
    const TVerificationAdmin& Admin() const { return FAdmin; } // after OK

    void accept() override;

private:
    IUserPrompts* FPrompts;
    TVerificationAdmin FAdmin;
    TVerificationAdminPanel* FPanel;
};
