#pragma once

#include <QLoggingCategory>

class TRSCommTransaction;

// Frames sent and received, one line each in hex, prefixed ">" and "<". Off by default;
// enable with QLoggingCategory::setFilterRules("baroskan.frames.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcFrames)

void TraceExchange(const TRSCommTransaction& transaction);
