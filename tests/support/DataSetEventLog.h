// A dataset of the tests that writes down the name of every event it
// raises, in order ("BeforeOpen", "AfterPost", ...), and still calls the
// handler assigned to the event.
#pragma once

#include <string>
#include <vector>

#include "DataSet.h"

// Mixes event logging into the dataset class given as Base, whose constructors it inherits. Each
// overridden hook passes its event's name and handler to Note, which appends the name to Log and
// then calls the handler. The overrides don't call Base's own hooks, so a handler runs only
// because Note calls it.
template <class Base>
class TEventLogging : public Base {
public:
    using Base::Base;

    // Nothing here empties it, so names from earlier steps stay until the test clears them.
    std::vector<std::string> Log;

protected:
    // Base is a template parameter, so its members are found only through this->.
    void DoBeforeOpen() override { Note("BeforeOpen", this->BeforeOpen); }
    void DoAfterOpen() override { Note("AfterOpen", this->AfterOpen); }
    void DoBeforeClose() override { Note("BeforeClose", this->BeforeClose); }
    void DoAfterClose() override { Note("AfterClose", this->AfterClose); }
    void DoBeforeInsert() override { Note("BeforeInsert", this->BeforeInsert); }
    void DoAfterInsert() override { Note("AfterInsert", this->AfterInsert); }
    void DoBeforeEdit() override { Note("BeforeEdit", this->BeforeEdit); }
    void DoAfterEdit() override { Note("AfterEdit", this->AfterEdit); }
    void DoBeforePost() override { Note("BeforePost", this->BeforePost); }
    void DoAfterPost() override { Note("AfterPost", this->AfterPost); }
    void DoBeforeCancel() override { Note("BeforeCancel", this->BeforeCancel); }
    void DoAfterCancel() override { Note("AfterCancel", this->AfterCancel); }
    void DoBeforeDelete() override { Note("BeforeDelete", this->BeforeDelete); }
    void DoAfterDelete() override { Note("AfterDelete", this->AfterDelete); }
    void DoBeforeScroll() override { Note("BeforeScroll", this->BeforeScroll); }
    void DoAfterScroll() override { Note("AfterScroll", this->AfterScroll); }

    void Note(const char* name, const db::TDataSet::TDataSetNotifyEvent& event) {
        // Logged before the handler runs, so the name stays when the handler throws, and events
        // the handler itself raises on this dataset come after it.
        Log.emplace_back(name);
        // An event without a handler is still logged.
        if (event) event(*this);
    }
};
