/*
 * Ties the mutex handle to the object's lifetime; a failed creation leaves it null and unclosed.
 */
#include "app/NamedMutex.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

TNamedMutex::TNamedMutex() {
#ifdef Q_OS_WIN
    FHandle = CreateMutexW(nullptr, TRUE, L"Baroskan_mutex");
#endif
}

TNamedMutex::~TNamedMutex() {
#ifdef Q_OS_WIN
    if (FHandle)
        CloseHandle(static_cast<HANDLE>(FHandle));
#endif
}
