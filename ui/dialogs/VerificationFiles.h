#pragma once

#include "process/Clock.h"
#include "verification/Verification.h"

#include <functional>
#include <string>
#include <vector>

class IDataManager;
class IUserPrompts;
class QWidget;

// Where the files of a verification go, from the verification tab and from the history alike:
// the save dialog asks with the exports' conventions (a proposed "#serial__date_time" name, the
// folder remembered in the settings), and a file that cannot be written is a warning.
struct TVerificationFileTarget {
    QWidget* Parent = nullptr;
    IUserPrompts* Prompts = nullptr;
    IDataManager* Settings = nullptr;
    // Writes the listed settings at once (the remembered folder).
    std::function<void(const std::vector<std::string>&)> SaveSettings;
    TDateTime Now = 0;
};

// The PDF protocol; false when the operator cancelled or the file was not written (warned).
bool SaveVerificationProtocolFile(const TVerificationFileTarget& target, const TVerification& v);
// The JSON of the whole verification, as the tab's export writes it.
bool SaveVerificationJsonFile(const TVerificationFileTarget& target, const TVerification& v);
// Every file of the verification into one folder the operator chooses: the PDF protocol, the CSV
// of each run that has a recorded point and the JSON, named by FolderExportFileName from the
// module's serial number and the verification's start. Nothing is replaced without the
// operator's word; every file is checked before the first is written, and each is written whole
// or not at all, so a failure leaves no part of a file and is told by the file's name. A run
// not made is said to be missing. False when the operator cancelled or a file was not written.
bool SaveVerificationSet(const TVerificationFileTarget& target, const TVerification& v);
