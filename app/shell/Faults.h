// The error box of the program's windows. Handlers show their arithmetic faults and failed
// allocations themselves (handleFaults), so that no fault unwinds through Qt's code: the box
// shows its German text and a full stop, and the event loop goes on.
#pragma once

#include "Fpu.h"
#include "Pool.h"

#include <QString>

#include <exception>
#include <new>

namespace faults {

// Shows the error box; tests replace it to see what would be shown.
extern void (*showError)(const QString& text);
// The error box for an error that ended a handler: its text and a full stop (an allocation that
// failed says so in German).
void showErrorOf(const std::exception& e);
// What a window's status says of a finished job that did not end well: "Abgebrochen", or why it
// failed with a full stop; empty where it ended well.
QString unfinished(const pool::Job& job);

} // namespace faults

// Runs a handler; an arithmetic fault ends it and shows the error box from here. Every slot and
// event handler that can fault goes through it.
template <class Handler>
void handleFaults(Handler&& handler) {
    try {
        handler();
    } catch (const fpu::FpError& e) {
        faults::showErrorOf(e);
    } catch (const std::bad_alloc& e) {
        faults::showErrorOf(e);
    }
}
