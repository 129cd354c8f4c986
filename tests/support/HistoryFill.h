#pragma once
// A fill handed to the main window, waited for until the history's worker has
// answered it, so that what a test looks at next includes that fill.

#include "HistoryService.h"
#include "TWebPhoneForm.h"

#include <QSignalSpy>
#include <QtTest>
#include <string>

inline void fillAndAwaitHistory(TWebPhoneForm& form, const std::string& text)
{
    QSignalSpy changed(form.History, &HistoryService::Changed);
    form.ParseOnlineList(text);
    form.History->SetRecording(form.History->Recording()); // answered after the fill
    QTRY_VERIFY(changed.count() > 0);
    QTest::qWait(10);
}
