#pragma once

#include <QEvent>

class TRSCommTransaction;

// Posted by the worker to the communicator's message window when an exchange has finished.
class TTransactionDoneEvent : public QEvent {
public:
    explicit TTransactionDoneEvent(TRSCommTransaction* transaction);
    static QEvent::Type EventType();
    TRSCommTransaction* Transaction() const { return FTransaction; }

private:
    TRSCommTransaction* FTransaction;
};
